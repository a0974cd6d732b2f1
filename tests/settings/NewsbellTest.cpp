/*
 * Drives the message-check widget against an HTTP server on loopback, and clicks through the about
 * box. The fixture stores the server's address in the settings, the widget picks it up from there,
 * and Check runs the event loop so that client and server, which share one thread, can both make
 * progress. A test then compares three things: what the server received, the widget's public
 * fields, and what is left in QSettings. Settings a test needs must be written before its widget
 * is created.
 */
#include <QDesktopServices>
#include <QMouseEvent>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

#include "settings/AboutBox.h"
#include "settings/NewsbellWidget.h"
#include "tests/settings/SettingsFixture.h"
#include "tests/support/MessageBoxCatcher.h"

namespace {

// A one-request HTTP server on loopback: records the request target and answers with a status and body.
class LocalServer : public QObject {
public:
    // No port is given, so the system picks a free one and Address reports it afterwards.
    LocalServer()
    {
        server.listen(QHostAddress::LocalHost);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server.nextPendingConnection();
            // The socket is also the context object, so the connection ends with the socket.
            // readyRead may fire several times for one request.
            connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                // Bytes are gathered per socket. The sockets are children of the server and live
                // as long as it does, so a pointer used as a key is not reused for a later
                // connection.
                QByteArray& request = requestsSoFar[socket];
                request += socket->readAll();
                // A blank line ends the header. Until it has arrived the request may be cut
                // anywhere, even inside the target, so nothing is parsed or counted yet.
                if (!request.contains("\r\n\r\n")) return;
                // The second word of the request line: "GET /a?b=1 HTTP/1.1" gives "/a?b=1".
                // value(1) yields an empty array instead of failing when there is no second word.
                target = QString::fromLatin1(request.split(' ').value(1));
                // Counted before the answer is written, so a waiting test knows that the request
                // arrived, not that the reply was handled.
                ++requests;
                // The length comes from the byte array, so a body with a NUL byte in it is sent
                // whole.
                socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/xml\r\nContent-Length: " +
                              QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                // Closes only after the pending bytes have been written, so the reply is not cut
                // off.
                socket->disconnectFromHost();
            });
        });
    }
    QString Address() const { return QString("http://127.0.0.1:%1").arg(server.serverPort()); }
    QTcpServer server;
    QHash<QTcpSocket*, QByteArray> requestsSoFar;
    QString target;
    QByteArray status = "200 OK";
    QByteArray body;
    int requests = 0;
};

class Newsbell : public SettingsFixture {
protected:
    void SetUp() override
    {
        SettingsFixture::SetUp();
        // Must follow the base SetUp, which clears the store and would wipe the address.
        QSettings().setValue("Newsbell/Server Address", server.Address());
    }
    // Runs a check on a fresh widget and waits until the reply was handled.
    std::unique_ptr<NewsbellWidget> Check(int timeoutMs = 3000)
    {
        auto w = std::make_unique<NewsbellWidget>();
        // Taken before the check, so that a test with several checks waits for its own request and
        // not for an earlier one.
        const int before = server.requests;
        w->CheckMessages();
        // The server counts a request before it answers, hence the extra 100 ms for the reply to
        // reach the widget. If no request comes, the whole timeout passes and the widget is
        // returned as it is.
        if (QTest::qWaitFor([&] { return server.requests > before; }, timeoutMs)) QTest::qWait(100);
        return w;
    }
    LocalServer server;
};

TEST_F(Newsbell, AFreshStoreChecksOnceWithTheViewTimeAndTheProductNumber)
{
    // The spaces around the 3 are deliberate: the count must be read in spite of them.
    server.body = "<Reply><MessageCount> 3 </MessageCount></Reply>";
    auto w = Check();
    ASSERT_EQ(server.requests, 1);
    // The request carries the view time as seconds since the epoch. In an empty store that is the
    // default time.
    const quint32 date = static_cast<quint32>(NewsbellWidget::default_datetime.toSecsSinceEpoch());
    EXPECT_EQ(server.target, QString("/kelvoramessaging/CheckMessages.aspx?version=1.0&date=%1&34=0.0.0").arg(date));
    EXPECT_TRUE(w->isVisibleTo(nullptr) || !w->isHidden());
    EXPECT_EQ(w->lastNewMessageCount, 3);
    // The widget is destroyed before the store is read, so the values checked below are those that
    // outlive it.
    w.reset();
    QSettings s;
    EXPECT_EQ(s.value("Newsbell/Last New Message Count").toInt(), 3);
    EXPECT_GT(s.value("Newsbell/Last Message Check Time").toDateTime(), NewsbellWidget::default_datetime);
}

TEST_F(Newsbell, RepliesThatAreNotACountChangeNothingOrCountZero)
{
    struct Case {
        QByteArray status;
        QByteArray body;
        bool checked;  // the check time moves on
        int count;
    };
    // A closed element with a non-numeric count still counts as a check, with zero messages. The
    // other four leave the check time alone: an element that is never closed, a leading NUL, an
    // error status, and an oversized body of 30 + 71680 bytes. The NUL case passes its length, 1 +
    // 14 + 1 + 15 = 31, because a plain C string would end at its first byte.
    const Case cases[] = {
        {"200 OK", "<MessageCount>x</MessageCount>", true, 0},
        {"200 OK", "<MessageCount>2", false, 0},
        {"200 OK", QByteArray("\0<MessageCount>5</MessageCount>", 31), false, 0},
        {"500 Internal Server Error", "<MessageCount>5</MessageCount>", false, 0},
        {"200 OK", "<MessageCount>7</MessageCount>" + QByteArray(70 * 1024, ' '), false, 0},
    };
    for (const Case& c : cases) {
        // Each case starts from the default times. Otherwise the check time stored by the first
        // case would make the next check not yet due, and no request would be sent.
        for (const char* key : {"Newsbell/Last Message Check Time", "Newsbell/Last Message View Time",
                                "Newsbell/Last New Message Count"})
            QSettings().remove(key);
        server.status = c.status;
        server.body = c.body;
        auto w = Check();
        EXPECT_EQ(w->lastNewMessageCount, c.count) << c.body.left(40).toStdString();
        EXPECT_EQ(w->lastCheckTime > NewsbellWidget::default_datetime, c.checked) << c.body.left(40).toStdString();
        EXPECT_TRUE(w->isHidden());
    }
}

TEST_F(Newsbell, NeverAndNotYetDueSendNothing)
{
    struct Case {
        int frequency;
        int daysSinceCheck;
        bool sends;
    };
    // Each pair brackets an interval: frequency 1 is silent after 2 days and sends after 8, 2 lies
    // between 20 and 31 days, and 3 between 100 and 183. Frequency 0 sends after 2 days, while 4
    // sends nothing even after 10000.
    const Case cases[] = {{4, 10000, false}, {0, 2, true}, {1, 2, false}, {1, 8, true}, {2, 20, false},
                          {2, 31, true},     {3, 100, false}, {3, 183, true}};
    for (const Case& c : cases) {
        QSettings s;
        s.setValue("Newsbell/Message Check Frequency", c.frequency);
        s.setValue("Newsbell/Last Message Check Time", QDateTime::currentDateTime().addDays(-c.daysSinceCheck));
        s.sync();
        const int before = server.requests;
        // A case that expects silence has to sit out its whole timeout, so it gets a short one.
        // For the others 3000 ms is just an upper limit.
        auto w = Check(c.sends ? 3000 : 300);
        EXPECT_EQ(server.requests > before, c.sends) << c.frequency << " " << c.daysSinceCheck;
    }
}

TEST_F(Newsbell, AClosedPortOrAGoneWidgetIsHarmless)
{
    // Nothing is expected to listen on port 1, so the connection fails. A failed check must leave
    // the check time at its default.
    QSettings().setValue("Newsbell/Server Address", "http://127.0.0.1:1");
    {
        auto w = std::make_unique<NewsbellWidget>();
        w->CheckMessages();
        QTest::qWait(200);
        EXPECT_EQ(w->lastCheckTime, NewsbellWidget::default_datetime);
    }
    QSettings().setValue("Newsbell/Server Address", server.Address());
    server.body = "<MessageCount>4</MessageCount>";
    {
        auto w = std::make_unique<NewsbellWidget>();
        w->CheckMessages();
    }  // gone before the reply
    // Runs the event loop with the widget already destroyed, so a late reply has no receiver. The
    // count must stay at zero, whether the key is absent or holds 0.
    QTest::qWait(200);
    EXPECT_EQ(QSettings().value("Newsbell/Last New Message Count", 0).toInt(), 0);
}

TEST_F(Newsbell, OnlyHttpsLeavesTheMachine)
{
    // Plain http to another host, a different scheme even on loopback, and text that is no URL:
    // none of them may be used as stored. What replaces them must be https or loopback http.
    for (const char* address : {"http://messages.example.com", "ftp://127.0.0.1", "not an address"}) {
        QSettings().setValue("Newsbell/Server Address", address);
        const QString used = NewsbellWidget::ServerAddress();
        EXPECT_NE(used, address);
        EXPECT_TRUE(used.startsWith("https://") || used.startsWith("http://127.0.0.1:")) << address;
    }
    QSettings().setValue("Newsbell/Server Address", "https://example.org");
    EXPECT_EQ(NewsbellWidget::ServerAddress(), "https://example.org");
}

TEST_F(Newsbell, ThePromptAsksAndNoMovesTheCheckTimeOn)
{
    QSettings().setValue("Newsbell/Prompt Before Connecting", true);
    MessageBoxCatcher boxes;
    // The answer is given by making No the default button of the caught box.
    boxes.onBox = [](QMessageBox* box) { box->setDefaultButton(QMessageBox::No); };
    auto w = Check();
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.boxes[0].text, "Would you like to check for new Newsbell messages from Kelvora?  You can turn off "
                                   "this warning and change other Newsbell settings by accessing the preferences dialog.");
    EXPECT_EQ(boxes.boxes[0].title, "Silvane 3");
    EXPECT_EQ(server.requests, 0);
    // Declining sends no request, yet it moves the check time just as a completed check does.
    EXPECT_GT(w->lastCheckTime, NewsbellWidget::default_datetime);
}

// Catches what the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // The desktop services call this slot by its name, so the name must match the string given to
    // setUrlHandler and the single QUrl parameter must stay.
    void open(const QUrl& url) { opened << url; }
};

TEST_F(Newsbell, OpeningThePageMarksTheMessagesViewed)
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("http", &catcher, "open");
    NewsbellWidget w;
    w.show();
    // Read before the page is opened, because opening moves lastViewTime on and the address
    // contains a date.
    const QString page = w.GetShowMessagesUrl();
    w.OpenNewsbellWebPage(QString());
    // Comes before the assertions, so an early return cannot leave the handler registered for a
    // local object.
    QDesktopServices::unsetUrlHandler("http");
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0].toString(), page);
    EXPECT_TRUE(page.startsWith(server.Address() + "/kelvoramessaging/ShowMessages.aspx?version=1.0&date="));
    EXPECT_TRUE(page.endsWith("&34=0.0.0"));
    EXPECT_TRUE(w.isHidden());
    EXPECT_GT(w.lastViewTime, NewsbellWidget::default_datetime);
}

TEST(AboutBox, ALeftClickClosesItAndARightClickDoesNot)
{
    AboutBox box(nullptr);
    EXPECT_EQ(box.objectName(), "AboutBox");
    EXPECT_TRUE(box.findChild<QLabel*>("versionLabel")->text().contains(" x64 Release"));
    EXPECT_TRUE(box.findChild<QLabel*>("qtVersionLabel")->text().contains(qVersion()));
    // No credits file installed: the built-in text, the picture between two line breaks.
    EXPECT_TRUE(AboutBox::CreditsText().contains(":/About.png")) << AboutBox::CreditsText().toStdString();
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(&box, Qt::RightButton);
    EXPECT_TRUE(box.isVisible());
    // The label covers part of the box, so clicks on it must act like clicks on the box itself:
    // the right button leaves it open and the left one accepts it.
    QTest::mouseClick(box.findChild<QLabel*>("qtVersionLabel"), Qt::RightButton);
    EXPECT_TRUE(box.isVisible());
    QTest::mouseClick(box.findChild<QLabel*>("qtVersionLabel"), Qt::LeftButton);
    EXPECT_FALSE(box.isVisible());
    EXPECT_EQ(box.result(), QDialog::Accepted);
}

}  // namespace

#include "NewsbellTest.moc"

/*
 * Asks a message server at set intervals whether there is something new and shows a clickable
 * strip if so. CheckMessages decides from the stored times and frequency whether a request is due;
 * the request runs asynchronously and its answer arrives in MessageCheckFinished, which records
 * the time and count. Both can show the frame, and a click on the link opens the page and hides
 * it. Times and count are loaded in the constructor and written back by the destructor.
 */
#include "settings/NewsbellWidget.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QUrl>

#include "framework/BaseGraphicsApplication.h"
#include "framework/PreferenceKeys.h"
#include "settings/SettingsResources.h"

namespace {

const QString kViewTime = QStringLiteral("Last Message View Time");
const QString kCheckTime = QStringLiteral("Last Message Check Time");
const QString kCount = QStringLiteral("Last New Message Count");
const QString kServer = QStringLiteral("Server Address");
const QString kDefaultServer = QStringLiteral("https://messages.kelvora.com");

// Unparsable or hostless text is refused first. A host name that is no IP literal gives a null
// QHostAddress, which is not loopback, so over plain HTTP only localhost and loopback literals
// pass.
bool Acceptable(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    if (url.scheme() == QLatin1String("https")) return true;
    // Plain HTTP only where nothing leaves the machine.
    if (url.scheme() != QLatin1String("http")) return false;
    const QString host = url.host();
    return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

}  // namespace

// Stands for "not yet": it lies so far back that a first run finds the longest interval exceeded.
const QDateTime NewsbellWidget::default_datetime(QDate(1970, 1, 1), QTime(0, 0, 0), Qt::LocalTime);

NewsbellWidget::NewsbellWidget() : QFrame(nullptr)
{
    InitSettingsResources();
    setObjectName(QStringLiteral("NewsbellWidget"));
    manager = new QNetworkAccessManager(this);
    // No redirect leaves the server's own scheme, host and port.
    manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    LoadNewsbellSettings();
    connect(manager, &QNetworkAccessManager::finished, this, &NewsbellWidget::MessageCheckFinished);
    // Hidden explicitly, so that showing a parent does not bring the frame up before a check has
    // found messages.
    hide();
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    auto* icon = new QLabel(this);
    icon->setPixmap(QPixmap(QStringLiteral(":/icons/envelope_24_normal.png")));
    icon->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* link = new QLabel(this);
    link->setObjectName(QStringLiteral("newsbellLink"));
    link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                      .arg(BaseGraphicsApplication::ProductUrl().toHtmlEscaped(),
                           tr("Click here for new messages from Kelvora")));
    link->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    link->setStyleSheet(QStringLiteral("QWidget { font-size:11pt; }"));
    connect(link, &QLabel::linkActivated, this, &NewsbellWidget::OpenNewsbellWebPage);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(icon);
    layout->addWidget(link);
    layout->setContentsMargins(2, 2, 2, 2);
}

NewsbellWidget::~NewsbellWidget() { SaveNewsbellSettings(); }

void NewsbellWidget::LoadNewsbellSettings()
{
    QSettings s;
    s.beginGroup(NEWSBELL_GROUP);
    lastViewTime = s.value(kViewTime, default_datetime).toDateTime();
    lastCheckTime = s.value(kCheckTime, default_datetime).toDateTime();
    lastNewMessageCount = s.value(kCount, 0).toInt();
    checkFrequency = s.value(MESSAGE_CHECK_FREQ_STR, 1).toInt();
    promptBeforeConnecting = s.value(PROMPT_BEFORE_CONNECT_STR, false).toBool();
}

// Frequency and prompt choice are not written: PreferencesDialog stores them, and a write from the
// destructor would put back the values loaded before the user changed them.
void NewsbellWidget::SaveNewsbellSettings()
{
    QSettings s;
    s.beginGroup(NEWSBELL_GROUP);
    s.setValue(kViewTime, lastViewTime);
    s.setValue(kCheckTime, lastCheckTime);
    s.setValue(kCount, lastNewMessageCount);
}

QString NewsbellWidget::ServerAddress()
{
    // A stored address first; else the environment's, with which tests and runs from the build tree keep
    // the check on this machine.
    QSettings s;
    const QString fallback = qEnvironmentVariable("SILVANE_NEWSBELL_SERVER", kDefaultServer);
    const QString address = s.value(NEWSBELL_GROUP + "/" + kServer, fallback).toString();
    if (Acceptable(QUrl(address))) return address;
    return Acceptable(QUrl(fallback)) ? fallback : kDefaultServer;
}

QString NewsbellWidget::Address(const char* page) const
{
    // The time as the unsigned 32-bit seconds the server has always been sent.
    const quint32 date = static_cast<quint32>(lastViewTime.toSecsSinceEpoch());
    QString address = ServerAddress();
    while (address.endsWith(QLatin1Char('/'))) address.chop(1);
    return address + QStringLiteral("/kelvoramessaging/%1?version=1.0&date=%2&%3=0.0.0")
                         .arg(QLatin1String(page))
                         .arg(date)
                         .arg(BaseGraphicsApplication::GetNewsbellMessageID());
}

QString NewsbellWidget::GetCheckMessagesUrl() const { return Address("CheckMessages.aspx"); }
QString NewsbellWidget::GetShowMessagesUrl() const { return Address("ShowMessages.aspx"); }

int NewsbellWidget::GetMessageCheckIntervalSeconds() const
{
    constexpr int day = 86400;
    // The numbers are the row indices of the frequency box in PreferencesDialog, so both lists
    // must keep the same order: row 1 gives 7 * 86400 = 604800 seconds, row 4 falls to the
    // default.
    switch (checkFrequency) {
    case 0:
        return day;
    case 1:
        return 7 * day;
    case 2:
        return 30 * day;
    case 3:
        return 182 * day;
    default:
        return 0;  // "Never"
    }
}

bool NewsbellWidget::PromptToCheckMessages()
{
    QMessageBox box(QMessageBox::Question, BaseGraphicsApplication::GetProductName(),
                    tr("Would you like to check for new Newsbell messages from Kelvora?  You can turn off this warning "
                       "and change other Newsbell settings by accessing the preferences dialog."),
                    QMessageBox::Yes | QMessageBox::No, this);
    return box.exec() == QMessageBox::Yes;
}

void NewsbellWidget::CheckWebServiceForNewMessages()
{
    QNetworkReply* reply = manager->get(QNetworkRequest(QUrl(GetCheckMessagesUrl())));
    // The answer is a few bytes: anything larger is not read.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        // total is -1 while the length is unknown, hence the test of both. abort() also ends in
        // the finished signal, so MessageCheckFinished still releases the reply.
        if (received > kMaxReplyBytes || total > kMaxReplyBytes) reply->abort();
    });
}

void NewsbellWidget::CheckMessages()
{
    const int interval = GetMessageCheckIntervalSeconds();
    const QDateTime now = QDateTime::currentDateTime();
    // After the clock was set back a stored time may lie in the future; kept, it would hold off
    // checks until the clock caught up with it.
    if (lastCheckTime > now) lastCheckTime = default_datetime;
    if (lastViewTime > now) lastViewTime = default_datetime;
    if (interval != 0 && lastCheckTime.secsTo(now) > interval) {
        if (!promptBeforeConnecting || PromptToCheckMessages()) {
            CheckWebServiceForNewMessages();
            return;
        }
        // A refusal counts as a check, so the question comes back only after another full
        // interval.
        lastCheckTime = now;
    }
    if (lastViewTime < lastCheckTime && lastNewMessageCount > 0) show();
}

void NewsbellWidget::MessageCheckFinished(QNetworkReply* reply)
{
    if (reply->error() == QNetworkReply::NoError) {
        QByteArray body = reply->read(kMaxReplyBytes + 1);
        if (body.size() <= kMaxReplyBytes) {
            const int zero = body.indexOf('\0');
            if (zero >= 0) body.truncate(zero);
            const QString text = QString::fromLatin1(body);
            const int open = text.indexOf(QLatin1String("<MessageCount>"));
            const int close = text.indexOf(QLatin1String("</MessageCount>"));
            if (open >= 0 && close >= 0) {
                // Only an answer with both tags moves the check time; after a failure the next
                // CheckMessages finds the check still due.
                lastCheckTime = QDateTime::currentDateTime();
                // 14 is the length of the opening tag. With that tag at 0 and " 3 " between the
                // tags, mid starts at 14 and trimming leaves 3; text that is no number gives 0.
                const int start = open + 14;
                lastNewMessageCount = close > start ? text.mid(start, close - start).trimmed().toInt() : 0;
                if (lastNewMessageCount > 0) show();
            }
        }
    }
    // Runs on errors too: releasing the reply is left to this handler, and it must not be deleted
    // directly inside its own signal.
    reply->deleteLater();
}

void NewsbellWidget::OpenNewsbellWebPage(const QString&)
{
    QDesktopServices::openUrl(QUrl(GetShowMessagesUrl()));
    // The address above must still carry the previous view time, so the new one is set afterwards.
    lastViewTime = QDateTime::currentDateTime();
    hide();
}

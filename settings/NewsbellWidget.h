#pragma once

#include <QDateTime>
#include <QFrame>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;

// A small frame above the tool bar that appears when the maker's message server has new messages for this
// product. One check at most per dialog run, when the chosen frequency makes one due.
class NewsbellWidget : public QFrame {
    Q_OBJECT
public:
    NewsbellWidget();
    ~NewsbellWidget() override;

    static const QDateTime default_datetime;
    // Bodies above this size are not read: the answer is a few bytes.
    static constexpr qint64 kMaxReplyBytes = 64 * 1024;

    void CheckMessages();
    QString GetCheckMessagesUrl() const;
    QString GetShowMessagesUrl() const;
    void CheckWebServiceForNewMessages();
    bool PromptToCheckMessages();
    void LoadNewsbellSettings();
    void SaveNewsbellSettings();
    // 0 for "Never" (and unknown choices never check either).
    int GetMessageCheckIntervalSeconds() const;

    // The server's address: a setting, HTTPS; plain HTTP only to this machine.
    static QString ServerAddress();

    QDateTime lastViewTime;
    QDateTime lastCheckTime;
    int lastNewMessageCount = 0;
    int checkFrequency = 1;
    bool promptBeforeConnecting = false;

public slots:
    void OpenNewsbellWebPage(const QString& link);
    void MessageCheckFinished(QNetworkReply* reply);

private:
    QString Address(const char* page) const;

    QNetworkAccessManager* manager;
};

#include "SendMail.h"

#include "MailMessage.h"
#include "MsgBox.h"
#include "OffUiThread.h"
#include "Settings.h"
#include "SetupLog.h"
#include "SmtpTransfer.h"

#include <QCursor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>

#include <exception>

namespace {

const QString SenderName = QStringLiteral("ZelvorCloudSetup");

// The hourglass for as long as the mail is under way, restored on every path.
class BusyCursor {
public:
    BusyCursor() : active_(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        if (active_)
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~BusyCursor() {
        if (active_)
            QGuiApplication::restoreOverrideCursor();
    }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool active_;
};

// Runs the transfer on a worker thread and waits in a local event loop that paints the window but
// lets no input through, so the user can neither click on nor lose sight of the wizard meanwhile.
QString TransferOffUiThread(const MailSettings& account, const QStringList& recipients,
                            const QByteArray& message) {
    InitMailTransfer();
    QString error;
    const BusyCursor busy;
    RunOffUiThread(
        [&] {
            try {
                error = TransferMail(account, recipients, message);
            } catch (const std::exception& e) {
                error = QString::fromLocal8Bit(e.what());
            }
        },
        QEventLoop::ExcludeUserInputEvents);
    return error;
}

} // namespace

bool SendMail(const QString& Subject, const QString& Body, const QString& CcAddresses,
              const QString& Recipient) {
    QString error;
    QElapsedTimer took;
    took.start();
    try {
        // A copy: the worker reads it while the settings could be reloaded on this thread.
        const MailSettings account = AppSettings().mail;
        MailMessage mail;
        mail.senderName = SenderName;
        mail.senderAddress = account.sender;
        mail.recipient = Recipient;
        mail.copy = CcAddresses.trimmed();
        mail.subject = Subject;
        mail.body = Body;
        const QByteArray raw = ComposeMail(mail, QDateTime::currentDateTime(), NewMessageId(account.sender));

        QStringList recipients{Recipient};
        if (!mail.copy.isEmpty())
            recipients.append(mail.copy);
        error = TransferOffUiThread(account, recipients, raw);
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    SetupLog(QStringLiteral("mail: \"%1\" to %2: %3 (%4 ms)")
                 .arg(Subject, Recipient,
                      error.isEmpty() ? QStringLiteral("sent") : QStringLiteral("failed: ") + error)
                 .arg(took.elapsed()));
    if (error.isEmpty())
        return true;
    ShowMsg(error, mkError, btOk);
    return false;
}

bool SendMail(const MailText& mail, const QString& Recipient) {
    const QString copy = mail.copyToSales ? AppSettings().mail.salesMailbox : QString();
    return SendMail(mail.subject, mail.body, copy, Recipient);
}

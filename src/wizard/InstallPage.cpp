// The installation page: the page-6 branch of the wizard's Next.
#include "InstallPage.h"

#include "Controls.h"
#include "EstablishmentRules.h"
#include "FieldTrim.h"
#include "FolderInUse.h"
#include "FormBuild.h"
#include "InstallTexts.h"
#include "ModulesPage.h"
#include "NameRules.h"
#include "Setup.h"
#include "SignupTexts.h"
#include "WizardServices.h"

#include "AbortFlag.h"
#include "ClientConfig.h"
#include "InputVar.h"
#include "InstallLocations.h"
#include "LangText.h"
#include "MsgBox.h"
#include "Platform.h"
#include "Registration.h"
#include "SendMail.h"
#include "ServerFileTexts.h"
#include "ServerFiles.h"
#include "SetupLog.h"
#include "SftpSession.h"
#include "Shortcuts.h"
#include "StagedInstall.h"
#include "SubscriptionTable.h"
#include "Unzip.h"
#include "UnzipProgress.h"
#include "WaitCursor.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>

#include <exception>
#include <optional>
#include <stdexcept>

namespace {

// The user answers each question; these only keep a dialog that cannot be answered from looping.
constexpr int MaxControlUserQuestions = 1000;
constexpr int MaxUploadAttempts = 100;

// How the protected block (folders, download, extraction) ended.
enum class BlockEnd { Done, Undo, Failed };

QString DatabaseNameOf(const TForm1& form) {
    return form.DatabaseName->text();
}

// Paused: the chosen subscription waits to be (re)prepared on the server. A learn-only run has none.
bool PausedSubscription(TForm1& form) {
    if (form.LearnDownload->isChecked())
        return false;
    form.DBsT->SetDatabaseFilter(DatabaseNameOf(form));
    const std::optional<SubscriptionRecord> record = form.DBsT->Current();
    return record && record->Paused;
}

// Asks for the control user until it is a Latin name; nullopt when the user cancels.
std::optional<QString> AskControlUser() {
    QString value = QStringLiteral("ControlUser");
    const QString caption = LangText(ControlUserText);
    for (int i = 0; i < MaxControlUserQuestions; ++i) {
        if (!AskInput(caption, caption, value, QLatin1Char('S'), 30, QString()))
            return std::nullopt;
        if (IsLatinName(value))
            return value;
        ShowMsg(LangText(ControlUserRefusedText), mkError, btOk);
    }
    return std::nullopt;
}

void ShowCentred(TForm1& form, const QString& bilingual) {
    SetCaption(form.CurrentlyProcessing, LangText(bilingual));
    form.CurrentlyProcessing->adjustSize();
    form.CurrentlyProcessing->move((form.Panel6->width() - form.CurrentlyProcessing->width()) / 2,
                                   form.CurrentlyProcessing->y());
}

void MakeFolder(const QString& path) {
    if (!QDir().mkpath(path))
        throw std::runtime_error((LangText(FolderFailedText) + QLatin1Char(' ') + path).toStdString());
}

// Folders, the signed package's download and its extraction beside ProgramFolder, ready to be
// swapped in. Errors other than a cancel are shown here. Nothing here touches an installation that
// is already in ProgramFolder.
BlockEnd RunProtectedBlock(TForm1& form) {
    // The package is held from its check through the extraction; whatever ends the block lets it go.
    const auto release = qScopeGuard([] { ReleaseClientPackage(); });
    const QString db = DatabaseNameOf(form);
    std::optional<WaitCursor> hourglass(std::in_place);
    try {
        MakeFolder(DataFolder() + PathSeparator() + db);
        MakeFolder(LocalFolder() + db);

        // The download verifies the package's signature and keeps no package that fails it, so a
        // forged package is never opened; the extraction reads the very file that was checked. The form stays
        // live so that Cancel can stop it; a stop the user asked for is not reported as a failure.
        const ServerFilesOutcome download = DownloadClientPackage(form.ProgressBar1);
        if (!download.ok) {
            if (!form.StopRequested && !download.message.isEmpty())
                ShowMsg(LangText(download.message), mkError, btOk);
            AbortFlag = true;
            return BlockEnd::Undo;
        }
        hourglass.reset();

        ShowCentred(form, PreparingText);
        form.ProgressBar1->setValue(0);
        SetupLog(QStringLiteral("install: extraction into %1").arg(ProgramFolder()));
        QElapsedTimer took;
        took.start();
        const QString error =
            StageInstallation(VerifiedPackagePath(), ProgramFolder(),
                              UnzipProgress([&form](int percent) { form.ProgressBar1->setValue(percent); }));
        SetupLog(QStringLiteral("install: extraction %1 (%2 ms)")
                     .arg(AbortFlag         ? QStringLiteral("stopped")
                          : error.isEmpty() ? QStringLiteral("done")
                                            : error)
                     .arg(took.elapsed()));
        // A stop requested after the last progress report still undoes the extraction.
        if (AbortFlag)
            return BlockEnd::Undo;
        if (!error.isEmpty()) {
            ShowMsg(error, mkError, btOk);
            return BlockEnd::Failed;
        }
        return BlockEnd::Done;
    } catch (const SilentAbort&) {
        AbortFlag = true;
        return BlockEnd::Undo;
    } catch (const std::exception& e) {
        ShowMsg(QString::fromUtf8(e.what()), mkError, btOk);
        return BlockEnd::Failed;
    }
}

// Back to the agreement page with what this run extracted removed, ready for another "Load"; an
// earlier installation in ProgramFolder stays as it was.
void UndoInstallation(TForm1& form) {
    SetupLog(QStringLiteral("install: stopped; what it extracted is removed"));
    DiscardStaging(ProgramFolder());
    QFile::remove(LocalPackagePath());
    AbortFlag = false;
    form.InstallRunning = false;
    form.CnlBtn->setVisible(true);
    form.ShowPage(-1);
}

// The page stays with "Load", Previous and Cancel, so the user can try again or leave; with the bar
// back at 0, Cancel asks its question instead of only requesting a stop nothing would read.
void LeavePageOpen(TForm1& form) {
    SetupLog(QStringLiteral("install: failed; the page stays open"));
    QFile::remove(LocalPackagePath()); // the next "Load" downloads it again
    AbortFlag = false;
    form.InstallRunning = false;
    form.ProgressBar1->setValue(0);
    form.TimeLeft->setVisible(false);
    form.CnlBtn->setVisible(true);
    form.ShowPage(0);
}

// The new database's name was taken by another customer since the fetch: the user names it again
// (a name the table does not hold either), and the record and the database folders follow the
// new name. False when the user cancels.
bool RenameTakenDatabase(TForm1& form) {
    ShowMsg(LangText(ServerFileText::DatabaseNameTaken), mkError, btOk);
    SubscriptionTable& table = *form.DBsT;
    const QString old = DatabaseNameOf(form);
    const QString text = LangText(NameYourDatabaseText);
    QString name;
    for (int i = 0;; ++i) {
        if (i >= MaxUploadAttempts || !AskInput(text, text, name, QLatin1Char('S'), 30, QString()))
            return false;
        QString error = DatabaseNameError(name);
        if (error.isEmpty()) {
            table.SetDatabaseFilter(name);
            if (!table.IsEmpty())
                error = NameUsedText;
            table.ClearFilter();
        }
        if (error.isEmpty())
            break;
        ShowMsg(LangText(error), mkError, btOk);
    }
    table.SetDatabaseFilter(old);
    std::optional<SubscriptionRecord> record = table.Current();
    if (!record)
        return false;
    record->DB = name;
    table.Post(*record);
    table.ClearFilter();
    form.DatabaseName->setText(name);
    MoveCashRegisterValue(form, old, name);
    MakeFolder(DataFolder() + PathSeparator() + name);
    MakeFolder(LocalFolder() + name);
    // The folders made for the old name hold nothing yet; rmdir leaves any that do.
    QDir().rmdir(DataFolder() + PathSeparator() + old);
    QDir().rmdir(LocalFolder() + old);
    return true;
}

// Another database took the record's registration or VAT number since the fetch: the user gives
// another one, checked as the establishment page checks it (against the table the wizard holds),
// and the record and the page take it. False when the user cancels.
bool ReplaceTakenNumber(TForm1& form, bool registration) {
    ShowMsg(LangText(registration ? RegNbrUsedText : VatUsedText), mkError, btOk);
    SubscriptionTable& table = *form.DBsT;
    const QString db = DatabaseNameOf(form);
    QLineEdit* box = registration ? form.RegNbr : form.VATNbr;
    const QString text = LangText(registration ? RegNbrCaptionText : VatNbrCaptionText);
    // Digits only, as the page's box takes them; starting from the number that was refused.
    QString number = box->text();
    for (int i = 0;; ++i) {
        if (i >= MaxUploadAttempts ||
            !AskInput(text, text, number, QLatin1Char('I'),
                      registration ? FieldSize::RegNbr : VatNumberLength, QString()))
            return false;
        number = TrimField(number);
        QString error;
        if (registration && number.isEmpty())
            error = RegNbrEmptyText;
        else if (!registration && !IsVatNumberLength(number))
            error = VatLengthText;
        if (error.isEmpty()) {
            if (registration)
                table.SetRegistrationFilter(number, db);
            else
                table.SetVatFilter(number, db);
            if (!table.IsEmpty())
                error = registration ? RegNbrUsedText : VatUsedText;
            table.ClearFilter();
        }
        if (error.isEmpty())
            break;
        ShowMsg(LangText(error), mkError, btOk);
    }
    table.SetDatabaseFilter(db);
    std::optional<SubscriptionRecord> record = table.Current();
    if (!record)
        return false;
    (registration ? record->RegNbr : record->VATNbr) = number;
    table.Post(*record);
    table.ClearFilter();
    box->setText(number);
    return true;
}

// Sends the subscription until the server has it or the user gives up.
bool SendSubscription(TForm1& form) {
    for (int attempt = 0; attempt < MaxUploadAttempts; ++attempt) {
        try {
            const ServerFilesOutcome outcome = UploadSubscriptionTable(*form.DBsT, DatabaseNameOf(form));
            if (outcome.ok)
                return true;
            if (outcome.nameTaken) {
                if (!RenameTakenDatabase(form))
                    return false;
                continue;
            }
            if (outcome.regNbrTaken || outcome.vatNbrTaken) {
                if (!ReplaceTakenNumber(form, outcome.regNbrTaken))
                    return false;
                continue;
            }
            if (!outcome.message.isEmpty())
                ShowMsg(LangText(outcome.message), mkError, btOk);
        } catch (const std::exception& e) {
            ShowMsg(QString::fromUtf8(e.what()), mkError, btOk);
        }
        if (ShowMsg(LangText(UploadRetryText), mkWarning, btRetry | btCancel) != resRetry)
            return false;
    }
    return false;
}

// Swaps the extracted client in, asking Retry/Cancel while Windows refuses (a running client holds
// the folder); the extraction waits meanwhile, so only the swap is tried again. False when the user
// gives up.
bool CommitWithRetry(TForm1&) {
    for (int attempt = 0; attempt < MaxUploadAttempts; ++attempt) {
        const QString error = CommitStaging(ProgramFolder());
        if (error.isEmpty())
            return true;
        SetupLog(QStringLiteral("install: swap refused: %1").arg(error));
        if (ShowMsg(error + QLatin1Char('\n') + LangText(SwapRetryText), mkWarning, btRetry | btCancel) !=
            resRetry)
            return false;
    }
    return false;
}

void CreateShortcuts(const TForm1& form) {
    CreateShortcut(QStringLiteral("BKOFF_A.EXE"), BackOfficeArabicLink);
    CreateShortcut(QStringLiteral("BKOFF_E.EXE"), BackOfficeEnglishLink);
    if (form.POSUserCount->value() > 0) {
        CreateShortcut(QStringLiteral("TILL_A.EXE"), PosArabicLink);
        CreateShortcut(QStringLiteral("TILL_E.EXE"), PosEnglishLink);
    }
}

CompletionDetails DetailsOf(const TForm1& form, const QString& controlUser) {
    CompletionDetails d;
    d.databaseName = DatabaseNameOf(form);
    d.estName = form.EstName->text().trimmed();
    d.contact = form.Contact->text().trimmed();
    d.phone = form.Phone->text().trimmed();
    d.email = form.email->text().trimmed();
    d.finalMonthlyCharge = form.FinalMonthlyCharge->text();
    d.regNbr = form.RegNbr->text().trimmed();
    d.vatNbr = form.VATNbr->text().trimmed();
    d.controlUser = controlUser;
    d.controlPwd = form.Password->text();
    return d;
}

} // namespace

void InstallPageNext(TForm1& form) {
    // A client running from ProgramFolder would make the swap fail at the end; the user closes it
    // first, or the attempt ends here with the page as it is.
    if (!WaitUntilSwapAllowed(ProgramFolder()))
        return;

    // Paused test and, for a paused subscription, the control user.
    const bool paused = PausedSubscription(form);
    SetupLog(QStringLiteral("install: database %1, %2")
                 .arg(DatabaseNameOf(form), form.LearnDownload->isChecked() ? QStringLiteral("learn only")
                                            : paused                        ? QStringLiteral("new or changed")
                                                                            : QStringLiteral("unchanged")));
    QString controlUser;
    if (paused) {
        const std::optional<QString> answer = AskControlUser();
        if (!answer)
            return;
        controlUser = *answer;
    }

    // The databases an earlier installation on this PC records. An attempt that was undone
    // leaves DataFolder behind without any configuration; there is nothing to load then.
    const ClientConfigFiles configFiles = ClientConfigPaths();
    if (QDir(DataFolder()).exists() &&
        (QFile::exists(configFiles.config) || QFile::exists(configFiles.templ)))
        WriteClientConfig(false);

    // Running state.
    form.TimeLeft->setVisible(true);
    form.NxtBtn->setVisible(false);
    AbortFlag = false;
    form.PrvBtn->setVisible(false);
    form.InstallRunning = true;
    form.StopRequested = false;
    ShowCentred(form, DownloadingText);
    form.TargetDir->setText(LangText(TargetFolderText) + QStringLiteral(": ") + ProgramFolder());

    // Protected block and its clean-up. Download and extraction can be stopped by Cancel, by its
    // Escape key and by closing the window; what follows cannot.
    form.SetCancelLive(true);
    const BlockEnd end = RunProtectedBlock(form);
    form.SetCancelLive(false);
    switch (end) {
    case BlockEnd::Undo:
        UndoInstallation(form);
        return;
    case BlockEnd::Failed:
        LeavePageOpen(form);
        return;
    case BlockEnd::Done:
        break;
    }

    // From here on nothing can be cancelled; a failed upload is asked about instead.
    form.CnlBtn->setVisible(false);

    // The client may have been started during the download: asked again before anything reaches
    // the server, so that a refused swap cannot leave a subscription without its client.
    if (!WaitUntilSwapAllowed(ProgramFolder())) {
        UndoInstallation(form);
        return;
    }

    // The subscription goes back to the server; a learn-only run has none.
    if (!form.LearnDownload->isChecked() && !SendSubscription(form)) {
        UndoInstallation(form);
        return;
    }

    // The extracted client replaces the earlier one only now, as a whole.
    SetupLog(QStringLiteral("install: the new client replaces the earlier one"));
    if (!CommitWithRetry(form)) {
        DiscardStaging(ProgramFolder());
        LeavePageOpen(form);
        return;
    }

    // Connection closed, package deleted, client configuration written.
    ServerSession().Disconnect();
    QFile::remove(LocalPackagePath());
    WriteClientConfig(true, DatabaseNameOf(form));
    SetupLog(QStringLiteral("install: client configuration written; shortcuts"));

    // Shortcuts; one that cannot be made stops before any success is claimed. The connection is
    // closed by now, so "Load" cannot be offered again: Cancel, asking first, is the way out.
    try {
        CreateShortcuts(form);
    } catch (const std::exception& e) {
        ShowMsg(QString::fromUtf8(e.what()), mkError, btOk);
        LeavePageOpen(form);
        form.NxtBtn->setVisible(false);
        form.PrvBtn->setVisible(false);
        return;
    }

    // The entry in the system's list of installed programs; the installation stands without it.
    if (const QString error = RegisterInstallation(); !error.isEmpty())
        ShowMsg(error, mkError, btOk);

    // Finishing texts, beep and the final message.
    form.TargetDir->setVisible(false);
    form.ProgressBar1->setVisible(false);
    form.CnlBtn->setVisible(false);
    form.TimeLeft->setVisible(false);
    CurrentPlatform().MessageBeep(0);
    SetCaption(form.CurrentlyProcessing, LangText(SendingMailText));
    ShowMsg(LangText(paused ? FinalPausedText : FinalText), mkInformation, btOk);

    // The summary mail: a new or changed subscription, or a learn-only installation.
    const QString recipient = form.email->text().trimmed();
    if (paused)
        SendMail(SubscriptionCompletionMail(DetailsOf(form, controlUser)), recipient);
    else if (DatabaseNameOf(form) == LearnOnlyDatabase)
        SendMail(LearnCompletionMail(DetailsOf(form, controlUser)), recipient);

    // Done: the wizard closes, which ends the program.
    SetupLog(QStringLiteral("install: complete"));
    form.InstallRunning = false;
    form.showMinimized();
    form.CloseWizard();
}

void AttachInstallPage(TForm1& form) {
    form.Page6Next = [&form] { InstallPageNext(form); };
}

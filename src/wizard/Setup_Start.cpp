// The wizard's first show: connection, language and action questions, the right-to-left switch,
// the uninstall, and the reduction of the form's texts to the chosen language.
#include "Controls.h"
#include "FormBuild.h"
#include "Setup.h"
#include "WizardServices.h"

#include "Application.h"
#include "CommandLine.h"
#include "InputVar.h"
#include "InstallLocations.h"
#include "LangText.h"
#include "Mirror.h"
#include "MsgBox.h"
#include "Registration.h"
#include "SetupLog.h"
#include "SubscriptionTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSpinBox>
#include <QTextEdit>

#include <exception>

namespace {
const QString arabicChoice = QStringLiteral("عربي");
const QString actionChoices = QStringLiteral("تحميل,حذف~Setup,Uninstall");

// The desktop shortcuts the installation creates, by name.
const QStringList shortcutNames = {
    QStringLiteral("زلفور السحابي"),
    QStringLiteral("Zelvor Cloud"),
    QStringLiteral("نقاط بيع زلفور السحابي"),
    QStringLiteral("Zelvor Cloud POS"),
};
// Ends the program from inside the form's first show. The form is not on screen yet, so ending
// alone would minimise nothing and the wizard would come up until the quit runs: the form itself
// is minimised, and its window then appears minimised if at all.
void endUnshown(QWidget& form) {
    EndProgram();
    form.setWindowState(form.windowState() | Qt::WindowMinimized);
}
} // namespace

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shownOnce)
        return;
    shownOnce = true;
    if (startMode == StartMode::StartOnShow)
        FormShow();
}

void TForm1::FormShow() {
    // The connection and the questions cannot be stopped; a close meanwhile waits for them.
    BusyScope busy(*this);
    reactivateOnActivation = true;
    // Before anything looks at ProgramFolder: a run killed while swapping in a new installation
    // left the complete old one under its backup name.
    RecoverProgramFolder();
    // Only one setup runs on this computer (main holds the mark before any form exists), so every
    // package copy of another run in Downloads was left by a run that was stopped.
    RemoveLeftDownloads();
    bool uninstall = false;
    bool ended = false;
    try {
        OpenServerConnection();
        SetupLog(QStringLiteral("start: language question"));

        QString language = arabicChoice;
        if (!AskInput(QStringLiteral("اختر لغة التحميل / Select setup language"),
                      QStringLiteral("لغة التحميل / Setup language"), language, QLatin1Char('S'), 10,
                      QStringLiteral("عربي,English"))) {
            endUnshown(*this);
            ended = true;
        }
        if (!ended) {
            if (language == arabicChoice) {
                CurrentLanguage = 1;
                ApplyRightToLeft();
            } else {
                CurrentLanguage = 2;
            }
            SetupLog(QStringLiteral("start: language %1").arg(CurrentLanguage == 1 ? "Arabic" : "English"));
        }

        // Started from the list of installed programs, the question comes also when the program
        // files are already gone, so that the entry can still be removed.
        if (!ended && (UninstallStart || QFileInfo::exists(ProgramFolder() + PathSeparator() +
                                                           QStringLiteral("BKOFF_A.EXE")))) {
            const QString choices = LangText(actionChoices);
            const QString setupChoice = choices.section(QLatin1Char(','), 0, 0);
            QString action = UninstallStart ? choices.section(QLatin1Char(','), 1, 1) : setupChoice;
            if (!AskInput(
                    LangText(QStringLiteral("العملية~Action")),
                    LangText(QStringLiteral("تحميل أم حذف زلفور السحابي~Setup or uninstall ZelvorCloud")),
                    action, QLatin1Char('S'), 9, choices)) {
                endUnshown(*this);
                ended = true;
            } else if (action != setupChoice) {
                uninstall = true;
            }
            SetupLog(QStringLiteral("start: action %1")
                         .arg(ended       ? "cancelled"
                              : uninstall ? "uninstall"
                                          : "setup"));
        }

        if (!ended && !uninstall) {
            ReduceCaptions();
            CentreEdition();
            DBsT = std::make_unique<SubscriptionTable>();
            // The one-time password draws from the operating system's secure source, never from a
            // clock-seeded generator whose codes could be guessed.
            OtpRandom = QRandomGenerator::system();
        }
    } catch (const std::exception& e) {
        SetupLog(QStringLiteral("start: failed: %1").arg(QString::fromUtf8(e.what())));
        ShowMsg(QString::fromUtf8(e.what()) + QLatin1Char(' ') +
                    LangText(QStringLiteral("البرنامج توقف~Program stopped")),
                mkError, btOk);
        endUnshown(*this);
        uninstall = false;
    }

    if (uninstall) {
        SetupLog(QStringLiteral("start: uninstalling %1").arg(ProgramFolder()));
        Uninstall();
        endUnshown(*this);
    }

    CurrentPage = 0;
    ShowPage(1);
    email->setFocus();
}

void TForm1::Uninstall() {
    // Files a running client holds cannot be deleted: the user closes it first, or nothing changes.
    if (!ProgramFolderFree()) {
        SetupLog(QStringLiteral("start: uninstall cancelled; the client is running"));
        return;
    }
    for (const QString& name : shortcutNames)
        QFile::remove(DesktopShortcutFile(name)); // a missing shortcut is skipped silently
    // What is left keeps its entry in the list of installed programs, so the uninstall can be run
    // again from there.
    if (!RemoveProgramFolder()) {
        SetupLog(QStringLiteral("start: uninstall left files behind"));
        ShowMsg(LangText(QStringLiteral("تعذر حذف بعض ملفات زلفور السحابي من المجلد~Some files of Zelvor "
                                        "Cloud could not be deleted from the folder")) +
                    QStringLiteral(" \"") + QDir::toNativeSeparators(ProgramFolder()) + QStringLiteral("\"."),
                mkError, btOk);
        return;
    }
    UnregisterInstallation();
    ShowMsg(LangText(QStringLiteral("تم حذف زلفور السحابي~Zelvor Cloud uninstalled")), mkInformation, btOk);
}

void TForm1::ApplyRightToLeft() {
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    for (QWidget* band : {Header, Body, LowerPanel})
        MirrorChildren(band);
    Label2->move((Panel1->width() - Label2->width()) / 2, Label2->y());
    // The arrows point along the reading direction.
    const QIcon next = NxtBtn->icon();
    NxtBtn->setIcon(PrvBtn->icon());
    PrvBtn->setIcon(next);
    ProgressBar1->setLayoutDirection(Qt::RightToLeft);
    // The count boxes read right to left but keep their right alignment.
    for (QSpinBox* box : {UserCount, POSUserCount}) {
        box->setLayoutDirection(Qt::RightToLeft);
        box->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    }
}

void TForm1::ReduceCaptions() {
    setWindowTitle(LangText(windowTitle()));
    CnlBtn->setText(LangText(CnlBtn->text()));
    PrvBtn->setText(LangText(PrvBtn->text()));
    // Labels and check boxes in the order the form owns them; static texts and pictures keep what
    // they hold.
    for (QWidget* control : findChildren<QWidget*>()) {
        // What a screen reader says for a control, bilingual like its caption.
        if (!control->accessibleName().isEmpty())
            control->setAccessibleName(LangText(control->accessibleName()));
        if (qobject_cast<StaticText*>(control) || qobject_cast<PictureBox*>(control))
            continue;
        if (auto* label = qobject_cast<QLabel*>(control))
            SetCaption(label, LangText(label->text()));
        else if (auto* check = qobject_cast<QCheckBox*>(control))
            check->setText(LangText(check->text()));
    }
    SelGB->setTitle(LangText(SelGB->title()));
    SetAgreementText(LangText(AgreementText->toPlainText()));
    for (int row = 0; row < Sel->count(); ++row)
        Sel->item(row)->setText(LangText(Sel->item(row)->text()));
    Agree->setTitle(LangText(Agree->title()));
    for (QAbstractButton* item : AgreeItems->buttons())
        item->setText(LangText(item->text()));
}

void TForm1::CentreEdition() {
    FitHeaderTitle();
    ZelvorCloudEdition->move(ZelvorCloudTitle->x() +
                                 (ZelvorCloudTitle->width() - ZelvorCloudEdition->width()) / 2,
                             ZelvorCloudEdition->y());
}

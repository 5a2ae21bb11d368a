// Page navigation of the wizard: ShowPage and the handlers of the button bar, the agreement choice,
// the learn-only check box, re-activation and the form's keyboard roles.
#include "Controls.h"
#include "FormBuild.h"
#include "Setup.h"
#include "WizardServices.h"

#include "AbortFlag.h"
#include "Application.h"
#include "LangText.h"
#include "MsgBox.h"
#include "SetupLog.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

namespace {
const QString nextCaption = QStringLiteral("التالي~Next");
const QString loadCaption = QStringLiteral("تحميل~Load");

// Replaces what stands between the first double quote at or after `from` and the quote after it.
void putBetweenQuotes(QString& text, qsizetype from, const QString& name) {
    const qsizetype open = text.indexOf(QLatin1Char('"'), from);
    if (open < 0)
        return;
    const qsizetype close = text.indexOf(QLatin1Char('"'), open + 1);
    if (close < 0)
        return;
    text = text.left(open + 1) + name + text.mid(close);
}
} // namespace

TForm1::BusyScope::BusyScope(TForm1& form) : form_(form) {
    ++form_.busyDepth;
}

TForm1::BusyScope::~BusyScope() {
    if (--form_.busyDepth > 0)
        return;
    form_.cancelLive = false;
    if (form_.closePending) {
        form_.closePending = false;
        QMetaObject::invokeMethod(
            &form_, [form = &form_] { form->RequestClose(); }, Qt::QueuedConnection);
    }
}

void TForm1::ShowPage(int Step) {
    CurrentPage += Step;
    if (Step != 0)
        SetupLog(QStringLiteral("page %1 shown").arg(CurrentPage));
    for (int n = 1; n <= 6; ++n) {
        if (auto* panel = findChild<QWidget*>(QStringLiteral("Panel%1").arg(n)))
            panel->setVisible(n == CurrentPage);
    }

    const QString name = DatabaseName->text();
    QString caption = nextCaption;
    bool nextVisible = true;
    bool previousVisible = CurrentPage > 1;
    switch (CurrentPage) {
    case 1:
        previousVisible = false;
        break;
    case 2:
        Phone->setFocus();
        break;
    case 3:
        nextVisible = MonthlyCharge->text() != QStringLiteral("0.00");
        SetCaption(DBName,
                   LangText(QStringLiteral("قاعدة البيانات ") + name + QStringLiteral("~Database ") + name));
        DBName->move((Panel3->width() - DBName->width()) / 2, DBName->y());
        // Only on arrival: the page's own handlers re-evaluate it while the user types or spins
        // a count, and the focus stays in that box.
        if (Step != 0)
            Sel->setFocus();
        break;
    case 4:
        PutNameInTotalsTitle(name);
        break;
    case 5:
        caption = loadCaption;
        nextVisible = AgreeIndex() == 0;
        break;
    case 6:
        caption = loadCaption;
        // A line feed then a carriage return, as the label has always been given them.
        TargetDir->setText(
            LangText(QStringLiteral("قاعدة البيانات \n\r") + name + QStringLiteral("~Database \n\r") + name));
        SetCaption(CurrentlyProcessing,
                   LangText(QStringLiteral("سيتم التحميل على الجهاز~Start setup on this computer")));
        break;
    default:
        break;
    }
    NxtBtn->setText(LangText(caption));
    NxtBtn->setVisible(nextVisible);
    PrvBtn->setVisible(previousVisible);
}

void TForm1::PutNameInTotalsTitle(const QString& name) {
    QString text = TotalsTitle->text();
    putBetweenQuotes(text, 0, name);
    const qsizetype tilde = text.indexOf(QLatin1Char('~'));
    putBetweenQuotes(text, tilde < 0 ? 0 : tilde, name);
    TotalsTitle->setText(text);
}

void TForm1::NxtBtnClick() {
    if (Busy())
        return;
    BusyScope busy(*this);
    SetupLog(QStringLiteral("Next on page %1").arg(CurrentPage));
    const auto run = [](const std::function<void()>& pageNext) {
        if (pageNext)
            pageNext();
    };
    switch (CurrentPage) {
    case 1:
        run(Page1Next);
        break;
    case 2:
        run(Page2Next);
        break;
    case 3:
        run(Page3Next);
        break;
    case 6:
        run(Page6Next);
        break;
    default:
        TimeLeft->setVisible(false);
        ProgressBar1->setValue(0);
        ShowPage(1);
        break;
    }
}

void TForm1::PrvBtnClick() {
    if (Busy())
        return;
    BusyScope busy(*this);
    switch (CurrentPage) {
    case 2:
        if (ShowMsg(LangText(QStringLiteral(
                        "تريد تجاهل الادخالات و البدء من جديد~Ignore changes and restart over?")),
                    mkWarning, btYes | btNo) == resYes)
            ShowPage(-1);
        break;
    case 3:
    case 4:
    case 6:
        ShowPage(-1);
        break;
    case 5:
        SetAgreeIndex(-1);
        ShowPage(LearnDownload->isChecked() ? -3 : -1);
        break;
    default:
        break;
    }
}

void TForm1::CnlBtnClick() {
    // While a step that cannot be stopped runs, or while its own question is open, Cancel does
    // nothing.
    if ((Busy() && !cancelLive) || inCancel)
        return;
    if (CurrentPage == 6 && ProgressBar1->value() > 0) {
        AbortFlag = true;
        StopRequested = InstallRunning;
        return;
    }
    inCancel = true;
    const int answer =
        ShowMsg(LangText(QStringLiteral("تريد الغاء التحميل~Cancel setup")), mkConfirmation, btYes | btNo);
    inCancel = false;
    if (answer != resYes)
        return;
    if (InstallRunning) {
        // The installation has started but its bar has not moved yet: stop it and let its own
        // clean-up run, rather than emptying the folder it is about to write into.
        AbortFlag = true;
        StopRequested = true;
        return;
    }
    // Nothing to remove: an installation is extracted beside ProgramFolder and swapped in only when
    // complete, and every way out before that removes what was extracted.
    CloseWizard();
}

void TForm1::CloseWizard() {
    closing = true;
    close();
}

void TForm1::closeEvent(QCloseEvent* event) {
    // The program's own end (EndProgram) closes every window on its way out.
    if (closing || ProgramEnding) {
        QWidget::closeEvent(event);
        return;
    }
    // The window's close button and Alt+F4 are Cancel. Handled once this event is over, since the
    // answer may close the window, which cannot happen from inside its own close event.
    event->ignore();
    QMetaObject::invokeMethod(
        this, [this] { RequestClose(); }, Qt::QueuedConnection);
}

void TForm1::RequestClose() {
    if (closing || !isVisible())
        return;
    if (Busy() && !cancelLive) {
        closePending = true; // after the running step
        return;
    }
    CnlBtnClick();
}

void TForm1::AgreeClick() {
    ShowPage(0);
}

void TForm1::LearnDownloadClick() {
    const bool full = !LearnDownload->isChecked();
    for (QWidget* control :
         std::initializer_list<QWidget*>{EstName, RegNbr, VATNbr, Country, Address, DatabaseName, EstNameL,
                                         RegNbrL, VATNbrL, CountryL, AddressL, DatabaseNameL})
        control->setVisible(full);
}

void TForm1::Reactivate() {
    for (QWidget* control : findChildren<QWidget*>())
        control->repaint();
    repaint();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != this)
        return QWidget::eventFilter(watched, event);
    if (Busy() && TakesNoInput(widget, event))
        return true;
    if (event->type() == QEvent::KeyPress)
        return HandleKey(static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

bool TForm1::TakesNoInput(QWidget* widget, QEvent* event) const {
    switch (event->type()) {
    case QEvent::KeyPress:
        // Escape is Cancel's key; HandleKey decides.
        return static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return !(cancelLive && widget == CnlBtn);
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
        return true;
    default:
        return false;
    }
}

bool TForm1::HandleKey(QKeyEvent* key) {
    switch (key->key()) {
    case Qt::Key_Escape:
        if (Busy() && !cancelLive)
            return true;
        if (!CnlBtn->isVisible() || !CnlBtn->isEnabled())
            return false;
        CnlBtn->click();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Enter finishes a count typed into its box before it acts, as leaving the box does.
        if (auto* box = qobject_cast<QAbstractSpinBox*>(QApplication::focusWidget());
            box && box->window() == this)
            box->interpretText();
        // A focused button takes Enter itself; otherwise Next is the default button.
        auto* focused = qobject_cast<QPushButton*>(QApplication::focusWidget());
        if (focused && focused != NxtBtn && focused->window() == this) {
            focused->click();
            return true;
        }
        if (NxtBtn->isVisible() && NxtBtn->isEnabled())
            NxtBtn->click();
        return true;
    }
    default:
        return false;
    }
}

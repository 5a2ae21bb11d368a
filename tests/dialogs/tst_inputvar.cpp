/*
 * Drives AskInput, the program's modal single-value prompt, through every mode the tests use: a
 * pick-list, free text, real, integer with arrows, and password. Each test queues one answer per
 * window it expects, in the order those windows should appear. An answer inspects the
 * TInputVarForm, may type an entry, and presses a button. After AskInput returns, the test checks
 * the returned flag, the value passed by reference, and the driver's Answered, Unexpected and
 * Pending counts. A fake clock replaces real time, so the password time limit can be tested
 * without waiting.
 */
#include "ModalDriver.h"
#include "RecordingPlatform.h"

#include "Application.h"
#include "DialogFrame.h"
#include "InputVar.h"
#include "MsgBox.h"
#include "MsgLabel.h"
#include "ProgramFont.h"
#include "UpDown.h"

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <algorithm>
#include <functional>

namespace {

using Inspect = std::function<void(TInputVarForm*)>;

// Compares each UTF-16 code unit, not each character, against 128. An empty string counts as
// ASCII, because all_of over an empty range is true.
bool isAscii(const QString& text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.unicode() < 128; });
}

// Clearing first makes the typed text replace the value the form shows. ASCII text is sent as
// simulated key presses, so the edit's own key handling and input filtering take part. Anything
// else, such as the Arabic rows, goes through CommitText instead. An empty string leaves the edit
// cleared.
void typeInto(QLineEdit* edit, const QString& text) {
    edit->clear();
    if (isAscii(text))
        QTest::keyClicks(edit, text);
    else
        CommitText(edit, text);
}

// Looks at the input form, optionally types an entry, then presses a button.
ModalDriver::Answer onInput(Inspect inspect, const QString* typed, const char* press) {
    // The typed pointer is captured by value, so the string it points to must live until the
    // driver runs this answer. Each caller passes a local that outlives its AskInput call. If the
    // modal is not an input form, the inspect and typing steps are skipped, but the named button
    // is still pressed on it.
    return [inspect, typed, press](QWidget* modal) {
        auto* form = qobject_cast<TInputVarForm*>(modal);
        if (form) {
            if (inspect)
                inspect(form);
            // A null typed pointer leaves the entry exactly as the dialog filled it. Tests use
            // this to read or cancel the form's starting state.
            if (typed)
                typeInto(form->VarEdit, *typed);
        }
        ClickButton(modal, press);
    };
}

// Records the error box the dialog shows and presses OK.
ModalDriver::Answer onMessage(QStringList& seen) {
    // Each entry is recorded as "title|text", for example "Error|Invalid entry. 1~5". Any other
    // kind of window records "not a box", so the list comparison fails instead of dereferencing a
    // null pointer. The list is captured by reference and must outlive the driver.
    return [&seen](QWidget* modal) {
        auto* box = qobject_cast<TMsgForm*>(modal);
        seen << (box ? box->windowTitle() + QLatin1Char('|') + box->MsgText->text()
                     : QStringLiteral("not a box"));
        ClickButton(modal, "OkButton");
    };
}

// A fixed UTC start time. Tests simulate elapsed time by setting fakeNow to clockStart.addSecs(n)
// from inside an answer, while the form is showing.
const QDateTime clockStart(QDate(2026, 3, 1), QTime(9, 0), QTimeZone::utc());

} // namespace

// A Qt Test class. Its private slots run as test functions, and a paired name_data slot supplies
// the rows for each data-driven test.
class TestInputVar : public QObject {
    Q_OBJECT

    RecordingPlatform platform;
    // Read by the clock lambda each time AskInput asks for the time. A change made inside an
    // answer is therefore seen by the next time check.
    QDateTime fakeNow;

private slots:
    // The C locale fixes '.' as the decimal point, so rows such as "50.5" and "3.000001" parse the
    // same on any machine.
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        SetCurrentPlatform(&platform);
    }
    // Clears the recording platform so nothing keeps a pointer to this object after the tests end.
    void cleanupTestCase() { SetCurrentPlatform(nullptr); }
    // Runs before each test function and each data row. ProgramEnding is reset because
    // endingProgramShowsNothing sets it. The clock lambda captures this and returns fakeNow, which
    // starts at clockStart.
    void init() {
        ProgramEnding = false;
        fakeNow = clockStart;
        SetInputClock([this] { return fakeNow; });
    }
    // Restores the default clock and left-to-right direction, because many rows switch the
    // application to right-to-left.
    void cleanup() {
        SetInputClock({});
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }

    // Together the rows fix the rules for a pick-list. Items are split on commas, and an empty
    // item ends the list, so "a,,b" shows only "a". A trailing comma adds nothing. A leading comma
    // leaves no items; AskInput then returns false and the value becomes empty. Matching the value
    // against the items ignores case. No match, or an empty value, preselects the first item. A
    // '~' is plain text here, not a range.
    void choicePreselection_data() {
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("result");

        const QString languages = QStringLiteral(u"عربي,English");
        const QString arabic = QStringLiteral(u"عربي");
        QTest::newRow("value among items")
            << languages << "English" << QStringList{arabic, "English"} << "English" << true;
        QTest::newRow("match ignores case")
            << languages << "ENGLISH" << QStringList{arabic, "English"} << "English" << true;
        QTest::newRow("arabic value")
            << languages << arabic << QStringList{arabic, "English"} << arabic << true;
        QTest::newRow("no match takes first")
            << languages << "Deutsch" << QStringList{arabic, "English"} << arabic << true;
        QTest::newRow("empty value takes first")
            << "Setup,Uninstall"
            << "" << QStringList{"Setup", "Uninstall"} << "Setup" << true;
        QTest::newRow("empty item cuts the list") << "a,,b"
                                                  << "b" << QStringList{"a"} << "a" << true;
        QTest::newRow("trailing comma") << "a,b,"
                                        << "b" << QStringList{"a", "b"} << "b" << true;
        QTest::newRow("no items") << ",x"
                                  << "x" << QStringList{} << "" << false;
        QTest::newRow("tilde is just text here") << "1~2,3"
                                                 << "3" << QStringList{"1~2", "3"} << "3" << true;
    }

    // The answer records what the combo box shows and whether it alone is visible and focused,
    // then presses OK without changing the selection. The value passed back must therefore equal
    // the preselected item.
    void choicePreselection() {
        QFETCH(QString, allowed);
        QFETCH(QString, value);
        QFETCH(QStringList, items);
        QFETCH(QString, selected);
        QFETCH(bool, result);

        QStringList shownItems;
        QString shownSelection;
        bool listOnly = false;
        bool listFocused = false;
        ModalDriver driver;
        driver.Queue(onInput(
            [&](TInputVarForm* form) {
                for (int i = 0; i < form->VarSelect->count(); ++i)
                    shownItems << form->VarSelect->itemText(i);
                shownSelection = form->VarSelect->currentText();
                // A pick-list must not be editable and must hide both the text edit and the
                // arrows, so the only way to answer is to choose an item.
                listOnly = form->VarSelect->isVisible() && !form->VarEdit->isVisible() &&
                           !form->VarEditUpDown->isVisible() && !form->VarSelect->isEditable();
                listFocused = form->focusWidget() == form->VarSelect;
            },
            nullptr, "OkButton"));
        // Type 'S' with a non-empty list that does not start with '*' selects choice mode. The
        // layout test uses the same test to pick its expected geometry.
        QCOMPARE(AskInput(QStringLiteral("Language"), QStringLiteral("Pick"), value, QLatin1Char('S'), 10,
                          allowed),
                 result);
        QCOMPARE(shownItems, items);
        QCOMPARE(shownSelection, selected);
        QVERIFY(listOnly);
        QVERIFY(listFocused);
        QCOMPARE(value, selected); // confirmed: Value takes the selection, empty when there is none
        QCOMPARE(driver.Unexpected(), 0);
    }

    // One row per mode. The escape column decides whether the form is left with the Escape key or
    // with the Cancel button.
    void cancelLeavesValue_data() {
        QTest::addColumn<QChar>("type");
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<bool>("escape");
        QTest::newRow("choice") << QChar('S') << "a,b" << false;
        QTest::newRow("text") << QChar('S') << "" << false;
        QTest::newRow("real") << QChar('R') << "0~100" << false;
        QTest::newRow("integer") << QChar('I') << "1~10" << false;
        QTest::newRow("password") << QChar('S') << "*secret" << false;
        QTest::newRow("text by escape") << QChar('S') << "" << true;
        QTest::newRow("choice by escape") << QChar('S') << "a,b" << true;
    }

    // The answer changes the entry before cancelling, so an unchanged "7" proves the edit was
    // discarded. Visible text edits get "5", and a pick-list moves to index 1. Answered() of 1
    // shows that cancelling showed no further window, such as an error box.
    void cancelLeavesValue() {
        QFETCH(QChar, type);
        QFETCH(QString, allowed);
        QFETCH(bool, escape);
        QString value = QStringLiteral("7");
        ModalDriver driver;
        driver.Queue([escape](QWidget* modal) {
            auto* form = qobject_cast<TInputVarForm*>(modal);
            QVERIFY(form);
            if (form->VarEdit->isVisible())
                typeInto(form->VarEdit, QStringLiteral("5"));
            else
                form->VarSelect->setCurrentIndex(1);
            if (escape)
                QTest::keyClick(form, Qt::Key_Escape);
            else
                ClickButton(modal, "CancelButton");
        });
        QVERIFY(!AskInput(QStringLiteral("Ask"), QStringLiteral("Value"), value, type, 10, allowed));
        QCOMPARE(value, QStringLiteral("7"));
        QCOMPARE(driver.Answered(), 1);
        QCOMPARE(driver.Unexpected(), 0);
    }

    // In text mode nothing is trimmed: leading and trailing blanks, Arabic text typed under
    // right-to-left, and an empty entry are all returned as typed.
    void textModeReturnsTheTextAsTyped_data() {
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QString>("typed");
        QTest::newRow("blanks kept") << false << "  ControlUser  ";
        QTest::newRow("arabic") << true << QStringLiteral(u"زلفور السحابي");
        QTest::newRow("arabic with blanks in english run") << false << QStringLiteral(u" قاعدة ");
        QTest::newRow("empty") << false << "";
    }

    // shownValue is read before typing. It shows the edit starts with the current value, which the
    // typing then replaces.
    void textModeReturnsTheTextAsTyped() {
        QFETCH(bool, rtl);
        QFETCH(QString, typed);
        QGuiApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        QString value = QStringLiteral("ControlUser");
        QString shownValue;
        ModalDriver driver;
        driver.Queue(
            onInput([&](TInputVarForm* form) { shownValue = form->VarEdit->text(); }, &typed, "OkButton"));
        QVERIFY(AskInput(QStringLiteral("Control user name"), QStringLiteral("Control user name"), value,
                         QLatin1Char('S'), 30, QString()));
        QCOMPARE(shownValue, QStringLiteral("ControlUser"));
        QCOMPARE(value, typed);
        QCOMPARE(driver.Unexpected(), 0);
    }

    // Each message is the error box's "title|text". The text is the fixed wording followed by the
    // allowed string unchanged, for example "Invalid entry. 0~100". The rows "2,3" show that a
    // real compared with single values passes 3.000001 and rejects 3.1, so a difference that small
    // still counts as a match. "B" fails the range "b~d" because the text comparison is
    // case-sensitive. Right-to-left rows expect the Arabic title and text with the range still in
    // ASCII.
    void checkedEntries_data() {
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QChar>("type");
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // empty: the entry passes

        const QChar R('R'), I('I'), S('S');
        QTest::newRow("real in range") << false << R << "0~100"
                                       << "50.5"
                                       << "";
        QTest::newRow("real exponent") << false << R << "0~100"
                                       << "1e3"
                                       << "Error|Invalid entry. 0~100";
        QTest::newRow("real above range") << false << R << "0~100"
                                          << "150"
                                          << "Error|Invalid entry. 0~100";
        QTest::newRow("real near single value") << false << R << "2,3"
                                                << "3.000001"
                                                << "";
        QTest::newRow("real off single value") << false << R << "2,3"
                                               << "3.1"
                                               << "Error|Invalid entry. 2,3";
        QTest::newRow("real range 1 to 10") << false << R << "1~10"
                                            << "11"
                                            << "Error|Invalid entry. 1~10";
        QTest::newRow("integer in range") << false << I << "1~10"
                                          << "7"
                                          << "";
        QTest::newRow("integer out of range") << false << I << "1~10"
                                              << "12"
                                              << "Error|Invalid entry. 1~10";
        QTest::newRow("text in range") << false << S << "b~d"
                                       << "c"
                                       << "";
        QTest::newRow("text above range") << false << S << "b~d"
                                          << "e"
                                          << "Error|Invalid entry. b~d";
        QTest::newRow("text range is case-sensitive") << false << S << "b~d"
                                                      << "B"
                                                      << "Error|Invalid entry. b~d";
        QTest::newRow("arabic message") << true << R << "0~100"
                                        << "150" << QStringLiteral(u"خطأ|خطأ في الادخال. 0~100");
        QTest::newRow("arabic passes") << true << R << "0~100"
                                       << "99"
                                       << "";
    }

    // A failing entry shows the error, then the form again with the entry as it was; the second
    // showing is cancelled.
    void checkedEntries() {
        QFETCH(bool, rtl);
        QFETCH(QChar, type);
        QFETCH(QString, allowed);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QGuiApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        // A text range on a choice-less text entry needs a non-'S' text type; 'S' with a list is a choice.
        const QChar askedType = type == QLatin1Char('S') ? QLatin1Char('T') : type;

        QString value = QStringLiteral("initial");
        QStringList messages;
        QString textOnRetry;
        ModalDriver driver;
        // A passing entry must close after one answer. A failing one must show the error box and
        // then the form again; the second form is cancelled. Unexpected() and Pending() both being
        // zero ties the windows shown to exactly this queue.
        driver.Queue(onInput({}, &typed, "OkButton"));
        if (!message.isEmpty()) {
            driver.Queue(onMessage(messages));
            driver.Queue(onInput([&](TInputVarForm* form) { textOnRetry = form->VarEdit->text(); }, nullptr,
                                 "CancelButton"));
        }
        const bool result =
            AskInput(QStringLiteral("Number"), QStringLiteral("Value"), value, askedType, 10, allowed);
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(driver.Pending(), 0);
        if (message.isEmpty()) {
            QVERIFY(result);
            QCOMPARE(value, typed);
        } else {
            QVERIFY(!result);
            QCOMPARE(messages, QStringList{message});
            // When a checked entry fails, the form returns with the rejected text still in place;
            // the password test expects the opposite. Because the second showing is cancelled, the
            // value stays "initial".
            QCOMPARE(textOnRetry, typed);
            QCOMPARE(value, QStringLiteral("initial"));
        }
    }

    // Return in the edit alone must accept. Cancel is pressed only if the form is still open
    // afterwards, so a Return that does nothing ends the test with a false result instead of a
    // dialog left waiting.
    void enterInTheEntryConfirms() {
        QString value;
        ModalDriver driver;
        driver.Queue([](QWidget* modal) {
            auto* form = qobject_cast<TInputVarForm*>(modal);
            QVERIFY(form);
            typeInto(form->VarEdit, QStringLiteral("MyDb"));
            QTest::keyClick(form->VarEdit, Qt::Key_Return);
            if (form->isVisible())
                ClickButton(modal, "CancelButton");
        });
        QVERIFY(
            AskInput(QStringLiteral("Name"), QStringLiteral("Name"), value, QLatin1Char('S'), 30, QString()));
        QCOMPARE(value, QStringLiteral("MyDb"));
    }

    // Enter presses the focused button: on Cancel it cancels, in the three modes the program uses.
    void enterOnCancelCancels_data() {
        QTest::addColumn<QString>("allowed");
        QTest::newRow("choice (language)") << QString::fromUtf8("عربي,English");
        QTest::newRow("text (one-time password, control user)") << QString();
        QTest::newRow("password") << QStringLiteral("*1234");
    }

    // Focus is moved to Cancel and confirmed before Return is sent. In every row the fallback OK
    // would accept: "1234" is valid text, matches the "*1234" password, and the list has a
    // selection. So if Enter failed to cancel, AskInput would return true and the first check
    // would fail.
    void enterOnCancelCancels() {
        QFETCH(QString, allowed);
        QString value = QStringLiteral("English");
        ModalDriver driver;
        driver.Queue([](QWidget* modal) {
            auto* form = qobject_cast<TInputVarForm*>(modal);
            QVERIFY(form);
            if (form->VarEdit->isVisible())
                typeInto(form->VarEdit, QStringLiteral("1234"));
            form->CancelButton->setFocus();
            QCOMPARE(QApplication::focusWidget(), form->CancelButton);
            QTest::keyClick(form->CancelButton, Qt::Key_Return);
            if (form->isVisible())
                ClickButton(modal, "OkButton");
        });
        QVERIFY(!AskInput(QStringLiteral("Caption"), QStringLiteral("Prompt"), value, QLatin1Char('S'), 10,
                          allowed));
        QCOMPARE(value, QStringLiteral("English"));
        QCOMPARE(driver.Unexpected(), 0);
    }

    // With type 'R' and singles "2,3", the entry "  2 " is accepted as "2". The edit's own text is
    // trimmed as well; Instance() still gives that form after the dialog has closed. The second
    // ask reuses the driver and shows that an empty real entry is returned as "0", which lies
    // inside "0~5".
    void acceptedTextIsTrimmed() {
        QString value;
        const QString typed = QStringLiteral("  2 ");
        QString textAfter;
        ModalDriver driver;
        driver.Queue(onInput({}, &typed, "OkButton"));
        QVERIFY(AskInput(QStringLiteral("N"), QStringLiteral("N"), value, QLatin1Char('R'), 10,
                         QStringLiteral("2,3")));
        QCOMPARE(value, QStringLiteral("2"));
        QCOMPARE(TInputVarForm::Instance()->VarEdit->text(), QStringLiteral("2"));

        const QString empty;
        driver.Queue(onInput({}, &empty, "OkButton"));
        QVERIFY(AskInput(QStringLiteral("N"), QStringLiteral("N"), value, QLatin1Char('R'), 10,
                         QStringLiteral("0~5")));
        QCOMPARE(value, QStringLiteral("0"));
    }

    // "0" is below the range "1~5" and "x" is not a number. Each fails with the same message and
    // shows the form again, until "4" passes. That gives five windows, alternating form and error
    // box.
    void retriesUntilValid() {
        QString value;
        const QString bad1 = QStringLiteral("0"), bad2 = QStringLiteral("x"), good = QStringLiteral("4");
        QStringList messages;
        ModalDriver driver;
        driver.Queue(onInput({}, &bad1, "OkButton"));
        driver.Queue(onMessage(messages));
        driver.Queue(onInput({}, &bad2, "OkButton"));
        driver.Queue(onMessage(messages));
        driver.Queue(onInput({}, &good, "OkButton"));
        QVERIFY(AskInput(QStringLiteral("N"), QStringLiteral("N"), value, QLatin1Char('R'), 10,
                         QStringLiteral("1~5")));
        QCOMPARE(value, good);
        QCOMPARE(messages, QStringList(2, QStringLiteral("Error|Invalid entry. 1~5")));
        QCOMPARE(driver.Unexpected(), 0);
    }

    // The wrong-password box has a title and text in each language.
    void passwordWrongThenRight_data() {
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QString>("message");
        QTest::newRow("en") << false << "Error|Password incorrect";
        QTest::newRow("ar") << true << QStringLiteral(u"خطأ|كلمة مرور غير صحيحة");
    }

    // A leading '*' in the allowed string selects password mode, and the rest is the password to
    // match. "secreT" fails, so the match is case-sensitive. editDirection starts at
    // right-to-left, so reading left-to-right proves the edit is set that way even under a
    // right-to-left application. Six asterisks show one mask character per typed character. The
    // retry form starts empty.
    void passwordWrongThenRight() {
        QFETCH(bool, rtl);
        QFETCH(QString, message);
        QGuiApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        QString value;
        const QString wrong = QStringLiteral("secreT"), right = QStringLiteral("secret");
        QString masked;
        QString textOnRetry = QStringLiteral("not shown");
        Qt::LayoutDirection editDirection = Qt::RightToLeft;
        QStringList messages;
        ModalDriver driver;
        driver.Queue([&](QWidget* modal) {
            auto* form = qobject_cast<TInputVarForm*>(modal);
            QVERIFY(form);
            typeInto(form->VarEdit, wrong);
            masked = form->VarEdit->displayText();
            editDirection = form->VarEdit->layoutDirection();
            ClickButton(modal, "OkButton");
        });
        driver.Queue(onMessage(messages));
        driver.Queue(
            onInput([&](TInputVarForm* form) { textOnRetry = form->VarEdit->text(); }, &right, "OkButton"));
        QVERIFY(AskInput(QStringLiteral("Password"), QStringLiteral("Password"), value, QLatin1Char('S'), 12,
                         QStringLiteral("*secret")));
        QCOMPARE(value, right);
        QCOMPARE(masked, QStringLiteral("******"));
        QCOMPARE(editDirection, Qt::LeftToRight);
        QCOMPARE(messages, QStringList{message});
        QCOMPARE(textOnRetry, QString());
        QCOMPARE(driver.Unexpected(), 0);
    }

    // 239 seconds is accepted and 240 is refused. An answer that arrives at exactly four minutes
    // is already too late.
    void passwordTimeLimit_data() {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::newRow("just under four minutes") << 239 << false << "";
        QTest::newRow("four minutes") << 240 << false << "Error|Timed out";
        QTest::newRow("ten minutes") << 600 << false << "Error|Timed out";
        QTest::newRow("arabic") << 300 << true << QStringLiteral(u"خطأ|تعدي الوقت المسموح");
    }

    // The clock is moved forward while the form is showing, just before OK. AskInput therefore
    // sees the elapsed time when it checks the answer. A timeout shows the error box but no second
    // form, returns false and keeps the old value.
    void passwordTimeLimit() {
        QFETCH(int, seconds);
        QFETCH(bool, rtl);
        QFETCH(QString, message);
        QGuiApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        QString value = QStringLiteral("before");
        const QString right = QStringLiteral("1234");
        QStringList messages;
        ModalDriver driver;
        driver.Queue(
            onInput([&](TInputVarForm*) { fakeNow = clockStart.addSecs(seconds); }, &right, "OkButton"));
        if (!message.isEmpty())
            driver.Queue(onMessage(messages));
        const bool result = AskInput(QStringLiteral("Code"), QStringLiteral("Code"), value, QLatin1Char('S'),
                                     5, QStringLiteral("*1234"));
        QCOMPARE(result, message.isEmpty());
        QCOMPARE(value, message.isEmpty() ? right : QStringLiteral("before"));
        QCOMPARE(messages, message.isEmpty() ? QStringList{} : QStringList{message});
        QCOMPARE(driver.Unexpected(), 0);
    }

    // A wrong code at 120 seconds gives "Password incorrect" and shows the form again. The right
    // code at 245 seconds still times out, so the time limit is counted from the first showing and
    // not reset by a retry. After the timeout, AskInput returns false without asking again.
    void passwordTimeRunsFromFirstShowing() {
        QString value;
        const QString wrong = QStringLiteral("0000"), right = QStringLiteral("1234");
        QStringList messages;
        ModalDriver driver;
        driver.Queue(onInput([&](TInputVarForm*) { fakeNow = clockStart.addSecs(120); }, &wrong, "OkButton"));
        driver.Queue(onMessage(messages));
        driver.Queue(onInput([&](TInputVarForm*) { fakeNow = clockStart.addSecs(245); }, &right, "OkButton"));
        driver.Queue(onMessage(messages));
        QVERIFY(!AskInput(QStringLiteral("Code"), QStringLiteral("Code"), value, QLatin1Char('S'), 5,
                          QStringLiteral("*1234")));
        QCOMPARE(messages, (QStringList{"Error|Password incorrect", "Error|Timed out"}));
        QCOMPARE(driver.Unexpected(), 0);
    }

    // Arrows appear only when the first list item is a "min~max" integer range, or when the first
    // two items are single integers. An empty minimum counts as 0, and later items are ignored.
    // 32767 is accepted as a bound but 40000 is not, and non-integer bounds or a missing second
    // item hide the arrows. A value outside the range, or not a number, starts the arrows at the
    // minimum.
    void integerArrows_data() {
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("position");

        QTest::newRow("value above range starts at minimum") << "1~10"
                                                             << "20" << true << 1 << 10 << 1;
        QTest::newRow("value in range") << "1~10"
                                        << "5" << true << 1 << 10 << 5;
        QTest::newRow("value at maximum") << "1~10"
                                          << "10" << true << 1 << 10 << 10;
        QTest::newRow("value not a number") << "1~10"
                                            << "abc" << true << 1 << 10 << 1;
        QTest::newRow("empty minimum is zero") << "~10"
                                               << "3" << true << 0 << 10 << 3;
        QTest::newRow("two single values") << "2,8"
                                           << "9" << true << 2 << 8 << 2;
        QTest::newRow("further items ignored") << "1~5,7~9"
                                               << "4" << true << 1 << 5 << 4;
        QTest::newRow("maximum at the limit") << "0~32767"
                                              << "100" << true << 0 << 32767 << 100;
        QTest::newRow("maximum above the limit") << "1~40000"
                                                 << "5" << false << 0 << 0 << 0;
        QTest::newRow("minimum above the limit") << "40000~50000"
                                                 << "5" << false << 0 << 0 << 0;
        QTest::newRow("bounds not integers") << "a~b"
                                             << "5" << false << 0 << 0 << 0;
        QTest::newRow("real bounds") << "0.5~9"
                                     << "5" << false << 0 << 0 << 0;
        QTest::newRow("no second item") << "5"
                                        << "5" << false << 0 << 0 << 0;
        QTest::newRow("empty list") << ""
                                    << "5" << false << 0 << 0 << 0;
    }

    // arrowsShown starts opposite to the expected value, and the seen values start at -1, so a
    // reading that never happens fails. The edit text must still equal the value given, even when
    // that value is out of range or not a number. The arrow position is kept apart from the text.
    void integerArrows() {
        QFETCH(QString, allowed);
        QFETCH(QString, value);
        QFETCH(bool, shown);
        QFETCH(int, minimum);
        QFETCH(int, maximum);
        QFETCH(int, position);
        bool arrowsShown = !shown;
        int seenMinimum = -1, seenMaximum = -1, seenPosition = -1;
        QString editText;
        ModalDriver driver;
        driver.Queue(onInput(
            [&](TInputVarForm* form) {
                arrowsShown = form->VarEditUpDown->isVisible();
                seenMinimum = form->VarEditUpDown->Minimum();
                seenMaximum = form->VarEditUpDown->Maximum();
                seenPosition = form->VarEditUpDown->Position();
                editText = form->VarEdit->text();
            },
            nullptr, "CancelButton"));
        QString asked = value;
        QVERIFY(
            !AskInput(QStringLiteral("Count"), QStringLiteral("Count"), asked, QLatin1Char('I'), 5, allowed));
        QCOMPARE(arrowsShown, shown);
        QCOMPARE(editText, value);
        if (shown) {
            QCOMPARE(seenMinimum, minimum);
            QCOMPARE(seenMaximum, maximum);
            QCOMPARE(seenPosition, position);
        }
    }

    // From value 20, outside "1~10", Up starts from position 1 and gives "2". From "9", two Ups
    // give "10", so the arrows stop at the maximum. The Down key in the edit steps like the arrow,
    // giving "9". From "1", Down stays at "1". Typing "1a2-" leaves "12", because the edit takes
    // digits only and drops the minus sign.
    void integerArrowsStepTheEntry() {
        QString value = QStringLiteral("20");
        QStringList seen;
        ModalDriver driver;
        driver.Queue([&](QWidget* modal) {
            auto* form = qobject_cast<TInputVarForm*>(modal);
            QVERIFY(form);
            auto* up = form->VarEditUpDown->findChild<QToolButton*>(QStringLiteral("UpArrow"));
            auto* down = form->VarEditUpDown->findChild<QToolButton*>(QStringLiteral("DownArrow"));
            QVERIFY(up && down);
            up->click(); // 20 is outside the range: the arrows go on from their own position 1
            seen << form->VarEdit->text();
            form->VarEdit->setText(QStringLiteral("9"));
            up->click();
            up->click();
            seen << form->VarEdit->text();
            QTest::keyClick(form->VarEdit, Qt::Key_Down);
            seen << form->VarEdit->text();
            form->VarEdit->setText(QStringLiteral("1"));
            down->click();
            seen << form->VarEdit->text();
            typeInto(form->VarEdit, QStringLiteral("1a2-"));
            seen << form->VarEdit->text();
            ClickButton(modal, "CancelButton");
        });
        QVERIFY(!AskInput(QStringLiteral("Count"), QStringLiteral("Count"), value, QLatin1Char('I'), 5,
                          QStringLiteral("1~10")));
        QCOMPARE(seen, (QStringList{"2", "10", "9", "1", "12"}));
    }

    // The "narrow widened" rows use a width of 3, so the form falls back to its minimum width of
    // 255.
    void layout_data() {
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QChar>("type");
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<QString>("prompt");

        const QString languages = QStringLiteral(u"عربي,English");
        const QString languagePrompt = QStringLiteral(u"لغة التحميل / Setup language");
        const QString namePrompt = QStringLiteral(u"ادخل اسماً لقاعدة بياناتك");
        QTest::newRow("en choice") << false << QChar('S') << languages << 10 << languagePrompt;
        QTest::newRow("ar choice") << true << QChar('S') << languages << 10 << languagePrompt;
        QTest::newRow("en text") << false << QChar('S') << "" << 30 << "Name your database";
        QTest::newRow("ar text") << true << QChar('S') << "" << 30 << namePrompt;
        QTest::newRow("en narrow widened") << false << QChar('S') << "" << 3 << "PIN";
        QTest::newRow("ar narrow widened") << true << QChar('S') << "" << 3 << "PIN";
        QTest::newRow("en integer arrows") << false << QChar('I') << "1~10" << 20 << "How many users";
        QTest::newRow("ar integer arrows") << true << QChar('I') << "1~10" << 20 << "How many users";
        QTest::newRow("en real") << false << QChar('R') << "0~100" << 20 << "Discount percentage";
        QTest::newRow("ar password") << true << QChar('S') << "*x" << 20 << "Password";
    }

    // c is the width of '0' in the 16-pixel program font, and field widths are counted in c. A
    // pick-list field is c*(maxLength+6) wide; other fields are c*(maxLength+2) plus 16. For
    // example, if c were 9, a text row with width 30 and a 150-pixel prompt would give field 288
    // and form width 150+288+16+50 = 504. The form's height is fixed at 112.
    void layout() {
        QFETCH(bool, rtl);
        QFETCH(QChar, type);
        QFETCH(QString, allowed);
        QFETCH(int, maxLength);
        QFETCH(QString, prompt);
        QGuiApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        const bool choice =
            type == QLatin1Char('S') && !allowed.isEmpty() && !allowed.startsWith(QLatin1Char('*'));
        const QFontMetrics metrics(ProgramFont(16));
        const int c = metrics.horizontalAdvance(QLatin1Char('0'));

        ModalDriver driver;
        driver.Queue(onInput(
            [&](TInputVarForm* form) {
                QCOMPARE(form->windowTitle(), QStringLiteral("Caption text"));
                QCOMPARE(form->font().pixelSize(), 16);
                QCOMPARE(form->height(), 112);
                QCOMPARE(form->OuterHeight(), 112 + DialogFrameHeight);
                QCOMPARE(form->VarPrompt->text(), prompt);
                // The prompt label reads right-to-left in every row, whatever the application's
                // direction.
                QCOMPARE(form->VarPrompt->layoutDirection(), Qt::RightToLeft);
                const int pw = form->VarPrompt->width();
                QVERIFY(pw >= metrics.horizontalAdvance(prompt));
                const bool arrows = form->VarEditUpDown->isVisible();
                QCOMPARE(arrows, type == QLatin1Char('I'));
                const int fieldWidth = choice ? c * (maxLength + 6) : c * (maxLength + 2);
                const int width = std::max(255, pw + fieldWidth + (choice ? 0 : 16) + 50);
                QCOMPARE(form->width(), width);
                QCOMPARE(form->OuterWidth(), width);

                // Left-to-right: the prompt sits at x 6 and the field starts 10 pixels after it.
                // Right-to-left mirrors this: the prompt ends 20 pixels from the right edge, and
                // the field ends 20 pixels before the prompt.
                const int promptLeft = rtl ? width - pw - 20 : 6;
                QCOMPARE(form->VarPrompt->pos(), QPoint(promptLeft, 15));
                const int fieldLeft = rtl ? promptLeft - fieldWidth - 20 : 6 + pw + 10;
                if (choice) {
                    QCOMPARE(form->VarSelect->geometry(), QRect(fieldLeft, 12, fieldWidth, 29));
                    QVERIFY(!form->VarEdit->isVisible());
                } else if (arrows) {
                    QCOMPARE(form->VarEditUpDown->geometry(), QRect(fieldLeft, 12, 16, 29));
                    QCOMPARE(form->VarEdit->geometry(), QRect(fieldLeft + 16, 12, fieldWidth - 16, 29));
                } else {
                    QCOMPARE(form->VarEdit->geometry(), QRect(fieldLeft, 12, fieldWidth, 29));
                    QVERIFY(!form->VarSelect->isVisible());
                }
                // Buttons are 110 by 36 at y 72. Left-to-right puts Cancel rightmost with OK 118
                // pixels before it; right-to-left puts Cancel at 6 and OK at 120. The Arabic
                // captions are expected in English rows as well.
                QCOMPARE(form->CancelButton->geometry(), QRect(rtl ? 6 : width - 118, 72, 110, 36));
                QCOMPARE(form->OkButton->geometry(), QRect(rtl ? 120 : width - 236, 72, 110, 36));
                QCOMPARE(form->OkButton->text(), QStringLiteral(u"موافق"));
                QCOMPARE(form->CancelButton->text(), QStringLiteral(u"إلغاء"));

                // The form is centred on the primary screen. The vertical position uses the outer
                // height, which includes the frame.
                const QRect screen = QGuiApplication::primaryScreen()->geometry();
                QCOMPARE(form->pos(), QPoint(screen.x() + (screen.width() - width) / 2,
                                             screen.y() + (screen.height() - form->OuterHeight()) / 2));
            },
            nullptr, "CancelButton"));
        QString value;
        AskInput(QStringLiteral("Caption text"), prompt, value, type, maxLength, allowed);
        QCOMPARE(driver.Answered(), 1);
        QCOMPARE(driver.Unexpected(), 0);
    }

    // Real and integer entries read left-to-right and align to the physical right edge even under
    // a right-to-left application; AlignAbsolute stops Qt from mirroring that alignment. Text
    // entries follow the application's direction, and AlignLeft without AlignAbsolute means the
    // leading edge. The last row runs after the password row on the same form, and checks that no
    // masking or direction is left over.
    void editReadingOrderAndAlignment_data() {
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QChar>("type");
        QTest::addColumn<QString>("allowed");
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::addColumn<Qt::Alignment>("alignment");
        QTest::addColumn<bool>("masked");

        const Qt::Alignment numeric = Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter;
        const Qt::Alignment leading = Qt::AlignLeft | Qt::AlignVCenter;
        QTest::newRow("en text") << false << QChar('S') << "" << Qt::LeftToRight << leading << false;
        QTest::newRow("ar text") << true << QChar('S') << "" << Qt::RightToLeft << leading << false;
        QTest::newRow("ar real") << true << QChar('R') << "" << Qt::LeftToRight << numeric << false;
        QTest::newRow("ar integer") << true << QChar('I') << "" << Qt::LeftToRight << numeric << false;
        QTest::newRow("ar password") << true << QChar('S') << "*a" << Qt::LeftToRight << leading << true;
        QTest::newRow("en text after password")
            << false << QChar('S') << "" << Qt::LeftToRight << leading << false;
    }

    // The starting value "12" is shown masked as "**" in password mode. Focus must start in the
    // edit.
    void editReadingOrderAndAlignment() {
        QFETCH(bool, rtl);
        QFETCH(QChar, type);
        QFETCH(QString, allowed);
        QFETCH(Qt::LayoutDirection, direction);
        QFETCH(Qt::Alignment, alignment);
        QFETCH(bool, masked);
        QGuiApplication::setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        ModalDriver driver;
        driver.Queue(onInput(
            [&](TInputVarForm* form) {
                QCOMPARE(form->VarEdit->layoutDirection(), direction);
                QCOMPARE(form->VarEdit->alignment(), alignment);
                QCOMPARE(form->VarEdit->displayText(), masked ? QStringLiteral("**") : QStringLiteral("12"));
                QCOMPARE(form->focusWidget(), form->VarEdit);
            },
            nullptr, "CancelButton"));
        QString value = QStringLiteral("12");
        AskInput(QStringLiteral("T"), QStringLiteral("P"), value, type, 10, allowed);
        QCOMPARE(driver.Answered(), 1);
    }

    // Reads the shared form's flags without showing it. With no system menu and no close button,
    // OK and Cancel are the only ways to leave the form. OK being the default button lets Enter
    // accept from the edit.
    void windowHasNoCloseBox() {
        const Qt::WindowFlags flags = TInputVarForm::Instance()->windowFlags();
        QVERIFY(!(flags & Qt::WindowSystemMenuHint));
        QVERIFY(!(flags & Qt::WindowCloseButtonHint));
        QVERIFY(TInputVarForm::Instance()->OkButton->isDefault());
        // Enter on a focused Cancel presses Cancel (enterOnCancelCancels).
        QVERIFY(TInputVarForm::Instance()->CancelButton->autoDefault());
    }

    // A driver with an empty queue and Unexpected() of 0 show that no window appears. AskInput
    // returns false and leaves the value untouched.
    void endingProgramShowsNothing() {
        ProgramEnding = true;
        ModalDriver driver;
        QString value = QStringLiteral("kept");
        QVERIFY(!AskInput(QStringLiteral("T"), QStringLiteral("P"), value, QLatin1Char('S'), 10, QString()));
        QCOMPARE(value, QStringLiteral("kept"));
        QCOMPARE(driver.Unexpected(), 0);
        ProgramEnding = false;
    }
};

// QTEST_MAIN supplies main, and the .moc include is needed because a Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestInputVar)
#include "tst_inputvar.moc"

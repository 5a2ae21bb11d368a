#pragma once
// What the whole-wizard runs share, on Linux and in the Windows build under Wine: starting the
// wizard from its language question, the sign-up pages of a new Arabic customer, and reading back
// what a run left on the PC and on the server.
#include "ClientConfig.h"
#include "Controls.h"
#include "InstallLocations.h"
#include "InstallTexts.h"
#include "LangText.h"
#include "Options.h"
#include "Platform.h"
#include "Registration.h"
#include "Setup.h"
#include "Shortcuts.h"
#include "SubscriptionTable.h"

#include "dialogs/DialogAnswers.h"
#include "dialogs/ModalDriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>

#include <functional>
#include <memory>

// Types `text` into the next input dialog and confirms it (cancels when text is null).
inline ModalDriver::Answer TypeOrCancel(const QString& text, ShownDialogs* seen) {
    return text.isNull() ? CancelInput(seen) : TypeText(text, seen);
}

// The server's table as the wizard reads it (digit-group fields decoded).
inline QList<SubscriptionRecord> ServerTable(const QString& path) {
    SubscriptionTable t;
    t.LoadFromFile(path);
    t.DecodeServerForm();
    return t.Records();
}

inline QByteArray ReadWhole(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The files below `folder`, as sorted relative paths with "/" between folders.
inline QStringList FilesBelow(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The lines of the installed client configuration file, decoded.
inline QStringList InstalledConfig() {
    return SplitConfigLines(DecodeClientConfig(ReadWhole(LocalFolder() + QStringLiteral("USERINF.CFG"))));
}

// The demo package's files, as an installation leaves them.
inline const QStringList ClientFiles = {QStringLiteral("BKOFF_A.EXE"),     QStringLiteral("BKOFF_E.EXE"),
                                        QStringLiteral("Help/README.TXT"), QStringLiteral("TILL_A.EXE"),
                                        QStringLiteral("TILL_E.EXE"),      QStringLiteral("USERINFO.CFG")};
inline const QStringList BackOfficeLinks = {BackOfficeArabicLink, BackOfficeEnglishLink};
inline const QStringList PosLinks = {PosArabicLink, PosEnglishLink};
inline const QStringList AllLinks = BackOfficeLinks + PosLinks;
// The program each desktop shortcut starts, in the order of AllLinks.
inline const QStringList LinkPrograms = {QStringLiteral("BKOFF_A.EXE"), QStringLiteral("BKOFF_E.EXE"),
                                         QStringLiteral("TILL_A.EXE"), QStringLiteral("TILL_E.EXE")};

// Those of `links` whose desktop shortcut exists.
inline QStringList LinksOnDesktop(const QStringList& links) {
    QStringList found;
    for (const QString& link : links)
        if (QFile::exists(ShortcutFile(link)))
            found << link;
    return found;
}

// How a run's user acts: on the controls directly, or with the keyboard alone, as someone without
// a mouse does: Tab to a control, keys typed into it, the arrows and Space to choose, Enter to
// confirm. Keys go to the focused control of the window, never to a control picked by the test.
enum class Input { Direct, Keyboard };
Q_DECLARE_METATYPE(Input)

// Presses Tab until the focus reaches `target`, at most once round the window's controls.
inline void TabTo(QWidget* target) {
    QWidget* window = target->window();
    for (int presses = 0; presses < 40 && window->focusWidget() != target; ++presses)
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Tab);
    QVERIFY2(window->focusWidget() == target, qPrintable(target->objectName()));
}

// Types `text` into the focused control of `window`, one key per character; each key carries its
// character, as a keyboard of the text's script gives it.
inline void TypeKeys(QWidget* window, const QString& text) {
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, window->focusWidget(), Qt::Key_unknown, QString(c), Qt::NoModifier);
}

inline void PressKey(QWidget* window, Qt::Key key) {
    QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, key);
}

// Puts `text` into a field of the wizard.
inline void Fill(Input input, QLineEdit* edit, const QString& text) {
    if (input == Input::Direct) {
        edit->setText(text);
        return;
    }
    TabTo(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier); // what was there is typed over
    TypeKeys(edit->window(), text);
    QCOMPARE(edit->text(), text);
}

// Presses a button or chooses a radio item; by keyboard with `key` on it (Enter for a button of
// the bar, Space for an item).
inline void Press(Input input, QAbstractButton* button, Qt::Key key = Qt::Key_Return) {
    if (input == Input::Direct) {
        button->click();
        return;
    }
    TabTo(button);
    if (QTest::currentTestFailed())
        return;
    PressKey(button->window(), key);
}

// Ticks an item of the module list.
inline void Tick(Input input, QListWidget* list, int row) {
    if (input == Input::Direct) {
        list->item(row)->setCheckState(Qt::Checked);
        return;
    }
    TabTo(list);
    PressKey(list->window(), Qt::Key_Home);
    for (int step = 0; step < row; ++step)
        PressKey(list->window(), Qt::Key_Down);
    PressKey(list->window(), Qt::Key_Space);
    QCOMPARE(list->item(row)->checkState(), Qt::Checked);
}

// Sets a count box; by keyboard with its arrows, coming back to the box whenever the page moved
// the focus on.
inline void SetCount(Input input, QSpinBox* box, int value) {
    if (input == Input::Direct) {
        box->setValue(value);
        return;
    }
    for (int presses = 0; presses < 20 && box->value() != value; ++presses) {
        TabTo(box);
        PressKey(box->window(), box->value() < value ? Qt::Key_Up : Qt::Key_Down);
    }
    QCOMPARE(box->value(), value);
}

// Types `text` into the input dialog and confirms it.
inline void EnterInDialog(Input input, QWidget* modal, const QString& text) {
    auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("VarEdit"));
    QVERIFY(edit);
    if (input == Input::Direct) {
        edit->setText(text);
        ClickButton(modal, "OkButton");
        return;
    }
    QCOMPARE(modal->focusWidget(), edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier); // a proposed entry is typed over
    TypeKeys(modal, text);
    QCOMPARE(edit->text(), text);
    PressKey(modal, Qt::Key_Return);
}

// Answers the next input dialog with `text`, and the next message box with its first button.
inline ModalDriver::Answer Typing(Input input, const QString& text, ShownDialogs* seen) {
    if (input == Input::Direct)
        return TypeText(text, seen);
    return [text, seen](QWidget* modal) {
        seen->append(Describe(modal));
        EnterInDialog(Input::Keyboard, modal, text);
    };
}

inline ModalDriver::Answer Acknowledging(Input input, ShownDialogs* seen) {
    if (input == Input::Direct)
        return Acknowledge(seen);
    return [seen](QWidget* modal) {
        seen->append(Describe(modal));
        QCOMPARE(modal->focusWidget(), modal->findChild<QWidget*>(QStringLiteral("OkButton")));
        PressKey(modal, Qt::Key_Return);
    };
}

// Chooses `entry` in the next input dialog's drop-down list (by keyboard with the arrows) and
// confirms.
inline ModalDriver::Answer Choosing(Input input, const QString& entry, ShownDialogs* seen) {
    if (input == Input::Direct)
        return Choose(entry, seen);
    return [entry, seen](QWidget* modal) {
        seen->append(Describe(modal));
        auto* select = modal->findChild<QComboBox*>(QStringLiteral("VarSelect"));
        QVERIFY(select);
        QCOMPARE(modal->focusWidget(), select);
        PressKey(modal, Qt::Key_Home);
        for (int i = 0; i < select->count() && select->currentText() != entry; ++i)
            PressKey(modal, Qt::Key_Down);
        QCOMPARE(select->currentText(), entry);
        PressKey(modal, Qt::Key_Return);
    };
}

// The sign-in fields of page 1.
inline void SignIn(TForm1& form, const QString& mail, const QString& pwd, Input input = Input::Direct) {
    Fill(input, form.email, mail);
    Fill(input, form.confirmemail, mail);
    Fill(input, form.Password, pwd);
    Fill(input, form.ConfirmPassword, pwd);
}

// A wizard started from the language question, answered with `language`.
inline std::unique_ptr<TForm1> StartIn(const QString& language, ModalDriver& driver, ShownDialogs& seen,
                                       Input input = Input::Direct) {
    CurrentLanguage = 0;
    driver.Queue(Choosing(input, language, &seen));
    auto form = std::make_unique<TForm1>();
    form->show();
    return form;
}

// Answers the mailed-code question with the code that ends the newest mail's text (`newestMail`
// gives that text); the code is kept in `code`.
inline ModalDriver::Answer TypeMailedCode(std::function<QString()> newestMail, QString* code,
                                          Input input = Input::Direct) {
    return [newestMail = std::move(newestMail), code, input](QWidget* modal) {
        const QString body = newestMail();
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)\\s*$")).match(body);
        QVERIFY2(m.hasMatch(), qPrintable(body));
        *code = m.captured(1);
        EnterInDialog(input, modal, *code);
    };
}

// The new customer of the Arabic sign-up run.
struct NewCustomer {
    QString mail = QStringLiteral("carol@zelvor.test");
    QString password = QStringLiteral("Carol2026");
    QString database = QStringLiteral("CarolShop");
    QString company = QStringLiteral("متجر كارول");
    QString controlUser = QStringLiteral("CarolAdmin");
    qint16 posUsers = 2;
};

// Pages 1 to 6 of a new customer's sign-up in Arabic, from a wizard on page 1 to its final message:
// the address confirmed with the mailed code (`mailedCode` answers its question), the
// establishment and the new database's name, one module and the point-of-sale users, the
// agreement, the control user of the new (paused) subscription, and the installation.
inline void SignUpInArabic(TForm1& form, ModalDriver& driver, ShownDialogs& seen, const NewCustomer& customer,
                           ModalDriver::Answer mailedCode, Input input = Input::Direct) {
    // Page 1: the code arrives by mail and is typed back.
    SignIn(form, customer.mail, customer.password, input);
    driver.Queue(std::move(mailedCode));
    Press(input, form.NxtBtn);
    QVERIFY2(CurrentPage == 2, qPrintable(seen.isEmpty() ? QString() : seen.last().text));

    // Page 2: the establishment, and the new database's name.
    Fill(input, form.Phone, QStringLiteral("0551230000"));
    Fill(input, form.Contact, QStringLiteral("Carol Clark"));
    Fill(input, form.EstName, customer.company);
    Fill(input, form.RegNbr, QStringLiteral("5050505050"));
    Fill(input, form.VATNbr, QStringLiteral("300999999900003"));
    Fill(input, form.Address, QStringLiteral("Tahlia Street"));
    driver.Queue(Typing(input, customer.database, &seen));
    Press(input, form.NxtBtn);
    QVERIFY2(CurrentPage == 3, qPrintable(seen.last().text));
    QCOMPARE(form.DatabaseName->text(), customer.database);

    // Page 3: one module and the point-of-sale users; then the offer and the agreement.
    Tick(input, form.Sel, 0);
    SetCount(input, form.POSUserCount, customer.posUsers);
    QVERIFY(form.NxtBtn->isVisible());
    Press(input, form.NxtBtn);
    QCOMPARE(CurrentPage, 4);
    Press(input, form.NxtBtn);
    QCOMPARE(CurrentPage, 5);
    Press(input, form.AgreeAccept, Qt::Key_Space);
    QVERIFY(form.NxtBtn->isVisible());
    Press(input, form.NxtBtn);
    QCOMPARE(CurrentPage, 6);

    // Page 6: the control user of the new (paused) subscription, then the final message.
    driver.Queue(Typing(input, customer.controlUser, &seen));
    driver.Queue(Acknowledging(input, &seen));
    Press(input, form.NxtBtn);
    QCOMPARE(driver.Unexpected(), 0);
    QCOMPARE(seen.last().text, LangText(FinalPausedText));
    QVERIFY(!form.isVisible());
}

// The server's table after the sign-up: the earlier records untouched, the new one appended.
inline void ExpectSignedUp(const QList<SubscriptionRecord>& before, const QList<SubscriptionRecord>& after,
                           const NewCustomer& customer) {
    QCOMPARE(after.size(), before.size() + 1);
    QCOMPARE(after.mid(0, before.size()), before);
    const SubscriptionRecord& added = after.last();
    QCOMPARE(added.DB, customer.database);
    QCOMPARE(added.email, customer.mail);
    QCOMPARE(added.ControlPwd, customer.password);
    QCOMPARE(added.Company, customer.company);
    QCOMPARE(added.PosUsers, customer.posUsers);
    QVERIFY(added.Paused);
    QCOMPARE(added.Country, QStringLiteral("SA"));
}

// The entry in the list of installed programs after an installation in Arabic, read back through
// the platform (on Windows the registry), and the copy of the running program that it starts.
inline void ExpectProgramsListEntry() {
    const std::optional<UninstallEntry> entry = CurrentPlatform().ReadUninstallEntry(QStringLiteral("ZelvorCloud"));
    QVERIFY(entry);
    const QString kept = QDir::toNativeSeparators(KeptSetupProgram());
    QCOMPARE(QFileInfo(kept).absolutePath(), QFileInfo(ProgramFolder() + QStringLiteral("Setup")).absoluteFilePath());
    QCOMPARE(ReadWhole(kept), ReadWhole(QCoreApplication::applicationFilePath()));
    QCOMPARE(entry->displayName, QStringLiteral("زلفور السحابي"));
    QCOMPARE(entry->displayVersion, QStringLiteral("1.0"));
    QCOMPARE(entry->publisher, QStringLiteral("Morvane"));
    QCOMPARE(entry->displayIcon, kept);
    QCOMPARE(entry->installLocation, QDir::toNativeSeparators(ProgramFolder()));
    QCOMPARE(entry->uninstallString, QLatin1Char('"') + kept + QStringLiteral("\" /uninstall"));
    qint64 bytes = QFileInfo(kept).size();
    for (const QString& file : FilesBelow(ProgramFolder()))
        bytes += QFileInfo(ProgramFolder() + QLatin1Char('/') + file).size();
    QCOMPARE(entry->estimatedSize, quint32((bytes + 1023) / 1024));
    QCOMPARE(entry->noModify, 1u);
    QCOMPARE(entry->noRepair, 1u);
}

// The PC after the sign-up's installation: the files, the configuration naming the one database,
// four shortcuts, the point-of-sale registry value, the entry in the list of installed programs.
inline void ExpectInstalledFor(const NewCustomer& customer) {
    QCOMPARE(FilesBelow(ProgramFolder()), ClientFiles);
    const QStringList config = InstalledConfig();
    QVERIFY(config.contains(QStringLiteral("DATABASE USED=") + customer.database));
    QCOMPARE(config.filter(QStringLiteral("DATABASE_")), QStringList{QStringLiteral("DATABASE_") + customer.database});
    QCOMPARE(LinksOnDesktop(AllLinks), AllLinks);
    QVERIFY(CurrentPlatform().ReadUserDword(ProfileUser(), CashRegisterKey(customer.database),
                                            QStringLiteral("Opened")));
    ExpectProgramsListEntry();
}

// A start after a run that left things behind, in English: the action question comes, so the
// installation was found (put back first when it waited under its backup name); answered Cancel.
inline void StartFindsTheInstallation() {
    ModalDriver driver;
    ShownDialogs seen;
    driver.Queue(Choose(QStringLiteral("English"), &seen));
    driver.Queue(CancelInput(&seen));
    TForm1 form;
    form.show();
    QCOMPARE(driver.Answered(), 2);
    QCOMPARE(seen[1].title, QStringLiteral("Action"));
}

// The uninstall from the start, in English: the language, "Uninstall", the closing message; then
// no program files, no desktop shortcuts, no entry in the list of installed programs and no kept
// setup program (this run is not that copy, so it goes at once).
inline void UninstallFromTheStart() {
    ModalDriver driver;
    ShownDialogs seen;
    driver.Queue(Choose(QStringLiteral("English"), &seen));
    driver.Queue(Choose(QStringLiteral("Uninstall"), &seen));
    driver.Queue(Press("OkButton", &seen));
    TForm1 form;
    form.show();
    QCOMPARE(driver.Answered(), 3);
    QCOMPARE(driver.Unexpected(), 0);
    QCOMPARE(seen[2].text, QStringLiteral("Zelvor Cloud uninstalled"));
    QCOMPARE(FilesBelow(ProgramFolder()), QStringList());
    QCOMPARE(LinksOnDesktop(AllLinks), QStringList());
    QVERIFY(!CurrentPlatform().ReadUninstallEntry(QStringLiteral("ZelvorCloud")));
    QVERIFY(!QFileInfo::exists(KeptSetupProgram()));
    QVERIFY(!QFileInfo::exists(ProgramFolder() + QStringLiteral("Setup")));
}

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

// The sign-in fields of page 1.
inline void SignIn(TForm1& form, const QString& mail, const QString& pwd) {
    form.email->setText(mail);
    form.confirmemail->setText(mail);
    form.Password->setText(pwd);
    form.ConfirmPassword->setText(pwd);
}

// A wizard started from the language question, answered with `language`.
inline std::unique_ptr<TForm1> StartIn(const QString& language, ModalDriver& driver, ShownDialogs& seen) {
    CurrentLanguage = 0;
    driver.Queue(Choose(language, &seen));
    auto form = std::make_unique<TForm1>();
    form->show();
    return form;
}

// Answers the mailed-code question with the code that ends the newest mail's text (`newestMail`
// gives that text); the code is kept in `code`.
inline ModalDriver::Answer TypeMailedCode(std::function<QString()> newestMail, QString* code) {
    return [newestMail = std::move(newestMail), code](QWidget* modal) {
        const QString body = newestMail();
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)\\s*$")).match(body);
        QVERIFY2(m.hasMatch(), qPrintable(body));
        *code = m.captured(1);
        auto* edit = modal->findChild<QLineEdit*>(QStringLiteral("VarEdit"));
        QVERIFY(edit);
        QTest::keyClicks(edit, *code);
        ClickButton(modal, "OkButton");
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
                           ModalDriver::Answer mailedCode) {
    // Page 1: the code arrives by mail and is typed back.
    SignIn(form, customer.mail, customer.password);
    driver.Queue(std::move(mailedCode));
    form.NxtBtn->click();
    QVERIFY2(CurrentPage == 2, qPrintable(seen.isEmpty() ? QString() : seen.last().text));

    // Page 2: the establishment, and the new database's name.
    form.Phone->setText(QStringLiteral("0551230000"));
    form.Contact->setText(QStringLiteral("Carol Clark"));
    form.EstName->setText(customer.company);
    form.RegNbr->setText(QStringLiteral("5050505050"));
    form.VATNbr->setText(QStringLiteral("300999999900003"));
    form.Address->setText(QStringLiteral("Tahlia Street"));
    driver.Queue(TypeText(customer.database, &seen));
    form.NxtBtn->click();
    QVERIFY2(CurrentPage == 3, qPrintable(seen.last().text));
    QCOMPARE(form.DatabaseName->text(), customer.database);

    // Page 3: one module and the point-of-sale users; then the offer and the agreement.
    form.Sel->item(0)->setCheckState(Qt::Checked);
    form.POSUserCount->setValue(customer.posUsers);
    QVERIFY(form.NxtBtn->isVisible());
    form.NxtBtn->click();
    QCOMPARE(CurrentPage, 4);
    form.NxtBtn->click();
    QCOMPARE(CurrentPage, 5);
    form.AgreeAccept->click();
    QVERIFY(form.NxtBtn->isVisible());
    form.NxtBtn->click();
    QCOMPARE(CurrentPage, 6);

    // Page 6: the control user of the new (paused) subscription, then the final message.
    driver.Queue(TypeText(customer.controlUser, &seen));
    driver.Queue(Press("OkButton", &seen));
    form.NxtBtn->click();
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
    QVERIFY(CurrentPlatform().ReadUserDword(CashRegisterKey(customer.database), QStringLiteral("Opened")));
    ExpectProgramsListEntry();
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

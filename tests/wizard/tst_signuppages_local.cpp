// The establishment and modules pages driven through the real wizard form on the table held in
// memory (these pages never talk to the server): the checks and their messages, the naming of a new
// database, the record written, live prices, module rules and the pause on a changed choice.
#include "Setup.h"

#include "Controls.h"
#include "EstablishmentPage.h"
#include "FieldTrim.h"
#include "ModulesPage.h"
#include "NameRules.h"
#include "Prices.h"
#include "SignupTexts.h"
#include "SubscriptionTable.h"

#include "AbortFlag.h"
#include "Application.h"
#include "LangText.h"
#include "Platform.h"

#include "dialogs/DialogAnswers.h"
#include "dialogs/RecordingPlatform.h"
#include "wizard/WizardFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Remembers the registry values the modules page writes.
class RegistryPlatform : public RecordingPlatform {
public:
    QStringList written; // "key|name|value"
    // Each call records one entry as key, name and value joined by '|', and reports success
    // without writing anything, so tests can compare the whole list against the expected writes.
    bool WriteUserDword(const QString&, const QString& key, const QString& name, quint32 value) override {
        written.append(key + u'|' + name + u'|' + QString::number(value));
        return true;
    }
};

// Builds one row of the in-memory table with a fixed owner address, password and date. Its company
// name is "Company " plus the database name, and its country is "SA"; only the database name and
// the two numbers differ between rows.
SubscriptionRecord Stored(const QString& db, const QString& regNbr, const QString& vatNbr) {
    SubscriptionRecord r = NewSubscriptionRecord(db, QStringLiteral("owner@example.com"),
                                                 QStringLiteral("password1"), QDate(2026, 1, 10));
    r.Company = QStringLiteral("Company ") + db;
    r.RegNbr = regNbr;
    r.VATNbr = vatNbr;
    r.Country = QStringLiteral("SA");
    return r;
}

// Amounts are written with "." and ASCII digits whatever the regional settings (the locale runs of
// this test check that), so that "0.00" compares and the texts never mix two kinds of digits.
QString Amount(const QString& dotted) {
    // The expected texts in this file already use that form, so the helper returns them unchanged.
    return dotted;
}

using Rows = QList<int>;

} // namespace

// Each slot starts from a fresh form and table through open(), and cleanup() undoes the shared
// wizard state. No test depends on another's leftovers.
class TestSignupPagesLocal : public QObject {
    Q_OBJECT

private:
    // Replaced by every open(). cleanup() releases it, so a form never outlives its test.
    std::unique_ptr<TForm1> form;
    // Made the current platform in init(). Its written list is cleared in cleanup(), so each test
    // sees only its own registry writes.
    RegistryPlatform platform;

    // The form as the start leaves it in `language`, with a table of three subscriptions, on `page`.
    void open(int language, int page) {
        form = StartedForm(language);
        // The started form's table is replaced by one held in memory with three rows. Their
        // registration and VAT numbers are all distinct, so clash tests can borrow another
        // database's number.
        form->DBsT = std::make_unique<SubscriptionTable>();
        form->DBsT->Append(
            Stored(QStringLiteral("Alpha"), QStringLiteral("1010101010"), QStringLiteral("300000000000003")));
        form->DBsT->Append(
            Stored(QStringLiteral("Beta"), QStringLiteral("2020202020"), QStringLiteral("300000000000010")));
        form->DBsT->Append(
            Stored(QStringLiteral("Gamma"), QStringLiteral("3030303030"), QStringLiteral("300000000000027")));
        // A new subscription record takes its address and control password from these two fields
        // (newDatabaseNamedOnce checks both).
        form->email->setText(QStringLiteral("new@example.com"));
        form->Password->setText(QStringLiteral("secret-pw"));
        ShowOnPage(*form, page);
    }

    // Page 2 of a new subscription, as the account page leaves it.
    void openNewSubscription(int language) {
        open(language, 1);
        // Clears page 2 and moves to it. CurrentPage is wizard-wide state, not a form member, so
        // it is checked after the call.
        PrepareNewSubscription(*form);
        QCOMPARE(CurrentPage, 2);
    }

    void fillEstablishment(const QString& reg, const QString& vat) {
        // The padding tests that the saved company name is trimmed: the record later reads without
        // the surrounding spaces.
        form->EstName->setText(QStringLiteral("  Zelvor Trading  "));
        form->RegNbr->setText(reg);
        form->VATNbr->setText(vat);
        form->Contact->setText(QStringLiteral("Sara"));
        form->Phone->setText(QStringLiteral("0501234567"));
        form->Address->setText(QStringLiteral("Riyadh"));
    }

    // Linear scan with an exact, case-sensitive compare on the database name. It returns nullopt
    // when no row matches, and callers dereference the result directly.
    std::optional<SubscriptionRecord> record(const QString& db) {
        for (const SubscriptionRecord& r : form->DBsT->Records())
            if (r.DB == db)
                return r;
        return std::nullopt;
    }

    // Sets each row's check state as a user click would, so the page's item-change handling
    // (module rules and live prices) runs for every row.
    void check(const Rows& rows) {
        for (int row : rows)
            form->Sel->item(row)->setCheckState(Qt::Checked);
    }

    // Reads the check marks back in row order, so comparisons against literal lists such as {2, 8}
    // depend on order.
    QList<int> checkedRows() const {
        QList<int> rows;
        for (int row = 0; row < form->Sel->count(); ++row)
            if (form->Sel->item(row)->checkState() == Qt::Checked)
                rows.append(row);
        return rows;
    }

    // Page 3 on the stored database Alpha after its establishment page was passed.
    void openModulesOf(const QString& db, int language = 2) {
        open(language, 2);
        form->DatabaseName->setText(db);
        // The record's own registration and VAT numbers are reused, so the uniqueness checks see
        // them as the database's own and let Next pass without a dialog.
        const SubscriptionRecord r = *record(db);
        fillEstablishment(r.RegNbr, r.VATNbr);
        // With nothing queued, any dialog Next raises would be counted as unexpected. A count of
        // zero proves the page passed silently.
        ModalDriver driver; // a dialog here is a fault: it is counted and closed, not waited for
        form->NxtBtnClick();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(CurrentPage, 3);
    }

private slots:
    // Runs before every test slot, so each form finds the recording platform current from its
    // first call.
    void init() { SetCurrentPlatform(&platform); }

    void cleanup() {
        // The form is released while the platform is still current; only then is the platform
        // detached and its record cleared.
        form.reset();
        SetCurrentPlatform(nullptr);
        platform.written.clear();
        // Resets wizard-wide state such as CurrentPage, which outlives the form and would
        // otherwise leak into the next test.
        ResetWizardState();
    }

    // --- Establishment page ---

    void prepareNewSubscriptionClears() {
        // Every field is dirtied first, so each check after PrepareNewSubscription proves that
        // field was actually reset.
        open(2, 1);
        form->EstName->setText(QStringLiteral("Old"));
        form->Phone->setText(QStringLiteral("123"));
        form->DatabaseName->setText(QStringLiteral("Alpha"));
        form->Country->setCurrentIndex(0);
        form->UserCount->setValue(7);
        form->POSUserCount->setValue(2);
        check({0, 8});
        PrepareNewSubscription(*form);
        QCOMPARE(CurrentPage, 2);
        QVERIFY(form->EstName->text().isEmpty());
        QVERIFY(form->Phone->text().isEmpty());
        QVERIFY(form->DatabaseName->text().isEmpty());
        // Index 0 was chosen above, so the country is expected to be put back to the "SA" entry
        // rather than left as it was.
        QCOMPARE(form->Country->currentText(), QStringLiteral("SA=Saudi Arabia"));
        QCOMPARE(form->UserCount->value(), 1);
        QCOMPARE(form->POSUserCount->value(), 0);
        QVERIFY(checkedRows().isEmpty());
    }

    // Each row fills page 2 with one fault and expects exactly one acknowledged message, in the
    // row's language (2 English, 1 Arabic).
    void refusedEntries_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("database"); // empty: new, unnamed
        QTest::addColumn<QString>("estName");
        QTest::addColumn<QString>("reg");
        QTest::addColumn<QString>("vat");
        QTest::addColumn<QString>("message");

        // A valid 15-digit VAT number used by no stored row, so rows aimed at the name or
        // registration checks fail only there.
        const QString vat = QStringLiteral("399999999999993");
        // The name is whitespace only, so it counts as empty once trimmed.
        QTest::newRow("no name") << 2 << ""
                                 << " \t "
                                 << "555" << vat << "Must enter establishment name";
        QTest::newRow("no name ar") << 1 << ""
                                    << ""
                                    << "555" << vat << "يجب ادخال اسم المنشأة";
        // The registration number of two spaces is likewise empty after trimming.
        QTest::newRow("no registration") << 2 << ""
                                         << "Est"
                                         << "  " << vat << "Must enter the registration number";
        // An unnamed new subscription must not reuse the number stored under Alpha.
        QTest::newRow("registration of a stored database, new one")
            << 2 << ""
            << "Est"
            << "1010101010" << vat << "Registration number is used under another subscription";
        // Editing Alpha with Beta's number clashes; compare ownNumbersPass, where a database's own
        // number passes.
        QTest::newRow("registration of another database")
            << 2 << "Alpha"
            << "Est"
            << "2020202020" << vat << "Registration number is used under another subscription";
        QTest::newRow("registration clash ar") << 1 << "Beta"
                                               << "Est"
                                               << "1010101010" << vat << "رقم السجل مسنخدم تحت اشتراك آخر";
        // One digit short (14) and, in the next rows, one digit long (16) both give the same
        // length message.
        QTest::newRow("VAT of 14") << 2 << ""
                                   << "Est"
                                   << "555"
                                   << "39999999999999"
                                   << "Must enter 15 digit VAT number";
        QTest::newRow("VAT of 16") << 2 << ""
                                   << "Est"
                                   << "555"
                                   << "3999999999999999"
                                   << "Must enter 15 digit VAT number";
        QTest::newRow("VAT of 16 ar") << 1 << ""
                                      << "Est"
                                      << "555"
                                      << "3999999999999999"
                                      << "يجب ادخال الرقم الضريبي، مكون من 15 خانة";
        // Editing Alpha with Gamma's VAT number is a clash even though the registration number
        // "555" is free.
        QTest::newRow("VAT of another database") << 2 << "Alpha"
                                                 << "Est"
                                                 << "555"
                                                 << "300000000000027"
                                                 << "VAT number is used under another subscription";
        QTest::newRow("VAT of a stored database, new one") << 2 << ""
                                                           << "Est"
                                                           << "555"
                                                           << "300000000000003"
                                                           << "VAT number is used under another subscription";
        QTest::newRow("VAT clash ar") << 1 << "Gamma"
                                      << "Est"
                                      << "555"
                                      << "300000000000010"
                                      << "الرقم الضريبي مسنخدم تحت اشتراك آخر";
    }

    void refusedEntries() {
        QFETCH(int, language);
        QFETCH(QString, database);
        QFETCH(QString, estName);
        QFETCH(QString, reg);
        QFETCH(QString, vat);
        QFETCH(QString, message);
        // Page 2 is opened directly, so the database name field alone decides whether this counts
        // as a new subscription or an edit.
        open(language, 2);
        form->DatabaseName->setText(database);
        form->EstName->setText(estName);
        form->RegNbr->setText(reg);
        form->VATNbr->setText(vat);
        // A snapshot of every record, so the final compare proves a refused Next wrote nothing to
        // the table.
        const QList<SubscriptionRecord> before = form->DBsT->Records();
        ModalDriver driver;
        ShownDialogs seen;
        // Exactly one acknowledgement is queued. A second dialog would be counted as unexpected,
        // which proves the checks stop at the first fault.
        driver.Queue(Acknowledge(&seen));
        form->NxtBtnClick();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].text, message);
        QCOMPARE(CurrentPage, 2);
        QCOMPARE(form->DBsT->Records(), before);
        // Even on refusal the name field is left trimmed: " \t " reads back empty.
        QCOMPARE(form->EstName->text(), TrimField(estName));
    }

    // A number stored only under the database being edited is its own, not a clash.
    void ownNumbersPass() {
        open(2, 2);
        form->DatabaseName->setText(QStringLiteral("beta")); // the table ignores letter case
        fillEstablishment(QStringLiteral("2020202020"), QStringLiteral("300000000000010"));
        // Only the code before '=' is stored: choosing "AE=United Arab Emirates" yields Country
        // "AE".
        form->Country->setCurrentIndex(form->Country->findText(QStringLiteral("AE=United Arab Emirates")));
        ModalDriver driver;
        form->NxtBtnClick();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(CurrentPage, 3);
        // Still three rows: an edit updates Beta in place, found despite the lower-case name, and
        // appends nothing.
        QCOMPARE(form->DBsT->TotalCount(), 3);
        const SubscriptionRecord r = *record(QStringLiteral("Beta"));
        QCOMPARE(r.Company, QStringLiteral("Zelvor Trading"));
        QCOMPARE(r.Country, QStringLiteral("AE"));
        QCOMPARE(r.Contact, QStringLiteral("Sara"));
        QCOMPARE(r.Phone, QStringLiteral("0501234567"));
        QCOMPARE(r.Address, QStringLiteral("Riyadh"));
        // Writing to Beta must not leave the table filtered to one database, or later lookups
        // would see only that row.
        QVERIFY(!form->DBsT->Filtered());
    }

    void newDatabaseNamedOnce_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << 2;
        QTest::newRow("Arabic") << 1;
    }

    // Refused names are asked again with the rejected text; the accepted one gets a record with the
    // initial values; back and Next again asks nothing and appends nothing.
    void newDatabaseNamedOnce() {
        // Runs in both languages: the prompts come from LangText, so the same checks cover the
        // English and Arabic texts.
        QFETCH(int, language);
        openNewSubscription(language);
        fillEstablishment(QStringLiteral("4040404040"), QStringLiteral("300000000000034"));
        ModalDriver driver;
        ShownDialogs seen;
        // Five dialogs are scripted in order. The first prompt is answered "my shop", which breaks
        // the name rule; the prompt comes back holding "my shop".
        driver.Queue(TypeText(QStringLiteral("my shop"), &seen));
        driver.Queue(Acknowledge(&seen));
        // A name containing a non-ASCII digit passes the name rule but is refused as not storable.
        driver.Queue(TypeText(QString::fromUtf8("shop\u0663"), &seen));
        driver.Queue(Acknowledge(&seen));
        // The third prompt is answered "Shop2024", which is accepted, so Next completes.
        driver.Queue(TypeText(QStringLiteral("Shop2024"), &seen));
        form->NxtBtnClick();
        QCOMPARE(driver.Unexpected(), 0);
        // The count covers all five scripted answers: three prompts and two acknowledgements.
        QCOMPARE(driver.Answered(), 5);
        const QString ask = LangText(NameYourDatabaseText);
        QCOMPARE(seen[0].title, ask);
        QCOMPARE(seen[0].text, ask);
        // The first prompt opens empty; later ones (indices 2 and 4) show the text just refused.
        QVERIFY(seen[0].value.isEmpty());
        QCOMPARE(seen[1].text, LangText(NameRuleText));
        QCOMPARE(seen[2].value, QStringLiteral("my shop"));
        QCOMPARE(seen[3].text, LangText(NameNotStorableText));
        QCOMPARE(seen[4].value, QString::fromUtf8("shop\u0663"));

        QCOMPARE(CurrentPage, 3);
        QCOMPARE(form->DatabaseName->text(), QStringLiteral("Shop2024"));
        // The accepted name adds exactly one row, taking the table from three to four.
        QCOMPARE(form->DBsT->TotalCount(), 4);
        const SubscriptionRecord r = *record(QStringLiteral("Shop2024"));
        QCOMPARE(r.email, QStringLiteral("new@example.com"));
        QCOMPARE(r.ControlPwd, QStringLiteral("secret-pw"));
        QVERIFY(r.Paused);
        // A new record starts paused for this reason until the modules page changes it (see
        // newRecordReasonReplaced).
        QCOMPARE(r.PauseReason, QStringLiteral("Setup incomplete"));
        QCOMPARE(r.StartDate, QDate::currentDate());
        // The trial length: with today as the start date, the expiry is today plus 120 days.
        QCOMPARE(r.ExpiryDate, QDate::currentDate().addDays(120));
        QCOMPARE(r.PaymentDate, QDate::currentDate());
        QCOMPARE(r.UserCount, 1);
        QCOMPARE(r.PosUsers, 0);
        QCOMPARE(r.Company, QStringLiteral("Zelvor Trading"));
        QCOMPARE(r.RegNbr, QStringLiteral("4040404040"));
        QCOMPARE(r.Country, QStringLiteral("SA"));

        form->PrvBtnClick(); // page 3 back to page 2 asks nothing
        QCOMPARE(CurrentPage, 2);
        form->Address->setText(QStringLiteral("Jeddah"));
        // The name field now holds "Shop2024", so Next neither asks nor appends. The unchanged
        // answer count and row total prove it, and the changed address shows the row was updated.
        form->NxtBtnClick();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(driver.Answered(), 5);
        QCOMPARE(CurrentPage, 3);
        QCOMPARE(form->DBsT->TotalCount(), 4);
        QCOMPARE(record(QStringLiteral("Shop2024"))->Address, QStringLiteral("Jeddah"));
    }

    void usedNameRefused_data() {
        QTest::addColumn<QString>("name");
        // Names are compared without regard to letter case, so all three rows collide with stored
        // databases.
        QTest::newRow("same") << "Alpha";
        QTest::newRow("other case") << "ALPHA";
        QTest::newRow("lower case") << "gamma";
    }

    void usedNameRefused() {
        QFETCH(QString, name);
        openNewSubscription(2);
        fillEstablishment(QStringLiteral("4040404040"), QStringLiteral("300000000000034"));
        ModalDriver driver;
        ShownDialogs seen;
        driver.Queue(TypeText(name, &seen));
        driver.Queue(Acknowledge(&seen));
        form->NxtBtnClick();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(seen.size(), 2);
        // One prompt plus this message. The name field is then left empty and the page stays at 2.
        QCOMPARE(seen[1].text, QStringLiteral("Database name is used"));
        QCOMPARE(CurrentPage, 2);
        QCOMPARE(form->DBsT->TotalCount(), 3);
        QVERIFY(form->DatabaseName->text().isEmpty());
        QVERIFY(!form->DBsT->Filtered());

        // The next Next asks again, with an empty entry; cancelling writes nothing.
        driver.Queue(CancelInput(&seen));
        // After the refusal the field is empty again, so Next prompts anew, with an empty entry;
        // cancelling leaves three rows and page 2.
        form->NxtBtnClick();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(seen.size(), 3);
        QVERIFY(seen[2].value.isEmpty());
        QCOMPARE(CurrentPage, 2);
        QCOMPARE(form->DBsT->TotalCount(), 3);
    }

    void learnOnly_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("contact");
        QTest::addColumn<QString>("message"); // empty: accepted
        // Phone and contact are both required. A value of spaces counts as empty after trimming,
        // and the accepted rows prove padded values are trimmed too.
        QTest::newRow("phone of spaces") << 2 << "   "
                                         << "Sara"
                                         << "Must enter phone number and name";
        QTest::newRow("no contact ar") << 1 << "0501"
                                       << " "
                                       << "يجب ادخال رقم هاتف و الاسم";
        QTest::newRow("both") << 2 << " 0501 "
                              << " Sara "
                              << "";
        QTest::newRow("both ar") << 1 << "0501"
                                 << "سارة"
                                 << "";
    }

    void learnOnly() {
        QFETCH(int, language);
        QFETCH(QString, phone);
        QFETCH(QString, contact);
        QFETCH(QString, message);
        open(language, 1);
        // The learn-only choice is set and page 1 is shown again, so the flow passes through the
        // account page with that choice in effect.
        form->LearnDownload->setChecked(true);
        form->ShowPage(1);
        form->Phone->setText(phone);
        form->Contact->setText(contact);
        const QList<SubscriptionRecord> before = form->DBsT->Records();
        ModalDriver driver;
        ShownDialogs seen;
        if (!message.isEmpty())
            driver.Queue(Acknowledge(&seen));
        form->NxtBtnClick();
        QCOMPARE(driver.Unexpected(), 0);
        // Both fields are trimmed in place whether Next is refused or accepted.
        QCOMPARE(form->Phone->text(), TrimField(phone));
        QCOMPARE(form->Contact->text(), TrimField(contact));
        QCOMPARE(form->DBsT->Records(), before);
        if (message.isEmpty()) {
            // Accepted: the wizard skips to page 5 under a fixed database name, and the table
            // stays unchanged.
            QCOMPARE(CurrentPage, 5);
            QCOMPARE(form->DatabaseName->text(), QStringLiteral("LearnZelvor"));
            QVERIFY(form->Panel5->isVisible());
        } else {
            QCOMPARE(seen.size(), 1);
            QCOMPARE(seen[0].text, message);
            QCOMPARE(CurrentPage, 2);
        }
    }

    // --- Modules page ---

    void prices_data() {
        // Each row gives the modules checked, the two counts, the three expected amount texts, and
        // the option mask that Next must store.
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<int>("users");
        QTest::addColumn<int>("pos");
        QTest::addColumn<QString>("userCost");
        QTest::addColumn<QString>("posCost");
        QTest::addColumn<QString>("total");
        QTest::addColumn<quint32>("mask");
        // Rows 0 to 13, the fourteen module rows of the list.
        Rows all;
        for (int row = 0; row < 14; ++row)
            all.append(row);
        QTest::newRow("nothing") << Rows{} << 1 << 0 << "0.00"
                                 << "0.00"
                                 << "0.00" << 0x0u;
        // Worked example: the journal row costs 23.00 per user, so 3 users give 3 × 23.00 = 69.00
        // and no POS cost.
        QTest::newRow("journal, 3 users") << Rows{0} << 3 << 0 << "69.00"
                                          << "0.00"
                                          << "69.00" << 0x3u;
        // One user at 21.00 plus 2 POS users at 53.00 each: 21.00 + 106.00 = 127.00.
        QTest::newRow("stock reports, 2 POS") << Rows{12} << 1 << 2 << "21.00"
                                              << "106.00"
                                              << "127.00" << 0x7F90C00u;
        // No module is checked, yet one POS user costs 53.00 and the expected mask is not zero.
        QTest::newRow("one POS user only") << Rows{} << 1 << 1 << "0.00"
                                           << "53.00"
                                           << "53.00" << 0x10000u;
        QTest::newRow("all modules") << all << 1 << 0 << "270.00"
                                     << "0.00"
                                     << "270.00" << 0x7FEFFEFu;
        // Worked example: 2 × 270.00 = 540.00 for users plus 3 × 53.00 = 159.00 for POS, 699.00 in
        // all.
        QTest::newRow("all modules and POS") << all << 2 << 3 << "540.00"
                                             << "159.00"
                                             << "699.00" << 0x7FFFFEFu;
        QTest::newRow("purchasing") << Rows{11} << 1 << 0 << "27.00"
                                    << "0.00"
                                    << "27.00" << 0x7F06C00u;
    }

    // Prices follow every click and count; Next writes the mask and the counts.
    void prices() {
        QFETCH(Rows, rows);
        QFETCH(int, users);
        QFETCH(int, pos);
        QFETCH(QString, userCost);
        QFETCH(QString, posCost);
        QFETCH(QString, total);
        QFETCH(quint32, mask);
        // Every row starts from Alpha on page 3 with nothing checked, so the charge reads zero
        // before any click.
        openModulesOf(QStringLiteral("Alpha"));
        QCOMPARE(form->MonthlyCharge->text(), Amount(QStringLiteral("0.00")));
        // Next stays hidden while the monthly total is zero, and it appears once the total is not
        // "0.00".
        QVERIFY(!form->NxtBtn->isVisibleTo(form.get()));
        check(rows);
        form->UserCount->setValue(users);
        form->POSUserCount->setValue(pos);
        QCOMPARE(form->UserMonthlyCost->text(), Amount(userCost));
        QCOMPARE(form->POSUserMonthlyCost->text(), Amount(posCost));
        QCOMPARE(form->MonthlyCharge->text(), Amount(total));
        // The count boxes show the same digits as the amounts.
        QCOMPARE(form->UserCount->text(), QString::number(users));
        QCOMPARE(form->POSUserCount->text(), QString::number(pos));
        // The zero row stops here, since there is no Next to press.
        QCOMPARE(form->NxtBtn->isVisibleTo(form.get()), total != QStringLiteral("0.00"));
        if (total == QStringLiteral("0.00"))
            return;
        // A real button click, not NxtBtnClick, so the button's own connection is exercised.
        form->NxtBtn->click();
        QCOMPARE(CurrentPage, 4);
        const SubscriptionRecord r = *record(QStringLiteral("Alpha"));
        // The mask and both counts are written to Alpha's record when Next leaves page 3.
        QCOMPARE(quint32(r.SYSOPTIONS), mask);
        QCOMPARE(r.UserCount, users);
        QCOMPARE(int(r.PosUsers), pos);
        QVERIFY(!form->DBsT->Filtered());
    }

    void moduleRules_data() {
        QTest::addColumn<int>("clicked");
        QTest::addColumn<int>("required");
        // Each row names a module row and the row it depends on. Checking the first must also
        // check the second.
        QTest::newRow("contracts need cost centres") << 8 << 2;
        QTest::newRow("attendance needs payroll") << 4 << 3;
        QTest::newRow("halls need sales") << 13 << 9;
    }

    void moduleRules() {
        QFETCH(int, clicked);
        QFETCH(int, required);
        openModulesOf(QStringLiteral("Alpha"));
        check({clicked});
        // min and max keep the expected list in row order whichever of the two rows is higher.
        QCOMPARE(checkedRows(), (QList<int>{std::min(clicked, required), std::max(clicked, required)}));
        // The required row cannot be unchecked while the other stays checked.
        form->Sel->item(required)->setCheckState(Qt::Unchecked);
        QCOMPARE(form->Sel->item(required)->checkState(), Qt::Checked);
        // Unchecking the other first frees it.
        form->Sel->item(clicked)->setCheckState(Qt::Unchecked);
        form->Sel->item(required)->setCheckState(Qt::Unchecked);
        QVERIFY(checkedRows().isEmpty());
        // With both rows cleared, the charge falls back to zero, so the price follows unchecks
        // too.
        QCOMPARE(form->MonthlyCharge->text(), Amount(QStringLiteral("0.00")));
    }

    void negativeCounts_data() {
        QTest::addColumn<bool>("pos");
        QTest::newRow("users") << false;
        QTest::newRow("POS users") << true;
    }

    void negativeCounts() {
        QFETCH(bool, pos);
        openModulesOf(QStringLiteral("Alpha"));
        check({0});
        QSpinBox* box = pos ? form->POSUserCount : form->UserCount;
        box->setValue(0);
        // The box's floor is zero: stepping down from 0 and setting -5 both leave 0.
        box->stepDown();
        QCOMPARE(box->value(), 0);
        box->setValue(-5);
        QCOMPARE(box->value(), 0);
        // The clamp must not leave the box's signals blocked, or later changes would stop updating
        // the prices.
        QVERIFY(!box->signalsBlocked());
        // Journal is checked. When the POS box is tested, users stay at 1, giving 23.00; when the
        // user box is tested, users are 0, giving 0.00.
        QCOMPARE(form->UserMonthlyCost->text(),
                 Amount(pos ? QStringLiteral("23.00") : QStringLiteral("0.00")));
        QCOMPARE(form->POSUserMonthlyCost->text(), Amount(QStringLiteral("0.00")));
    }

    void typedCounts_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("pos");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("ups");
        QTest::addColumn<Qt::Key>("finish");
        QTest::addColumn<int>("count");
        QTest::newRow("users 25, Enter") << 2 << false << "25" << 0 << Qt::Key_Return << 25;
        QTest::newRow("users 100, Tab") << 2 << false << "100" << 0 << Qt::Key_Tab << 100;
        QTest::newRow("POS 25, Enter, ar") << 1 << true << "25" << 0 << Qt::Key_Enter << 25;
        QTest::newRow("POS 999, Tab, ar") << 1 << true << "999" << 0 << Qt::Key_Tab << 999;
        QTest::newRow("users 4 and three arrows") << 2 << false << "4" << 3 << Qt::Key_Return << 7;
        QTest::newRow("POS three arrows") << 2 << true << "" << 3 << Qt::Key_Tab << 3;
    }

    // Typed into the box with the focus: the box keeps the focus for every key, the count counts
    // once the entry is finished, and an arrow counts at once.
    void typedCounts() {
        QFETCH(int, language);
        QFETCH(bool, pos);
        QFETCH(QString, typed);
        QFETCH(int, ups);
        QFETCH(Qt::Key, finish);
        QFETCH(int, count);
        openModulesOf(QStringLiteral("Alpha"), language);
        check({0});
        QSpinBox* box = pos ? form->POSUserCount : form->UserCount;
        const int before = box->value();
        // Focusing with the Tab reason selects the box's text, so the typed digits replace the
        // current value instead of adding to it.
        box->setFocus(Qt::TabFocusReason); // selects the box's text, as Tab does
        QCOMPARE(QApplication::focusWidget(), box);
        // A null widget makes QTest send every key to whichever widget has the focus, so the test
        // also proves the focus never leaves the box.
        QWidget* const toFocus = nullptr; // keys go to the focus widget, wherever it is
        QTest::keyClicks(toFocus, typed);
        QCOMPARE(QApplication::focusWidget(), box);
        // An empty entry types nothing, so the box still shows its earlier value.
        QCOMPARE(box->text(), typed.isEmpty() ? QString::number(before) : typed);
        QCOMPARE(box->value(), before); // not counted before the entry is finished
        // Arrows count from the typed text at once. Worked example: "4" then three Up keys gives
        // 5, 6 and 7, checked after each key.
        const int start = typed.isEmpty() ? before : typed.toInt();
        for (int i = 1; i <= ups; ++i) {
            QTest::keyClick(toFocus, Qt::Key_Up);
            QCOMPARE(QApplication::focusWidget(), box);
            QCOMPARE(box->value(), start + i);
        }
        // Taken before the finishing key: the untested box keeps its current count, and the tested
        // one ends at the row's count.
        const int users = pos ? form->UserCount->value() : count;
        const int posUsers = pos ? count : form->POSUserCount->value();
        ModalDriver driver;
        QTest::keyClick(toFocus, finish);
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(box->value(), count);
        // With only the journal row checked, the user cost is users × ModulePrices[0] and the POS
        // cost is posUsers × PosUserPrice.
        QCOMPARE(form->UserMonthlyCost->text(), FormatAmount(users * ModulePrices[0]));
        QCOMPARE(form->POSUserMonthlyCost->text(), FormatAmount(posUsers * PosUserPrice));
        // Tab only finishes the entry and moves the focus, so Next is clicked here; Enter has
        // already pressed Next.
        if (finish == Qt::Key_Tab) {
            QVERIFY(QApplication::focusWidget() != box);
            form->NxtBtn->click();
        }
        // Enter finished the entry and pressed Next with the count just typed.
        QCOMPARE(CurrentPage, 4);
        const SubscriptionRecord r = *record(QStringLiteral("Alpha"));
        QCOMPARE(int(r.UserCount), users);
        QCOMPARE(int(r.PosUsers), posUsers);
        // The offer text on page 4 must contain the count that was just typed, not the one before
        // it.
        QVERIFY(form->FinalMonthlyCharge->text().contains(QString::number(count)));
    }

    void loadModuleChecks_data() {
        QTest::addColumn<qint32>("options");
        QTest::addColumn<Rows>("rows");
        // Both single bits load as the same row, 11.
        QTest::newRow("only 0x4000") << qint32(0x4000) << Rows{11};
        QTest::newRow("only 0x2000") << qint32(0x2000) << Rows{11};
        // Stored marks are shown as they are: no rule adds cost centres to contracts.
        QTest::newRow("contracts alone") << qint32(0x20000) << Rows{8};
        QTest::newRow("journal with group bits") << qint32(0x3 | 0x10000) << Rows{0};
        QTest::newRow("nothing") << qint32(0) << Rows{};
    }

    void loadModuleChecks() {
        QFETCH(qint32, options);
        QFETCH(Rows, rows);
        open(2, 1);
        // Marks of an earlier choice. Loading must clear them, so rows 1 and 5 never appear in the
        // expected lists.
        check({1, 5}); // marks of an earlier choice
        // The filter makes Beta the current row; Post then writes the edited options back into it.
        form->DBsT->SetDatabaseFilter(QStringLiteral("Beta"));
        SubscriptionRecord r = *form->DBsT->Current();
        r.SYSOPTIONS = options;
        form->DBsT->Post(r);
        const QString before = form->MonthlyCharge->text();
        LoadModuleChecks(*form);
        QCOMPARE(checkedRows(), rows);
        // Loading only sets check marks; it does not recompute the displayed charge.
        QCOMPARE(form->MonthlyCharge->text(), before);
        // Loading detaches the list's signals while it sets marks, and they must be connected
        // again afterwards.
        QVERIFY(!form->Sel->signalsBlocked()); // attached again
    }

    void pauseFollowsChanges_data() {
        QTest::addColumn<bool>("storedPaused");
        QTest::addColumn<int>("newUsers"); // 3: unchanged
        QTest::addColumn<bool>("paused");
        QTest::addColumn<QString>("reason");
        // The stored choice is journal (0x3) with 3 users. A row keeping 3 users passes the choice
        // unchanged; 4 users is a change.
        QTest::newRow("unchanged, running") << false << 3 << false << "";
        QTest::newRow("unchanged, paused") << true << 3 << true << "Awaiting payment";
        // A change pauses the record with this reason, replacing "Awaiting payment" when the
        // record was already paused.
        QTest::newRow("4 users") << false << 4 << true << "Options or users changed";
        QTest::newRow("4 users, paused") << true << 4 << true << "Options or users changed";
    }

    // A stored choice passed through unchanged keeps its pause state; a change pauses it, and a
    // later unchanged pass keeps that.
    void pauseFollowsChanges() {
        QFETCH(bool, storedPaused);
        QFETCH(int, newUsers);
        QFETCH(bool, paused);
        QFETCH(QString, reason);
        open(2, 1);
        // The stored choice is written through the filtered current row, then loaded into the
        // list. The filter is cleared before the pages run.
        form->DBsT->SetDatabaseFilter(QStringLiteral("Alpha"));
        SubscriptionRecord stored = *form->DBsT->Current();
        stored.SYSOPTIONS = 0x3;
        stored.UserCount = 3;
        stored.PosUsers = 0;
        stored.Paused = storedPaused;
        stored.PauseReason = storedPaused ? QStringLiteral("Awaiting payment") : QString();
        form->DBsT->Post(stored);
        LoadModuleChecks(*form);
        form->DBsT->ClearFilter();
        form->DatabaseName->setText(QStringLiteral("Alpha"));
        form->ShowPage(1);
        fillEstablishment(stored.RegNbr, stored.VATNbr);
        ModalDriver driver;
        // Passing page 2 fills page 3 from the stored record: 3 users and only row 0 checked.
        form->NxtBtnClick();
        QCOMPARE(driver.Unexpected(), 0);
        QCOMPARE(CurrentPage, 3);
        QCOMPARE(form->UserCount->value(), 3);
        QCOMPARE(checkedRows(), QList<int>{0});
        form->UserCount->setValue(newUsers);
        form->NxtBtnClick();
        QCOMPARE(CurrentPage, 4);
        SubscriptionRecord r = *record(QStringLiteral("Alpha"));
        QCOMPARE(r.Paused, paused);
        QCOMPARE(r.PauseReason, reason);
        QCOMPARE(r.UserCount, newUsers);

        // A second pass without change keeps what the first one left.
        form->PrvBtnClick();
        // Back and Next with nothing changed must keep what the first pass stored, including a
        // pause set by that pass.
        form->NxtBtnClick();
        QCOMPARE(CurrentPage, 4);
        r = *record(QStringLiteral("Alpha"));
        QCOMPARE(r.Paused, paused);
        QCOMPARE(r.PauseReason, reason);
    }

    void newRecordReasonReplaced() {
        openNewSubscription(2);
        fillEstablishment(QStringLiteral("4040404040"), QStringLiteral("300000000000034"));
        ModalDriver driver;
        ShownDialogs seen;
        // Only one prompt is queued: "Delta" is free and valid, so it is accepted at once.
        driver.Queue(TypeText(QStringLiteral("Delta"), &seen));
        form->NxtBtnClick();
        QCOMPARE(CurrentPage, 3);
        check({0});
        form->NxtBtnClick();
        QCOMPARE(driver.Unexpected(), 0);
        const SubscriptionRecord r = *record(QStringLiteral("Delta"));
        QVERIFY(r.Paused);
        // The new record's "Setup incomplete" reason is replaced once a choice is made on the
        // modules page.
        QCOMPARE(r.PauseReason, QStringLiteral("Options or users changed"));
        // Journal alone stores 0x3, the same mask the prices rows expect for it.
        QCOMPARE(r.SYSOPTIONS, 0x3);
    }

    void offerPage_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<int>("users");
        QTest::addColumn<int>("pos");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("registry");
        // The VAT is 15/115 of the total, e.g. 69.00 × 15 / 115 = 9.00 and 127.00 × 15 / 115 =
        // 16.565, shown as 16.57.
        QTest::newRow("English journal")
            << 2 << Rows{0} << 3 << 0 << "Saudi Riyal 69.00 for 3 user(s). VAT: 9.00" << QStringList{};
        // In these rows a registry value under a key for the database's POS is written where POS
        // users are set; the list stays empty where they are zero.
        QTest::newRow("Arabic stock reports with POS")
            << 1 << Rows{12} << 1 << 2
            << QString::fromUtf8("127.00 ريال سعودي لعدد 1 مستخدم و عدد 2 نقاط بيع. الضريبة: 16.57")
            << QStringList{
                   QStringLiteral("Software\\Morvane\\ZelvorCloud\\Gamma\\POS\\CashRegister|Opened|0")};
        QTest::newRow("English POS")
            << 2 << Rows{} << 1 << 1 << "Saudi Riyal 53.00 for 1 user(s) and 1 points of sales. VAT: 6.91"
            << QStringList{
                   QStringLiteral("Software\\Morvane\\ZelvorCloud\\Gamma\\POS\\CashRegister|Opened|0")};
        QTest::newRow("Arabic all modules")
            << 1 << Rows{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13} << 1 << 0
            << QString::fromUtf8("270.00 ريال سعودي لعدد 1 مستخدم. الضريبة: 35.22") << QStringList{};
    }

    void offerPage() {
        QFETCH(int, language);
        QFETCH(Rows, rows);
        QFETCH(int, users);
        QFETCH(int, pos);
        QFETCH(QString, text);
        QFETCH(QStringList, registry);
        openModulesOf(QStringLiteral("Gamma"), language);
        check(rows);
        form->UserCount->setValue(users);
        form->POSUserCount->setValue(pos);
        form->NxtBtnClick();
        QCOMPARE(CurrentPage, 4);
        QVERIFY(form->Panel4->isVisible());
        QCOMPARE(form->FinalMonthlyCharge->text(), text);
        // The offer label must be centred horizontally in its panel.
        QCOMPARE(form->FinalMonthlyCharge->x(),
                 (form->Panel4->width() - form->FinalMonthlyCharge->width()) / 2);
        QVERIFY(form->TotalsTitle->text().contains(QStringLiteral("\"Gamma\"")));
        // The whole list is compared, so any extra or missing registry write fails the row.
        QCOMPARE(platform.written, registry);
    }
};

// Creates the application and runs every private slot, calling init() before and cleanup() after
// each one and running data-driven slots once per row.
QTEST_MAIN(TestSignupPagesLocal)
#include "tst_signuppages_local.moc"

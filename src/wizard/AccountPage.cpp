// The account page: the page-1 branch of the wizard's Next.
#include "AccountPage.h"

#include "AccountRules.h"
#include "Controls.h"
#include "EstablishmentPage.h"
#include "EstablishmentRules.h"
#include "FieldTrim.h"
#include "ModulesPage.h"
#include "NameRules.h"
#include "OneTimeCode.h"
#include "Setup.h"
#include "SignupPages.h"
#include "SignupTexts.h"

#include "InputVar.h"
#include "LangText.h"
#include "SendMail.h"
#include "ServerFiles.h"
#include "SetupLog.h"
#include "SubscriptionTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>

#include <array>
#include <optional>

namespace {

// Trims the four fields and checks them in order. Only the fields up to the failing check are
// written back trimmed, as each check trims its own field just before it looks at it.
bool EntriesAccepted(TForm1& form) {
    const std::array<QLineEdit*, 4> edits = {form.email, form.confirmemail, form.Password,
                                             form.ConfirmPassword};
    std::array<QString, 4> trimmed;
    for (std::size_t i = 0; i < edits.size(); ++i)
        trimmed[i] = TrimField(edits[i]->text());
    const QString error = AccountEntryError(trimmed[0], trimmed[1], trimmed[2], trimmed[3]);
    std::size_t reached = edits.size();
    if (error == EmailInvalidText)
        reached = 1;
    else if (error == EmailMismatchText)
        reached = 2;
    else if (error == PasswordShortText)
        reached = 3;
    for (std::size_t i = 0; i < reached; ++i) {
        if (edits[i]->text() != trimmed[i])
            edits[i]->setText(trimmed[i]);
    }
    if (error.isEmpty())
        return true;
    ShowSignupError(error);
    return false;
}

int DrawCode(TForm1& form) {
    if (form.OtpRandom)
        return OneTimeCode([&form] { return int(form.OtpRandom->bounded(10)); });
    return OneTimeCode();
}

// Mails a new one-time password and asks it back; one attempt per code.
bool AddressConfirmed(TForm1& form) {
    const int code = DrawCode(form);
    if (!SendMail(OneTimePasswordMail(code), form.email->text()))
        return false;
    QString answer;
    if (!AskInput(LangText(CodeCaptionText), LangText(CodePromptText), answer, QLatin1Char('S'), 5,
                  QString()))
        return false;
    if (OneTimeCodeMatches(answer, code))
        return true;
    ShowSignupError(CodeWrongText);
    return false;
}

// The customer's choice among their databases under this password, the new-database entry last;
// nullopt when cancelled. Without a matching database nothing is asked.
std::optional<QString> ChooseDatabase(TForm1& form, const QString& newEntry) {
    SubscriptionTable& table = *form.DBsT;
    table.SetAccountFilter(form.email->text(), form.Password->text());
    // The name becomes folder and registry key names: one the database-name rule refuses (a table
    // edited by hand on the server) is not offered.
    QStringList databases;
    for (const QString& name : table.DatabaseNames()) {
        if (IsLatinName(name))
            databases << name;
        else
            SetupLog(QStringLiteral("account: a database name the name rule refuses is not offered: %1")
                         .arg(name));
    }
    if (databases.isEmpty())
        return newEntry;
    QString answer;
    if (!AskInput(LangText(ChoiceCaptionText), LangText(NameYourDatabaseText), answer, QLatin1Char('S'), 40,
                  DatabaseChoiceList(databases, newEntry)))
        return std::nullopt;
    return answer;
}

void LoadExistingDatabase(TForm1& form, const QString& name) {
    SubscriptionTable& table = *form.DBsT;
    form.DatabaseName->setText(name);
    table.SetDatabaseFilter(name);
    table.First();
    const std::optional<SubscriptionRecord> record = table.Current();
    if (record) {
        const EstablishmentFields fields = EstablishmentFromRecord(*record);
        form.EstName->setText(fields.EstName);
        form.RegNbr->setText(fields.RegNbr);
        form.VATNbr->setText(fields.VATNbr);
        form.Address->setText(fields.Address);
        form.Contact->setText(fields.Contact);
        form.Phone->setText(fields.Phone);
        QStringList countries;
        for (int i = 0; i < form.Country->count(); ++i)
            countries.append(form.Country->itemText(i));
        const int country = CountryIndexForCode(countries, fields.Country);
        if (country >= 0)
            form.Country->setCurrentIndex(country);
    }
    LoadModuleChecks(form);
    form.ShowPage(1);
}

} // namespace

void AccountPageNext(TForm1& form) {
    if (!EntriesAccepted(form) || !AddressConfirmed(form))
        return;
    if (form.LearnDownload->isChecked()) {
        form.ShowPage(1);
        return;
    }

    QString offer;
    const bool fetched = FetchServerFiles(*form.DBsT, offer);
    form.OfferText->setText(offer);
    if (!fetched) {
        ShowSignupError(FetchFailedText);
        return;
    }

    SubscriptionTable& table = *form.DBsT;
    table.SetEmailFilter(form.email->text());
    if (table.IsEmpty()) {
        PrepareNewSubscription(form);
        return;
    }
    const QString newEntry = LangText(NewDatabaseEntry);
    const std::optional<QString> answer = ChooseDatabase(form, newEntry);
    if (!answer)
        return;
    if (*answer == newEntry)
        PrepareNewSubscription(form);
    else
        LoadExistingDatabase(form, *answer);
    table.ClearFilter();
}

#pragma once

#include "ServerFileTexts.h"

#include <QString>

// Bilingual texts of the sign-up pages ("Arabic~English", shown through LangText). The English
// halves are kept as the customers know them, misspellings included.

// Account page.

// The last entry of the database choice.
inline const QString NewDatabaseEntry = QStringLiteral("(قاعدة بيانات جديدة)~(New database)");
inline const QString EmailInvalidText =
    QStringLiteral("الإيميل فارغ أو نمط الإيميل غير صحيح~Password empy or e-mail format not valid");
inline const QString EmailMismatchText =
    QStringLiteral("عنوان الإيميل ليس مطابقاً لتأكيده~Email mot same as its confirmation");
inline const QString PasswordShortText =
    QStringLiteral("كلمة المرور يجب أن تتكون من 8 أحرف على الأقل~Password must be at least 8 chars. long");
inline const QString PasswordMismatchText =
    QStringLiteral("كلمة المرور ليست مطابقة لتأكيدها~Password not same as its confirmation");
// Caption of the dialog asking for the one-time password.
inline const QString CodeCaptionText = QStringLiteral(
    "كلمة مرور مؤقتة لتحميل نظام زلفور السحابي~One time confirmation password for ZelvorCloud setup");
inline const QString CodePromptText =
    QStringLiteral("كلمة المرور التي أُرسلت الى إيميلك~Confirmation password sent to your email");
inline const QString CodeWrongText = QStringLiteral("كلمة المرور غير صحيحة~Incorrect password");
inline const QString FetchFailedText =
    QStringLiteral("تعذر تحميل بيانات من الخادوم~Failed to load data from the server");
inline const QString ChoiceCaptionText =
    QStringLiteral("لديك اشتراك واحد على الأقل~You have at least one subscription");
// Prompt of the database choice; caption and prompt of the naming dialog.
inline const QString NameYourDatabaseText = QStringLiteral("ادخل اسماً لقاعدة بياناتك~Name your database");

// Establishment page.

// Captions of the registration and VAT number boxes; the installation page asks with them for a
// number another subscription took since the fetch.
inline const QString RegNbrCaptionText = QStringLiteral("السجلّ التجاري~Registration");
inline const QString VatNbrCaptionText = QStringLiteral("الرقم الضريبي~VAT number");
inline const QString LearnEntryText =
    QStringLiteral("يجب ادخال رقم هاتف و الاسم~Must enter phone number and name");
inline const QString EstNameEmptyText = QStringLiteral("يجب ادخال اسم المنشأة~Must enter establishment name");
inline const QString RegNbrEmptyText =
    QStringLiteral("يجب ادخال رقم السجلّ التجاري~Must enter the registration number");
inline const QString& RegNbrUsedText = ServerFileText::RegistrationNumberUsed;
inline const QString VatLengthText =
    QStringLiteral("يجب ادخال الرقم الضريبي، مكون من 15 خانة~Must enter 15 digit VAT number");
inline const QString& VatUsedText = ServerFileText::VatNumberUsed;
inline const QString NameRuleText =
    QStringLiteral("اسم قاعدة البيانات يجب أن يبدأ بحرف لاتيني ثم أحرف لاتينية أو أرقام~Database name must "
                   "begin with a latin character followed by alphanumeric characters");
inline const QString NameUsedText = QStringLiteral("اسم قاعدة البيانات مستخدم~Database name is used");

// Values the pages write: the learn-only database (the pause reason of a changed choice is
// OptionsChangedReason of SubscriptionRecord.h, which the upload's merge applies as well).
inline const QString LearnDatabaseName = QStringLiteral("LearnZelvor");

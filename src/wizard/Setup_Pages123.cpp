// Construction of the account, establishment and modules pages.
#include "Controls.h"
#include "FormBuild.h"
#include "FormTexts.h"
#include "Setup.h"
#include "SignupPages.h"
#include "SignupTexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QRegularExpressionValidator>
#include <QSpinBox>

namespace {
constexpr int pageWidth = 536;

const QString emailHint = QStringLiteral("name@example.com");

// The pattern's star also matches an empty text, so a digits-only field can still be left blank;
// the validator is parented to the edit and is deleted with it.
void makeDigitsOnly(QLineEdit* edit) {
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

void makePasswordEdit(QLineEdit* edit) {
    edit->setEchoMode(QLineEdit::Password);
    // The echo character is given as a Unicode value in a style sheet, so both password boxes mask
    // with the same character whatever the platform's default.
    edit->setStyleSheet(QStringLiteral("lineedit-password-character: 42"));
}

// Each count box is 50 wide and 29 high, the height of the page's edits, so it lines up with the
// label and amount on its row.
QSpinBox* makeCountBox(QWidget* parent, const char* name, int x, int y, int value) {
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(x, y, 50, 29);
    // Three characters typed at most; no upper limit of its own beyond that. A negative value
    // reached with the arrows is corrected by the page's change handler.
    box->setRange(-99, 999);
    // A typed count is reported when the entry is finished (Enter, Tab, leaving the box), not at
    // every digit: the handler re-evaluates the page, and "25" must not count as 2 first.
    box->setKeyboardTracking(false);
    // ASCII digits, like the amounts beside them and the texts that quote the counts.
    box->setLocale(QLocale::c());
    // The starting value is set while nothing is connected yet: the constructor calls
    // ConnectHandlers only after every page is built, so it triggers no change handler.
    box->setValue(value);
    box->setAlignment(Qt::AlignRight);
    return box;
}
} // namespace

// Labels sit at x 10 and edits at x 145, one row every 35 pixels (edit tops 133, 168, 203, 238),
// with the download-type row starting 4 pixels further down at 279.
void TForm1::BuildPage1() {
    // The box spans the page less 8 on each side: 536 - 16 = 520 wide, and it is 124 high, ending
    // just above the first label at 136.
    Label14 = MakeBoxLabel(
        Panel1, "Label14",
        QStringLiteral(
            "ادخل الإيميل الذي سوف يرتبط باشتراك منشأتك في النظام. اذا كان هذا إيميل موجود مسبقاً لاشتراك "
            "ساري "
            "المفعول، فإن تحميل النظام على هذا الحهاز سيمكن مستخدمه من الدخول الى بيانات منشأتك. عليك حفظ "
            "كلمة "
            "المرور لأنها تمكنك من التحكم في صلاحيات المستخدمين.~Enter the e-mail that will identify with "
            "your "
            "subscription. If the e-mail represents a valid installation, this workstation will be able to "
            "login "
            "to your installation database. You must remember the password since it controls your user "
            "priviliges in the installation."),
        8, 0, pageWidth - 16, 124);
    Label14->setWordWrap(true);
    Label14->setFont(BoldFont());
    Label14->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    Label5 = MakeAutoLabel(Panel1, "Label5", QStringLiteral("عنوان الإيميل~e-mail"), 10, 136);
    // Each edit's top is 3 above its label's (133 against 136), so the label's text sits level
    // with the middle of the 29-high box.
    email = MakeEdit(Panel1, "email", 145, 133, 200, 29, 60);
    email->setPlaceholderText(emailHint);
    NameAfter(email, Label5);
    Label8 = MakeAutoLabel(Panel1, "Label8", QStringLiteral("تأكيد الإيميل~Confirm e-mail"), 10, 171);
    confirmemail = MakeEdit(Panel1, "confirmemail", 145, 168, 200, 29, 60);
    confirmemail->setPlaceholderText(emailHint);
    NameAfter(confirmemail, Label8);
    Label15 = MakeAutoLabel(Panel1, "Label15", QStringLiteral("كلمة المرور~Password"), 10, 206);
    Password = MakeEdit(Panel1, "Password", 145, 203, 200, 29, 20);
    makePasswordEdit(Password);
    NameAfter(Password, Label15);
    Label16 = MakeAutoLabel(Panel1, "Label16", QStringLiteral("تأكيد كلمة المرور~Confirm password"), 10, 241);
    ConfirmPassword = MakeEdit(Panel1, "ConfirmPassword", 145, 238, 200, 29, 20);
    makePasswordEdit(ConfirmPassword);
    NameAfter(ConfirmPassword, Label16);
    Label7 = MakeAutoLabel(Panel1, "Label7", QStringLiteral("نوع التحميل~Download type"), 10, 280);

    // When checked, LearnDownloadClick hides the establishment fields and database name of page 2,
    // and Previous on page 5 steps back three pages instead of one.
    LearnDownload = new QCheckBox(QStringLiteral("تعلم النظام فقط~Learn system"), Panel1);
    LearnDownload->setObjectName(QStringLiteral("LearnDownload"));
    // A line of the caption high (17 cuts the caption's lower part), on the same middle.
    LearnDownload->setGeometry(145, 279, 173, 23);
}

void TForm1::BuildPage2() {
    Label3 = MakeAutoLabel(Panel2, "Label3", QStringLiteral("هاتف~Phone "), 10, 62);
    // ShowPage gives this box the focus whenever page 2 is shown.
    Phone = MakeEdit(Panel2, "Phone", 130, 60, 150, 29);
    makeDigitsOnly(Phone);
    NameAfter(Phone, Label3);
    Label6 = MakeAutoLabel(Panel2, "Label6",
                           QStringLiteral("مهم، لنتمكن من خدمتكم~Needed, in order to serve you"), 282, 62);
    Label1 = MakeAutoLabel(Panel2, "Label1", QStringLiteral("عناية~Contact"), 10, 98);
    Contact = MakeEdit(Panel2, "Contact", 130, 95, 280, 29);
    NameAfter(Contact, Label1);
    // These establishment rows, from EstName to Address, are the ones LearnDownloadClick hides
    // together with the database row below.
    EstNameL = MakeAutoLabel(Panel2, "EstNameL", QStringLiteral("اسم المنشأة~Est. name"), 10, 133);
    EstName = MakeEdit(Panel2, "EstName", 130, 130, 280, 29);
    NameAfter(EstName, EstNameL);
    RegNbrL = MakeAutoLabel(Panel2, "RegNbrL", RegNbrCaptionText, 10, 168);
    RegNbr = MakeEdit(Panel2, "RegNbr", 130, 165, 150, 29);
    makeDigitsOnly(RegNbr);
    NameAfter(RegNbr, RegNbrL);
    VATNbrL = MakeAutoLabel(Panel2, "VATNbrL", VatNbrCaptionText, 10, 203);
    VATNbr = MakeEdit(Panel2, "VATNbr", 130, 200, 150, 29);
    makeDigitsOnly(VATNbr);
    NameAfter(VATNbr, VATNbrL);
    CountryL = MakeAutoLabel(Panel2, "CountryL", QStringLiteral("البلد~Country"), 10, 238);

    Country = new QComboBox(Panel2);
    Country->setObjectName(QStringLiteral("Country"));
    Country->setGeometry(130, 235, 285, 29);
    Country->setEditable(false);
    Country->addItems(CountryEntries());
    // With index -1 no country is chosen at first, so the box stays empty until the user picks an
    // entry.
    Country->setCurrentIndex(-1);
    NameAfter(Country, CountryL);

    AddressL = MakeAutoLabel(Panel2, "AddressL", QStringLiteral("العنوان~Address"), 10, 273);
    Address = MakeEdit(Panel2, "Address", 130, 270, 285, 29);
    NameAfter(Address, AddressL);
    DatabaseNameL =
        MakeAutoLabel(Panel2, "DatabaseNameL", QStringLiteral("قاعدة البيانات~Database"), 10, 315);
    // ShowPage reads this text to build the database captions of page 3, the totals title of page
    // 4 and the target label of page 6.
    DatabaseName = MakeStaticText(Panel2, "DatabaseName", QStringLiteral("Database"), 130, 314, 173, 25);
    DatabaseNameL->setBuddy(DatabaseName);
}

void TForm1::BuildPage3() {
    Label2 = MakeBoxLabel(
        Panel3, "Label2",
        QStringLiteral(
            "اختر اجزاء النظام المناسبة لمنشأتك. التكلفة الشهرية ستعتمد على اجمالي تكلفة اجزاء النظام "
            "المختارة في "
            "عدد المستخدمين. هناك مبلغ مستقطع اذا أردت المساعدة في التأسيس أو التدريب. اتصل بنا لمعرفة "
            "التفاصيل.~Select the system components your establishment requires. The monthly cost is "
            "calculated "
            "based on the sum of component costs times the number of users. There is a fee if you may need "
            "help in "
            "implementing the system or if you need training."),
        8, 0, pageWidth - 16, 147);
    Label2->setWordWrap(true);
    Label2->setFont(BoldFont());
    Label2->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The label fills its own background because the database name and the module box are drawn
    // over its lower part.
    Label2->setAutoFillBackground(true);
    // The lower part of the label lies under the database name and the module box; its text is
    // centred in the part that stays visible.
    constexpr int dbNameTop = 91; // a bold line above the module box's title
    // With dbNameTop at 91 the bottom margin is 147 - 91 = 56, so the text is centred in the
    // label's top 91 pixels.
    Label2->setContentsMargins(0, 0, 0, 147 - dbNameTop);

    // The x of 223 holds only until ShowPage sets the real caption on page 3 and centres the label
    // across Panel3.
    DBName = MakeAutoLabel(Panel3, "DBName", QStringLiteral("DBName"), 223, dbNameTop);
    DBName->setFont(BoldFont());
    DBName->adjustSize();

    SelGB = new QGroupBox(QStringLiteral("أجزاء النظام (المكتبية الخلفية)~Back-office system components"),
                          Panel3);
    SelGB->setObjectName(QStringLiteral("SelGB"));
    // The box runs from 114 to 301, ending just above the count rows, whose boxes start at 303.
    SelGB->setGeometry(0, 114, pageWidth, 187);

    Sel = new QListWidget(SelGB);
    Sel->setObjectName(QStringLiteral("Sel"));
    Sel->setAccessibleName(SelGB->title());
    // The list is 520 wide and 187 - 26 - 6 = 155 high, inside the group box's title and lower
    // edge.
    Sel->setGeometry(8, 26, pageWidth - 16, 187 - 26 - 6);
    Sel->setFrameShape(QFrame::NoFrame);
    Sel->setFlow(QListView::TopToBottom);
    // Items fill a column top to bottom, then wrap into the next: a 21-high grid gives 7 rows in
    // 155 pixels, and two 258-wide columns fit in 520, so 14 items show while both scroll bars
    // stay off.
    Sel->setWrapping(true);
    Sel->setResizeMode(QListView::Adjust);
    Sel->setGridSize(QSize((pageWidth - 16) / 2 - 2, 21));
    Sel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Sel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Sel->setAutoFillBackground(false);
    Sel->viewport()->setAutoFillBackground(false);
    for (const QString& module : ModuleItems()) {
        auto* item = new QListWidgetItem(module, Sel);
        // Checking or unchecking an item emits itemChanged, which runs SelClickCheck when that
        // handler is set.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setSizeHint(QSize((pageWidth - 16) / 2 - 2, 21));
    }

    UserCountL = MakeAutoLabel(Panel3, "UserCountL", QStringLiteral("مستخدمين~Users"), 8, 305);
    // Non-POS users start at 1 and POS users at 0; a finished entry calls UserCountChangeValue or
    // POSUserCountChangeValue when set.
    UserCount = makeCountBox(Panel3, "UserCount", 121, 303, 1);
    NameAfter(UserCount, UserCountL);
    POSUserCountL = MakeAutoLabel(Panel3, "POSUserCountL", QStringLiteral("كاشيرات~POS"), 8, 339);
    POSUserCount = makeCountBox(Panel3, "POSUserCount", 121, 338, 0);
    NameAfter(POSUserCount, POSUserCountL);
    POSUserCount->setToolTip(QStringLiteral("عدد مستخدمي برنامج كاشير يعمل باللمس"));

    UserMonthlyCostL =
        MakeAutoLabel(Panel3, "UserMonthlyCostL",
                      QStringLiteral("سعر شهري مستخدمين غير كاشير~Monthly charge non-POS users"), 235, 305);
    // The amounts start at "0.00"; ShowPage hides Next on page 3 as long as MonthlyCharge reads
    // exactly that text.
    UserMonthlyCost = MakeStaticText(Panel3, "UserMonthlyCost", QStringLiteral("0.00"), 465, 303, 64, 29);
    UserMonthlyCost->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    UserMonthlyCostL->setBuddy(UserMonthlyCost);
    POSUserMonthlyCostL =
        MakeAutoLabel(Panel3, "POSUserMonthlyCostL",
                      QStringLiteral("سعر شهري مستخدمين كاشير~Monthly charge POS users"), 235, 338);
    POSUserMonthlyCost =
        MakeStaticText(Panel3, "POSUserMonthlyCost", QStringLiteral("0.00"), 465, 336, 64, 29);
    POSUserMonthlyCost->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    POSUserMonthlyCostL->setBuddy(POSUserMonthlyCost);
    MonthlyChargeL =
        MakeAutoLabel(Panel3, "MonthlyChargeL", QStringLiteral("الاجمالي الشهري~Monthly total"), 235, 375);
    // 26 high rather than 29 so the box ends on the page's bottom edge instead of being cut.
    MonthlyCharge = MakeStaticText(Panel3, "MonthlyCharge", QStringLiteral("0.00"), 465, 373, 66, 26);
    MonthlyCharge->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    MonthlyChargeL->setBuddy(MonthlyCharge);
    Label4 =
        MakeAutoLabel(Panel3, "Label4", QStringLiteral("الأسعار تشمل الضريبة~Prices including VAT"), 5, 375);

    // Called last, once every control of pages 1 to 3 exists, and before ConnectHandlers wires the
    // page's handlers.
    AttachSignupPages(*this);
}

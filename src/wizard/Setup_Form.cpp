// Construction of the wizard form: window, header band and button bar. The pages are built in
// Setup_Pages*.cpp, the behaviour lives in Setup_Navigation.cpp and Setup_Start.cpp.
#include "Controls.h"
#include "FormBuild.h"
#include "Pictures.h"
#include "Setup.h"

#include "LangText.h"
#include "ProgramFont.h"
#include "SubscriptionTable.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>

namespace {
constexpr int formWidth = 536;
constexpr int formHeight = 582;
constexpr int headerHeight = 137;
constexpr int barHeight = 46;

QWidget* makePanel(QWidget* parent, const QString& name) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setGeometry(0, headerHeight, formWidth, formHeight - headerHeight - barHeight);
    panel->setVisible(false);
    return panel;
}

QPushButton* makeButton(QWidget* bar, const char* name, const QString& caption, int left,
                        const QPixmap& picture) {
    auto* button = new PictureButton(caption, bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, 6, 110, 36);
    button->setIcon(QIcon(picture));
    button->setIconSize(picture.size());
    button->setAutoDefault(false);
    return button;
}
} // namespace

TForm1::TForm1(QWidget* parent, StartMode mode) : QWidget(parent), startMode(mode) {
    setObjectName(QStringLiteral("Form1"));
    // Fixed size, no system menu and no title-bar buttons: the wizard is left only through its
    // own buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(formWidth, formHeight);
    setWindowTitle(QStringLiteral("تحميل نظام زلفور السحابي~Cloud Zelvor System Setup"));
    setFont(WizardFont(16));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    BuildHeader();
    Panel1 = makePanel(this, QStringLiteral("Panel1"));
    Panel2 = makePanel(this, QStringLiteral("Panel2"));
    Panel3 = makePanel(this, QStringLiteral("Panel3"));
    Panel4 = makePanel(this, QStringLiteral("Panel4"));
    Panel5 = makePanel(this, QStringLiteral("Panel5"));
    Panel6 = makePanel(this, QStringLiteral("Panel6"));
    BuildPage1();
    BuildPage2();
    BuildPage3();
    BuildPage4();
    BuildPage5();
    BuildPage6();
    BuildButtonBar();
    ConnectHandlers();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TForm1::BuildHeader() {
    Image1 = new PictureBox(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, formWidth, headerHeight);
    Image1->setPixmap(ProductLogo()); // centred, never enlarged
    Image1->setAccessibleName(QStringLiteral("شعار زلفور السحابي~ZelvorCloud logo"));

    Image3 = new PictureBox(this);
    Image3->setObjectName(QStringLiteral("Image3"));
    Image3->setGeometry(0, 0, 222, headerHeight);
    const QPixmap maker = MakerLogo();
    Image3->setPixmap(maker.width() > 222 || maker.height() > headerHeight
                          ? maker.scaled(222, headerHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                          : maker);
    Image3->setAccessibleName(QStringLiteral("شعار مورفان~Morvane logo"));

    ZelvorCloudTitle =
        MakeAutoLabel(this, "ZelvorCloudTitle",
                      QStringLiteral("زلفور لتخطيط موارد المنشآت~Zelvor Resource Planning"), 319, 7);
    FitHeaderTitle();
    ZelvorCloudEdition =
        MakeAutoLabel(this, "ZelvorCloudEdition", QStringLiteral("الإصدار السحابي~Cloud edition"), 342, 48);
    ZelvorCloudEdition->setFont(TitleFont(19));
    ZelvorCloudEdition->adjustSize();
}

void TForm1::FitHeaderTitle() {
    // The title keeps clear of the product logo, which is centred in the header.
    const int right = ZelvorCloudTitle->x() + ZelvorCloudTitle->width();
    FitLabelWidth(ZelvorCloudTitle, TitleFont(24), width() - 319 - 4);
    if (ZelvorCloudTitle->layoutDirection() == Qt::RightToLeft)
        ZelvorCloudTitle->move(right - ZelvorCloudTitle->width(), ZelvorCloudTitle->y());
}

void TForm1::BuildButtonBar() {
    LowerPanel = new QWidget(this);
    LowerPanel->setObjectName(QStringLiteral("LowerPanel"));
    LowerPanel->setGeometry(0, formHeight - barHeight, formWidth, barHeight);

    PrvBtn = makeButton(LowerPanel, "PrvBtn", QStringLiteral("السابق~Previous"), 6, ArrowPicture(false));
    PrvBtn->setVisible(false);
    NxtBtn = makeButton(LowerPanel, "NxtBtn", QStringLiteral("Next"), 120, ArrowPicture(true));
    CnlBtn = makeButton(LowerPanel, "CnlBtn", QStringLiteral("الغاء~Cancel"), 243, CrossPicture());
}

void TForm1::ConnectHandlers() {
    connect(NxtBtn, &QPushButton::clicked, this, [this] { NxtBtnClick(); });
    connect(PrvBtn, &QPushButton::clicked, this, [this] { PrvBtnClick(); });
    connect(CnlBtn, &QPushButton::clicked, this, [this] { CnlBtnClick(); });
    connect(LearnDownload, &QCheckBox::toggled, this, [this] { LearnDownloadClick(); });
    connect(AgreeItems, &QButtonGroup::idClicked, this, [this](int) { AgreeClick(); });
    connect(Sel, &QListWidget::itemChanged, this, [this](QListWidgetItem*) {
        if (SelClickCheck)
            SelClickCheck();
    });
    connect(UserCount, &QSpinBox::valueChanged, this, [this](int) {
        if (UserCountChangeValue)
            UserCountChangeValue();
    });
    connect(POSUserCount, &QSpinBox::valueChanged, this, [this](int) {
        if (POSUserCountChangeValue)
            POSUserCountChangeValue();
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && reactivateOnActivation)
            Reactivate();
    });
    // Enter and Escape act on the form as a whole, whatever control has the focus.
    qApp->installEventFilter(this);
}

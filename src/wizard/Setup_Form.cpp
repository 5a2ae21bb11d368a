// Construction of the wizard form: window, header band and button bar. The pages are built in
// Setup_Pages*.cpp, the behaviour lives in Setup_Navigation.cpp and Setup_Start.cpp.
#include "Controls.h"
#include "FormBuild.h"
#include "FormFrame.h"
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
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
constexpr int formWidth = 536;
constexpr int formHeight = 582;
constexpr int headerHeight = 137;
constexpr int barHeight = 46;
// The header title's width: from its place beside the product logo to 8 short of the window's edge.
constexpr int headerTitleRoom = formWidth - 319 - 8;

QWidget* makePanel(QWidget* parent, const QString& name) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(name);
    panel->setGeometry(0, 0, formWidth, formHeight - headerHeight - barHeight);
    panel->setVisible(false);
    return panel;
}

// A band of the window (header or button bar) inside a holder of the window's width, which shows
// the part of it level with the pages.
QWidget* makeBand(QWidget* form, QVBoxLayout* layout, const QString& name, int height) {
    auto* holder = new QWidget(form);
    holder->setObjectName(name + QStringLiteral("Holder"));
    holder->setFixedHeight(height);
    layout->addWidget(holder);
    auto* band = new QWidget(holder);
    band->setObjectName(name);
    band->setGeometry(0, 0, formWidth, height);
    return band;
}

QPushButton* makeButton(QWidget* bar, const char* name, const QString& caption, int left,
                        const QPixmap& picture) {
    auto* button = new PictureButton(caption, bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, 6, 110, 36);
    button->setIcon(QIcon(picture));
    button->setIconSize(picture.deviceIndependentSize().toSize());
    button->setAutoDefault(false);
    return button;
}
} // namespace

TForm1::TForm1(QWidget* parent, StartMode mode) : QWidget(parent), startMode(mode) {
    setObjectName(QStringLiteral("Form1"));
    // Fixed size (smaller only where the screen is, see FitFormToScreen), no system menu and no
    // title-bar buttons: the wizard is left only through its own buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(formWidth, formHeight);
    setWindowTitle(QStringLiteral("تحميل نظام زلفور السحابي~Cloud Zelvor System Setup"));
    setFont(WizardFont(16));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    // Header, pages and button bar one above the other; only the pages scroll (see FitFormToScreen).
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    Header = makeBand(this, layout, QStringLiteral("Header"), headerHeight);
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("PageScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus); // no stop of its own in the tab order
    layout->addWidget(scroller, 1);
    Body = new QWidget(scroller);
    Body->setObjectName(QStringLiteral("Body"));
    Body->setFixedSize(formWidth, formHeight - headerHeight - barHeight);

    BuildHeader();
    Panel1 = makePanel(Body, QStringLiteral("Panel1"));
    Panel2 = makePanel(Body, QStringLiteral("Panel2"));
    Panel3 = makePanel(Body, QStringLiteral("Panel3"));
    Panel4 = makePanel(Body, QStringLiteral("Panel4"));
    Panel5 = makePanel(Body, QStringLiteral("Panel5"));
    Panel6 = makePanel(Body, QStringLiteral("Panel6"));
    BuildPage1();
    BuildPage2();
    BuildPage3();
    BuildPage4();
    BuildPage5();
    BuildPage6();
    LowerPanel = makeBand(this, layout, QStringLiteral("LowerPanel"), barHeight);
    BuildButtonBar();
    scroller->setWidget(Body);
    FollowPagesSideways(scroller, {Header, LowerPanel});
    // The form's own button-face background shows through, and the form itself stays visible to
    // the window system's paints (Reactivate repaints it).
    scroller->viewport()->setAutoFillBackground(false);
    Body->setAutoFillBackground(false);
    ConnectHandlers();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    FitFormToScreen(this, scroller, QSize(formWidth, formHeight));
}

void TForm1::BuildHeader() {
    Image1 = new PictureBox(Header);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, formWidth, headerHeight);
    Image1->setPixmap(ProductLogo()); // centred, never enlarged
    Image1->setAccessibleName(QStringLiteral("شعار زلفور السحابي~ZelvorCloud logo"));

    Image3 = new PictureBox(Header);
    Image3->setObjectName(QStringLiteral("Image3"));
    Image3->setGeometry(0, 0, 222, headerHeight);
    QPixmap maker = MakerLogo();
    const QSizeF box(222, headerHeight);
    if (maker.deviceIndependentSize().width() > box.width() ||
        maker.deviceIndependentSize().height() > box.height()) {
        const qreal ratio = maker.devicePixelRatio();
        maker = maker.scaled((box * ratio).toSize(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        maker.setDevicePixelRatio(ratio);
    }
    Image3->setPixmap(maker);
    Image3->setAccessibleName(QStringLiteral("شعار مورفان~Morvane logo"));

    ZelvorCloudTitle =
        MakeAutoLabel(Header, "ZelvorCloudTitle",
                      QStringLiteral("زلفور لتخطيط موارد المنشآت~Zelvor Resource Planning"), 319, 7);
    // Placed left to right here, whatever the direction: mirroring comes later (ApplyRightToLeft).
    FitLabelWidth(ZelvorCloudTitle, TitleFont(24), headerTitleRoom);
    ZelvorCloudEdition =
        MakeAutoLabel(Header, "ZelvorCloudEdition", QStringLiteral("الإصدار السحابي~Cloud edition"), 342, 48);
    ZelvorCloudEdition->setFont(TitleFont(19));
    ZelvorCloudEdition->adjustSize();
}

void TForm1::FitHeaderTitle() {
    // The title keeps clear of the product logo, which is centred in the header, and of the
    // window's edge.
    const int right = ZelvorCloudTitle->x() + ZelvorCloudTitle->width();
    FitLabelWidth(ZelvorCloudTitle, TitleFont(24), headerTitleRoom);
    if (ZelvorCloudTitle->layoutDirection() == Qt::RightToLeft)
        ZelvorCloudTitle->move(right - ZelvorCloudTitle->width(), ZelvorCloudTitle->y());
}

void TForm1::BuildButtonBar() {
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

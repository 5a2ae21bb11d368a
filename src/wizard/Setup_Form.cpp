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
#include <QScrollArea>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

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

// Keeps the window inside the available area of its screen. At a large scale (175 % on a 1080p
// screen) the form is taller than that area: the window then shrinks to it, with room for the
// scroll bar, and the form scrolls inside. Fitted when the window is first shown (its frame is
// known by then, and nothing is on screen yet) and again when it moves to another screen.
class ScreenFit : public QObject {
public:
    ScreenFit(QWidget* form, QScrollArea* scroller) : QObject(form), form_(form), scroller_(scroller) {
        form->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == form_ && event->type() == QEvent::Show && !shown_ && form_->windowHandle()) {
            shown_ = true;
            fit(true);
            connect(form_->windowHandle(), &QWindow::screenChanged, this, [this] { fit(false); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void fit(bool centre) {
        const QScreen* screen = form_->windowHandle()->screen();
        if (!screen)
            return;
        const QRect room = screen->availableGeometry();
        const QMargins frame = form_->windowHandle()->frameMargins();
        const QSize inside = room.size().shrunkBy(frame);
        const int bar = form_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller_);
        QSize size(formWidth, formHeight);
        if (size.height() > inside.height())
            size.rwidth() += bar;
        if (size.width() > inside.width())
            size.rheight() += bar;
        size = size.boundedTo(inside);
        form_->setFixedSize(size);
        if (!centre)
            return;
        QRect placed(QPoint(), size.grownBy(frame));
        placed.moveCenter(room.center());
        form_->move(placed.topLeft());
    }

    QWidget* form_;
    QScrollArea* scroller_;
    bool shown_ = false;
};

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
    // Fixed size (smaller only where the screen is, see ScreenFit), no system menu and no
    // title-bar buttons: the wizard is left only through its own buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(formWidth, formHeight);
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("BodyScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus); // no stop of its own in the tab order
    Body = new QWidget(scroller);
    Body->setObjectName(QStringLiteral("Body"));
    Body->setFixedSize(formWidth, formHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroller);
    setWindowTitle(QStringLiteral("تحميل نظام زلفور السحابي~Cloud Zelvor System Setup"));
    setFont(WizardFont(16));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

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
    BuildButtonBar();
    scroller->setWidget(Body);
    // The form's own button-face background shows through, and the form itself stays visible to
    // the window system's paints (Reactivate repaints it).
    scroller->viewport()->setAutoFillBackground(false);
    Body->setAutoFillBackground(false);
    ConnectHandlers();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    new ScreenFit(this, scroller);
}

void TForm1::BuildHeader() {
    Image1 = new PictureBox(Body);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(0, 0, formWidth, headerHeight);
    Image1->setPixmap(ProductLogo()); // centred, never enlarged
    Image1->setAccessibleName(QStringLiteral("شعار زلفور السحابي~ZelvorCloud logo"));

    Image3 = new PictureBox(Body);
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
        MakeAutoLabel(Body, "ZelvorCloudTitle",
                      QStringLiteral("زلفور لتخطيط موارد المنشآت~Zelvor Resource Planning"), 319, 7);
    FitHeaderTitle();
    ZelvorCloudEdition =
        MakeAutoLabel(Body, "ZelvorCloudEdition", QStringLiteral("الإصدار السحابي~Cloud edition"), 342, 48);
    ZelvorCloudEdition->setFont(TitleFont(19));
    ZelvorCloudEdition->adjustSize();
}

void TForm1::FitHeaderTitle() {
    // The title keeps clear of the product logo, which is centred in the header, and of the
    // window's edge.
    const int right = ZelvorCloudTitle->x() + ZelvorCloudTitle->width();
    FitLabelWidth(ZelvorCloudTitle, TitleFont(24), Body->width() - 319 - 8);
    if (ZelvorCloudTitle->layoutDirection() == Qt::RightToLeft)
        ZelvorCloudTitle->move(right - ZelvorCloudTitle->width(), ZelvorCloudTitle->y());
}

void TForm1::BuildButtonBar() {
    LowerPanel = new QWidget(Body);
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

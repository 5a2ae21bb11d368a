#include "MsgBox.h"
#include "DialogFrame.h"
#include "DialogIcons.h"
#include "SharedForm.h"
#include "IconButton.h"
#include "MsgLabel.h"

#include "Application.h"
#include "Mirror.h"
#include "ProgramFont.h"

#include "Platform.h"
#include "SetupLog.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {


struct KindTexts {
    const char16_t* arabic;
    const char16_t* english;
};

const std::array<KindTexts, 5> kindTitles = {{
    {u"تحذير", u"Warning"},
    {u"خطأ", u"Error"},
    {u"معلومة", u"Information"},
    {u"تأكيد", u"Confirmation"},
    {u"خاص", u"Special"},
}};

QString pick(bool rtl, const char16_t* arabic, const char16_t* english) {
    return QString::fromUtf16(rtl ? arabic : english);
}

constexpr int ButtonWidth = 110;
constexpr int ButtonHeight = 36;
constexpr int ButtonBottomGap = TMsgForm::BasicClientHeight - TMsgForm::ButtonTop;

} // namespace

TMsgForm::TMsgForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("MsgForm"));
    setModal(true);
    setFont(ProgramFont(16));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    setFixedSize(BasicClientWidth, BasicClientHeight);

    // Designed for right to left: the text near the right edge, the buttons from the left.
    MsgText = new TMsgLabel(this);
    MsgText->setObjectName(QStringLiteral("MsgText"));
    MsgText->setGeometry(BasicClientWidth - 33 - 100, TextTop, 100, TMsgLabel::LineHeight);

    // Creation order is the focus order.
    OkButton = makeButton("OkButton", 0, resOk);
    AllButton = makeButton("AllButton", 1, resAll);
    NoButton = makeButton("NoButton", 2, resNo);
    IgnoreButton = makeButton("IgnoreButton", 3, resIgnore);
    RetryButton = makeButton("RetryButton", 5, resRetry);
    CancelButton = makeButton("CancelButton", 4, resCancel);
    const std::array<QPushButton*, 6> rightToLeft = {CancelButton, RetryButton, IgnoreButton,
                                                     NoButton,     AllButton,   OkButton};
    int x = ButtonWidth / 10;
    for (QPushButton* button : rightToLeft) {
        button->move(x, ButtonTop);
        x += ButtonWidth + ButtonWidth / 10;
    }
    QWidget::setTabOrder(OkButton, AllButton);
    QWidget::setTabOrder(AllButton, NoButton);
    QWidget::setTabOrder(NoButton, IgnoreButton);
    QWidget::setTabOrder(IgnoreButton, RetryButton);
    QWidget::setTabOrder(RetryButton, CancelButton);

    SharedForm<TMsgForm>::Register(this);
}

TMsgForm::~TMsgForm() {
    SharedForm<TMsgForm>::Unregister(this);
}

QPushButton* TMsgForm::makeButton(const char* name, int iconIndex, int result) {
    auto* button = new TIconButton(this);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(0, ButtonTop, ButtonWidth, ButtonHeight);
    button->setIcon(DialogIcon(DialogIconKind(iconIndex)));
    // Enter presses the focused button; no button is the form's default.
    button->setAutoDefault(true);
    button->setDefault(false);
    const bool isOk = iconIndex == 0;
    connect(button, &QPushButton::clicked, this, [this, isOk, result] { done(isOk ? okResult : result); });
    return button;
}

TMsgForm* TMsgForm::Instance() {
    return SharedForm<TMsgForm>::Get();
}

int TMsgForm::OuterWidth() const {
    return width();
}

int TMsgForm::OuterHeight() const {
    return height() + DialogFrameHeight;
}

void TMsgForm::reject() {
    // A box without buttons (never asked for by the program) still has to be closable.
    for (const QPushButton* button : {OkButton, AllButton, NoButton, IgnoreButton, RetryButton, CancelButton})
        if (!button->isHidden())
            return;
    done(resCancel);
}

void TMsgForm::Prepare(const QString& Text, quint8 Kind, quint16 Buttons) {
    const bool rtl = QGuiApplication::layoutDirection() == Qt::RightToLeft;

    // The label takes the size of the text.
    MsgText->SetMessage(Text);

    // Height, always from the basic layout; the buttons keep their distance from the bottom.
    const int d = TextTop + MsgText->height() - ButtonTop;
    const int outerHeight = d <= -4 ? BasicOuterHeight : BasicOuterHeight + std::abs(d);
    const int clientHeight = outerHeight - DialogFrameHeight;

    // The gap between buttons.
    const int g = OkButton->width() / 10;

    // Reading direction; the form's design is right to left, so the first left-to-right box
    // flips every child once.
    const Qt::LayoutDirection direction = rtl ? Qt::RightToLeft : Qt::LeftToRight;
    setLayoutDirection(direction);
    MsgText->setLayoutDirection(direction);
    if (!rtl && !mirrored) {
        MirrorChildren(this);
        mirrored = true;
    }

    // Title and buttons.
    const KindTexts& title = kindTitles[std::min<std::size_t>(Kind, kindTitles.size() - 1)];
    setWindowTitle(pick(rtl, title.arabic, title.english));
    if (Kind == mkConfirmation)
        MsgText->SetMessage(Text + (rtl ? QStringLiteral(u"؟") : QStringLiteral("?")));

    const quint16 flags = Buttons & 0xFF;
    int n = 1;
    if (flags & btYes) {
        OkButton->setText(pick(rtl, u"&نعم", u"&Yes"));
        okResult = resYes;
        OkButton->setVisible(true);
    } else if (flags & btOk) {
        OkButton->setText(pick(rtl, u"&موافق", u"&OK"));
        okResult = resOk;
        OkButton->setVisible(true);
    } else {
        OkButton->setVisible(false);
    }
    struct Optional {
        QPushButton* button;
        quint16 flag;
        const char16_t* arabic;
        const char16_t* english;
    };
    const std::array<Optional, 5> optional = {{
        {AllButton, btAll, u"نعم للكل", u"Yes to all"},
        {NoButton, btNo, u"لا", u"No"},
        {IgnoreButton, btIgnore, u"تجاهل", u"Ignore"},
        {RetryButton, btRetry, u"إعادة", u"Retry"},
        {CancelButton, btCancel, u"الغاء", u"Cancel"},
    }};
    for (const Optional& o : optional) {
        const bool shown = flags & o.flag;
        if (shown) {
            o.button->setText(pick(rtl, o.arabic, o.english));
            ++n;
        }
        o.button->setVisible(shown);
    }

    // Width and positions.
    const int step = OkButton->width() + g;
    int width = rtl ? step * n + 4 * g : step * n + 2 * g;
    width = std::max(width, MsgText->width() + 4 * g);
    setFixedSize(width, clientHeight);
    MsgText->move(rtl ? width - MsgText->width() - 3 * g : g, TextTop);
    const std::array<QPushButton*, 6> order =
        rtl ? std::array<QPushButton*, 6>{CancelButton, RetryButton, IgnoreButton,
                                          NoButton,     AllButton,   OkButton}
            : std::array<QPushButton*, 6>{OkButton,     AllButton, RetryButton,
                                          IgnoreButton, NoButton,  CancelButton};
    int x = rtl ? g : 4;
    for (QPushButton* button : order) {
        button->move(button->x(), clientHeight - ButtonBottomGap);
        if (button->isHidden())
            continue;
        button->move(x, clientHeight - ButtonBottomGap);
        x += step;
    }
    // Tab follows the buttons in the reading direction: from the right edge in Arabic, so the
    // placing order backwards there.
    std::array<QPushButton*, 6> reading = order;
    if (rtl)
        std::reverse(reading.begin(), reading.end());
    for (std::size_t i = 1; i < reading.size(); ++i)
        QWidget::setTabOrder(reading[i - 1], reading[i]);
    // Each message starts on its first button, not on the one the last message was answered with.
    for (QPushButton* button : reading) {
        if (!button->isHidden()) {
            button->setFocus(Qt::OtherFocusReason);
            break;
        }
    }

    // Centred on the screen by the outer size.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - OuterWidth()) / 2, area.y() + (area.height() - OuterHeight()) / 2);
    }
}

int TMsgForm::Execute(const QString& Text, quint8 Kind, quint16 Buttons) {
    Prepare(Text, Kind, Buttons);
    // Warnings, errors and questions sound the default beep.
    if (Kind == mkWarning || Kind == mkError || Kind == mkConfirmation)
        CurrentPlatform().MessageBeep(0);
    // An event loop ended by the program's end counts as cancelled.
    const int result = exec();
    return result == 0 ? int(resCancel) : result;
}

int ShowMsg(const QString& Text, quint8 Kind, quint16 Buttons) {
    if (ProgramEnding)
        return resCancel;
    const QString title = QString::fromUtf16(kindTitles[qMin<size_t>(Kind, kindTitles.size() - 1)].english);
    SetupLog(QStringLiteral("message (%1): %2").arg(title, Text));
    const int result = TMsgForm::Instance()->Execute(Text, Kind, Buttons);
    SetupLog(QStringLiteral("message answered: %1").arg(result));
    return result;
}

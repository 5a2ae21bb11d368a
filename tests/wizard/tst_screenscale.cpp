// The wizard at the screen sizes and scales of its runs (QT_SCALE_FACTOR and the offscreen
// platform's screen, see CMakeLists.txt): the window fits the screen's available area, every
// control of every page can be brought into view, only the pages scroll (the header and the button
// bar stay put), and the pictures are drawn for the screen's pixel ratio.
#include "Controls.h"
#include "Setup.h"

#include "wizard/WizardFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTest>

#include <memory>

namespace {
// The part of `control` along `axis` that its window shows, in the window's coordinates: the
// control's span cut by each enclosing widget's.
struct Span {
    int first;
    int last;
};

Span span(const QWidget* widget, const QWidget* window, Qt::Orientation axis) {
    const QRect at(widget->mapTo(window, QPoint()), widget->size());
    return axis == Qt::Vertical ? Span{at.top(), at.bottom()} : Span{at.left(), at.right()};
}

bool shownAlong(const QWidget* control, const QWidget* window, Qt::Orientation axis) {
    const Span own = span(control, window, axis);
    for (const QWidget* outer = control->parentWidget(); outer; outer = outer->parentWidget()) {
        const Span clip = span(outer, window, axis);
        if (own.first < clip.first || own.last > clip.last)
            return false;
        if (outer == window)
            break;
    }
    return true;
}

bool shownWhole(const QWidget* control, const QWidget* window) {
    return shownAlong(control, window, Qt::Vertical) && shownAlong(control, window, Qt::Horizontal);
}

// Whether some position of `bar` shows all of `control` along `axis`; the bar is left there.
bool scrollsIntoView(QScrollBar* bar, const QWidget* control, const QWidget* window, Qt::Orientation axis) {
    for (int value = bar->minimum(); value <= bar->maximum(); ++value) {
        bar->setValue(value);
        if (shownAlong(control, window, axis))
            return true;
    }
    return false;
}
} // namespace

class TestScreenScale : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ResetWizardState(); }

    void windowFitsTheScreen_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("Arabic") << 1;
        QTest::newRow("English") << 2;
    }

    void windowFitsTheScreen() {
        QFETCH(int, language);
        auto form = StartedForm(language);
        ShowOnPage(*form, 1);
        const QRect room = form->screen()->availableGeometry();
        qInfo("screen %dx%d at %.2f", room.width(), room.height(), form->devicePixelRatioF());
        QVERIFY2(room.contains(form->frameGeometry()), qPrintable(QStringLiteral("%1x%2 window")
                                                                      .arg(form->frameGeometry().width())
                                                                      .arg(form->frameGeometry().height())));
        // Where the whole form fits, the window is exactly the form.
        if (room.width() >= 536 && room.height() >= 582)
            QCOMPARE(form->size(), QSize(536, 582));

        // Where it does not, the pages scroll inside the window.
        auto* scroller = form->findChild<QScrollArea*>();
        QVERIFY(scroller);
        const int barExtent = form->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroller);
        // No sideways bar where the screen is wide enough for the form and an upright bar.
        if (room.width() >= 536 + barExtent)
            QVERIFY(!scroller->horizontalScrollBar()->isVisible());
        const QRect view = scroller->viewport()->rect();
        int checked = 0;
        for (int page = 1; page <= 6; ++page) {
            CurrentPage = 0;
            form->ShowPage(page);
            for (QWidget* control : form->findChildren<QWidget*>()) {
                const bool isControl =
                    qobject_cast<QLabel*>(control) || control->focusPolicy() != Qt::NoFocus;
                if (!isControl || !control->isVisibleTo(form.get()) || control->height() > view.height() ||
                    control->width() > view.width())
                    continue;
                // As the user would: move each scroll bar until the control is inside the window.
                QVERIFY2(scrollsIntoView(scroller->verticalScrollBar(), control, form.get(), Qt::Vertical),
                         qPrintable(control->objectName()));
                QVERIFY2(
                    scrollsIntoView(scroller->horizontalScrollBar(), control, form.get(), Qt::Horizontal),
                    qPrintable(control->objectName()));
                QVERIFY2(shownWhole(control, form.get()), qPrintable(control->objectName()));
                ++checked;
            }
        }
        QVERIFY(checked > 50);
    }

    // The header and the button bar stay in place, whole, while the pages scroll under them.
    void barsStayWhilePagesScroll_data() { windowFitsTheScreen_data(); }

    void barsStayWhilePagesScroll() {
        QFETCH(int, language);
        auto form = StartedForm(language);
        ShowOnPage(*form, 3);
        auto* scroller = form->findChild<QScrollArea*>();
        QVERIFY(scroller);
        QScrollBar* bar = scroller->verticalScrollBar();
        // Shorter than the form: the pages do scroll here.
        if (form->height() < 582)
            QVERIFY(bar->maximum() > 0);
        bar->setValue(bar->minimum());
        const QList<const QWidget*> fixed = {form->ZelvorCloudTitle, form->Image1, form->PrvBtn, form->NxtBtn,
                                             form->CnlBtn};
        QList<QPoint> places;
        for (const QWidget* control : fixed) {
            QVERIFY2(shownAlong(control, form.get(), Qt::Vertical), qPrintable(control->objectName()));
            places << control->mapTo(form.get(), QPoint());
        }
        const int pageTop = form->Panel3->mapTo(form.get(), QPoint()).y();
        for (int value = bar->minimum(); value <= bar->maximum(); ++value) {
            bar->setValue(value);
            QCOMPARE(form->Panel3->mapTo(form.get(), QPoint()).y(), pageTop - (value - bar->minimum()));
            for (qsizetype i = 0; i < fixed.size(); ++i) {
                QCOMPARE(fixed[i]->mapTo(form.get(), QPoint()), places[i]);
                QVERIFY2(shownAlong(fixed[i], form.get(), Qt::Vertical), qPrintable(fixed[i]->objectName()));
            }
        }
    }

    // A window system may make the window's inside a pixel smaller than asked (Wine does): where
    // the screen has room for the whole form, no scroll bar shows for that pixel.
    void noBarsForAPixelShort() {
        auto form = StartedForm(2);
        ShowOnPage(*form, 1);
        if (form->size() != QSize(536, 582))
            QSKIP("the screen is smaller than the form here");
        form->setFixedSize(535, 581);
        QTest::qWait(1);
        auto* scroller = form->findChild<QScrollArea*>();
        QVERIFY(scroller);
        QVERIFY(!scroller->horizontalScrollBar()->isVisible());
        QVERIFY(!scroller->verticalScrollBar()->isVisible());
    }

    void picturesForThePixelRatio() {
        auto form = StartedForm(2);
        ShowOnPage(*form, 2);
        const qreal ratio = form->devicePixelRatioF();
        for (const PictureBox* picture : {form->Image1, form->Image3}) {
            QCOMPARE(picture->pixmap().devicePixelRatio(), ratio);
            QVERIFY(picture->pixmap().deviceIndependentSize().width() <= picture->width());
        }
        QCOMPARE(form->Image1->pixmap().deviceIndependentSize().toSize(), QSize(102, 128));
        for (const QPushButton* button : {form->PrvBtn, form->NxtBtn, form->CnlBtn}) {
            const QSize size = button->iconSize();
            QVERIFY(size == QSize(24, 24) || size == QSize(20, 20));
            const QPixmap drawn = button->icon().pixmap(size, ratio);
            QCOMPARE(drawn.devicePixelRatio(), ratio);
            QCOMPARE(drawn.size(), (QSizeF(size) * ratio).toSize());
            // Drawn at that size, not blown up: the picture holds as many pixels as it shows.
            QVERIFY(button->icon().availableSizes().contains(drawn.size()));
        }
    }
};

int main(int argc, char** argv) {
    ZelvorApplication app(argc, argv);
    TestScreenScale test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenscale.moc"

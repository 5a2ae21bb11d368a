// The wizard at the screen sizes and scales of its runs (QT_SCALE_FACTOR and the offscreen
// platform's screen, see CMakeLists.txt): the window fits the screen's available area, every
// control of every page can be brought into view, and the pictures are drawn for the screen's
// pixel ratio.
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
#include <QTest>

#include <memory>

namespace {
// Whether some position of `bar` shows all of `control` inside `view` along `axis`; the bar is
// left there.
bool scrollsIntoView(QScrollBar* bar, const QWidget* control, const QWidget* view, Qt::Orientation axis) {
    const auto inside = [&] {
        const QPoint at = control->mapTo(view, QPoint());
        return axis == Qt::Vertical ? at.y() >= 0 && at.y() + control->height() <= view->height()
                                    : at.x() >= 0 && at.x() + control->width() <= view->width();
    };
    for (int value = bar->minimum(); value <= bar->maximum(); ++value) {
        bar->setValue(value);
        if (inside())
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

        // Where it does not, the form scrolls inside the window.
        auto* scroller = form->findChild<QScrollArea*>();
        QVERIFY(scroller);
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
                // As the user would: move each scroll bar until the control is inside the view.
                QVERIFY2(scrollsIntoView(scroller->verticalScrollBar(), control, scroller->viewport(),
                                         Qt::Vertical),
                         qPrintable(control->objectName()));
                QVERIFY2(scrollsIntoView(scroller->horizontalScrollBar(), control, scroller->viewport(),
                                         Qt::Horizontal),
                         qPrintable(control->objectName()));
                const QRect shown(control->mapTo(scroller->viewport(), QPoint()), control->size());
                QVERIFY2(view.contains(shown), qPrintable(control->objectName()));
                ++checked;
            }
        }
        QVERIFY(checked > 50);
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

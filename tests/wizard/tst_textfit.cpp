// Every text the wizard shows fits the control that shows it, in Arabic and in English, with the
// fonts the program picks here (Noto Sans and Noto Sans Arabic UI, the families Wine shows too): no
// label, check box, radio button or group box title is cut at its edges, runs past its page or is
// covered by a control beside it.
#include "Controls.h"
#include "Setup.h"

#include "LangText.h"

#include "wizard/WizardFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>

namespace {
// A database name of a usual length, for the texts that quote it.
const QString databaseName = QStringLiteral("ZelvorTrading24");

// Where `text` is drawn inside `box` of `widget` with `flags`, in the widget's own coordinates.
QRect drawnText(const QWidget* widget, const QRect& box, int flags, const QString& text) {
    return QFontMetrics(widget->font()).boundingRect(box, flags, text);
}

// The part of `sibling` that hides `widget`: nothing when the sibling lies below it or is a label
// without a background, a picture only where its picture is drawn (centred in its box).
QRect hidingPart(const QWidget* sibling, const QWidget* widget) {
    const QObjectList& order = widget->parentWidget()->children();
    if (order.indexOf(sibling) < order.indexOf(widget))
        return {};
    if (const auto* picture = qobject_cast<const PictureBox*>(sibling)) {
        QRect drawn(QPoint(), picture->pixmap().deviceIndependentSize().toSize());
        drawn.moveCenter(picture->geometry().center());
        return drawn;
    }
    if (const auto* label = qobject_cast<const QLabel*>(sibling);
        label && !qobject_cast<const StaticText*>(label) && !label->autoFillBackground())
        return {};
    return sibling->geometry();
}

// The name of a visible sibling of `widget` that hides part of `area` (in the parent's coordinates).
QString coveredBy(const QWidget* widget, const QRect& area) {
    for (const QObject* object : widget->parentWidget()->children()) {
        const auto* sibling = qobject_cast<const QWidget*>(object);
        if (!sibling || sibling == widget || !sibling->isVisible())
            continue;
        if (hidingPart(sibling, widget).intersects(area))
            return sibling->objectName();
    }
    return {};
}

// Room a text keeps from the side edges of its page (the nearest caption of a page starts 5 from
// its edge) or of the window, for the header's title and edition.
int edgeRoom(const QWidget* widget) {
    return widget->objectName().startsWith(QLatin1String("ZelvorCloud")) ? 8 : 5;
}

// Each fault of `widget`'s text, as "name: what"; empty when the text fits.
QStringList faults(const QWidget* widget, const QString& text, const QRect& box, int flags) {
    QStringList found;
    if (text.trimmed().isEmpty())
        return found;
    const QString name = widget->objectName();
    const QRect drawn = drawnText(widget, box, flags, text);
    if (!box.contains(drawn))
        found << QStringLiteral("%1: text %2x%3 in %4x%5")
                     .arg(name)
                     .arg(drawn.width())
                     .arg(drawn.height())
                     .arg(box.width())
                     .arg(box.height());
    const QRect inParent = drawn.intersected(box).translated(widget->pos());
    const int edge = edgeRoom(widget);
    const QRect room = widget->parentWidget()->rect().adjusted(edge, 0, -edge, 0);
    if (!room.contains(inParent))
        found << QStringLiteral("%1: text at %2..%3 runs to the edge of %4")
                     .arg(name)
                     .arg(inParent.left())
                     .arg(inParent.right())
                     .arg(widget->parentWidget()->objectName());
    if (const QString cover = coveredBy(widget, inParent); !cover.isEmpty())
        found << QStringLiteral("%1: covered by %2").arg(name, cover);
    return found;
}

QStringList labelFaults(const QLabel* label) {
    int flags = int(QStyle::visualAlignment(label->layoutDirection(), label->alignment()));
    if (label->wordWrap())
        flags |= Qt::TextWordWrap;
    const int margin = label->margin();
    const QRect box = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    return faults(label, label->text(), box, flags);
}

QStringList buttonFaults(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.iconSize = button->iconSize();
    const bool radio = qobject_cast<const QRadioButton*>(button);
    const QRect box = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents, &option, button);
    const int flags =
        int(QStyle::visualAlignment(button->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter));
    return faults(button, button->text(), box, flags);
}

QStringList groupTitleFaults(const QGroupBox* group) {
    QStyleOptionGroupBox option;
    option.initFrom(group);
    option.text = group->title();
    option.textAlignment = group->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    option.lineWidth = 1;
    const QRect box =
        group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    const QFontMetrics metrics(group->font());
    QStringList found;
    const QString name = group->objectName();
    if (metrics.horizontalAdvance(group->title()) > box.width() || metrics.height() > box.height())
        found << QStringLiteral("%1: title %2x%3 in %4x%5")
                     .arg(name)
                     .arg(metrics.horizontalAdvance(group->title()))
                     .arg(metrics.height())
                     .arg(box.width())
                     .arg(box.height());
    if (!group->rect().contains(box))
        found << QStringLiteral("%1: title runs past the box").arg(name);
    // The box's own controls sit below the title.
    for (const QWidget* child : group->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && child->geometry().intersects(box))
            found << QStringLiteral("%1: title covered by %2").arg(name, child->objectName());
    if (const QString cover = coveredBy(group, box.translated(group->pos())); !cover.isEmpty())
        found << QStringLiteral("%1: title covered by %2").arg(name, cover);
    return found;
}

// The faults of every visible text of `form` as it stands.
QStringList visibleFaults(const TForm1& form, int& checked) {
    QStringList found;
    checked = 0;
    for (const QWidget* widget : form.findChildren<QWidget*>()) {
        if (!widget->isVisible() || qobject_cast<const PictureBox*>(widget))
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            found << labelFaults(label);
        else if (qobject_cast<const QCheckBox*>(widget) || qobject_cast<const QRadioButton*>(widget))
            found << buttonFaults(static_cast<const QAbstractButton*>(widget));
        else if (const auto* group = qobject_cast<const QGroupBox*>(widget))
            found << groupTitleFaults(group);
        else
            continue;
        ++checked;
    }
    return found;
}
} // namespace

class TestTextFit : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { ResetWizardState(); }

    void everyTextFits_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("page");
        for (int page = 1; page <= 6; ++page) {
            QTest::addRow("Arabic page %d", page) << 1 << page;
            QTest::addRow("English page %d", page) << 2 << page;
        }
    }

    void everyTextFits() {
        QFETCH(int, language);
        QFETCH(int, page);
        auto form = StartedForm(language);
        form->CentreEdition();
        form->DatabaseName->setText(databaseName);
        form->MonthlyCharge->setText(QStringLiteral("9999.99"));
        form->OfferText->setText(
            LangText(QStringLiteral("عرض خاص: شهر مجاني عند الاشتراك السنوي~Special offer: one month free "
                                    "with a yearly subscription")));
        ShowOnPage(*form, page);
        qInfo("font %s", qPrintable(QFontInfo(form->font()).family()));
        int checked = 0;
        const QStringList found = visibleFaults(*form, checked);
        QVERIFY2(found.isEmpty(), qPrintable(found.join(QStringLiteral("; "))));
        // The header's two texts and at least one of the page's own.
        QVERIFY(checked >= 3);
    }
};

int main(int argc, char** argv) {
    ZelvorApplication app(argc, argv);
    TestTextFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_textfit.moc"

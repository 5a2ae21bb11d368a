// The wizard's pages and the two dialogs as a screen reader and a keyboard user meet them: every
// control named in the chosen language with its role, read from Qt's accessibility tree, and Tab
// and Shift+Tab following the reading order (right to left in Arabic).
#include "Controls.h"
#include "Setup.h"

#include "Application.h"
#include "InputVar.h"
#include "LangText.h"
#include "MsgBox.h"

#include "dialogs/ModalDriver.h"
#include "wizard/WizardFixture.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <functional>

namespace {
// One node of the accessibility tree below a window.
struct Node {
    QString object; // the object name of the widget behind it; empty for a part such as a list item
    QAccessible::Role role;
    QString name;
    bool focusable;
};

void walk(QAccessibleInterface* parent, QList<Node>& nodes, int depth) {
    // The deepest control lies a few levels below its window; the bound only guards the loop.
    if (depth > 8)
        return;
    for (int i = 0; i < parent->childCount() && nodes.size() < 2000; ++i) {
        QAccessibleInterface* child = parent->child(i);
        if (!child || child->state().invisible)
            continue;
        const QObject* object = child->object();
        nodes.append({object && object->isWidgetType() ? object->objectName() : QString(), child->role(),
                      child->text(QAccessible::Name), bool(child->state().focusable)});
        walk(child, nodes, depth + 1);
    }
}

QList<Node> tree(QWidget* window) {
    QList<Node> nodes;
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
    if (root)
        walk(root, nodes, 0);
    return nodes;
}

// What a user acts on: what takes the focus, and buttons and items, which take clicks and Space.
bool interactive(const Node& node) {
    if (node.role == QAccessible::ScrollBar)
        return false; // a memo's scroll bar is part of the memo and carries no name of its own
    return node.focusable || node.role == QAccessible::Button || node.role == QAccessible::CheckBox ||
           node.role == QAccessible::RadioButton || node.role == QAccessible::ListItem;
}

// Whether `text` is in `language` alone: Arabic letters and no Latin ones, or the other way round.
bool inLanguage(const QString& text, int language) {
    static const QRegularExpression arabic(QStringLiteral("\\p{Arabic}"));
    static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    const bool hasArabic = text.contains(arabic);
    const bool hasLatin = text.contains(latin);
    return language == 1 ? hasArabic && !hasLatin : hasLatin && !hasArabic;
}

using Expected = QList<QPair<QString, QAccessible::Role>>;

// Checks the names and roles of a window's tree: each of `expected` (object name, role) is there
// with its role and a name in `language`, and so is every other interactive node (items of lists
// included).
void expectNamed(const QList<Node>& nodes, int language, const Expected& expected) {
    QVERIFY(!nodes.isEmpty());
    for (const auto& [object, role] : expected) {
        const auto found =
            std::find_if(nodes.begin(), nodes.end(), [&](const Node& n) { return n.object == object; });
        QVERIFY2(found != nodes.end(), qPrintable(object));
        QCOMPARE(found->role, role);
        QVERIFY2(inLanguage(found->name, language), qPrintable(object + QLatin1Char(' ') + found->name));
    }
    for (const Node& node : nodes) {
        if (!interactive(node))
            continue;
        const QString what =
            QStringLiteral("%1 (role %2): \"%3\"").arg(node.object).arg(int(node.role), 0, 16).arg(node.name);
        QVERIFY2(inLanguage(node.name, language), qPrintable(what));
    }
}

// Whether `a` comes before `b` when the window is read: a row above, or the same row earlier in
// the reading direction.
bool readsBefore(const QWidget* a, const QWidget* b, bool rightToLeft) {
    const QRect ra(a->mapTo(a->window(), QPoint(0, 0)), a->size());
    const QRect rb(b->mapTo(b->window(), QPoint(0, 0)), b->size());
    if (ra.bottom() < rb.top())
        return true;
    if (rb.bottom() < ra.top())
        return false;
    return rightToLeft ? ra.right() > rb.right() : ra.left() < rb.left();
}

// The object names the focus visits when Tab (or Shift+Tab) is pressed on the focused control of
// `window`, until it comes back to where it began.
QStringList tabChain(QWidget* window, bool forward) {
    QStringList visited;
    QWidget* first = window->focusWidget();
    if (!first)
        return visited;
    for (int presses = 0; presses < 40; ++presses) {
        QWidget* focused = window->focusWidget();
        QTest::keyClick(focused, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                        forward ? Qt::NoModifier : Qt::ShiftModifier);
        if (window->focusWidget() == first)
            return visited << first->objectName();
        visited << window->focusWidget()->objectName();
    }
    return visited;
}

// Checks that `chain` is in reading order and that Tab walks it in a circle, Shift+Tab backwards.
void expectTabOrder(QWidget* window, const QStringList& chain, bool rightToLeft) {
    QList<QWidget*> widgets;
    for (const QString& name : chain) {
        auto* widget = window->findChild<QWidget*>(name);
        QVERIFY2(widget && widget->isVisible(), qPrintable(name));
        widgets << widget;
    }
    for (qsizetype i = 1; i < widgets.size(); ++i)
        QVERIFY2(readsBefore(widgets[i - 1], widgets[i], rightToLeft),
                 qPrintable(chain[i - 1] + QStringLiteral(" before ") + chain[i]));

    widgets.first()->setFocus(Qt::TabFocusReason);
    QCOMPARE(window->focusWidget(), widgets.first());
    QStringList forward = chain.mid(1);
    forward << chain.first();
    QCOMPARE(tabChain(window, true), forward);
    QStringList backward = chain;
    std::reverse(backward.begin(), backward.end());
    QCOMPARE(tabChain(window, false), backward);
}

const Expected buttonBar = {{QStringLiteral("CnlBtn"), QAccessible::Button}};

struct PageCase {
    int page;
    Expected controls;   // besides the button bar
    QStringList tabbing; // the focus chain, from the page's first control
    // Puts the page into the state the chain is taken in.
    std::function<void(TForm1&)> prepare;
};

PageCase pageCase(int page) {
    switch (page) {
    case 1:
        return {1,
                {{QStringLiteral("email"), QAccessible::EditableText},
                 {QStringLiteral("confirmemail"), QAccessible::EditableText},
                 {QStringLiteral("Password"), QAccessible::EditableText},
                 {QStringLiteral("ConfirmPassword"), QAccessible::EditableText},
                 {QStringLiteral("LearnDownload"), QAccessible::CheckBox},
                 {QStringLiteral("NxtBtn"), QAccessible::Button},
                 {QStringLiteral("Image1"), QAccessible::Graphic},
                 {QStringLiteral("Image3"), QAccessible::Graphic}},
                {QStringLiteral("email"), QStringLiteral("confirmemail"), QStringLiteral("Password"),
                 QStringLiteral("ConfirmPassword"), QStringLiteral("LearnDownload"), QStringLiteral("NxtBtn"),
                 QStringLiteral("CnlBtn")},
                {}};
    case 2:
        return {2,
                {{QStringLiteral("Phone"), QAccessible::EditableText},
                 {QStringLiteral("Contact"), QAccessible::EditableText},
                 {QStringLiteral("EstName"), QAccessible::EditableText},
                 {QStringLiteral("RegNbr"), QAccessible::EditableText},
                 {QStringLiteral("VATNbr"), QAccessible::EditableText},
                 {QStringLiteral("Country"), QAccessible::ComboBox},
                 {QStringLiteral("Address"), QAccessible::EditableText},
                 {QStringLiteral("PrvBtn"), QAccessible::Button},
                 {QStringLiteral("NxtBtn"), QAccessible::Button}},
                {QStringLiteral("Phone"), QStringLiteral("Contact"), QStringLiteral("EstName"),
                 QStringLiteral("RegNbr"), QStringLiteral("VATNbr"), QStringLiteral("Country"),
                 QStringLiteral("Address"), QStringLiteral("PrvBtn"), QStringLiteral("NxtBtn"),
                 QStringLiteral("CnlBtn")},
                {}};
    case 3:
        return {3,
                {{QStringLiteral("Sel"), QAccessible::List},
                 {QStringLiteral("UserCount"), QAccessible::SpinBox},
                 {QStringLiteral("POSUserCount"), QAccessible::SpinBox},
                 {QStringLiteral("PrvBtn"), QAccessible::Button},
                 {QStringLiteral("NxtBtn"), QAccessible::Button}},
                {QStringLiteral("Sel"), QStringLiteral("UserCount"), QStringLiteral("POSUserCount"),
                 QStringLiteral("PrvBtn"), QStringLiteral("NxtBtn"), QStringLiteral("CnlBtn")},
                // Next shows once there is a monthly charge.
                [](TForm1& form) { form.MonthlyCharge->setText(QStringLiteral("28.75")); }};
    case 4:
        return {4,
                {{QStringLiteral("PrvBtn"), QAccessible::Button},
                 {QStringLiteral("NxtBtn"), QAccessible::Button}},
                {QStringLiteral("PrvBtn"), QStringLiteral("NxtBtn"), QStringLiteral("CnlBtn")},
                {}};
    case 5:
        return {5,
                {{QStringLiteral("AgreementText"), QAccessible::EditableText},
                 {QStringLiteral("Agree"), QAccessible::Grouping},
                 {QStringLiteral("AgreeAccept"), QAccessible::RadioButton},
                 {QStringLiteral("AgreeDecline"), QAccessible::RadioButton},
                 {QStringLiteral("PrvBtn"), QAccessible::Button},
                 {QStringLiteral("NxtBtn"), QAccessible::Button}},
                // Tab enters the choice at its chosen item; the arrows move inside it.
                {QStringLiteral("AgreementText"), QStringLiteral("AgreeAccept"), QStringLiteral("PrvBtn"),
                 QStringLiteral("NxtBtn"), QStringLiteral("CnlBtn")},
                [](TForm1& form) { form.SetAgreeIndex(0); }};
    default:
        return {6,
                {{QStringLiteral("ProgressBar1"), QAccessible::ProgressBar},
                 {QStringLiteral("PrvBtn"), QAccessible::Button},
                 {QStringLiteral("NxtBtn"), QAccessible::Button}},
                {QStringLiteral("PrvBtn"), QStringLiteral("NxtBtn"), QStringLiteral("CnlBtn")},
                {}};
    }
}

void setLanguage(int language) {
    CurrentLanguage = language;
    QGuiApplication::setLayoutDirection(language == 1 ? Qt::RightToLeft : Qt::LeftToRight);
}

// What one dialog showed: its tree and its focus chains, taken while it was open.
struct DialogSeen {
    QList<Node> nodes;
    QStringList forward;
    QStringList backward;
    QStringList expectedChain;
    bool chainInReadingOrder = false;
    QString firstFocused;
};
} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // The offscreen platform has no bridge to a screen reader, so Qt never reports one as
        // active; the tree itself is built on demand all the same.
        QAccessible::setActive(true);
        QVERIFY(QAccessible::queryAccessibleInterface(qApp));
    }

    void cleanup() { ResetWizardState(); }

    void pages_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<int>("page");
        for (int language : {1, 2})
            for (int page = 1; page <= 6; ++page)
                QTest::addRow("%s page %d", language == 1 ? "Arabic" : "English", page) << language << page;
    }

    // Names and roles of every control of a page, and Tab through it in reading order.
    void pages() {
        QFETCH(int, language);
        QFETCH(int, page);
        const auto form = StartedForm(language);
        const PageCase c = pageCase(page);
        if (c.prepare)
            c.prepare(*form);
        ShowOnPage(*form, page);
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));

        Expected expected = c.controls;
        expected += buttonBar;
        expectNamed(tree(form.get()), language, expected);
        if (QTest::currentTestFailed())
            return;
        if (page == 3) {
            // The module items are named too, each with its check box state.
            QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form->Sel);
            QVERIFY(list);
            int items = 0;
            for (int i = 0; i < list->childCount(); ++i) {
                QAccessibleInterface* item = list->child(i);
                if (!item || item->role() != QAccessible::ListItem)
                    continue;
                ++items;
                QVERIFY(item->state().checkable);
                QVERIFY2(inLanguage(item->text(QAccessible::Name), language),
                         qPrintable(item->text(QAccessible::Name)));
            }
            QCOMPARE(items, 14);
        }
        expectTabOrder(form.get(), c.tabbing, language == 1);
    }

    void dialogs_data() {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("kind");
        for (int language : {1, 2})
            for (const char* kind :
                 {"question", "error with cancel", "every button", "text", "choice", "number"})
                QTest::addRow("%s %s", language == 1 ? "Arabic" : "English", kind)
                    << language << QString::fromLatin1(kind);
    }

    // The message box and the input dialog in each of their shapes: names, roles, Tab in reading
    // order.
    void dialogs() {
        QFETCH(int, language);
        QFETCH(QString, kind);
        setLanguage(language);
        const bool rtl = language == 1;

        Expected expected;
        DialogSeen seen;
        ModalDriver driver;
        driver.Queue([&](QWidget* modal) {
            modal->activateWindow();
            if (QTest::qWaitForWindowActive(modal)) {
                seen.nodes = tree(modal);
                QList<QWidget*> widgets;
                for (const QString& name : seen.expectedChain)
                    widgets << modal->findChild<QWidget*>(name);
                seen.chainInReadingOrder = !widgets.contains(nullptr);
                for (qsizetype i = 1; seen.chainInReadingOrder && i < widgets.size(); ++i)
                    seen.chainInReadingOrder = readsBefore(widgets[i - 1], widgets[i], rtl);
                seen.firstFocused = modal->focusWidget() ? modal->focusWidget()->objectName() : QString();
                seen.forward = tabChain(modal, true);
                seen.backward = tabChain(modal, false);
            }
            // Closed whatever was seen, so a failure cannot hang the test.
            auto* cancel = modal->findChild<QPushButton*>(QStringLiteral("CancelButton"));
            if (cancel && cancel->isVisible())
                cancel->click();
            else
                ClickButton(modal, "NoButton");
        });

        const QString prompt = LangText(QStringLiteral("اسم مستخدم التحكم~Control user name"));
        const QString message = LangText(QStringLiteral("تريد الغاء التحميل~Cancel setup"));
        const Expected msgButtons = {{QStringLiteral("MsgText"), QAccessible::StaticText},
                                     {QStringLiteral("OkButton"), QAccessible::Button}};
        const Expected inputButtons = {{QStringLiteral("VarPrompt"), QAccessible::StaticText},
                                       {QStringLiteral("OkButton"), QAccessible::Button},
                                       {QStringLiteral("CancelButton"), QAccessible::Button}};
        QString value;
        if (kind == QLatin1String("question")) {
            expected = msgButtons + Expected{{QStringLiteral("NoButton"), QAccessible::Button}};
            seen.expectedChain = {QStringLiteral("OkButton"), QStringLiteral("NoButton")};
            ShowMsg(message, mkConfirmation, btYes | btNo);
        } else if (kind == QLatin1String("error with cancel")) {
            expected = msgButtons + Expected{{QStringLiteral("CancelButton"), QAccessible::Button}};
            seen.expectedChain = {QStringLiteral("OkButton"), QStringLiteral("CancelButton")};
            ShowMsg(message, mkError, btOk | btCancel);
        } else if (kind == QLatin1String("every button")) {
            expected = msgButtons;
            for (const char* name : {"AllButton", "NoButton", "IgnoreButton", "RetryButton", "CancelButton"})
                expected.append({QString::fromLatin1(name), QAccessible::Button});
            // Read in each language's direction, the buttons do not stand in the same order.
            seen.expectedChain =
                rtl ? QStringList{QStringLiteral("OkButton"),    QStringLiteral("AllButton"),
                                  QStringLiteral("NoButton"),    QStringLiteral("IgnoreButton"),
                                  QStringLiteral("RetryButton"), QStringLiteral("CancelButton")}
                    : QStringList{QStringLiteral("OkButton"),    QStringLiteral("AllButton"),
                                  QStringLiteral("RetryButton"), QStringLiteral("IgnoreButton"),
                                  QStringLiteral("NoButton"),    QStringLiteral("CancelButton")};
            ShowMsg(message, mkWarning, btYes | btNo | btCancel | btRetry | btIgnore | btAll);
        } else if (kind == QLatin1String("text")) {
            expected = inputButtons + Expected{{QStringLiteral("VarEdit"), QAccessible::EditableText}};
            seen.expectedChain = {QStringLiteral("VarEdit"), QStringLiteral("OkButton"),
                                  QStringLiteral("CancelButton")};
            AskInput(prompt, prompt, value, QLatin1Char('S'), 30, QString());
        } else if (kind == QLatin1String("choice")) {
            expected = inputButtons + Expected{{QStringLiteral("VarSelect"), QAccessible::ComboBox}};
            seen.expectedChain = {QStringLiteral("VarSelect"), QStringLiteral("OkButton"),
                                  QStringLiteral("CancelButton")};
            AskInput(prompt, prompt, value, QLatin1Char('S'), 9,
                     LangText(QStringLiteral("تحميل,حذف~Setup,Uninstall")));
        } else {
            // The arrows take no focus (the arrow keys step the number) but are named buttons.
            expected = inputButtons + Expected{{QStringLiteral("VarEdit"), QAccessible::EditableText},
                                               {QStringLiteral("UpArrow"), QAccessible::Button},
                                               {QStringLiteral("DownArrow"), QAccessible::Button}};
            seen.expectedChain = {QStringLiteral("VarEdit"), QStringLiteral("OkButton"),
                                  QStringLiteral("CancelButton")};
            value = QStringLiteral("3");
            AskInput(prompt, prompt, value, QLatin1Char('I'), 5, QStringLiteral("1~10"));
        }
        QCOMPARE(driver.Answered(), 1);
        QCOMPARE(driver.Unexpected(), 0);

        expectNamed(seen.nodes, language, expected);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(seen.chainInReadingOrder);
        QCOMPARE(seen.firstFocused, seen.expectedChain.first());
        QStringList forward = seen.expectedChain.mid(1);
        forward << seen.expectedChain.first();
        QCOMPARE(seen.forward, forward);
        QStringList backward = seen.expectedChain;
        std::reverse(backward.begin(), backward.end());
        QCOMPARE(seen.backward, backward);
    }
};

int main(int argc, char** argv) {
    ZelvorApplication app(argc, argv);
    TestAccessibility test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessibility.moc"

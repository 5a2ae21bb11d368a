// The titles the window system gets: read back from the X server (_NET_WM_NAME, as a window
// manager reads it) under Xvfb, so that nothing is appended to the wizard's, the message box's or
// the input dialog's own title.
#include "Setup.h"

#include "Application.h"
#include "InputVar.h"
#include "LangText.h"
#include "MsgBox.h"

#include "dialogs/ModalDriver.h"
#include "wizard/WizardFixture.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {
// The title as the window system holds it for `window`, or a null string when it cannot be read.
QString NativeTitle(QWidget* window) {
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(window->winId()), QStringLiteral("_NET_WM_NAME")});
    if (!xprop.waitForFinished(10000))
        return {};
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= \"(.*)\"\\s*$")).match(out);
    return m.hasMatch() ? m.captured(1) : QString();
}
} // namespace

class TestWindowTitles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            QSKIP("needs an X server (run under xvfb-run with QT_QPA_PLATFORM=xcb)");
    }

    void cleanup() { ResetWizardState(); }

    void wizardTitle() {
        auto form = StartedForm(2);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QTRY_COMPARE(NativeTitle(form.get()), QStringLiteral("Cloud Zelvor System Setup"));
    }

    void dialogTitles_data() {
        QTest::addColumn<bool>("input");
        QTest::addColumn<QString>("title");
        QTest::newRow("message box") << false << "Error";
        QTest::newRow("input dialog") << true << "Control user name";
    }

    void dialogTitles() {
        QFETCH(bool, input);
        QFETCH(QString, title);
        QString seen;
        ModalDriver driver;
        driver.Queue([&seen, input](QWidget* modal) {
            QVERIFY(QTest::qWaitForWindowExposed(modal));
            for (int i = 0; i < 100 && seen.isEmpty(); ++i) {
                seen = NativeTitle(modal);
                if (seen.isEmpty())
                    QTest::qWait(20);
            }
            ClickButton(modal, input ? "CancelButton" : "OkButton");
        });
        if (input) {
            QString value;
            AskInput(title, title, value, QLatin1Char('S'), 30, QString());
        } else {
            ShowMsg(QStringLiteral("Something failed"), mkError, btOk);
        }
        QCOMPARE(driver.Answered(), 1);
        QCOMPARE(seen, title);
    }
};

int main(int argc, char** argv) {
    ZelvorApplication app(argc, argv);
    TMsgForm msgForm;
    TInputVarForm inputForm;
    TestWindowTitles test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_windowtitles.moc"

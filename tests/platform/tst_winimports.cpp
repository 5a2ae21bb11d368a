// What the Windows program loads before main runs. Windows looks for an imported library beside the
// program first unless it is a known DLL, and the program is started from the user's Downloads,
// where anyone can put a DLL under a system library's name; elevated, it would run that DLL as an
// administrator. So only known DLLs are imported at start, every other library is delay-loaded (on
// its first use, after main has limited the search to the system folder), and main does limit it.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// Known DLLs of Windows 10 and 11 (HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs)
// that the program may import; lower case.
const QSet<QString> knownDlls = {
    QStringLiteral("advapi32.dll"), QStringLiteral("comdlg32.dll"), QStringLiteral("gdi32.dll"),
    QStringLiteral("imm32.dll"),    QStringLiteral("kernel32.dll"), QStringLiteral("msvcrt.dll"),
    QStringLiteral("ole32.dll"),    QStringLiteral("oleaut32.dll"), QStringLiteral("shcore.dll"),
    QStringLiteral("shell32.dll"),  QStringLiteral("shlwapi.dll"),  QStringLiteral("user32.dll"),
    QStringLiteral("ws2_32.dll"),
};

struct Imports {
    QStringList dlls;          // as the import table names them
    QStringList kernelImports; // functions taken from KERNEL32.dll
};

Imports ReadImports(const QString& program) {
    QProcess objdump;
    objdump.start(qEnvironmentVariable("ZELVOR_OBJDUMP"), {QStringLiteral("-p"), program});
    if (!objdump.waitForFinished(120000) || objdump.exitCode() != 0)
        qFatal("objdump -p %s failed", qPrintable(program));
    Imports imports;
    QString current;
    static const QRegularExpression dllName(QStringLiteral("^\\s*DLL Name: (\\S+)"));
    static const QRegularExpression entry(QStringLiteral("^\\s*[0-9a-f]+\\s+\\d+\\s+(\\w+)$"));
    for (const QString& line : QString::fromLocal8Bit(objdump.readAllStandardOutput()).split(u'\n')) {
        if (const QRegularExpressionMatch m = dllName.match(line); m.hasMatch()) {
            current = m.captured(1);
            imports.dlls << current;
        } else if (current.compare(QStringLiteral("KERNEL32.dll"), Qt::CaseInsensitive) == 0) {
            if (const QRegularExpressionMatch e = entry.match(line); e.hasMatch())
                imports.kernelImports << e.captured(1);
        }
    }
    return imports;
}

} // namespace

class TestWinImports : public QObject {
    Q_OBJECT

    QString program;

private slots:
    void initTestCase() {
        program = qEnvironmentVariable("ZELVOR_WINDOWS_PROGRAM");
        QVERIFY2(QFile::exists(program), qPrintable(program));
    }

    // Every library imported at start is a known DLL, or an API set the loader resolves itself.
    void onlyKnownDllsAtStart() {
        const Imports imports = ReadImports(program);
        QVERIFY(imports.dlls.contains(QStringLiteral("KERNEL32.dll"), Qt::CaseInsensitive));
        for (const QString& dll : imports.dlls)
            QVERIFY2(knownDlls.contains(dll.toLower()) ||
                         dll.startsWith(QStringLiteral("api-ms-win-"), Qt::CaseInsensitive),
                     qPrintable(dll + QStringLiteral(" is imported at start and is not a known DLL")));
    }

    // The libraries the program does use without being known DLLs are still named in it: delay-loaded.
    void othersDelayLoaded_data() {
        QTest::addColumn<QString>("dll");
        for (const char* dll : {"RstrtMgr.DLL", "VERSION.dll", "UxTheme.dll", "dwmapi.dll", "WTSAPI32.dll",
                                "USERENV.dll", "CRYPT32.dll", "bcrypt.dll"})
            QTest::newRow(dll) << QString::fromLatin1(dll);
    }
    void othersDelayLoaded() {
        QFETCH(QString, dll);
        QFile file(program);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY2(file.readAll().contains(dll.toLatin1() + QByteArray(1, '\0')), qPrintable(dll));
        QVERIFY(!ReadImports(program).dlls.contains(dll, Qt::CaseInsensitive));
    }

    // main limits the search before the first delay-loaded library comes.
    void searchLimitedToTheSystemFolder() {
        QVERIFY(ReadImports(program).kernelImports.contains(QStringLiteral("SetDefaultDllDirectories")));
    }
};

QTEST_GUILESS_MAIN(TestWinImports)
#include "tst_winimports.moc"

#include "ElevatedStart.h"

#include "CommandLine.h"
#include "LangText.h"
#include "Platform.h"

#include <exception>

QString StartElevatedCopy(const QString& program, const QString& alsoPass) {
    QString error;
    try {
        // The elevated copy may run as another user (the administrator whose password a standard
        // user typed): it is told whose profile the setup is for.
        const QString user = CurrentPlatform().ProcessUser();
        QStringList passed;
        if (!user.isEmpty())
            passed << UserSwitch + user;
        if (!alsoPass.isEmpty())
            passed << alsoPass;
        if (CurrentPlatform().RelaunchElevated(program, passed.join(QLatin1Char(' ')), error) ||
            error.isEmpty())
            return {};
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    // A start from a mapped drive or from inside a ZIP opened in Explorer fails here.
    while (error.endsWith(QLatin1Char('.')) || error.endsWith(QLatin1Char('\n')) ||
           error.endsWith(QLatin1Char('\r')) || error.endsWith(QLatin1Char(' ')))
        error.chop(1);
    return LangText(QStringLiteral("تعذر تشغيل برنامج التحميل بصلاحيات المدير~Cannot start setup with "
                                   "administrator rights")) +
           QStringLiteral(": ") + error + QLatin1Char('.');
}

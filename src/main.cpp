#include "Application.h"
#include "CommandLine.h"
#include "InputVar.h"
#include "MsgBox.h"
#include "Platform.h"
#include "Setup.h"

#include <exception>

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (!IsLauncherStart(args)) {
        UninstallStart = HasUninstallSwitch(args);
        ZelvorApplication app(argc, argv);
        // The three forms live for the whole run; they are all made before any is shown.
        TForm1 form;
        TMsgForm msgForm;
        TInputVarForm inputVarForm;
        form.show();
        return app.exec();
    }
    // The launcher: start the same program elevated and end; a refusal ends silently.
    try {
        NativePlatform().RelaunchElevated(QString::fromLocal8Bit(argv[0]),
                                          HasUninstallSwitch(args) ? UninstallSwitch : QString());
    } catch (const std::exception& e) {
        ZelvorApplication app(argc, argv);
        NativePlatform().ShowPlainMessage(QString::fromUtf8(e.what()));
    }
    return 0;
}

#include "Application.h"
#include "CommandLine.h"
#include "ElevatedStart.h"
#include "InputVar.h"
#include "LaunchingUser.h"
#include "MsgBox.h"
#include "Platform.h"
#include "Setup.h"
#include "SetupLog.h"
#include "SingleCopy.h"

#include <exception>

int main(int argc, char** argv) {
    // Before anything loads a library: none may come from the folder the program was started in.
    KeepLibrarySearchToSystem();
    // The copy kept for the uninstall is made from the file that was started, not from whatever
    // stands under its name in Downloads by then.
    HoldOwnProgram();
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    if (!IsLauncherStart(args)) {
        // Whose profile the setup is for, first of all: before Qt or anything else reads a user's
        // folder, the log's included (which opens below, once the choice is made).
        const QString profile = UseLaunchingUser(PassedUser(args));
        UninstallStart = HasUninstallSwitch(args);
        ZelvorApplication app(argc, argv);
        OpenSetupLog();
        SetupLog(profile);
        if (!HoldSingleCopy()) {
            // The program's own message box, as for every other message (and so in the log).
            ShowMsg(AlreadyRunningText(), mkInformation, btOk);
            return 0;
        }
        // The three forms live for the whole run; they are all made before any is shown.
        TForm1 form;
        TMsgForm msgForm;
        TInputVarForm inputVarForm;
        form.show();
        return app.exec();
    }
    // The launcher: start the same program elevated and end; the user's refusal ends silently, any
    // other failure is shown.
    if (const QString failure = StartElevatedCopy(QString::fromLocal8Bit(argv[0]),
                                                  HasUninstallSwitch(args) ? UninstallSwitch : QString());
        !failure.isEmpty()) {
        ZelvorApplication app(argc, argv);
        NativePlatform().ShowPlainMessage(failure);
    }
    return 0;
}

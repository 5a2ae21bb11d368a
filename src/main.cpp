#include "Application.h"
#include "InputVar.h"
#include "MsgBox.h"
#include "Platform.h"
#include "Setup.h"
#include "SetupLog.h"

#include <exception>

int main(int argc, char** argv) {
    if (argc > 1) {
        ZelvorApplication app(argc, argv);
        OpenSetupLog();
        // The three forms live for the whole run; they are all made before any is shown.
        TForm1 form;
        TMsgForm msgForm;
        TInputVarForm inputVarForm;
        form.show();
        return app.exec();
    }
    // The launcher: start the same program elevated and end; a refusal ends silently.
    try {
        NativePlatform().RelaunchElevated(QString::fromLocal8Bit(argv[0]));
    } catch (const std::exception& e) {
        ZelvorApplication app(argc, argv);
        NativePlatform().ShowPlainMessage(QString::fromUtf8(e.what()));
    }
    return 0;
}

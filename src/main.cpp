#include "Application.h"
#include "ElevatedStart.h"
#include "InputVar.h"
#include "MsgBox.h"
#include "Platform.h"
#include "Setup.h"
#include "SingleCopy.h"

#include <exception>

int main(int argc, char** argv) {
    if (argc > 1) {
        ZelvorApplication app(argc, argv);
        if (!HoldSingleCopy())
            return 0;
        // The three forms live for the whole run; they are all made before any is shown.
        TForm1 form;
        TMsgForm msgForm;
        TInputVarForm inputVarForm;
        form.show();
        return app.exec();
    }
    // The launcher: start the same program elevated and end; the user's refusal ends silently, any
    // other failure is shown.
    if (const QString failure = StartElevatedCopy(QString::fromLocal8Bit(argv[0])); !failure.isEmpty()) {
        ZelvorApplication app(argc, argv);
        NativePlatform().ShowPlainMessage(failure);
    }
    return 0;
}

#include "Application.h"
#include "AbortFlag.h"
#include "ProgramFont.h"
#include "SetupLog.h"

#include "Platform.h"

#include <QWidget>

#include <exception>

ZelvorApplication::ZelvorApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("ZelvorCloudSetup"));
    // No display name: Qt would append it to every window's title (" — Morvane Cloud Zelvor
    // Setup"), and the message box and the input dialog must carry exactly their own titles.
    setFont(ProgramFont());
}

bool ZelvorApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const SilentAbort&) {
        return true;
    } catch (const std::exception& e) {
        SetupLog(QStringLiteral("error: %1").arg(QString::fromUtf8(e.what())));
        CurrentPlatform().ShowPlainMessage(QString::fromUtf8(e.what()));
    } catch (...) {
        CurrentPlatform().ShowPlainMessage(QStringLiteral("Unexpected error"));
    }
    return true;
}

void EndProgram()
{
    ProgramEnding = true;
    SetupLog(QStringLiteral("program ends"));
    // A dialog that has just closed can still be the active window; minimising it would show it
    // again, so only a window on screen is minimised.
    if (QWidget* main = QApplication::activeWindow(); main && main->isVisible())
        main->showMinimized();
    // Queued: the wizard's first show runs before the message loop has started, where a direct
    // quit would be lost; the request takes effect once control is back in the loop.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

#include "FolderRemoval.h"

#include "LangText.h"
#include "MsgBox.h"

#include <QDir>

void RemoveFolder(const QString& folder) {
    RemoveFolderTree(folder, [](const QString& path) {
        const QString text = LangText(QStringLiteral("تعذر حذف الملف~Failed to delete file")) +
                             QLatin1Char(' ') + QDir::toNativeSeparators(path) + QLatin1Char('.');
        return ShowMsg(text, mkError, btOk | btCancel) != resCancel;
    });
}

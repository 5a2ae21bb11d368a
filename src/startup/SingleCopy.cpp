#include "SingleCopy.h"

#include "LangText.h"
#include "Platform.h"

bool HoldSingleCopy() {
    if (CurrentPlatform().HoldSingleInstance())
        return true;
    CurrentPlatform().ShowPlainMessage(LangText(
        QStringLiteral("برنامج تحميل زلفور السحابي يعمل بالفعل على هذا الجهاز. أكمله أو أغلقه ثم حاول "
                       "مرة أخرى.~Zelvor Cloud setup is already running on this computer. Finish or "
                       "close it, then try again.")));
    return false;
}

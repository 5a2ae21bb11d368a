#include "ProgramFont.h"

#include <QFontDatabase>
#include <QStringList>

QFont ProgramFont(int pixelSize)
{
    QFont font;
    const QStringList installed = QFontDatabase::families();
    if (installed.contains(QStringLiteral("Segoe UI Light")))
        font.setFamilies({QStringLiteral("Segoe UI Light"), QStringLiteral("Segoe UI")});
    else
        // The UI cut of the Arabic family keeps Latin line heights, so Arabic captions fit the same
        // boxes; the plain cut's lines are half again as tall.
        font.setFamilies({QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Arabic UI"),
                          QStringLiteral("Noto Sans Arabic"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    return font;
}

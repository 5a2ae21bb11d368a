// Renders every wizard page in English and in Arabic to PNG files:
//   zelvor_screenshots <output folder>
// or the program's icon as a Windows icon file (PNG images of 16 to 256 pixels):
//   zelvor_screenshots --icon <file.ico>
// Run on the offscreen platform; no server is needed.
#include "Controls.h"
#include "Setup.h"

#include "Application.h"
#include "LangText.h"
#include "Pictures.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QSaveFile>
#include <QtEndian>
#include <QLabel>
#include <QTextStream>

#include <cstdio>

namespace {
bool renderLanguage(int language, const QString& folder) {
    CurrentLanguage = language;
    QGuiApplication::setLayoutDirection(language == 1 ? Qt::RightToLeft : Qt::LeftToRight);
    TForm1 form(nullptr, TForm1::StartMode::Manual);
    form.show();
    if (language == 1)
        form.ApplyRightToLeft();
    form.ReduceCaptions();
    form.CentreEdition();
    form.DatabaseName->setText(QStringLiteral("ZelvorDemo"));
    form.Country->setCurrentText(QStringLiteral("SA=Saudi Arabia"));
    form.OfferText->setText(LangText(QStringLiteral(
        "عرض خاص: شهر مجاني عند الاشتراك السنوي~Special offer: one month free with a yearly subscription")));
    const QString suffix = language == 1 ? QStringLiteral("ar") : QStringLiteral("en");
    CurrentPage = 0;
    for (int page = 1; page <= 6; ++page) {
        form.ShowPage(page - CurrentPage);
        QCoreApplication::processEvents();
        const QString file = QDir(folder).filePath(QStringLiteral("page%1_%2.png").arg(page).arg(suffix));
        if (!form.grab().save(file)) {
            QTextStream(stderr) << "cannot write " << file << "\n";
            return false;
        }
        QTextStream(stdout) << file << "\n";
    }
    return true;
}
// An icon file: a directory of images, each stored as PNG (read by Windows since Vista).
bool writeIcon(const QString& file) {
    QList<QByteArray> images;
    QByteArray header(6, '\0');
    const int sizes[] = {16, 24, 32, 48, 64, 256};
    qToLittleEndian<quint16>(1, header.data() + 2); // type: icon
    qToLittleEndian<quint16>(std::size(sizes), header.data() + 4);
    QByteArray directory;
    quint32 offset = header.size() + 16 * std::size(sizes);
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!ProgramIcon(size).save(&buffer, "PNG"))
            return false;
        QByteArray entry(16, '\0');
        entry[0] = char(size == 256 ? 0 : size); // 0 stands for 256
        entry[1] = char(size == 256 ? 0 : size);
        qToLittleEndian<quint16>(1, entry.data() + 4);  // colour planes
        qToLittleEndian<quint16>(32, entry.data() + 6); // bits per pixel
        qToLittleEndian<quint32>(png.size(), entry.data() + 8);
        qToLittleEndian<quint32>(offset, entry.data() + 12);
        offset += png.size();
        directory += entry;
        images << png;
    }
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    out.write(header + directory);
    for (const QByteArray& png : images)
        out.write(png);
    return out.commit();
}
} // namespace

int main(int argc, char** argv) {
    ZelvorApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--icon") {
        const QString file = QString::fromLocal8Bit(argv[2]);
        if (!writeIcon(file)) {
            QTextStream(stderr) << "cannot write " << file << "\n";
            return 1;
        }
        return 0;
    }
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    QDir().mkpath(folder);
    return renderLanguage(2, folder) && renderLanguage(1, folder) ? 0 : 1;
}

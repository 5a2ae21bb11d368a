#include "Pictures.h"

#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {
// A picture of w x h in the window's units, drawn for the sharpest screen's pixel ratio (125 % and
// more would otherwise blow up a 100 % picture); the painting stays in the picture's own units.
QPixmap transparentPixmap(int w, int h) {
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap((QSizeF(w, h) * ratio).toSize());
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// A cloud built from three circles and a base, with a "Z" across it; it fills (6, 22)-(96, 88).
void paintCloud(QPainter& p) {
    QPainterPath cloud;
    cloud.addEllipse(QRectF(8, 44, 40, 40));
    cloud.addEllipse(QRectF(30, 24, 50, 50));
    cloud.addEllipse(QRectF(58, 46, 36, 36));
    cloud.addRoundedRect(QRectF(18, 58, 70, 28), 12, 12);
    cloud.setFillRule(Qt::WindingFill); // the union of the shapes, one outline
    cloud = cloud.simplified();
    QLinearGradient sky(0, 24, 0, 90);
    sky.setColorAt(0, QColor(0x5b, 0xb4, 0xf0));
    sky.setColorAt(1, QColor(0x1f, 0x6f, 0xc0));
    p.setPen(QPen(QColor(0x16, 0x4f, 0x8a), 2));
    p.setBrush(sky);
    p.drawPath(cloud);
    QPainterPath zed;
    zed.moveTo(36, 42);
    zed.lineTo(68, 42);
    zed.lineTo(38, 74);
    zed.lineTo(70, 74);
    p.setPen(QPen(Qt::white, 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(zed);
}
} // namespace

QPixmap MakerLogo() {
    QPixmap pixmap = transparentPixmap(200, 124);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // A blue ring with a stylised "M" made of two peaks, the name beneath.
    const QRectF ring(62, 6, 76, 76);
    p.setPen(QPen(QColor(0x1d, 0x4e, 0x89), 5));
    p.setBrush(QColor(0xe8, 0xf0, 0xfa));
    p.drawEllipse(ring);
    QPainterPath peaks;
    peaks.moveTo(78, 66);
    peaks.lineTo(90, 26);
    peaks.lineTo(100, 50);
    peaks.lineTo(110, 26);
    peaks.lineTo(122, 66);
    p.setPen(QPen(QColor(0xd9, 0x82, 0x1e), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(peaks);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(24);
    font.setBold(true);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    p.setFont(font);
    p.setPen(QColor(0x1d, 0x4e, 0x89));
    p.drawText(QRectF(0, 88, 200, 34), Qt::AlignCenter, QStringLiteral("MORVANE"));
    return pixmap;
}

QPixmap ProductLogo() {
    QPixmap pixmap = transparentPixmap(102, 128);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paintCloud(p);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0x16, 0x4f, 0x8a));
    p.drawText(QRectF(0, 94, 102, 30), Qt::AlignCenter, QStringLiteral("Zelvor"));
    return pixmap;
}

QImage ProgramIcon(int size) {
    // The logo's cloud without the name beneath, drawn at the icon's own scale and centred.
    const QRectF cloud(5, 21, 92, 68);
    QImage icon(size, size, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal scale = size / cloud.width();
    p.translate(0, (size - cloud.height() * scale) / 2);
    p.scale(scale, scale);
    p.translate(-cloud.topLeft());
    paintCloud(p);
    return icon;
}

QPixmap ArrowPicture(bool pointsRight) {
    QPixmap pixmap = transparentPixmap(24, 24);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(3, 9);
    arrow.lineTo(12, 9);
    arrow.lineTo(12, 3);
    arrow.lineTo(22, 12);
    arrow.lineTo(12, 21);
    arrow.lineTo(12, 15);
    arrow.lineTo(3, 15);
    arrow.closeSubpath();
    if (!pointsRight)
        arrow = QTransform(-1, 0, 0, 1, 24, 0).map(arrow);
    p.setPen(QPen(QColor(0x1b, 0x6e, 0x20), 1.2));
    p.setBrush(QColor(0x3c, 0xb0, 0x43));
    p.drawPath(arrow);
    return pixmap;
}

QPixmap CrossPicture() {
    QPixmap pixmap = transparentPixmap(20, 20);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0xd3, 0x20, 0x20), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4, 4), QPointF(16, 16));
    p.drawLine(QPointF(16, 4), QPointF(4, 16));
    return pixmap;
}

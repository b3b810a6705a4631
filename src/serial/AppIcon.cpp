/*
 * Draws the icon with QPainter on a 32-unit design grid scaled to the requested size, and
 * MakeAppIcon adds one such drawing per size in kAppIconSizes to a QIcon.
 */
#include "serial/AppIcon.h"

#include <QPainter>
#include <QPixmap>

namespace {
constexpr double kDesignSize = 32;  // the drawing's own coordinates
}

QImage AppIconImage(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // At size 16 the factor is 0.5, so the panel (2, 6, 28, 20) lands at (1, 3, 14, 10).
    p.scale(size / kDesignSize, size / kDesignSize);
    p.setPen(QPen(Qt::black, 1.5));
    p.setBrush(QColor(40, 90, 170));
    p.drawRoundedRect(QRectF(2, 6, 28, 20), 3, 3);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(QPointF(7, 16), QPointF(25, 16));
    p.drawLine(QPointF(16, 10), QPointF(16, 22));
    return image;
}

QIcon MakeAppIcon() {
    QIcon icon;
    for (int size : kAppIconSizes)
        icon.addPixmap(QPixmap::fromImage(AppIconImage(size)));
    return icon;
}

/*
 * Paints the icon as vector shapes from back to front, so a later shape covers an earlier one. All
 * coordinates are in grid units, and a single scale fits them to the requested size.
 */
#include "gui/app_icon_drawing.h"

#include <QPainter>
#include <QPainterPath>

namespace velmora {

// The picture on a 64 x 64 grid: the controller board with its chip and pads, the lead to the
// adaptor, the motor wires and a lit lamp.
QImage DrawAppIcon(int size) {
    QImage pixmap(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage starts with undefined pixels, so it is cleared before anything is blended onto
    // it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Dividing by 64.0 keeps the fraction: size 16 gives 0.25, where integer division would give
    // 0.
    p.scale(size / 64.0, size / 64.0);

    QPainterPath lead(QPointF(8, 44));
    lead.cubicTo(8, 56, 20, 58, 28, 52);
    p.setPen(QPen(QColor(0x33, 0x33, 0x33), 3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(lead);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x55, 0x55, 0x55));
    p.drawRoundedRect(QRectF(22, 47, 12, 9), 1.5, 1.5);
    p.setBrush(QColor(0xdd, 0xdd, 0xdd));
    p.drawRect(QRectF(25, 50, 6, 3));

    p.setPen(QPen(QColor(0x10, 0x30, 0x4f), 2));
    p.setBrush(QColor(0x2f, 0x6f, 0xb0));
    p.drawRoundedRect(QRectF(6, 10, 52, 32), 5, 5);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0d, 0x22, 0x38));
    p.drawRoundedRect(QRectF(12, 16, 14, 14), 2, 2);
    p.setPen(QPen(QColor(0xc9, 0xa2, 0x27), 2));
    for (int y : {18, 24, 30}) p.drawLine(QLineF(30, y, 52, y));

    const QColor wires[] = {QColor(0xc0, 0x39, 0x2b), QColor(0x22, 0x22, 0x22),
                            QColor(0xe0, 0xb0, 0x00)};
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(wires[i], 3, Qt::SolidLine, Qt::RoundCap));
        // The wires start at the board's right edge, 6 + 52 = 58, at heights 16, 24 and 32.
        p.drawLine(QLineF(58, 16 + 8 * i, 62, 16 + 8 * i));
    }

    p.setPen(QPen(Qt::black, 1));
    p.setBrush(QColor(0x00, 0xff, 0x00));
    p.drawRect(QRectF(12, 34, 10, 5));
    return pixmap;
}

}  // namespace velmora

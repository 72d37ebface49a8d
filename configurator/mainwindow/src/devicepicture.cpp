#include "cvl/devicepicture.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <array>

namespace cvl {
namespace {

// Family codes of the data-card catalogues (cards and modules).
bool cardFamily(int modemTyp)
{
    switch (modemTyp) {
    case 10: case 14: case 15: case 17: case 20: case 30:
        return true;
    default:
        return false;
    }
}

bool namesPhoneMaker(const QString& name)
{
    static const std::array<const char*, 14> makers{"NOKIA", "MOTOROLA", "SIEMENS", "BENQ", "SAMSUNG", "SONY",
                                                    "ERICSSON", "LG ", "SENDO", "PANASONIC", "PHILIPS", "NEC ",
                                                    "SOFTRADIUS", "SAGEM"};
    for (const char* maker : makers)
        if (name.startsWith(QLatin1String(maker)))
            return true;
    return false;
}

QLinearGradient shade(const QRectF& r, const QColor& light, const QColor& dark)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, light);
    g.setColorAt(1, dark);
    return g;
}

void drawStick(QPainter& p, const QRectF& a)
{
    // A stick lying across the picture, its plug to the left.
    const qreal h = a.height() * 0.36;
    const QRectF body(a.left() + a.width() * 0.30, a.center().y() - h / 2, a.width() * 0.66, h);
    const QRectF plug(a.left() + a.width() * 0.06, body.top() + h * 0.18, a.width() * 0.26, h * 0.64);
    p.setPen(QPen(QColor(0x80, 0x80, 0x88), 1));
    p.setBrush(shade(plug, QColor(0xF2, 0xF2, 0xF4), QColor(0xA8, 0xA8, 0xB0)));
    p.drawRect(plug);
    p.setBrush(QColor(0x50, 0x50, 0x58));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(plug.left() + plug.width() * 0.2, plug.top() + plug.height() * 0.3, plug.width() * 0.22, plug.height() * 0.18));
    p.drawRect(QRectF(plug.left() + plug.width() * 0.55, plug.top() + plug.height() * 0.3, plug.width() * 0.22, plug.height() * 0.18));
    p.setPen(QPen(QColor(0x1C, 0x2A, 0x44), 1));
    p.setBrush(shade(body, QColor(0x4E, 0x6E, 0xA8), QColor(0x1E, 0x32, 0x5A)));
    p.drawRoundedRect(body, h * 0.3, h * 0.3);
    // The label and the lamp.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawRoundedRect(QRectF(body.left() + body.width() * 0.12, body.top() + h * 0.14, body.width() * 0.6, h * 0.26), 2, 2);
    p.setBrush(QColor(0x4C, 0xE0, 0x5A));
    p.drawEllipse(QPointF(body.right() - body.width() * 0.14, body.center().y() + h * 0.12), h * 0.1, h * 0.1);
}

void drawCard(QPainter& p, const QRectF& a)
{
    // A card seen from above: the slot edge with its contacts below, the antenna bulge on top.
    const QRectF card(a.left() + a.width() * 0.14, a.top() + a.height() * 0.30, a.width() * 0.72, a.height() * 0.62);
    const QRectF bulge(card.left() - a.width() * 0.03, a.top() + a.height() * 0.08, card.width() + a.width() * 0.06, a.height() * 0.26);
    p.setPen(QPen(QColor(0x22, 0x22, 0x28), 1));
    p.setBrush(shade(bulge, QColor(0x5A, 0x5A, 0x64), QColor(0x26, 0x26, 0x2C)));
    p.drawRoundedRect(bulge, 5, 5);
    p.setPen(QPen(QColor(0x70, 0x70, 0x78), 1));
    p.setBrush(shade(card, QColor(0xE8, 0xE8, 0xEC), QColor(0xA0, 0xA0, 0xA8)));
    p.drawRect(card);
    // The contacts along the slot edge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xC8, 0x9A, 0x2A));
    const int pins = 10;
    const qreal step = card.width() / (pins + 1);
    for (int i = 1; i <= pins; ++i)
        p.drawRect(QRectF(card.left() + i * step - 1, card.bottom() - card.height() * 0.14, 2, card.height() * 0.1));
    // The sticker.
    p.setBrush(QColor(0x3A, 0x5E, 0x9E));
    p.drawRect(QRectF(card.left() + card.width() * 0.16, card.top() + card.height() * 0.18, card.width() * 0.68, card.height() * 0.36));
    p.setBrush(QColor(0x4C, 0xE0, 0x5A));
    p.drawEllipse(QPointF(bulge.right() - bulge.width() * 0.12, bulge.center().y()), 2.2, 2.2);
}

void drawPhone(QPainter& p, const QRectF& a)
{
    const QRectF body(a.center().x() - a.width() * 0.2, a.top() + a.height() * 0.1, a.width() * 0.4, a.height() * 0.86);
    // The antenna stub.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x30, 0x30, 0x36));
    p.drawRoundedRect(QRectF(body.right() - body.width() * 0.3, a.top() + a.height() * 0.02, body.width() * 0.16, body.height() * 0.14), 2, 2);
    p.setPen(QPen(QColor(0x20, 0x20, 0x26), 1));
    p.setBrush(shade(body, QColor(0x6A, 0x6E, 0x7A), QColor(0x2C, 0x2E, 0x36)));
    p.drawRoundedRect(body, body.width() * 0.22, body.width() * 0.22);
    const QRectF screen(body.left() + body.width() * 0.14, body.top() + body.height() * 0.12, body.width() * 0.72, body.height() * 0.32);
    p.setPen(QPen(QColor(0x18, 0x18, 0x1C), 1));
    p.setBrush(shade(screen, QColor(0xB8, 0xD8, 0xF0), QColor(0x6A, 0x9C, 0xC8)));
    p.drawRect(screen);
    // The keypad, three by four.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD8, 0xD8, 0xDE));
    const qreal keyW = body.width() * 0.16;
    const qreal keyH = body.height() * 0.06;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 3; ++col)
            p.drawRoundedRect(QRectF(body.left() + body.width() * (0.16 + col * 0.26), body.top() + body.height() * (0.52 + row * 0.1),
                                     keyW, keyH),
                              1.5, 1.5);
}

void drawEmblem(QPainter& p, const QRectF& a)
{
    // Radio waves above a mast.
    const QPointF top(a.center().x(), a.top() + a.height() * 0.42);
    p.setPen(QPen(QColor(0x2E, 0x4E, 0x8A), 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(top, QPointF(top.x(), a.bottom() - a.height() * 0.1));
    p.drawLine(QPointF(top.x() - a.width() * 0.14, a.bottom() - a.height() * 0.1), QPointF(top.x() + a.width() * 0.14, a.bottom() - a.height() * 0.1));
    p.setBrush(QColor(0x2E, 0x4E, 0x8A));
    p.drawEllipse(top, 3, 3);
    p.setBrush(Qt::NoBrush);
    for (int i = 1; i <= 3; ++i) {
        const qreal r = a.height() * 0.11 * i;
        const QRectF ring(top.x() - r, top.y() - r, 2 * r, 2 * r);
        p.setPen(QPen(QColor(0x2E, 0x4E, 0x8A, 255 - 50 * i), 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(ring, 35 * 16, 110 * 16);
    }
}

}  // namespace

DeviceKind deviceKindOf(const QString& modemName, int modemTyp)
{
    const QString name = modemName.trimmed().toUpper();
    if (name.isEmpty())
        return DeviceKind::None;
    if (name.contains(QLatin1String("USB")) || name.contains(QLatin1String("STICK")))
        return DeviceKind::UsbStick;
    if (name.contains(QLatin1String("CARD")) || name.contains(QLatin1String("PCMCIA")))
        return DeviceKind::PcCard;
    if (namesPhoneMaker(name) || name.contains(QLatin1String("PHONE")))
        return DeviceKind::Phone;
    if (cardFamily(modemTyp))
        return DeviceKind::PcCard;
    return DeviceKind::UsbStick;
}

QImage devicePicture(DeviceKind kind, QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    switch (kind) {
    case DeviceKind::UsbStick:
        drawStick(p, area);
        break;
    case DeviceKind::PcCard:
        drawCard(p, area);
        break;
    case DeviceKind::Phone:
        drawPhone(p, area);
        break;
    case DeviceKind::None:
        drawEmblem(p, area);
        break;
    }
    return image;
}

}  // namespace cvl

// The picture in the main window's logo canvas: the configurator's emblem until a device is
// identified, then a drawing of the device's kind.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace cvl {

enum class DeviceKind { None, UsbStick, PcCard, Phone };

// The kind of an identified device from its display name and device family code; a name that
// tells ("USB", "Stick", "Card", "ExpressCard", a phone maker) decides before the family. A device
// that neither names is taken for a USB stick; no name at all is None.
DeviceKind deviceKindOf(const QString& modemName, int modemTyp);

// The drawing of `kind` on a transparent ground (None: the emblem).
QImage devicePicture(DeviceKind kind, QSize size = QSize(70, 68));

}  // namespace cvl

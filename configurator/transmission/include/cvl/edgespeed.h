// Texts of the transmission modes shown in the main window.
#pragma once

#include <QString>

namespace cvl::GlobalsAndUtils {

// prefix + the EDGE speed of the current device (by its modem id) + suffix; NilObjectException
// without a device object.
QString GUI_SetEdgeSpeed(const QString& prefix, const QString& suffix);

}  // namespace cvl::GlobalsAndUtils

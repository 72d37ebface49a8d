#include "cvl/edgespeed.h"

#include "cvl/klphone.h"
#include "cvl/modulutils.h"

namespace cvl {

QString GlobalsAndUtils::GUI_SetEdgeSpeed(const QString& prefix, const QString& suffix)
{
    const std::shared_ptr<klPhone> phone = Devices().mPhone;
    if (!phone)
        throw NilObjectException("GUI_SetEdgeSpeed without a device object");
    QString speed;
    switch (phone->mModemID) {
    case 1801:
    case 1802: speed = QStringLiteral("EDGE  max. 214.4 kbps (4+1)"); break;
    case 2903:
    case 2906:
    case 2908: speed = QStringLiteral("EDGE max. 236.8 Kbps"); break;
    default: speed = QStringLiteral("EDGE max. 160 kbps"); break;
    }
    return prefix + speed + suffix;
}

}  // namespace cvl

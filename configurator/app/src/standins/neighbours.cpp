#include "standins/neighbours.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/configs.h"
#include "cvl/dbcommunicator.h"
#include "cvl/hostwindow.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include "corvilo/paths.h"

namespace cvl {

klConnectionInfoStorage::klConnectionInfoStorage()
    : Preferences(QStringLiteral("QXTLConnectionInfos.res"), GlobalsAndUtils::Ordner_Specific)
{
}

void klConnectionInfoStorage::readConnectioninfoStorage()
{
    records.clear();
    if (!readIn())
        return;
    const int count = getValue(QStringLiteral("ConnectionInfoCount")).toInt();
    for (int i = 0; i < count; ++i) {
        const PreferenceItem* item = getItem(QStringLiteral("ConnectionInfo") + QString::number(i));
        if (item)
            records.append(item->Value);
    }
}

void klConnectionInfoStorage::writeConnectioninfostorage()
{
    if (records.isEmpty())
        return;
    write();
}

QString mdl_networkselect::generateDefaultVPN() const { return ConfigCustomSettings().getOldVPNString(); }


bool GSMNetworks::old_Make_NetworkParameters()
{
    return true;
}

}  // namespace cvl

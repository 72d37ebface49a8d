#include "cvl/connectioninfo.h"

#include "cvl/dbcommunicator.h"
#include "cvl/modulutils.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

namespace cvl {

int registrationStat(const QString& cregLine)
{
    const int at = text::inStr(cregLine, QStringLiteral("CREG:"));
    if (at == 0)
        return -1;
    const QString fields = text::mid(cregLine, at + 5);
    if (text::countFields(fields, QStringLiteral(",")) < 2)
        return -1;
    const QString stat = text::nthField(fields, QStringLiteral(","), 2).trimmed();
    if (stat.isEmpty() || stat.size() > 3)
        return -1;
    for (const QChar c : stat)
        if (c < u'0' || c > u'9')
            return -1;
    return stat.toInt();
}

void klConnectionInfo::retrieveOpsIDFromCops()
{
    Cops.remove(u'"');
    if (text::contains(Cops, QStringLiteral("cops"))) {
        opsid = text::nthField(Cops, QStringLiteral(","), 3);
        return;
    }
    opsid = (Cops.size() == 5 || Cops.size() == 6) && text::val(Cops) > 0 ? Cops : QString();
}

QString klConnectionInfo::getActiveNetworkToDisplay()
{
    if (!GlobalDBProperties::dbComm)
        throw NilObjectException("klConnectionInfo: no operator database");
    currOperator = GlobalDBProperties::dbComm->getRealOperator(opsid);
    return currOperator ? currOperator->getStringRepresentationForListBox() : QString();
}

bool klConnectionInfo::IsInRoaming() const
{
    return registrationStat(creg) == 5;
}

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

std::shared_ptr<klConnectionInfo> klConnectionInfoStorage::getConnectionInfo(const QString& imsi) const
{
    for (const auto& record : Connections)
        if (record && text::same(record->SimCardIMI, imsi))
            return record;
    return nullptr;
}

}  // namespace cvl

#include "cvl/connectioninfo.h"

#include <algorithm>

#include "cvl/dbcommunicator.h"
#include "cvl/gsmnetworks.h"
#include "cvl/modulutils.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include "corvilo/at/replies.h"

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

void klConnectionInfo::init(const QString& text)
{
    const QString sep = QStringLiteral(";");
    const QString imsi = text::nthField(text, sep, 1);
    if (!imsi.isEmpty())
        SimCardIMI = imsi;
    const QString cops = text::nthField(text, sep, 2);
    if (!cops.isEmpty())
        Cops = cops;
    retrieveOpsIDFromCops();
    const QString reg = text::nthField(text, sep, 3);
    if (!reg.isEmpty())
        creg = reg;
}

QString klConnectionInfo::toString() const
{
    return SimCardIMI + u';' + Cops + u';' + creg + u';';
}

void klConnectionInfo::retrieveOpsIDFromCops()
{
    Cops.remove(u'"');
    if (const std::optional<corvilo::at::Operator> op =
            corvilo::at::operatorInLine(Cops, corvilo::at::OperatorReading::Anywhere)) {
        opsid = op->name;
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
    // The bare values ("0,5") or the whole line; state 5 roams whatever the presentation mode.
    const QString line = text::contains(creg, QStringLiteral("CREG:")) ? creg : QStringLiteral("CREG: ") + creg;
    return registrationStat(line) == 5;
}

klConnectionInfoStorage::klConnectionInfoStorage()
    : Preferences(QStringLiteral("QXTLConnectionInfos.res"), GlobalsAndUtils::Ordner_Specific)
{
}

int klConnectionInfoStorage::lastRecordItem() const
{
    int last = -1;
    if (!data)
        return last;
    for (const PreferenceItem& item : *data) {
        if (!text::beginsWith(item.Variablename, ConstItemName))
            continue;
        const QString index = item.Variablename.mid(ConstItemName.size());
        if (index.isEmpty() || index.size() > 9 || (index.size() > 1 && index[0] == u'0'))
            continue;
        bool digits = true;
        for (const QChar c : index)
            digits = digits && c >= u'0' && c <= u'9';
        if (digits)
            last = std::max(last, index.toInt());
    }
    return last;
}

void klConnectionInfoStorage::readConnectioninfoStorage()
{
    read();
    if (!getItem(ConstVarCountName))
        return;
    const int count = std::min(text::val(getValue(ConstVarCountName)), lastRecordItem());
    for (int i = 0; i <= count; ++i) {
        auto record = std::make_shared<klConnectionInfo>();
        record->init(GSMNetworks::F_DCVPN(getValue(ConstItemName + QString::number(i))));
        Connections.append(record);
    }
}

void klConnectionInfoStorage::writeConnectioninfostorage()
{
    if (Connections.isEmpty())
        return;
    write();
}

void klConnectionInfoStorage::insertConnectionInfo(const std::shared_ptr<klConnectionInfo>& record)
{
    if (!record)
        return;
    const QString stored = GSMNetworks::F_CVPN(record->toString());
    for (qsizetype i = 0; i < Connections.size(); ++i) {
        if (Connections[i] && text::same(Connections[i]->SimCardIMI, record->SimCardIMI)) {
            Connections[i] = record;
            changeItem(ConstItemName + QString::number(i), stored);
            return;
        }
    }
    const QString n = QString::number(Connections.size());
    Connections.append(record);
    add(ConstItemName + n, stored, true);
    changeItem(ConstVarCountName, n);
}

std::shared_ptr<klConnectionInfo> klConnectionInfoStorage::getConnectionInfo(const QString& imsi) const
{
    for (const auto& record : Connections)
        if (record && text::same(record->SimCardIMI, imsi))
            return record;
    return nullptr;
}

}  // namespace cvl

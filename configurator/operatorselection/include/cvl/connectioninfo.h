// The connection-info record of one SIM card (its IMSI, the operator and registration lines of the
// last network-service reply, the numeric operator ID) and the store of these records.
#pragma once

#include "cvl/networkoperator.h"
#include "cvl/preferences.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace cvl {

// The registration state <stat> of a +CREG line ("+CREG: <n>,<stat>[,...]", the "+" optional):
// the field after <n> as a number; -1 when the line has no such numeric field.
int registrationStat(const QString& cregLine);

class klConnectionInfo {
public:
    QString SimCardIMI;
    QString Cops;
    QString creg;
    QString opsid;
    QStringList ReachableNetworks;
    QString manualSelectedNetwork;
    std::shared_ptr<NetworkOperator> currOperator;

    // Quotes go from Cops; an operator line gives its third comma field, a bare ID of 5 or 6
    // characters with a value above 0 itself, anything else the empty text.
    void retrieveOpsIDFromCops();
    // The list-box text of the real operator of opsid (kept in currOperator), or the empty text.
    // NilObjectException without a database.
    QString getActiveNetworkToDisplay();
    // The registration state of creg is 5 (roaming).
    bool IsInRoaming() const;
};

// The per-SIM connection records, "QXTLConnectionInfos.res" in the settings folder.
class klConnectionInfoStorage : public Preferences {
public:
    klConnectionInfoStorage();
    // Reads the file and the records "ConnectionInfo0" up to the count under "ConnectionInfoCount".
    void readConnectioninfoStorage();
    // Writes the file only when it holds at least one record.
    void writeConnectioninfostorage();
    // The first record of Connections with the IMSI (letter case ignored), or none.
    std::shared_ptr<klConnectionInfo> getConnectionInfo(const QString& imsi) const;

    QStringList records;
    QList<std::shared_ptr<klConnectionInfo>> Connections;
};

}  // namespace cvl

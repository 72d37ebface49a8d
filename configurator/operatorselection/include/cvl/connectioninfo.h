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

    // Fills the record from "<IMSI>;<Cops>;<creg>;": each non-empty field replaces its value, then
    // opsid is derived from Cops.
    void init(const QString& text);
    // "<IMSI>;<Cops>;<creg>;" (no escaping: a ";" inside a value shifts the fields when read back).
    QString toString() const;
    // Quotes go from Cops; an operator line gives its third comma field, a bare ID of 5 or 6
    // characters with a value above 0 itself, anything else the empty text.
    void retrieveOpsIDFromCops();
    // The list-box text of the real operator of opsid (kept in currOperator), or the empty text.
    // NilObjectException without a database.
    QString getActiveNetworkToDisplay();
    // The registration state in creg (bare "0,5" or a whole +CREG line) is 5, registered and roaming.
    bool IsInRoaming() const;
};

// The per-SIM connection records, "QXTLConnectionInfos.res" in the settings folder: record i is
// the item "ConnectionInfo<i>" (its string form scrambled with GSMNetworks::F_CVPN), and
// "ConnectionInfoCount" holds the index of the record appended last.
class klConnectionInfoStorage : public Preferences {
public:
    klConnectionInfoStorage();
    // Reads the file and restores the records 0 up to the count; a missing or empty item gives an
    // empty record, so indices and item names stay in step. A count beyond the last record item
    // present is cut to that item.
    void readConnectioninfoStorage();
    // Writes the file only when it holds at least one record.
    void writeConnectioninfostorage();
    // The first record of Connections with the IMSI (letter case ignored), or none.
    std::shared_ptr<klConnectionInfo> getConnectionInfo(const QString& imsi) const;
    // Replaces the record of the same IMSI (its item rewritten in place, the count unchanged) or
    // appends it as a new item and sets the count to its index. The store keeps the record itself.
    void insertConnectionInfo(const std::shared_ptr<klConnectionInfo>& record);

    QList<std::shared_ptr<klConnectionInfo>> Connections;
    const QString ConstVarCountName = QStringLiteral("ConnectionInfoCount");
    const QString ConstItemName = QStringLiteral("ConnectionInfo");

private:
    // The highest index i with an item named ConstItemName + i (decimal, no leading zeros); -1 for none.
    int lastRecordItem() const;
};

}  // namespace cvl

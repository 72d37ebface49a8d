// Operator records: real networks (REALNO), virtual operators on them (MVNO), the pseudo operator
// of the user's own setting (CustomSettingsOperator), and groups of real networks shown as one
// entry (GroupedREALNOs). Records are shared by reference; a record does not own its country or
// its parent.
#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace cvl {

class Country;
class REALNO;

// What mixed lists of single operators and groups hold.
class GroupedNetworksOrNetworkOperator {
public:
    virtual ~GroupedNetworksOrNetworkOperator() = default;
    virtual QString name() const = 0;
    // The number of dial settings; queries the database each time.
    virtual int getNumberOfConfigs() const = 0;
};

class NetworkOperator : public GroupedNetworksOrNetworkOperator {
public:
    const std::shared_ptr<Country>& country() const { return m_cntry; }
    int mcc() const { return m_mcc; }
    int mnc() const { return m_mnc; }
    // The MNC padded with zeros to the country's MNC length (never cut); empty without a country.
    QString get_full_mnc() const;
    void mnc(int value) { m_mnc = value; }
    // "<name> (<mcc>-<full mnc>)".
    QString getStringRepresentation() const;
    int id() const { return m_id; }
    QString name() const override { return m_name; }
    void name(const QString& value) { m_name = value; }
    const QString& networkType() const { return m_nType; }
    // "<short name> <name>", the bare name without a country.
    QString getNameWitnCountryShort() const;
    // The numeric operator ID; empty here.
    virtual QString getOpsIDStr() const;
    // "<short name> <name> * [ID: <operator ID>]".
    QString getStringRepresentationForListBox() const;
    // The settings of types gprs, umts, edge, wap and mms, through GlobalDBProperties::dbComm.
    int getNumberOfConfigs() const override;

protected:
    NetworkOperator() = default;

    std::shared_ptr<Country> m_cntry;
    int m_mcc = 0;
    int m_mnc = 0;
    QString m_name;
    int m_id = 0;
    QString m_nType;
};

// A real network: a row of `networks`, type "real".
class REALNO : public NetworkOperator {
public:
    REALNO(int id, int mcc, int mnc, const QString& name, std::shared_ptr<Country> country, const QString& groupID);
    // The MCC followed by the full MNC.
    QString getOpsIDStr() const override;
    const QString& groupID() const { return m_groupID; }

private:
    QString m_groupID;
};

// A virtual operator: a row of `mvnos`, type "mvno"; country, MCC and MNC are its parent's.
class MVNO : public NetworkOperator {
public:
    // NilObjectException without a parent.
    MVNO(int id, const QString& name, std::shared_ptr<REALNO> parent);
    QString getOpsIDStr() const override;
    const std::shared_ptr<REALNO>& parentNO() const { return m_parentNO; }

private:
    std::shared_ptr<REALNO> m_parentNO;
};

// The user's own setting: text 358 as its name, an empty country, type "custom", ID "00001".
class CustomSettingsOperator : public NetworkOperator {
public:
    CustomSettingsOperator();
    QString getOpsIDStr() const override;
};

// Real networks shown as one entry; holds the same records as the list it was built from.
class GroupedREALNOs : public GroupedNetworksOrNetworkOperator {
public:
    explicit GroupedREALNOs(const QList<std::shared_ptr<REALNO>>& operators = {});
    // The first member's name; empty for an empty group.
    QString name() const override;
    int getNumberOfConfigs() const override;
    // "<name> (<mcc>-<full mnc>, ...)".
    QString getStringRepresentation() const;
    // None for an index outside the group.
    std::shared_ptr<NetworkOperator> getGroupedNetwork(int index) const;
    QList<std::shared_ptr<REALNO>>& getGroupedNetworks() { return m_groupedNetworks; }
    const QList<std::shared_ptr<REALNO>>& getGroupedNetworks() const { return m_groupedNetworks; }

private:
    QList<std::shared_ptr<REALNO>> m_groupedNetworks;
};

}  // namespace cvl

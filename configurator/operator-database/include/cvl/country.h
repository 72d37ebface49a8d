// A country of the operator database: ISO number, short and long name, MNC length and MCCs.
// Shared by reference; never changed after construction.
#pragma once

#include <QList>
#include <QString>

namespace cvl {

class Country {
public:
    Country() = default;
    // The MCCs are copied: the caller may reuse its array.
    Country(int isoNumber, const QString& countryNameShort, const QString& countryNameLong, int mncLength,
            const QList<int>& mccs);
    virtual ~Country() = default;

    const QString& countryNameShort() const { return m_countryNameShort; }
    const QString& countryNameLong() const { return m_countryNameLong; }
    int isoNumber() const { return m_isoNumber; }
    const QList<int>& mccs() const { return m_mccs; }
    bool hasMCC(int mcc) const;
    int mnc_length() const { return m_mncLength; }
    const QString& name() const { return m_countryNameLong; }
    // True when `part` occurs in the decimal text of one of the MCCs; false for an empty text.
    bool hasPartMCC(const QString& part) const;

private:
    QList<int> m_mccs;
    QString m_countryNameShort;
    int m_isoNumber = 0;
    QString m_countryNameLong;
    int m_mncLength = 0;
};

}  // namespace cvl

// The current operator ID of the configurator (GlobalsAndUtils::strOPS_ID) and the operator
// identity behind it: MCC and MNC parsed from an operator ID text, written back with the MNC digit
// count of the first loaded country of the MCC.
#pragma once

#include <QString>

#include <memory>

namespace cvl {

class ITU_E_212 {
public:
    explicit ITU_E_212(const QString& text);

    // Both codes from an operator ID: the first three characters and characters 4 to 6 of a
    // numeric text, -1 and -1 for any other text, 0 and 0 for the empty text.
    void String2Val(const QString& text);
    // False for none; else both codes equal.
    bool isEqual(const ITU_E_212* other) const;
    int GetLenMNC_old(int n) const;
    // The MCC and the MNC padded to the MNC length (3 when the first country of the MCC says 3,
    // else 2); without a country "00001" for the codes 0 and 1, else the empty text.
    // NilObjectException without a database.
    QString toString(bool flag) const;

    int MCC = 0;
    int MNC = 0;
};

namespace GSMNetworks {

// The identity of the last stored operator ID; none before the first SetOps_ID.
inline std::shared_ptr<ITU_E_212> kOPSID;

// Stores the current operator ID: the placeholders "LEER", "" and "unknown" as given; the codes 0
// and 0 tick the manual selection box and keep the stored ID; anything else in its normal form.
void SetOps_ID(const QString& text);
QString GetOPS_ID();
// The first run of 14 to 20 digits of the reply, else the IMSI the device object kept.
QString extractCIMI(const QString& reply);

}  // namespace GSMNetworks
}  // namespace cvl

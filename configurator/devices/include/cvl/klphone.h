// The device object: the modem or phone the configurator talks to, with its parameter set, its
// device table and the IMSI and IMEI read from it. Its operations give the AT commands and reply
// parsers that differ between device families; the family classes derive from it.
#pragma once

#include "cvl/cvldev.h"

#include <QString>

#include <memory>

namespace cvl {

class klPhone {
public:
    klPhone();
    virtual ~klPhone();

    // Takes the first 15 digits of the reply into mStrCimiValue; false (nothing changed) without.
    virtual bool extraktAndSetImsiNr(const QString& reply);
    // Takes the leftmost IMEI, plain or grouped 6 2 6 1, without blanks into mStrImeiValue;
    // false (nothing changed) without.
    virtual bool extraktAndSetImeiNr(const QString& reply);
    // Switches the radio on at the start of identification.
    virtual QString getATplusCFUNCommand() const;
    // The first five digits in a row of the reply, or empty.
    virtual QString extractOps(const QString& reply) const;
    // The identification and serial-number command.
    virtual QString getATI3plusCGSNCommand() const;
    // The signal query without its "AT+" prefix.
    virtual QString getSignalATCommand() const;
    // The firmware, maker and model query, line end included.
    virtual QString getGMR_GMI_GMM() const;
    virtual void Untitled() {}
    // Splits the reply of getGMR_GMI_GMM() into GlobalsAndUtils::MODEL, BRAND and FIRMWARE.
    virtual void extractGMR_GMI_GMM(const QString& reply);

    // The parameter set, mirroring the modem fields of the session record.
    QString mModemName = QStringLiteral("Not Set yet!");
    int mModemTyp = 0;
    QString mIndex_List;
    bool mForce_ops_num = false;
    bool mXon = false;
    bool mCTS = false;
    bool mDTR = false;
    bool mCSQ = true;
    bool mCOPS = true;
    bool mRoaming = false;
    QString mGDCont_PDP_ADDR;
    QString mGDCont_D_COMP;
    QString mGDCont_H_Comp;
    bool mCFUN = false;
    bool mCBST = false;
    int mModemBaud = 0;
    int mGDCONT_CID = 0;
    QString mGDial;
    QString mGDCont_PDP_Type;
    QString mGQMin_Prece, mGQMin_Delay, mGQMin_Relia, mGQMin_Peak, mGQMin_Mean;
    QString mGQReq_Prece, mGQReq_Delay, mGQReq_Relia, mGQReq_Peak, mGQReq_Mean;
    QString mMgf = QStringLiteral("1");
    bool mCpin = true;
    QString mGSM_Type;
    int mModemID = 0;
    // Shared by the copies that the indicator-device classes make of a device object.
    std::shared_ptr<CVLDev> cvlDev;
    QString mResetSequence = QStringLiteral("&F");
    int edge_class = 0;
    int mModemMaxHSDPASpeed = 0;
    QString mStrCimiValue;
    // The device database's IMSI-query capability text ("0", "1" ...); never an IMSI.
    QString mCimiCapability;
    QString mStrImeiValue;
    bool mCIMI = false;
    QString mModemPrettyName;

protected:
    // Every property, the device table shared.
    klPhone(const klPhone&) = default;
    klPhone& operator=(const klPhone&) = default;
};

// The object for one combined operator, registration and IMSI reply.
class klRoamingPhone : public klPhone {
public:
    // Cuts the reply into its operator line (op), registration line (reg) and IMSI; what the reply
    // lacks is empty. `status` becomes "Not decomposed yet".
    void decomposeExtendeCopsCallReply(const QString& reply, QString& status, QString& op, QString& reg, QString& imsi) const;
    // The operator code, the registration state digit and the IMSI, as far as found; true when all
    // three were. `status` is left as it is.
    bool decomposeCopsCregCimiCall(const QString& reply, QString& status, QString& op, QString& reg, QString& imsi) const;
};

// What the application keeps of the device classes: the current device object. Whoever assigns it
// releases the previous one.
struct DeviceContext {
    std::shared_ptr<klPhone> mPhone = std::make_shared<klPhone>();
};

DeviceContext& Devices();
// A fresh plain device object; for tests and shut-down.
void resetDevices();

}  // namespace cvl

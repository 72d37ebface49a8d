// One quality-of-service profile of the packet-data context: the minimum acceptable
// (GlobalsAndUtils::GQMIN) or the requested one (GQREQ).
#pragma once

#include <QString>

namespace cvl {

class GSM_QA_PROFILE {
public:
    // In use, every class 0, no commands.
    GSM_QA_PROFILE() = default;

    bool bUsed = true;
    int PRECE = 0;
    int DELAY = 0;
    int RELIA = 0;
    int PEAK = 0;
    int MEAN = 0;
    int CID = 0;
    QString strCMD;
    QString strScriptCmd;
};

}  // namespace cvl

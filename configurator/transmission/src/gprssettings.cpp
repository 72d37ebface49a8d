#include "cvl/gprssettings.h"

#include "cvl/dbcommunicator.h"
#include "cvl/gsmqaprofile.h"
#include "cvl/operatoridentity.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

namespace cvl::DialupNetwork {
namespace {

const QString kQuoteEscape = QStringLiteral("\\34");
const QString kCrEscape = QStringLiteral("\\13");
const QString kLimitedOperator = QStringLiteral("26202");

// A separator and a value, plain or between escaped quotes; nothing when the value is empty.
QString piece(const QString& value, bool quoted)
{
    if (value.isEmpty())
        return {};
    return quoted ? QStringLiteral(",") + kQuoteEscape + value + kQuoteEscape : QStringLiteral(",") + value;
}

void limit(int& value, int max)
{
    if (value >= max)
        value = max;
}

}  // namespace

void F_GQ()
{
    GSM_QA_PROFILE& req = *GlobalsAndUtils::GQREQ;
    GSM_QA_PROFILE& min = *GlobalsAndUtils::GQMIN;
    limit(min.PRECE, 0);
    limit(min.DELAY, 0);
    limit(min.RELIA, 0);
    limit(min.PEAK, 0);
    limit(min.MEAN, 0);
    limit(req.PRECE, 3);
    limit(req.DELAY, 4);
    limit(req.RELIA, 3);
    limit(req.PEAK, 7);
    limit(req.MEAN, 10);
}

void Make_GPRSsettings()
{
    using namespace GlobalsAndUtils;
    GSM_QA_PROFILE& req = *GQREQ;
    GSM_QA_PROFILE& min = *GQMIN;
    const QString cid = VPN && GlobalDBProperties::customSettingsActive ? VPN_CID : GDCONT_CID;
    min.CID = text::val(cid);
    req.CID = min.CID;
    const bool limited = text::same(GSMNetworks::GetOPS_ID(), kLimitedOperator);
    if (limited)
        F_GQ();

    const QString quote = QStringLiteral("\"");
    QString line = QStringLiteral("write ") + quote + QStringLiteral("AT+CGDCONT=") + cid;
    line += QStringLiteral(",") + kQuoteEscape + GDCONT_PDP_Type + kQuoteEscape;
    line += GDCONT_APN.isEmpty() ? QStringLiteral(",") + kQuoteEscape + kQuoteEscape : piece(GDCONT_APN, true);
    line += piece(GDCONT_PDP_ADDR, true);
    line += piece(GDCONT_D_COMP, false);
    line += piece(GDCONT_H_COMP, false);
    line += kCrEscape + quote;
    GDCONT = line;

    if (req.bUsed && limited)
        req.strCMD = QStringLiteral("+CGQREQ=%1,%2,%3,%4,%5,%6")
                         .arg(req.CID)
                         .arg(req.PRECE)
                         .arg(req.DELAY)
                         .arg(req.RELIA)
                         .arg(req.PEAK)
                         .arg(req.MEAN);
    if (ModemTyp == 10 || ModemTyp == 20) {
        if (req.strCMD.isEmpty())
            req.strCMD = QStringLiteral("+CGQREQ=") + QString::number(req.CID);
        min.strCMD = QStringLiteral("+CGQMIN=") + QString::number(min.CID);
    }
}

}  // namespace cvl::DialupNetwork

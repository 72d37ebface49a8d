#include "cvl/operatoridentity.h"

#include "cvl/app.h"
#include "cvl/dbcommunicator.h"
#include "cvl/differfunktions.h"
#include "cvl/klphone.h"
#include "cvl/modulutils.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <QRegularExpression>

namespace cvl {

ITU_E_212::ITU_E_212(const QString& text) { String2Val(text); }

void ITU_E_212::String2Val(const QString& text)
{
    MCC = differFunktions::getMccFromOPSID(text);
    MNC = differFunktions::getMncFromOPSID(text);
}

bool ITU_E_212::isEqual(const ITU_E_212* other) const
{
    return other && other->MCC == MCC && other->MNC == MNC;
}

int ITU_E_212::GetLenMNC_old(int) const { return 0; }

QString ITU_E_212::toString(bool) const
{
    if (!GlobalDBProperties::dbComm)
        throw NilObjectException("ITU_E_212: no operator database");
    const auto countries = GlobalDBProperties::dbComm->getCountriesFromArray(MCC);
    if (!countries.isEmpty()) {
        const int width = countries.first()->mnc_length() == 3 ? 3 : 2;
        return QString::number(MCC) + QStringLiteral("%1").arg(MNC, width, 10, QLatin1Char('0'));
    }
    return MCC == 0 && MNC == 1 ? QStringLiteral("00001") : QString();
}

namespace GSMNetworks {

void SetOps_ID(const QString& text)
{
    kOPSID = std::make_shared<ITU_E_212>(text);
    if (text::same(text, QStringLiteral("LEER")) || text.isEmpty() || text::same(text, QStringLiteral("unknown"))) {
        GlobalsAndUtils::strOPS_ID = text;
        return;
    }
    if (kOPSID->MCC == 0 && kOPSID->MNC == 0) {
        App().hooks().setCheckBoxOPS_Manually(true);
        return;
    }
    GlobalsAndUtils::strOPS_ID = kOPSID->toString(true);
}

QString GetOPS_ID() { return GlobalsAndUtils::strOPS_ID; }

QString extractCIMI(const QString& reply)
{
    static const QRegularExpression imsi(QStringLiteral("\\d{14,20}"));
    const QRegularExpressionMatch m = imsi.match(reply);
    if (m.hasMatch())
        return m.captured(0);
    const std::shared_ptr<klPhone>& phone = Devices().mPhone;
    if (!phone)
        throw NilObjectException("extractCIMI: no device object");
    return phone->mStrCimiValue;
}

}  // namespace GSMNetworks
}  // namespace cvl

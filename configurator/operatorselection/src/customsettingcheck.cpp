#include "cvl/customsettingcheck.h"

namespace cvl {

namespace {

constexpr int kRefusedText = 1101;

bool unsafeApn(const QString& apn)
{
    if (apn.contains(QStringLiteral("[CVL]"), Qt::CaseInsensitive))
        return true;
    for (const QChar c : apn)
        if (c == u'"' || c == u'\\' || c.category() == QChar::Other_Control)
            return true;
    return false;
}

}  // namespace

int refusedCustomSettingText(const CustomSettingFields& fields)
{
    for (const QString* field : {&fields.apn, &fields.username, &fields.password, &fields.dns1, &fields.dns2})
        if (field->contains(u';'))
            return kRefusedText;
    return unsafeApn(fields.apn) ? kRefusedText : 0;
}

}  // namespace cvl

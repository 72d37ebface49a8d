// The check of the user's own dial setting before it is saved. The access point name goes between
// double quotes into the data-context command and into the "[CVL]"-joined connect sequence, and
// every field goes into the ";"-separated stored record, which has no escape.
#pragma once

#include <QString>

namespace cvl {

struct CustomSettingFields {
    QString apn;
    QString username;
    QString password;
    QString dns1;
    QString dns2;
};

// The text number that refuses the fields (1101), or 0 when they can be saved: the access point
// name holds no double quote, backslash, control character or "[CVL]" (any case), and no field
// holds ";".
int refusedCustomSettingText(const CustomSettingFields& fields);

}  // namespace cvl

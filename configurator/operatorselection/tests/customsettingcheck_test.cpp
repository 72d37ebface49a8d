// The check of the user's own dial setting: what can go into the stored record and the commands.
#include "cvl/customsettingcheck.h"

#include <gtest/gtest.h>

using namespace cvl;

namespace {

CustomSettingFields placeholders()
{
    return {QStringLiteral("my.APN.com"), QStringLiteral("my_username"), QStringLiteral("an_lumberox"),
            QStringLiteral("000.000.000.000"), QStringLiteral("000.000.000.000")};
}

TEST(CustomSettingCheck, RefusesWhatWouldBreakTheRecordOrTheCommands)
{
    const struct {
        const char* what;
        QString CustomSettingFields::*field;
        QString value;
        int text;
    } cases[] = {
        {"placeholders", &CustomSettingFields::apn, QStringLiteral("my.APN.com"), 0},
        {"empty apn", &CustomSettingFields::apn, QString(), 0},
        {"apn with blanks, dashes and non-ASCII", &CustomSettingFields::apn, QStringLiteral("web-\u00fc.x y"), 0},
        {"quote in apn", &CustomSettingFields::apn, QStringLiteral("a\"b"), 1101},
        {"backslash in apn", &CustomSettingFields::apn, QStringLiteral("a\\b"), 1101},
        {"CR in apn", &CustomSettingFields::apn, QStringLiteral("a\rAT+CFUN=0"), 1101},
        {"NUL in apn", &CustomSettingFields::apn, QString(QChar(0)), 1101},
        {"DEL in apn", &CustomSettingFields::apn, QStringLiteral("a\x7f"), 1101},
        {"joiner in apn", &CustomSettingFields::apn, QStringLiteral("x[CVL]ATZ"), 1101},
        {"joiner in apn, other case", &CustomSettingFields::apn, QStringLiteral("x[cvl]"), 1101},
        {"half a joiner", &CustomSettingFields::apn, QStringLiteral("[CVL"), 0},
        {"separator in apn", &CustomSettingFields::apn, QStringLiteral("a;b"), 1101},
        {"separator in user name", &CustomSettingFields::username, QStringLiteral("me;"), 1101},
        {"separator in password", &CustomSettingFields::password, QStringLiteral(";"), 1101},
        {"separator in DNS 1", &CustomSettingFields::dns1, QStringLiteral("1.1.1.1;"), 1101},
        {"separator in DNS 2", &CustomSettingFields::dns2, QStringLiteral(";8.8.8.8"), 1101},
        // Only the access point name goes into the commands.
        {"quote and backslash in password", &CustomSettingFields::password, QStringLiteral("p\"a\\ss"), 0},
        {"joiner in user name", &CustomSettingFields::username, QStringLiteral("[CVL]"), 0},
    };
    for (const auto& c : cases) {
        CustomSettingFields fields = placeholders();
        fields.*c.field = c.value;
        EXPECT_EQ(refusedCustomSettingText(fields), c.text) << c.what;
    }
}

}  // namespace

#include "cvl/modemscript.h"

#include <gtest/gtest.h>

namespace cvl {
namespace {

struct Case {
    const char* input;
    const char* expected;
};

TEST(ModemScript, EscapesBackslashesAndDropsLineEnds)
{
    const Case cases[] = {
        {"AT&F\r", "AT&F"},
        {"", ""},
        {"E1X1\\Q3", "E1X1\\92Q3"},
        {"AT+A\nB", "AT+AB"},
        {"\r\n\\\\", "\\92\\92"},
        // double quotes are left for the caller
        {"AT+CSCS=\"GSM\"", "AT+CSCS=\"GSM\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DialupNetwork::F_SCP_ForCVL(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

TEST(ModemScript, FieldPiecesLoseEmptyValuesButKeepTheirSeparator)
{
    const Case cases[] = {
        {",\\34internet\\34", ",\\34internet\\34"},
        {",\\34\\34", ""},
        {",", ""},
        {",0", ",0"},
        {"", ""},
        {",\\34a,,b\\34", ","},
        {",\"\"x", ",x"},
        {",\"\"", ","},
        // a single double quote is no empty value
        {",\"x", ",\"x"},
        // upper and lower case make no difference to escapes of digits
        {",\\34\\34\\34", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DialupNetwork::F_SPK(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
}

}  // namespace
}  // namespace cvl

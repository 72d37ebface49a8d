// Helpers of the codec tests: the outside test data and PDU builders.
#pragma once

#include "smskit/gsmcharset.h"
#include "smskit/multipart.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace smskit::test {

// The JSON array of a file of the project's test data; false (with the reason) when absent.
bool loadTestData(const char* file, QJsonArray& out, std::string& reason);

// A missing or unreadable data file fails the test.
#define LOAD_TESTDATA(file, var)                                           \
    QJsonArray var;                                                        \
    {                                                                      \
        std::string reason_;                                               \
        if (!::smskit::test::loadTestData(file, var, reason_))             \
            FAIL() << reason_;                                             \
    }

// "<file> case <index>: <the case as JSON>", naming a case in failure messages.
std::string caseName(const char* file, int index, const QJsonObject& c);

std::vector<uint8_t> fromHex(const std::string& hex);
std::string hexOf(const std::vector<uint8_t>& bytes);
std::u16string utf16(const char* utf8);

// A DELIVER PDU (no service centre, originator "+4917612345678") with a GSM 7-bit text given as
// septets, a time stamp of 14 swapped-digit characters and, when count > 0, a concatenation header.
std::string deliverPdu(const std::vector<uint8_t>& septets, const std::string& scts, int ref = 0, int count = 0,
                       int number = 0, const std::string& originator = "0D91947116325476F8");
// The same with UCS2 text.
std::string deliverUcs2Pdu(const std::u16string& text, const std::string& scts, int ref, int count, int number);
// Septets of a UTF-8 text through the record's encoder.
std::vector<uint8_t> septetsOf(const std::string& utf8, bool turkish = false);
// Decodes one PDU and its text; the decode result.
int decodeText(const std::string& hex, sms& out);

}  // namespace smskit::test

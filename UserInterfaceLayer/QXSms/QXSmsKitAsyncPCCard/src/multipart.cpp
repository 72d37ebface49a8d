/*
 * Joins the parts of long messages into single records and, in the other direction, turns a record
 * into PDUs for each recipient. The first part seen of a set becomes the host: its text is
 * surrounded by fixed-width placeholders for the parts still missing, and each later part replaces
 * its own. Parts may therefore arrive in any order. GSM text stays in coded form during the
 * joining and is decoded at the end.
 */
#include "smskit/multipart.h"

#include "smskit/gsmcharset.h"

namespace smskit {

namespace {

// Three numbers of three digits, two hyphens and the angle brackets: <005-003-002> stands for part
// 2 of 3 with reference 5.
constexpr size_t kPlaceholderLength = 13;

bool isTextCoding(uint8_t dcs)
{
    return dcs == 0 || dcs == 8;
}

// Replaces the placeholder of the part's number in `text` by `partText`; 0 or 39.
template <typename Buffer>
int insertInto(const sms& host, Buffer& text, const Buffer& partText, int partNumber)
{
    // Escapes are not skipped: a part may end in an escape whose code begins the next part.
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = uint8_t(text[i]);
        if (c != '<')
            continue;
        size_t j = i + 1;
        while (j < text.size() && uint8_t(text[j]) != '>')
            ++j;
        // With no closing bracket ahead, no later position can hold a placeholder either, so the
        // search ends here.
        if (j == text.size())
            return kSmsBadPlaceholder;
        // Only one character is skipped, not the whole run, so a '<' typed before a placeholder
        // does not hide it: in "<<005-003-002>" the first run is 14 long and the second is the
        // match.
        if (j - i + 1 != kPlaceholderLength)
            continue;
        int number = 0;
        if (host.parsePartSetNr(reinterpret_cast<const uint8_t*>(&text[i]), kPlaceholderLength, number) != kSmsOk
            || number != partNumber)
            continue;
        text.erase(text.begin() + long(i), text.begin() + long(j + 1));
        text.insert(text.begin() + long(i), partText.begin(), partText.end());
        return kSmsOk;
    }
    return kSmsBadPlaceholder;
}

}  // namespace

// Each number must stay below 1000; a wider one changes the length and insertInto would pass over
// the placeholder.
std::string sms::placeholder(int number) const
{
    std::string p = "<";
    p.append(convertIntToString3(multiPartMR)).append("-").append(convertIntToString3(partCount)).append("-");
    p.append(convertIntToString3(unsigned(number))).append(">");
    return p;
}

int sms::setMultiPartTags()
{
    if (TP_DCS == 0)
        return setGsmMultiPartTags();
    if (TP_DCS == 8)
        return setUtfMultiPartTags();
    return kSmsOk;
}

// Part 2 of 3 becomes placeholder 1, its own text, placeholder 3. partNumber must lie between 1
// and partCount, or the part's own text is lost.
int sms::setGsmMultiPartTags()
{
    std::vector<uint8_t> whole;
    for (int n = 1; n <= partCount; ++n) {
        if (n == partNumber) {
            whole.insert(whole.end(), gsmCodedText.begin(), gsmCodedText.end());
        } else {
            // Digits, hyphen and angle brackets have the same codes in ASCII and the GSM alphabet,
            // so the bytes need no conversion.
            const std::string p = placeholder(n);
            whole.insert(whole.end(), p.begin(), p.end());
        }
    }
    gsmCodedText = std::move(whole);
    return kSmsOk;
}

int sms::setUtfMultiPartTags()
{
    std::string whole;
    for (int n = 1; n <= partCount; ++n)
        whole += n == partNumber ? utf8Bytes : placeholder(n);
    utf8Bytes = std::move(whole);
    return kSmsOk;
}

int sms::insertMultiPart(sms& part)
{
    if (part.multiPartMR != multiPartMR)
        return kSmsReferenceDiffers;
    if (part.partCount != partCount)
        return kSmsPartCountDiffers;
    // Parts in different codings are joined as UTF-8 text, so that neither loses its text.
    if (TP_DCS != part.TP_DCS && isTextCoding(TP_DCS) && isTextCoding(part.TP_DCS)) {
        if (TP_DCS == 0) {
            // Decoding has to come before the clearing, while the coded text is still there.
            decodeGsmToUtf8();
            gsmCodedText.clear();
            TP_DCS = 8;
        }
        if (part.TP_DCS == 0) {
            part.decodeGsmToUtf8();
            part.TP_DCS = 8;
        }
    }
    if (TP_DCS == 0)
        return insertGsmMultiPart(part);
    if (TP_DCS == 8)
        return insertUtfMultiPart(part);
    return kSmsOk;
}

// Storage indexes are collected in order of arrival, while timestamp and part number follow the
// lowest part so far: a host that is part 2 takes both from part 1 but neither from part 3.
static void afterInsert(sms& host, const sms& part)
{
    host.smsMemIndex.append(",").append(part.smsMemIndex);
    if (part.partNumber < host.partNumber) {
        host.timestamp = part.timestamp;
        host.partNumber = part.partNumber;
    }
}

int sms::insertGsmMultiPart(sms& part)
{
    if (part.multiPartMR != multiPartMR)
        return kSmsReferenceDiffers;
    if (part.partCount != partCount)
        return kSmsPartCountDiffers;
    // A part that arrives twice finds its placeholder already replaced, so the call normally fails
    // and the host stays as it was.
    int r = insertInto(*this, gsmCodedText, part.gsmCodedText, part.partNumber);
    if (r == kSmsOk)
        afterInsert(*this, part);
    return r;
}

int sms::insertUtfMultiPart(sms& part)
{
    if (part.multiPartMR != multiPartMR)
        return kSmsReferenceDiffers;
    if (part.partCount != partCount)
        return kSmsPartCountDiffers;
    int r = insertInto(*this, utf8Bytes, part.utf8Bytes, part.partNumber);
    if (r == kSmsOk)
        afterInsert(*this, part);
    return r;
}

int sms::parseTripleInt(const uint8_t*& pos, const uint8_t* end, int& value)
{
    int digits = 0;
    int v = 0;
    // Reads up to four digits so that a number of four or more is refused, not cut to three. On
    // failure pos may have moved, but value is untouched.
    while (pos < end && digits < 4 && *pos >= '0' && *pos <= '9') {
        v = v * 10 + (*pos - '0');
        ++pos;
        ++digits;
    }
    if (digits == 0 || digits == 4)
        return kSmsBadPlaceholder;
    value = v;
    return kSmsOk;
}

// Accepts only a placeholder of this very set that fills the given length exactly. number is
// written only on success, and the error codes tell a foreign reference or part count from bad
// syntax.
int sms::parsePartSetNr(const uint8_t* text, size_t length, int& number) const
{
    const uint8_t* p = text;
    const uint8_t* end = text + length;
    int v = 0;
    if (p == end || *p++ != '<')
        return kSmsBadPlaceholder;
    if (parseTripleInt(p, end, v) != kSmsOk)
        return kSmsBadPlaceholder;
    if (v != multiPartMR)
        return kSmsReferenceDiffers;
    if (p == end || *p++ != '-' || parseTripleInt(p, end, v) != kSmsOk)
        return kSmsBadPlaceholder;
    if (v != partCount)
        return kSmsPartCountDiffers;
    if (p == end || *p++ != '-' || parseTripleInt(p, end, v) != kSmsOk)
        return kSmsBadPlaceholder;
    if (p == end || *p++ != '>' || p != end)
        return kSmsBadPlaceholder;
    number = v;
    return kSmsOk;
}

// The caller owns the returned list, which is empty if there are no recipients. The record is
// changed along the way, since its coding and splitting state are used for each number in turn.
pduList* createPduListFromSms(sms& record)
{
    auto* list = new pduList;
    if (record.TP_DCS == 0)
        record.encodeGSMString();
    addressList* recipients = record.getAddressList();
    if (!recipients)
        return list;
    recipients->resetPos();
    while (recipients->isEnd()) {
        const std::string number = recipients->nextItem();
        // A recipient without digits is skipped rather than sent to the previous number.
        if (record.setAddress(number) == kSmsOk) {
            record.multiPart = 0;
            int more = 0;
            do {
                auto* p = new pdu;
                // On failure only the current PDU is discarded: those already listed for this
                // recipient stay, and the loop goes on to the next one.
                if (p->encodePdu(record, more) != kSmsOk) {
                    delete p;
                    break;
                }
                list->appendItem(p);
            } while (more);
        }
        // The splitting state is reset so that the next recipient starts again from the first
        // part.
        record.multiPart = 0;
        record.partNumber = 0;
        record.reloadCharBuffers();
    }
    return list;
}

// Records appended to list are left to it, while a part merged into a host is deleted here. PDUs
// that cannot be decoded add nothing.
void createSmsListFromPduList(smsList& list, pduList& pdus)
{
    pdus.resetPos();
    while (pdu* p = pdus.nextItem()) {
        auto* record = new sms;
        if (p->decodePdu(*record) != kSmsOk) {
            delete record;
            continue;
        }
        if (!record->isMultiPart()) {
            list.appendItem(record);
            continue;
        }
        sms* host = nullptr;
        list.searchMultiPart(*record, host);
        if (!host) {
            // The placeholders must be in place before the next part is handled, since
            // insertMultiPart looks for them.
            record->setMultiPartTags();
            list.appendItem(record);
        } else {
            host->insertMultiPart(*record);
            delete record;
        }
    }
    // Septets become text only now, so an escape pair cut between two parts is whole again.
    list.resetPos();
    while (sms* r = list.nextItem())
        r->decodeCodedString();
    list.resetPos();
}

}  // namespace smskit

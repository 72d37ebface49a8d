/*
 * Holds one short message as a record, converts its text, numbers and times, and keeps records in
 * lists. For sending, UTF-8 text becomes GSM septets plus a backup copy, since encoding a PDU eats
 * the working copy; for receiving, the septets are turned back into UTF-8. Phone numbers are
 * stored as bare digits with a separate type, and the plus sign is put back on reading. Time
 * stamps are seven numbers: year since 2000, month, day, hour, minute, second and zone in quarter
 * hours. The message list owns its records, finds the parts of split messages and merges two lists
 * by moving nodes.
 */
#include "smskit/sms.h"

#include "smskit/gsmcharset.h"

#include <QString>

#include <cstdlib>

namespace smskit {

// Drops everything but 0 to 9, so "+12 34-5" becomes "12345". The plus sign is lost, so callers
// look at the first character themselves to set the number type.
std::string digitsOf(const std::string& s)
{
    std::string d;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            d += c;
    }
    return d;
}

// ---- addressList ----

addressList::~addressList()
{
    while (m_first) {
        addressListItem* n = m_first->next;
        delete m_first;
        m_first = n;
    }
}

int addressList::appendItem(const std::string& s)
{
    if (s.empty())
        return kSmsEmptyNumber;
    auto* item = new addressListItem;
    item->type = s[0] == '+' ? kTypeInternational : kTypeOther;
    item->digits = digitsOf(s);
    item->prev = m_last;
    if (m_last)
        m_last->next = item;
    else
        m_first = item;
    m_last = item;
    return kSmsOk;
}

// Returns one number and moves the cursor on; at the end it returns an empty string.
std::string addressList::nextItem()
{
    if (!m_pos)
        return {};
    addressListItem* item = m_pos;
    m_pos = m_pos->next;
    if (item->digits.empty())
        return {};
    return item->type == kTypeInternational ? std::string("+").append(item->digits) : item->digits;
}

// ---- sms ----

sms::sms()
{
    init(true);
}

sms::~sms()
{
    // The record owns its address list.
    delete m_addressList;
}

// Address, address type, text, absolute validity and the address list are not reset, so they
// survive a call on a record already in use.
void sms::init(bool /*keepBuffers*/)
{
    // The buffers are owned values here; both forms leave them empty.
    smscType = kTypeInternational;
    // Marks the default service centre; setSmsc stores the same text for an empty number.
    smsc = "00";
    TP_RP = 0;
    TP_UDHI = 0;
    TP_SRR = 0;
    TP_SRI = 0;
    TP_VPF = 0x10;
    TP_RD = 0;
    TP_MMS = 1;
    TP_MTI = 1;
    TP_PID = 0;
    TP_DCS = 0;
    // 0xAD is 173, which by createValidityByte is 166 + 7, a validity of seven days.
    TP_VP = 0xAD;
    TP_MR = 0;
    utf8Bytes.clear();
    gsmCodedText.clear();
    gsmCodedBackup.clear();
    ucs2Text.clear();
    ucs2Backup.clear();
    multiPart = 0;
    partCount = 0;
    partNumber = 0;
    multiPartMR = 212;
    headerLength = 0;
    headerSeptets = 0;
    turkSingleShiftTable = 0;
    smsStatus.clear();
    smsMemIndex.clear();
    smsMemory.clear();
    filename.clear();
    initTimestamp();
}

// Takes ownership of the list and frees the previous one. Without the test for the same pointer,
// setting the current list again would free it and keep a dangling pointer.
void sms::setAddressList(addressList* list)
{
    if (list == m_addressList)
        return;
    delete m_addressList;
    m_addressList = list;
}

// Keeps only what precedes the first NUL byte.
void sms::setUtf8String(const std::string& s)
{
    size_t nul = s.find('\0');
    utf8Bytes = nul == std::string::npos ? s : s.substr(0, nul);
}

// Returns the number of UTF-16 units. An empty text clears the working copy but leaves the backup
// as it was.
int sms::setUcs2Text(std::u16string units)
{
    ucs2Text = std::move(units);
    if (!ucs2Text.empty())
        ucs2Backup = ucs2Text;
    return int(ucs2Text.size());
}

// Works on one UTF-16 unit at a time, trying the extension table before the default alphabet. An
// extension character costs two septets, so the result can be longer than the text. With no UTF-8
// text the buffers stay as they were.
void sms::encodeGSMString()
{
    if (utf8Bytes.empty())
        return;
    const QString u = QString::fromUtf8(utf8Bytes.data(), qsizetype(utf8Bytes.size()));
    const bool turkish = isTurkSingleShiftTable();
    std::vector<uint8_t> out;
    out.reserve(size_t(u.size()) + 8);
    for (QChar qc : u) {
        const char16_t c = qc.unicode();
        if (c == 0)
            break;
        // The lookup answers 0x3F, the code of the question mark, when the extension table lacks a
        // character. A real question mark and the no-break space therefore go straight to the
        // default alphabet.
        if (c != u'?' && c != 0x00A0) {
            int g = gsmGlyphPosition(c, turkish);
            if (g != 0x3F) {
                out.push_back(kGsmEscape);
                out.push_back(uint8_t(g));
                continue;
            }
        }
        out.push_back(uint8_t(gsmAlphabetPosition(c)));
    }
    gsmCodedText = out;
    // encodePdu erases what it sends from gsmCodedText; this copy lets reloadCharBuffers restore
    // it.
    gsmCodedBackup = std::move(out);
}

void sms::decodeGsmToUtf8()
{
    const char16_t* ext = isTurkSingleShiftTable() ? unicodeTurkGlyphen : unicodeGsmGlyphen;
    std::u16string u;
    u.reserve(gsmCodedText.size());
    for (size_t i = 0; i < gsmCodedText.size(); ++i) {
        // The mask keeps the table index within 0 to 127.
        const uint8_t s = gsmCodedText[i] & 0x7F;
        if (s == kGsmEscape) {
            // An escape at the very end has no code to look up and shows as a question mark.
            if (i + 1 < gsmCodedText.size()) {
                // A code the extension table lacks shows as the default table's character.
                const uint8_t c = gsmCodedText[++i] & 0x7F;
                u += ext[c] != u'?' ? ext[c] : unicodeGsmAlphabet[c];
            } else
                u += u'?';
        } else {
            u += unicodeGsmAlphabet[s];
        }
    }
    setUtf8String(QString::fromStdU16String(u).toStdString());
}

// Nothing is left to do for UCS2, as decodePdu has already written that text as UTF-8.
void sms::decodeCodedString()
{
    if (TP_DCS == 0)
        decodeGsmToUtf8();
}

// Moves the bytes over unchanged, without any conversion, and empties the source buffer.
void sms::decodeUCS2String()
{
    utf8Bytes.assign(gsmCodedText.begin(), gsmCodedText.end());
    gsmCodedText.clear();
}

// Restores the text that encodePdu has consumed. An empty backup leaves its buffer alone. The
// result counts UCS2 units only, whatever the alphabet of the message.
int sms::reloadCharBuffers()
{
    if (!gsmCodedBackup.empty())
        gsmCodedText = gsmCodedBackup;
    if (!ucs2Backup.empty())
        ucs2Text = ucs2Backup;
    return int(ucs2Text.size());
}

int sms::getUnicodePos(char16_t c) const
{
    return gsmAlphabetPosition(c);
}

int sms::getUnicodeGlyph(char16_t c) const
{
    return gsmGlyphPosition(c, isTurkSingleShiftTable());
}

int sms::setText(const std::string& s)
{
    // The limit is in bytes of the string, not characters. A text over it leaves the old one in
    // place.
    if (s.size() > kMaxTextBytes)
        return kSmsTextTooLong;
    text = s;
    return kSmsOk;
}

// An empty number selects the default centre and leaves the type unchanged.
int sms::setSmsc(const std::string& s)
{
    if (s.empty()) {
        smsc = "00";
        return kSmsOk;
    }
    smscType = s[0] == '+' ? kTypeInternational : kTypeOther;
    smsc = digitsOf(s);
    return kSmsOk;
}

// The default centre is reported as the word "default", not as a number. An unknown type is an
// error and leaves out untouched.
int sms::getSmsc(std::string& out) const
{
    if (smsc == "00") {
        out = "default";
        return kSmsOk;
    }
    if (smscType == kTypeInternational) {
        out = std::string("+").append(smsc);
        return kSmsOk;
    }
    if (smscType == kTypeOther) {
        out = smsc;
        return kSmsOk;
    }
    return kSmsBadSmscType;
}

int sms::setAddress(const std::string& s)
{
    // A number without a single digit cannot be sent to; it is refused like an empty one.
    const std::string d = digitsOf(s);
    if (d.empty())
        return kSmsEmptyNumber;
    // s cannot be empty here, since at least one digit was found in it.
    addressType = s[0] == '+' ? kTypeInternational : kTypeOther;
    address = d;
    return kSmsOk;
}

int sms::getAddress(std::string& out) const
{
    if (address.empty()) {
        out.clear();
        return kSmsNoAddress;
    }
    out = addressType == kTypeInternational ? std::string("+").append(address) : address;
    return kSmsOk;
}

void sms::unsetAddress()
{
    address.clear();
    addressType = 0;
}

void sms::setSmsStatusToRead()
{
    size_t p = smsStatus.find("UNREAD");
    // Removes just the "UN": "REC UNREAD" becomes "REC READ".
    if (p != std::string::npos)
        smsStatus.erase(p, 2);
}

void sms::setSmsStatusToUnread()
{
    // UNREAD has to be looked for first because it contains READ; otherwise a second "UN" would be
    // inserted. A status with neither word gets one appended: "STO SENT" becomes "STO SENT
    // UNREAD".
    if (smsStatus.find("UNREAD") != std::string::npos)
        return;
    size_t p = smsStatus.find("READ");
    if (p != std::string::npos)
        smsStatus.insert(p, "UN");
    else
        smsStatus += " UNREAD";
}

void sms::initTimestamp()
{
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm_gmtoff is in seconds, so one hour east of UTC, 3600, is stored as 4.
    timestamp = {tm.tm_year + 1900 - 2000, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                 int(tm.tm_gmtoff / 900)};
}

// Reads the fields as local time and does not apply the stored zone.
std::time_t sms::createTimeType() const
{
    std::tm tm{};
    tm.tm_year = timestamp[0] + 2000 - 1900;
    tm.tm_mon = timestamp[1] - 1;
    tm.tm_mday = timestamp[2];
    tm.tm_hour = timestamp[3];
    tm.tm_min = timestamp[4];
    tm.tm_sec = timestamp[5];
    // A negative value lets mktime work out whether daylight saving time applies.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

int sms::getValidity(int& year, int& month, int& day, int& hour, int& minute, int& second, int& zone) const
{
    year = timestamp[0];
    month = timestamp[1];
    day = timestamp[2];
    hour = timestamp[3];
    minute = timestamp[4];
    second = timestamp[5];
    zone = timestamp[6];
    return kSmsOk;
}

std::string sms::createFilename() const
{
    std::string name;
    for (int v : timestamp)
        name += convertIntToString(static_cast<unsigned>(v));
    return name + address;
}

// The status is not compared, so a message that has been read still equals its unread copy.
bool sms::isEqualToSms(const sms& o) const
{
    if (TP_MTI != o.TP_MTI || smsMemIndex != o.smsMemIndex || smsMemory != o.smsMemory || utf8Bytes != o.utf8Bytes
        || address != o.address || addressType != o.addressType || TP_PID != o.TP_PID || TP_DCS != o.TP_DCS)
        return false;
    // Only received messages carry a time stamp of their own. In others it may just be the moment
    // the record was created, which would make two readings of one stored message differ.
    if (TP_MTI == 0)
        return TP_VP == o.TP_VP && timestamp == o.timestamp;
    return true;
}

// ---- validity periods and time stamps ----

int sms::setRelativeValidity(const std::string& t)
{
    size_t i = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9')
        ++i;
    // Exactly one character must follow the digits: "90m" passes, while "m", "90" and "90 m" are
    // refused.
    if (i == 0 || i + 1 != t.size())
        return kSmsNoValidityUnit;
    const char unit = t[i];
    if (unit != 'm' && unit != 'h' && unit != 'd' && unit != 'w')
        return kSmsNoValidityUnit;
    // Anything beyond nine digits is far past the longest period anyway.
    const long long n = i > 9 ? 999999999LL : std::atoll(t.substr(0, i).c_str());
    uint8_t vp = 0;
    int r = createValidityByte(n, unit, vp);
    if (r != kSmsOk)
        return r;
    // The record changes only after the conversion has succeeded.
    TP_VP = vp;
    TP_VPF = 0x10;
    return kSmsOk;
}

// Each unit handles its own range and passes other amounts to a neighbouring unit. Values 0 to 143
// are steps of five minutes, 144 to 167 half hours beyond 12 hours, 168 to 196 days and 197 to 255
// weeks. So 90 minutes give 90 / 5 - 1 = 17, and 13 hours give 143 + 2 = 145.
int sms::createValidityByte(long long n, char unit, uint8_t& out)
{
    // Rounds up, so that a period is not shortened to fit a coarser step.
    auto ceilDiv = [](long long a, long long b) { return (a + b - 1) / b; };
    switch (unit) {
    case 'm':
        // Zero of any unit ends up here, as 0 weeks pass through days and hours, and gets the
        // seven-day value.
        if (n <= 0) {
            out = 0xAD;
            return kSmsOk;
        }
        n = ceilDiv(n, 5) * 5;
        if (n <= 720) {
            out = uint8_t(n / 5 - 1);
            return kSmsOk;
        }
        // For example 721 minutes round up to 725, then to 13 hours.
        return createValidityByte(ceilDiv(n, 60), 'h', out);
    case 'h':
        if (n <= 12)
            return createValidityByte(n * 60, 'm', out);
        if (n <= 24) {
            out = uint8_t(143 + (n - 12) * 2);
            return kSmsOk;
        }
        return createValidityByte(ceilDiv(n, 24), 'd', out);
    case 'd':
        if (n <= 1)
            return createValidityByte(n * 24, 'h', out);
        if (n <= 30) {
            out = uint8_t(166 + n);
            return kSmsOk;
        }
        // For example 31 days round up to 5 weeks, giving 197.
        return createValidityByte(ceilDiv(n, 7), 'w', out);
    case 'w':
        if (n <= 4)
            return createValidityByte(n * 7, 'd', out);
        // 63 weeks is the longest period one octet can express; longer ones are cut to it.
        out = n <= 63 ? uint8_t(192 + n) : uint8_t(255);
        return kSmsOk;
    default:
        return kSmsBadValidityUnit;
    }
}

// The zone is in seconds and must be a whole number of half hours: 3600 passes, 2700 does not.
int sms::validTimeStamp(int year, int month, int day, int hour, int minute, int second, int zone)
{
    if (year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23
        || minute < 0 || minute > 59 || second < 0 || second > 59 || zone % 1800 != 0)
        return kSmsBadTimeStamp;
    // The zone octet holds at most 79 quarter hours.
    if (std::abs(zone / 900) > 79)
        return kSmsBadTimeStamp;
    return kSmsOk;
}

int sms::setAbsoluteValidity(int year, int month, int day, int hour, int minute, int second, int zone)
{
    int r = validTimeStamp(year, month, day, hour, minute, second, zone);
    if (r != kSmsOk)
        return r;
    const int q = zone / 900;
    std::string z = convertIntToString(unsigned(std::abs(q)));
    // The sign is bit 3 of the zone's first digit. A zone of -18000 seconds is -20 quarter hours,
    // so "20" becomes "A0"; decodeValidityString reverses this.
    if (q < 0)
        z[0] = "0123456789ABCDEF"[(z[0] - '0') | 8];
    // Digits are kept in reading order; encodePdu swaps each pair when it writes them.
    absoluteValidity = convertIntToString(unsigned(year - 2000)) + convertIntToString(unsigned(month))
        + convertIntToString(unsigned(day)) + convertIntToString(unsigned(hour)) + convertIntToString(unsigned(minute))
        + convertIntToString(unsigned(second)) + z;
    TP_VPF = 0x18;
    return kSmsOk;
}

// Undoes the swapped digit order used in a PDU, so "4210" is read as "2401".
int sms::decodeFlippedValidityString(const std::string& hex)
{
    std::string swapped;
    swapped.reserve(hex.size());
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        swapped += hex[i + 1];
        swapped += hex[i];
    }
    if (hex.size() % 2)
        swapped += hex.back();
    return decodeValidityString(swapped);
}

int sms::decodeValidityString(const std::string& digits)
{
    std::string d = digits;
    // Thirteen digits mean that the zone lacks its leading zero: a final "4" is read as "04".
    if (d.size() == 13) {
        const char last = d[12];
        d[12] = '0';
        d.push_back(last);
    }
    if (d.size() != 14)
        return kSmsBadTimeStampText;
    for (int i = 0; i < 6; ++i)
        timestamp[size_t(i)] = convertStringToInt(d.substr(size_t(i) * 2, 2));
    // Read as hex because the sign bit can lift this digit above 9. "A0" gives 10 * (10 & 7) + 0 =
    // 20, and the set bit makes it -20.
    const int first = stringToHex(d[12]);
    const int second = stringToHex(d[13]);
    const int zone = 10 * (first & 7) + second;
    timestamp[6] = (first & 8) ? -zone : zone;
    return kSmsOk;
}

// Here each pair is one hexadecimal number, with neither swapped digits nor a sign bit in the
// zone.
int sms::decodeValidityString2(const std::string& hex)
{
    if (hex.size() != 14)
        return kSmsBadTimeStampText;
    for (size_t i = 0; i < 7; ++i)
        timestamp[i] = convertHexOctetStringToChar(hex.substr(i * 2, 2));
    return kSmsOk;
}

// ---- smsList ----

smsList::~smsList()
{
    while (m_first) {
        smsListItem* n = m_first->next;
        delete m_first->record;
        delete m_first;
        m_first = n;
    }
}

// Ownership of the record passes to the list.
int smsList::appendItem(sms* record)
{
    auto* e = new smsListItem;
    e->record = record;
    appendListItem(e);
    return kSmsOk;
}

sms* smsList::nextItem()
{
    if (!m_pos)
        return nullptr;
    sms* r = m_pos->record;
    m_pos = m_pos->next;
    return r;
}

int smsList::nextItemP(sms*& out)
{
    out = nextItem();
    return out ? kSmsOk : kSmsEndOfList;
}

// Overwrites both links, so a node coming from another list must be removed there first.
void smsList::appendListItem(smsListItem* e)
{
    e->next = nullptr;
    e->prev = m_last;
    if (m_last)
        m_last->next = e;
    else
        m_first = e;
    m_last = e;
}

// Only unlinks the node; the caller then owns it and its record.
void smsList::removeListItem(smsListItem* e)
{
    if (e->prev)
        e->prev->next = e->next;
    else
        m_first = e->next;
    if (e->next)
        e->next->prev = e->prev;
    else
        m_last = e->prev;
    // Moves the cursor on so that a walk in progress does not continue from a node outside the
    // list.
    if (m_pos == e)
        m_pos = e->next;
    e->next = e->prev = nullptr;
}

int smsList::count() const
{
    int n = 0;
    for (smsListItem* e = m_first; e; e = e->next)
        ++n;
    return n;
}

// Finds a stored record belonging to the same split message as part. The result code is the same
// whether or not one is found; a null out means none.
int smsList::searchMultiPart(const sms& part, sms*& out) const
{
    out = nullptr;
    const std::time_t t = part.createTimeType();
    for (smsListItem* e = m_first; e; e = e->next) {
        const sms& r = *e->record;
        if (!r.isMultiPart() || r.address != part.address || r.multiPartMR != part.multiPartMR
            || r.partCount != part.partCount || r.smsMemory != part.smsMemory)
            continue;
        const std::time_t rt = r.createTimeType();
        const std::time_t diff = rt > t ? rt - t : t - rt;
        // The reference is a single octet and comes round again, so the times must also lie less
        // than 6000 seconds, or 100 minutes, apart.
        if (diff < 6000) {
            out = e->record;
            break;
        }
    }
    return kSmsOk;
}

// Builds a new list, which the caller owns. Messages of other that this list also holds are moved
// over as they are; then this list's remaining messages are marked unread and added. Afterwards
// this list is empty and other keeps only its unmatched messages. count is increased by the number
// added, not reset.
smsList* smsList::syncListTo(smsList& other, int& count)
{
    auto* result = new smsList;
    auto hasEqual = [](const smsList& list, const sms& r) {
        for (smsListItem* e = list.m_first; e; e = e->next) {
            if (e->record->isEqualToSms(r))
                return true;
        }
        return false;
    };
    for (smsListItem* e = other.m_first; e;) {
        // Fetched first, because removing the node clears its links.
        smsListItem* next = e->next;
        if (hasEqual(*this, *e->record)) {
            other.removeListItem(e);
            result->appendListItem(e);
        }
        e = next;
    }
    for (smsListItem* e = m_first; e;) {
        smsListItem* next = e->next;
        removeListItem(e);
        // Matches from other were moved into result above, so the search runs there. As result
        // grows, a second copy of an added message is also found and deleted.
        if (hasEqual(*result, *e->record)) {
            delete e->record;
            delete e;
        } else {
            e->record->setSmsStatusToUnread();
            result->appendListItem(e);
            ++count;
        }
        e = next;
    }
    return result;
}

}  // namespace smskit

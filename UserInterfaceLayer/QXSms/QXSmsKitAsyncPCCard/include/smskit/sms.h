// The SMS record that every layer of the engine carries, its recipient list, the record list,
// and the integer result codes that the record, list and codec operations share.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace smskit {

// Result codes (0 is success).
enum SmsResult : int {
    kSmsOk = 0,
    kSmsCannotDecode = 1,
    kSmsEmptyNumber = 10,
    kSmsBadValidityUnit = 11,
    kSmsNoValidityUnit = 12,
    kSmsBadTimeStamp = 13,
    kSmsBadSmscType = 15,
    kSmsNoAddress = 16,
    kSmsTextTooLong = 17,
    kSmsEndOfList = 23,
    kSmsBadCodingScheme = 27,
    kSmsBadValidityFormat = 28,
    kSmsBadTimeStampText = 29,
    kSmsEmptyHeader = 30,
    kSmsBadAddressType = 33,
    kSmsPartCountDiffers = 37,
    kSmsReferenceDiffers = 38,
    kSmsBadPlaceholder = 39,
    kSmsNoKeyValue = 46,
    kSmsNoDelimiter = 56,
};

constexpr size_t kMaxTextBytes = 35700;
constexpr uint8_t kTypeInternational = 145;
constexpr uint8_t kTypeOther = 129;
constexpr uint8_t kTypeAlphanumeric = 208;

// Keeps the digits of a number.
std::string digitsOf(const std::string& s);

class addressList {
public:
    struct addressListItem {
        uint8_t type = 0;
        std::string digits;
        addressListItem* next = nullptr;
        addressListItem* prev = nullptr;
    };

    addressList() = default;
    ~addressList();
    addressList(const addressList&) = delete;
    addressList& operator=(const addressList&) = delete;

    // 10 for an empty text; else type 145 for a leading '+', 129 otherwise, digits only.
    int appendItem(const std::string& s);
    void resetPos() { m_pos = m_first; }
    // True while an entry is left at the cursor.
    bool isEnd() const { return m_pos != nullptr; }
    // The number at the cursor ("+digits" for type 145), moving on; "" at the end.
    std::string nextItem();

private:
    addressListItem* m_first = nullptr;
    addressListItem* m_last = nullptr;
    addressListItem* m_pos = nullptr;
};

class sms {
public:
    sms();
    ~sms();
    sms(const sms&) = delete;
    sms& operator=(const sms&) = delete;

    // Defaults; frees the text buffers; resets multipart fields, status strings and the time.
    void init(bool keepBuffers);

    // Plain accessors.
    void setMR(uint8_t mr) { TP_MR = mr; }
    void setTP_DCS(uint8_t dcs) { TP_DCS = dcs; }
    uint8_t getTP_DCS() const { return TP_DCS; }
    uint8_t getTP_MTI() const { return TP_MTI; }
    void setTurkSingleShiftTable() { turkSingleShiftTable = 1; }
    bool isTurkSingleShiftTable() const { return turkSingleShiftTable == 1; }
    bool isMultiPart() const { return multiPart == 1; }
    uint8_t getMultiPartMR() const { return isMultiPart() ? multiPartMR : 0; }
    // Takes ownership of the list.
    void setAddressList(addressList* list);
    addressList* getAddressList() const { return m_addressList; }
    void setUtf8Bytes(std::string bytes) { utf8Bytes = std::move(bytes); }
    const std::string& getUtf8Bytes() const { return utf8Bytes; }
    void setUtf8Length(int n) { utf8Bytes.resize(n < 0 ? 0 : size_t(n)); }
    int getUtf8Length() const { return int(utf8Bytes.size()); }
    void setGsmCodedText(std::vector<uint8_t> septets) { gsmCodedText = std::move(septets); }
    const std::vector<uint8_t>& getGsmCodedText() const { return gsmCodedText; }
    void setGsmCodedLength(int n) { gsmCodedText.resize(n < 0 ? 0 : size_t(n)); }
    int getGsmCodedLength() const { return int(gsmCodedText.size()); }
    void setSmsMemIndex(const std::string& s) { smsMemIndex = s; }
    void setSmsMemory(const std::string& s) { smsMemory = s; }
    void setSmsStatus(const std::string& s) { smsStatus = s; }
    std::string getSmsMemIndex() const { return smsMemIndex; }
    int getSmsMemIndex(std::string& out) const { out = smsMemIndex; return kSmsOk; }
    std::string getSmsMemory() const { return smsMemory; }
    int getSmsMemory(std::string& out) const { out = smsMemory; return kSmsOk; }
    std::string getSmsStatus() const { return smsStatus; }
    int getSmsStatus(std::string& out) const { out = smsStatus; return kSmsOk; }
    const std::string& getFilename() const { return filename; }

    // Text.
    void setUtf8String(const std::string& s);
    // Takes the UTF-16 text for UCS2 sending and keeps a backup copy; returns its length.
    int setUcs2Text(std::u16string units);
    const std::u16string& getUcs2Text() const { return ucs2Text; }
    int getUcs2Length() const { return int(ucs2Text.size()); }
    // UTF-8 text -> septets (escape pairs for extension characters); keeps a backup copy.
    void encodeGSMString();
    // Septets -> UTF-8 text.
    void decodeGsmToUtf8();
    // For GSM 7-bit records runs decodeGsmToUtf8; UCS2 text is already UTF-8.
    void decodeCodedString();
    void decodeUCS2String();
    // Restores the septets and the UTF-16 text from their backups; returns the UTF-16 length.
    int reloadCharBuffers();
    int getUnicodePos(char16_t c) const;
    int getUnicodeGlyph(char16_t c) const;
    int setText(const std::string& s);
    int getText(std::string& out) const { out = text; return kSmsOk; }

    // Addresses.
    int setSmsc(const std::string& s);
    int getSmsc(std::string& out) const;
    int setAddress(const std::string& s);
    int getAddress(std::string& out) const;
    void unsetAddress();

    // Storage status.
    void setSmsStatusToRead();
    void setSmsStatusToUnread();

    // Time.
    void initTimestamp();
    std::time_t createTimeType() const;
    int getValidity(int& year, int& month, int& day, int& hour, int& minute, int& second, int& zone) const;
    std::string createFilename() const;

    bool isEqualToSms(const sms& other) const;

    // Validity periods and time stamps.
    int setRelativeValidity(const std::string& text);
    static int createValidityByte(long long number, char unit, uint8_t& out);
    // zone in seconds east of UTC.
    int setAbsoluteValidity(int year, int month, int day, int hour, int minute, int second, int zone);
    static int validTimeStamp(int year, int month, int day, int hour, int minute, int second, int zone);
    int decodeFlippedValidityString(const std::string& hex);
    int decodeValidityString(const std::string& digits);
    int decodeValidityString2(const std::string& hex);

    // Multipart joining.
    int setMultiPartTags();
    int setGsmMultiPartTags();
    int setUtfMultiPartTags();
    int insertMultiPart(sms& part);
    int insertGsmMultiPart(sms& part);
    int insertUtfMultiPart(sms& part);
    // Checks a 13-character placeholder against this record and gives its part number.
    int parsePartSetNr(const uint8_t* text, size_t length, int& number) const;
    static int parseTripleInt(const uint8_t*& pos, const uint8_t* end, int& value);
    // The placeholder of a part number of this record.
    std::string placeholder(int number) const;

    // Fields.
    uint8_t smscType = 0;
    std::string smsc;
    uint8_t TP_RP = 0;
    uint8_t TP_UDHI = 0;
    uint8_t TP_SRR = 0;
    uint8_t TP_SRI = 0;
    uint8_t TP_VPF = 0;
    uint8_t TP_RD = 0;
    uint8_t TP_MMS = 0;
    uint8_t TP_MTI = 0;
    uint8_t addressType = 0;
    // Digits without '+'; for an alphanumeric address the sender name in UTF-8.
    std::string address;
    uint8_t TP_PID = 0;
    uint8_t TP_DCS = 0;
    uint8_t TP_VP = 0;
    // Year (from 2000), month, day, hour, minute, second, zone in quarter hours.
    std::array<int, 7> timestamp{};
    std::string absoluteValidity;
    uint8_t TP_MR = 0;
    std::string text;
    std::string utf8Bytes;
    std::vector<uint8_t> gsmCodedText;
    std::vector<uint8_t> gsmCodedBackup;
    std::u16string ucs2Text;
    std::u16string ucs2Backup;
    uint8_t multiPart = 0;
    uint8_t partCount = 0;
    uint8_t partNumber = 0;
    uint8_t multiPartMR = 0;
    uint8_t headerLength = 0;
    uint8_t headerSeptets = 0;
    uint8_t turkSingleShiftTable = 0;
    std::string smsStatus;
    std::string smsMemIndex;
    std::string smsMemory;
    std::string filename;

private:
    addressList* m_addressList = nullptr;
};

class smsList {
public:
    struct smsListItem {
        sms* record = nullptr;
        smsListItem* next = nullptr;
        smsListItem* prev = nullptr;
    };

    smsList() = default;
    ~smsList();
    smsList(const smsList&) = delete;
    smsList& operator=(const smsList&) = delete;

    void resetPos() { m_pos = m_first; }
    bool isEnd() const { return m_pos != nullptr; }
    // Takes ownership of the record.
    int appendItem(sms* record);
    sms* nextItem();
    sms* getNextP() { return nextItem(); }
    int nextItemP(sms*& out);
    void currentP(smsListItem*& out) const { out = m_pos; }
    void appendListItem(smsListItem* entry);
    void removeListItem(smsListItem* entry);
    smsListItem* first() const { return m_first; }
    int count() const;

    // The record of this list that an incoming part belongs to, or null.
    int searchMultiPart(const sms& part, sms*& out) const;
    // See the implementation: entries of `other` with an equal record here, then this list's
    // new records (marked unread, counted in `count`).
    smsList* syncListTo(smsList& other, int& count);

private:
    smsListItem* m_first = nullptr;
    smsListItem* m_last = nullptr;
    smsListItem* m_pos = nullptr;
};

}  // namespace smskit

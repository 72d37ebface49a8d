// One PDU as the modem lists or takes it (hexadecimal text), the PDU lists, and the codec:
// SMS-SUBMIT encoding from an sms record and SMS-DELIVER / SMS-SUBMIT decoding into one.
#pragma once

#include "smskit/sms.h"

#include <cstdint>
#include <string>
#include <vector>

namespace smskit {

class pdu {
public:
    // Octets of the TPDU (the PDU without its service-centre part).
    uint8_t length = 0;
    // Storage index on the device.
    int32_t index = 0;
    // 0 received unread, 1 received read, 2 stored unsent, 3 stored sent.
    uint8_t state = 0;
    // Upper-case hexadecimal text, service-centre part first.
    std::string data;
    std::string memory = "SM";

    // Builds one SMS-SUBMIT PDU from the record; `more` is 1 while parts of the text remain.
    int encodePdu(sms& record, int& more);
    // Fills the record from data, index, state and memory.
    int decodePdu(sms& record) const;
};

// The first octet on its own (reply path, header indicator, message type and its flags).
int decodeSmsModeByte(uint8_t octet, sms& record);
// Unpacks `septets` septets from packed hexadecimal text; 1 when the text is too short or not hex.
int decodeString(int septets, const std::string& hex, std::vector<uint8_t>& out, int& outLength);
// Packs septets (least significant bit first) into octets.
std::vector<uint8_t> packSeptets(const std::vector<uint8_t>& septets);
std::string toHex(const std::vector<uint8_t>& bytes);

class pduList {
public:
    struct pduListItem {
        pdu* item = nullptr;
        pduListItem* next = nullptr;
        pduListItem* prev = nullptr;
    };

    pduList() = default;
    ~pduList();
    pduList(const pduList&) = delete;
    pduList& operator=(const pduList&) = delete;

    void resetPos() { m_pos = m_first; }
    bool isEnd() const { return m_pos != nullptr; }
    // Takes ownership.
    int appendItem(pdu* p);
    pdu* nextItem();
    // Number of entries; the cursor goes back to the first one.
    int length();

private:
    pduListItem* m_first = nullptr;
    pduListItem* m_last = nullptr;
    pduListItem* m_pos = nullptr;
};

// A PDU list with the mailbox it was read from: 0 inbox, 2 drafts, 3 sent, -1 until set.
class SXRPduList {
public:
    pduList& liste() { return m_liste; }
    void setState(int state) { m_state = state; }
    int state() const { return m_state; }

private:
    pduList m_liste;
    int m_state = -1;
};

}  // namespace smskit

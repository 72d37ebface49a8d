// The little of 3GPP TS 23.040 that text mode needs: reading the header fields of a stored
// SMS-DELIVER or SMS-SUBMIT and writing a plain SMS-SUBMIT in the GSM default alphabet.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace modemsim::pdu {

struct Message {
    bool deliver = true;      // SMS-DELIVER (else SMS-SUBMIT)
    QString address;          // originator or destination, "+" for international numbers
    int addressType = 129;
    QString timestamp;        // deliver only: "yy/MM/dd,hh:mm:ss+zz"
    int firstOctet = 0;
    int pid = 0;
    int dcs = 0;
    QString text;             // GSM default alphabet decoded; other codings as hex
    int tpduLength = 0;       // octets after the SMSC part
};

// Octets of the TPDU (after the SMSC part) of a hex PDU, or -1 when the PDU is not well formed hex.
int tpduLength(const QByteArray& hex);

std::optional<Message> decode(const QByteArray& hex);

// A SUBMIT PDU (hex, with an empty SMSC part) for a text in the GSM default alphabet;
// nullopt when the text has characters outside it or is too long for one message.
std::optional<QByteArray> encodeSubmit(const QString& number, const QString& text, int firstOctet, int vp, int pid);

}  // namespace modemsim::pdu

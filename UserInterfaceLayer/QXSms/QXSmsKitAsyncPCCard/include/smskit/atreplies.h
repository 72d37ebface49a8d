// The command engine's pure helpers: reply validation, the reply parsers of the small scripts,
// the device families, binary framing and the kit's status texts. No port, no state.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace smskit {

// Outcome of looking at the text collected for one command.
enum class ReplyCheck { Complete, Error, Prompt, Incomplete, LgConflict };

// Cuts unsolicited caret lines (CR LF "^" ... CR LF) out of `buffer` (a caret line without its
// closing CR LF stays), then classifies what is left: complete after a final "OK" CR LF, error on
// "ERROR" CR LF, "+CMS ERROR" or "+CME ERROR", prompt on CR LF ">" or a trailing "> ".
ReplyCheck validateReply(QString& buffer);

// The IMSI of an AT+CIMI reply: its first line, or the second word when the line holds two words
// ("+CIMI: <imsi>"); the empty text when the reply does not have the shape of one line and OK.
QString parseImsi(const QString& reply);

// The service centre of an AT+CSCA? reply, "+" put in front for type 145; none when the reply
// holds no double-quoted number.
std::optional<QString> parseSmscAddress(const QString& reply);

// The memory command ("AT+CPMS=\"ME\",\"ME\",\"ME\"\r") chosen from an AT+CPMS=? reply; none
// when the reply does not list three memory lists (two are accepted for "samsung").
std::optional<QString> parsePduMemories(const QString& reply, const QString& family);

// Device families: codes handed down from the kit facade that select command variants.
enum class LgFraming { None, Lg, Lg2, Lg3 };
struct DeviceFamily {
    const char* code;
    const char* initString;  // sent after opening; nullptr: "ATE0" CR
    bool openWithoutCommand; // the connection counts as open at once
    LgFraming framing;       // binary framing of data commands
    bool lgPath;             // reading and deleting take the LG path
    bool twoMemoryLists;     // an AT+CPMS=? reply with two lists is accepted
};
const QList<DeviceFamily>& deviceFamilies();
// The family of a code; nullptr for an unknown code.
const DeviceFamily* deviceFamily(const QString& code);

// Frames a binary command for the family. `lgInit` is set for the first command after opening
// an "lg2" port; it is cleared here.
QByteArray frameDataCommand(const QByteArray& data, const QString& family, bool* lgInit);
// Reply tests of the LG framing.
bool islgDisconnect(const QByteArray& reply);
bool isLgPortBusy(const QByteArray& reply);
int searchEndSign(char sign, const QByteArray& buffer);
QByteArray trimToEndSign(const QByteArray& data);
QByteArray stripLgHeader(const QByteArray& data);

// The external lock's name of a port: its kernel tty name ("ttyUSB2" for "/dev/ttyUSB2").
QString lockNameForPath(const QString& path);

// The text shown for a kit status event (1, 3, 5, 7, 14), none for other events. `counter` holds
// the dots of the searching text between calls.
std::optional<QString> initStateText(int event, int previousEvent, int* counter);

}  // namespace smskit

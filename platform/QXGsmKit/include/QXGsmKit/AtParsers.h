// Pure readers of AT replies (3GPP TS 27.007, ITU-T V.250): reply lines in, values out. No port,
// no state; a reply that does not fit gives "no result", never a crash.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace qxgsm::at {

// A reply's final result code, or none for an information line.
enum class Final { None, Ok, Error, CmeError, CmsError, NoCarrier, Busy, NoAnswer, NoDialtone, Connect };
Final finalResult(const QString& line);
// The code of "+CME ERROR: <n>" (numeric or one of the common verbose texts); -1 otherwise.
int cmeErrorCode(const QString& line);

// Splits a reply's fields at commas outside double quotes; quotes are removed, blanks trimmed.
QStringList splitFields(const QString& text);

// The stat of a "+CREG?" read reply ("+CREG: <n>,<stat>[,...]"); unsolicited lines
// ("+CREG: <stat>,\"<lac>\",...") among the lines are skipped.
std::optional<int> registrationStat(const QStringList& lines);

struct Operator {
    int mode = -1;      // 0 automatic, 1 manual, ...
    int format = -1;    // 0 long, 1 short, 2 numeric
    QString name;       // empty when not registered
    int act = -1;       // access technology, -1 when absent
};
// "+COPS: <mode>[,<format>,\"<oper>\"[,<AcT>]]".
std::optional<Operator> operatorInfo(const QStringList& lines);

struct Signal {
    int rssi = 99;      // 0..31, 99 unknown
    int ber = 99;
};
// "+CSQ: <rssi>,<ber>".
std::optional<Signal> signalQuality(const QStringList& lines);
// rssi 0..31 as percent (99 or out of range: 0).
int signalPercent(int rssi);

// The SIM state of a "+CPIN?" reply, upper case without quotes ("READY", "SIM PIN", "SIM PUK", ...);
// a bare state line without the prefix is taken too.
std::optional<QString> pinState(const QStringList& lines);

// The IMSI of a "+CIMI" reply: 6 to 15 digits.
std::optional<QString> imsi(const QStringList& lines);

// The value of an identity reply (+CGMI, +CGMM, +CGMR, +CGSN): the lines without a "+CGxx:" prefix
// and quotes, joined with blanks; empty when there is none.
QString identity(const QStringList& lines);

// The commands of an init string: split at "[CVL]" and line ends, trimmed, empty ones dropped.
QStringList splitCommands(const QString& initString);

// MCC and MNC of the SIM's home network from its IMSI. When the current network's numeric id is a
// prefix of the IMSI it gives the MNC length; otherwise the MCC decides (3 digits in North America
// and a few others, else 2). Empty for an IMSI that is too short.
QString homeOperatorId(const QString& imsi, const QString& currentOperatorId = {});

// The 27.007 <AcT> value as the network dictionary's technology fields.
struct Bearer {
    int beareType = 0;      // 0 a 2G bearer, 2 a 3G bearer
    int opt2GCellType = 0;  // 1 on an EDGE cell
    int hsdpa = 0;          // 1 with HSDPA
};
Bearer bearerForAct(int act);

// A command line for logs and traces: the arguments of PIN and password commands (+CPIN=, +CLCK=,
// +CPWD=) and of their echoes become "****".
QString redactSecrets(const QString& line);

}  // namespace qxgsm::at

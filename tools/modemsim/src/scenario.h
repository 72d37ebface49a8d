// A simulated modem described by a JSON scenario file (see README.md for the format).
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

namespace modemsim {

struct PortSpec {
    QString name;
    enum class Role { At, Nmea } role = Role::At;
    QString link;             // stable symlink name; relative names lie in the link directory
    // NMEA ports only
    QString nmeaFile;         // resolved against the scenario's folder
    double rate = 10.0;       // sentences per second
    bool loop = true;
    bool keepLineEnds = false; // send the log's own line ends instead of CR LF
    // A command line (on any AT port) matching this whole starts the log again from its first
    // sentence: a receiver switched on starts without a fix. Empty: never.
    QRegularExpression restartOn;
};

struct Operator {
    QString numeric;
    QString longName;
    QString shortName;
    int act = 0;             // 27.007 <AcT>
    int status = 1;          // 0 unknown, 1 available, 2 current (computed), 3 forbidden
};

struct StoredSms {
    QString storage;         // "SM", "ME", ...
    int index = 0;
    int status = 0;          // 0 REC UNREAD, 1 REC READ, 2 STO UNSENT, 3 STO SENT
    QByteArray pdu;          // hex, with the SMSC part
};

// One place of a phone book.
struct PhoneBookEntry {
    QString number;
    int type = 129;          // 145 international, 129 other
    QString text;
};

// A phone book storage ("SM", "ME"): its index range, the longest number and text, its entries.
struct PhoneBook {
    int first = 1;
    int last = 250;
    int numberLength = 40;
    int textLength = 18;
    QMap<int, PhoneBookEntry> entries;
};

// A command matched exactly (normalised: upper case outside quotes, no spaces, no "AT")
// or by a regular expression over that text.
struct CommandMatch {
    QByteArray exact;
    QRegularExpression regex;
    bool matches(const QByteArray& command, QRegularExpressionMatch* match = nullptr) const;
};

struct VendorReply {
    CommandMatch match;
    QStringList lines;        // information text; {var} and {1} placeholders are filled in
    QString result = "OK";    // final result text; empty: none at all
};

struct Fault {
    enum class Kind { Error, CmeError, CmsError, Result, Silence, Split, CrOnly, Urc, Garbage, Drop, Delay };
    CommandMatch match;
    Kind kind = Kind::Error;
    int code = 0;             // CmeError / CmsError
    QString text;             // Result: the final result code; Urc: the line(s), '\n' separated
    QByteArray bytes;         // Garbage
    int pieces = 2;           // Split
    int delayMs = 0;          // Split: between pieces; Delay: before the reply; Drop: until return (0 = stays away)
    QString port;             // only on this port (empty: every port)
    int skip = 0;             // let this many matches pass first
    int count = 0;            // then apply this many times (0: always)
};

struct Scenario {
    QString name;
    QString folder;           // where the file lies; relative file names resolve here

    // identity
    QString manufacturer = "Corvilo Test";
    QString model = "SIM-1";
    QString revision = "1.0";
    QString imei = "490154203237518";
    QMap<QString, QStringList> info;   // ATI<n> texts by n ("" for plain ATI)
    QString gcap = "+GCAP: +CGSM,+DS,+ES";

    QList<PortSpec> ports;

    // per-port defaults (ATZ / AT&F)
    bool echo = true;
    bool verbose = true;
    int cmee = 0;

    // SIM
    enum class SimState { Ready, Pin, Puk, Absent, Failure } simState = SimState::Ready;
    QString pin = "1234";
    QString puk = "12345678";
    int pinAttempts = 3;
    int pukAttempts = 10;
    bool pinLockEnabled = true;
    QString imsi = "001010123456789";
    QString iccid = "8900100000000000000";
    QString msisdn;

    // network
    int stat = 1;             // registration once the SIM is ready and the radio on
    std::optional<int> psStat;// packet domain; the circuit one when unset
    QString lac = "1A2B";
    QString ci = "00C0FFEE";
    int act = 0;
    bool reportAct = true;    // +CREG/+CGREG with <AcT> when n=2
    QString operatorNumeric;  // current operator; looked up in operators
    QList<Operator> operators;
    QString copsTrailer = ",,(0,1,2,3,4),(0,1,2)";
    int rssi = 20;
    int ber = 99;
    int cfun = 1;
    QList<int> makerCfunRadioOn;   // maker +CFUN levels that keep the radio on (e.g. 5 2G, 6 3G)
    int registerDelayMs = 0;

    // data
    qint64 connectSpeed = 3600000;
    bool dataEcho = false;

    // SMS
    QString smsc;
    int smscType = 145;
    QMap<QString, int> storages{{"SM", 30}};
    QStringList preferred{"SM", "SM", "SM"};
    QList<StoredSms> messages;
    int messageReference = 0;

    // phone books by storage name; +CPBS and friends answer ERROR without any
    QMap<QString, PhoneBook> phoneBooks;

    QList<VendorReply> vendor;
    QList<Fault> faults;
    QMap<QString, QStringList> notify;   // "signal", "registration": extra unsolicited lines

    int replyDelayMs = 0;
    int escapeGuardMs = 1000;
    int maxLineLength = 560;

    // Parses a scenario; on failure returns nullopt and sets *error to a clear message.
    static std::optional<Scenario> fromJson(const QByteArray& json, const QString& folder, QString* error);
    static std::optional<Scenario> fromFile(const QString& path, QString* error);

    const Operator* findOperator(const QString& numeric) const;
};

// 27.007 <AcT> for a technology name ("GSM", "EDGE", "UMTS", "HSDPA", ...), or -1.
int actForTechnology(const QString& name);
QString technologyForAct(int act);

// Normalises a command for matching: upper case outside quotes, spaces outside quotes removed.
QByteArray normaliseCommand(const QByteArray& text);

}  // namespace modemsim

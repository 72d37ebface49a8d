// The simulated modem: state shared by its ports (SIM, network, SMS store, contexts) and the
// AT interpreter of one port. Neither does I/O: bytes go in with the current time, timed output
// comes out, so both can be driven by the pseudo-terminal loop or directly by tests.
// A command is answered by the scenario's vendor replies or by its handler in the command table;
// each family of commands keeps its handlers and its table entries in commands/<family>.cpp.
#pragma once

#include "command_table.h"
#include "scenario.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <functional>
#include <memory>
#include <optional>

namespace modemsim {

struct Output {
    enum class Kind { Write, Drop };
    Kind kind = Kind::Write;
    QByteArray bytes;
    int delayMs = 0;          // after the previous piece
    int returnAfterMs = 0;    // Drop: 0 = until told
};

struct Context {
    QString type = "IP";
    QString apn;
    QString address;
    int dcomp = 0;
    int hcomp = 0;
};

class AtChannel;

// How a line's reply goes out, as the scenario's faults shape it.
struct Effects {
    bool silent = false;
    bool crOnly = false;
    bool drop = false;
    int dropReturnMs = 0;
    int split = 0;
    int splitDelay = 0;
    int delay = 0;
    QByteArray garbage;
    QStringList urcs;
};

class Modem {
public:
    explicit Modem(Scenario scenario);
    Modem(const Modem&) = delete;
    Modem& operator=(const Modem&) = delete;

    const Scenario& scenario() const { return m_s; }

    // Events from the control channel; each sends the unsolicited lines the channels asked for.
    void setRegistration(int stat, const QString& lac, const QString& ci, int act);
    void setPsRegistration(int stat);
    void setSignal(int rssi, int ber);
    bool setOperator(const QString& numeric, QString* error);
    // Stores (or routes, per +CNMI) a received message; false with a reason when it cannot.
    bool deliverSms(const QByteArray& pdu, const QString& storage, QString* error, QString* where);
    void broadcast(const QStringList& lines);

    void timer(qint64 nowMs);
    qint64 nextDeadline() const;
    void setNow(qint64 nowMs) { m_now = nowMs; }

    // ---- state, read and changed by the channels ----
    Scenario::SimState sim;
    QString pin, puk;
    int pinAttempts, pukAttempts;
    bool pinLock;
    int cfun;
    int copsMode = 0;         // 0 auto, 1 manual, 2 deregistered
    int copsFormat = 0;
    QString currentOperator;
    int regStat;              // what the network gives once registered
    int psRegStat;
    QString lac, ci;
    int act;
    bool attached = true;
    int rssi, ber;
    QMap<int, Context> contexts;
    QMap<int, QList<int>> qosRequested, qosMinimum;
    QString smsc;
    int smscType;
    QStringList preferred;
    QList<StoredSms> messages;
    int messageReference;
    QList<QByteArray> sent;   // PDUs sent with +CMGS / +CMSS
    int activeCid = 0;        // data call in progress (0: none)
    QMap<QString, PhoneBook> phoneBooks;

    // The radio is on at +CFUN=1 and at the scenario's maker levels.
    bool radioOn() const;
    int cgsms = 1;            // +CGSMS service: 1 circuit switched

    int simError() const;     // +CME code for a SIM that is not ready, 0 when ready
    int effectiveStat() const;
    int effectivePsStat() const;
    static bool registered(int stat) { return stat == 1 || stat == 5; }
    QString operatorName(int format) const;
    bool isHome(const QString& numeric) const;
    int used(const QString& storage) const;
    int capacity(const QString& storage) const { return m_s.storages.value(storage); }
    StoredSms* message(const QString& storage, int index);
    int store(const QString& storage, const QByteArray& pdu, int status);  // index, or -1 when full
    QString expand(const QString& text, const QRegularExpressionMatch* match = nullptr) const;

    void simBecameReady();
    void updateRegistration();   // sends +CREG/+CGREG to the channels that asked

    void attach(AtChannel* channel) { m_channels.append(channel); }
    void detach(AtChannel* channel) { m_channels.removeAll(channel); }
    const QList<AtChannel*>& channels() const { return m_channels; }

private:
    Scenario m_s;
    QList<AtChannel*> m_channels;
    qint64 m_now = 0;
    qint64 m_registerAt = -1;   // searching until then
    struct Reported {
        int stat = -1, psStat = -1;
        QString lac, ci;
        int act = -1;
    } m_reported;
};

class AtChannel {
public:
    AtChannel(Modem& modem, QString port);
    ~AtChannel();
    AtChannel(const AtChannel&) = delete;
    AtChannel& operator=(const AtChannel&) = delete;

    const QString& port() const { return m_port; }

    void feed(const QByteArray& bytes, qint64 nowMs);
    void timer(qint64 nowMs);
    qint64 nextDeadline() const;
    // Carrier lost (speed B0, last close of the port): a data call ends with NO CARRIER.
    void hangup(const char* reason);
    // The last client closed the port: a call ends, an open SMS prompt and a half-typed line are dropped.
    void clientGone();
    // The port vanished: the call and any half-typed line are gone, settings stay.
    void portLost();
    QList<Output> takeOutput();

    bool inDataMode() const { return m_mode == Mode::Data; }
    bool inCall() const { return m_mode == Mode::Data || m_mode == Mode::OnlineCommand; }
    qint64 dataBytes() const { return m_dataBytes; }

    // Transcript hook: 'R' a command line received, 'P' text typed at a prompt, 'D' data bytes, 'E' an event.
    std::function<void(char, const QByteArray&)> log;

    // Unsolicited result codes, one per entry ('\n' inside one for a two-line code such as +CMT);
    // held back while a command line runs or a call or a prompt owns the port.
    void unsolicited(const QStringList& lines);
    void registrationChanged(bool cs, bool ps, bool cell);
    int cnmiMt() const { return m_cnmi[1]; }
    bool pduMode() const { return m_cmgf == 0; }

    struct Final {
        enum Kind { Ok, Error, Cme, Cms, Connect, NoCarrier, Busy, NoDialtone, NoAnswer, Text, None, Prompt };
        Kind kind = Ok;
        int code = 0;
        QByteArray text;
    };
    struct Reply {
        QList<QByteArray> lines;
        Final final;
    };
    struct Command {
        QByteArray name;      // "+CPIN", "E", "&F", "S", "D", "^SYSINFO"
        enum Type { Basic, Exec, Read, Test, Set } type = Exec;
        QByteArray args;      // after '=' (extended) or the number/dial string (basic)
        QByteArray text;      // normalised, for matching
        int number = -1;      // basic commands: the digits; S: the register
    };
    // A command's handler answers all its forms; the families' entries make up the command table.
    using Handler = Reply (AtChannel::*)(const Command&);
    struct CommandEntry {
        QByteArray name;      // a command name, or the start of names when prefix is set
        Handler handler;
        bool prefix = false;
    };

private:
    enum class Mode { Command, Prompt, Data, OnlineCommand };
    enum class Lex { Idle, GotA, Line };

    void resetSettings();
    void commandByte(char c);
    void executeLine(const QByteArray& line);
    bool parseLine(const QByteArray& body, QList<Command>* out) const;
    void emitReply(const QList<Reply>& replies, const Effects& fx);
    QByteArray frameInfo(const QList<QByteArray>& lines) const;
    QByteArray frameFinal(const Final& f) const;
    void write(const QByteArray& bytes, int delayMs = 0);
    void dataBytes(const QByteArray& bytes);
    void enterCommandState(bool sendNoCarrier);
    void flushHeld();

    // Dispatch: the scenario's vendor replies, then the command table.
    Reply run(const Command& c);
    bool vendorReply(const Command& c, Reply* reply) const;
    const Fault* faultFor(const Command& c);
    bool applyFault(const Fault& fault, Effects* fx, QList<Reply>* replies);
    static const CommandTable<Handler>& basicCommands();
    static const CommandTable<Handler>& extendedCommands();

    // Each family of commands lists its table entries beside its handlers.
    static QList<CommandEntry> v250Entries();
    static QList<CommandEntry> identityEntries();
    static QList<CommandEntry> simEntries();
    static QList<CommandEntry> networkEntries();
    static QList<CommandEntry> dataEntries();
    static QList<CommandEntry> dataCallEntries();
    static QList<CommandEntry> smsEntries();
    static QList<CommandEntry> phoneBookEntries();

    // V.250 basic commands and identity (commands/basic.cpp)
    Reply atE(const Command& c);
    Reply atV(const Command& c);
    Reply atQ(const Command& c);
    Reply atZ(const Command& c);
    Reply accepted(const Command& c);
    Reply atI(const Command& c);
    Reply atS(const Command& c);
    Reply identity(const Command& c, const QString& value);
    Reply cgmi(const Command& c);
    Reply cgmm(const Command& c);
    Reply cgmr(const Command& c);
    Reply cgsn(const Command& c);
    Reply gcap(const Command& c);
    Reply fclass(const Command& c);
    Reply cmee(const Command& c);

    // SIM and PIN (commands/sim.cpp)
    Reply cpin(const Command& c);
    Reply cpinr(const Command& c);
    Reply clck(const Command& c);
    Reply cpwd(const Command& c);
    Reply cimi(const Command& c);
    Reply ccid(const Command& c);
    Reply cnum(const Command& c);

    // network (commands/network.cpp)
    Reply cfun(const Command& c);
    Reply csq(const Command& c);
    Reply registration(const Command& c, bool ps);
    Reply creg(const Command& c);
    Reply cgreg(const Command& c);
    Reply cops(const Command& c);
    Reply cind(const Command& c);
    Reply cmer(const Command& c);
    QByteArray regLine(const char* prefix, bool withN, int stat) const;

    // packet data and data calls (commands/data.cpp)
    Reply cgdcont(const Command& c);
    Reply cgqos(const Command& c, bool minimum);
    Reply cgqreq(const Command& c);
    Reply cgqmin(const Command& c);
    Reply cgatt(const Command& c);
    Reply cgact(const Command& c);
    Reply cgsms(const Command& c);
    Reply dial(const Command& c);
    Reply atH(const Command& c);
    Reply atO(const Command& c);
    Reply atA(const Command& c);

    // SMS (commands/sms.cpp)
    std::optional<Reply> smsRefused(const Command& c) const;
    Reply cmgf(const Command& c);
    Reply csdh(const Command& c);
    Reply csmp(const Command& c);
    Reply csms(const Command& c);
    Reply cnmi(const Command& c);
    Reply csca(const Command& c);
    Reply cpms(const Command& c);
    Reply cmgl(const Command& c);
    Reply cmgr(const Command& c);
    Reply cmgd(const Command& c);
    Reply cmgs(const Command& c);
    Reply cmgw(const Command& c);
    Reply cmss(const Command& c);
    Reply otherSms(const Command& c);
    Reply smsSendOrWrite(const Command& c, bool write);
    void promptByte(char c);
    void finishPrompt(bool cancelled);
    QList<QByteArray> listing(const StoredSms& m, bool list) const;

    // phone book (+CPBS, +CPBR, +CPBW) and the strings of the terminal character set (+CSCS)
    // (commands/phonebook.cpp)
    Reply cscs(const Command& c);
    Reply cpbs(const Command& c);
    Reply cpbr(const Command& c);
    Reply cpbw(const Command& c);
    PhoneBook* currentBook(Reply* refusal);
    bool ucs2() const { return m_cscs == "UCS2"; }
    QByteArray teString(const QString& text) const;   // quoted, in the set in force

    Modem& m_modem;
    QString m_port;
    Mode m_mode = Mode::Command;
    Lex m_lex = Lex::Idle;
    QByteArray m_line;
    bool m_overlong = false;
    QByteArray m_lastLine;
    QList<Output> m_out;
    QList<QStringList> m_held;
    bool m_executing = false;
    qint64 m_now = 0;

    // settings (ATZ / AT&F restore them)
    bool m_echo, m_verbose, m_quiet;
    int m_cmee;
    int m_creg = 0, m_cgreg = 0;
    int m_cmgf = 0;
    int m_csdh = 0;
    int m_cnmi[5] = {0, 0, 0, 0, 0};
    int m_csmp[4] = {17, 167, 0, 0};
    QByteArray m_cscs = "IRA";
    QString m_cpbs = "SM";
    int m_sreg[13] = {};

    // data mode
    qint64 m_lastDataAt = 0;
    int m_plus = 0;
    qint64 m_escapeAt = -1;
    qint64 m_dataBytes = 0;

    // prompt (+CMGS / +CMGW)
    bool m_promptWrite = false;
    int m_promptLength = 0;
    QString m_promptAddress;
    int m_promptStat = 2;
    QByteArray m_promptText;

    QMap<int, int> m_faultSeen;   // matches per fault index
};

}  // namespace modemsim

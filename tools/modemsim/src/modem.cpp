#include "modem.h"

#include "pdu.h"

#include <algorithm>

namespace modemsim {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr char kEsc = 0x1B;

struct Arg {
    QByteArray value;
    bool quoted = false;
    bool empty() const { return value.isEmpty() && !quoted; }
};

// Splits "1,\"IP\",\"a,b\"" at the commas outside quotes.
QList<Arg> splitArgs(const QByteArray& args)
{
    QList<Arg> out;
    if (args.isEmpty())
        return out;
    Arg cur;
    bool quoted = false;
    for (char c : args) {
        if (c == '"') {
            quoted = !quoted;
            cur.quoted = true;
            continue;
        }
        if (c == ',' && !quoted) {
            out << cur;
            cur = Arg();
            continue;
        }
        cur.value.append(c);
    }
    out << cur;
    return out;
}

bool toInt(const Arg& a, int* v)
{
    if (a.quoted || a.value.isEmpty() || a.value.size() > 9)
        return false;
    for (char c : a.value)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    *v = a.value.toInt();
    return true;
}

// A whole number argument: absent gives def; malformed or outside [min, max] gives false.
bool intArg(const QList<Arg>& args, int i, int def, int min, int max, int* v)
{
    if (i >= args.size() || args[i].empty()) {
        *v = def;
        return true;
    }
    return toInt(args[i], v) && *v >= min && *v <= max;
}

QByteArray quote(const QString& s) { return '"' + s.toLatin1() + '"'; }

const char* cmeText(int code)
{
    switch (code) {
    case 0: return "phone failure";
    case 3: return "operation not allowed";
    case 4: return "operation not supported";
    case 10: return "SIM not inserted";
    case 11: return "SIM PIN required";
    case 12: return "SIM PUK required";
    case 13: return "SIM failure";
    case 14: return "SIM busy";
    case 16: return "incorrect password";
    case 20: return "memory full";
    case 21: return "invalid index";
    case 22: return "not found";
    case 30: return "no network service";
    case 31: return "network timeout";
    case 32: return "network not allowed - emergency calls only";
    case 50: return "incorrect parameters";
    default: return "unknown";
    }
}

const char* cmsText(int code)
{
    switch (code) {
    case 300: return "ME failure";
    case 302: return "operation not allowed";
    case 303: return "operation not supported";
    case 304: return "invalid PDU mode parameter";
    case 305: return "invalid text mode parameter";
    case 310: return "SIM not inserted";
    case 311: return "SIM PIN required";
    case 313: return "SIM failure";
    case 316: return "SIM PUK required";
    case 321: return "invalid memory index";
    case 322: return "memory full";
    case 330: return "SMSC address unknown";
    case 331: return "no network service";
    default: return "unknown error";
    }
}

const char* const kSmsStat[] = {"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT"};

bool validPin(const QByteArray& p)
{
    if (p.size() < 4 || p.size() > 8)
        return false;
    for (char c : p)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

using Reply = AtChannel::Reply;
using Final = AtChannel::Final;

Reply ok(QList<QByteArray> lines = {}) { return {lines, {Final::Ok, 0, {}}}; }
Reply error() { return {{}, {Final::Error, 0, {}}}; }
Reply cme(int code) { return {{}, {Final::Cme, code, {}}}; }
Reply cms(int code) { return {{}, {Final::Cms, code, {}}}; }
Reply result(Final::Kind k, QByteArray text = {}) { return {{}, {k, 0, text}}; }

}  // namespace

// ---------------------------------------------------------------- Modem

Modem::Modem(Scenario scenario)
    : m_s(std::move(scenario))
{
    sim = m_s.simState;
    pin = m_s.pin;
    puk = m_s.puk;
    pinAttempts = m_s.pinAttempts;
    pukAttempts = m_s.pukAttempts;
    pinLock = m_s.pinLockEnabled;
    cfun = m_s.cfun;
    currentOperator = m_s.operatorNumeric;
    regStat = m_s.stat;
    psRegStat = m_s.psStat.value_or(m_s.stat);
    lac = m_s.lac;
    ci = m_s.ci;
    act = m_s.act;
    rssi = m_s.rssi;
    ber = m_s.ber;
    smsc = m_s.smsc;
    smscType = m_s.smscType;
    preferred = m_s.preferred;
    messages = m_s.messages;
    messageReference = m_s.messageReference;
    phoneBooks = m_s.phoneBooks;
    if (sim == Scenario::SimState::Ready && m_s.registerDelayMs > 0)
        m_registerAt = m_s.registerDelayMs;
    m_reported = {effectiveStat(), effectivePsStat(), lac, ci, act};
}

int Modem::simError() const
{
    switch (sim) {
    case Scenario::SimState::Ready: return 0;
    case Scenario::SimState::Pin: return 11;
    case Scenario::SimState::Puk: return 12;
    case Scenario::SimState::Absent: return 10;
    case Scenario::SimState::Failure: return 13;
    }
    return 13;
}

int Modem::effectiveStat() const
{
    if (!radioOn() || sim != Scenario::SimState::Ready || copsMode == 2)
        return 0;
    if (m_registerAt >= 0)
        return 2;
    return regStat;
}

int Modem::effectivePsStat() const
{
    int cs = effectiveStat();
    if (cs == 0 || cs == 2 || !attached)
        return cs == 2 ? 2 : 0;
    return psRegStat;
}

QString Modem::operatorName(int format) const
{
    const Operator* op = m_s.findOperator(currentOperator);
    if (!op || format == 2)
        return currentOperator;
    QString name = format == 1 ? op->shortName : op->longName;
    return name.isEmpty() ? currentOperator : name;
}

bool Modem::isHome(const QString& numeric) const { return !numeric.isEmpty() && m_s.imsi.startsWith(numeric); }

int Modem::used(const QString& storage) const
{
    return int(std::count_if(messages.begin(), messages.end(), [&](const StoredSms& m) { return m.storage == storage; }));
}

StoredSms* Modem::message(const QString& storage, int index)
{
    for (StoredSms& m : messages)
        if (m.storage == storage && m.index == index)
            return &m;
    return nullptr;
}

int Modem::store(const QString& storage, const QByteArray& pdu, int status)
{
    for (int i = 1; i <= capacity(storage); ++i) {
        if (!message(storage, i)) {
            messages.append({storage, i, status, pdu});
            return i;
        }
    }
    return -1;
}

QString Modem::expand(const QString& text, const QRegularExpressionMatch* match) const
{
    if (!text.contains('{'))
        return text;
    const Operator* op = m_s.findOperator(currentOperator);
    const QMap<QString, QString> vars{
        {"manufacturer", m_s.manufacturer}, {"model", m_s.model}, {"revision", m_s.revision}, {"imei", m_s.imei},
        {"imsi", m_s.imsi}, {"iccid", m_s.iccid}, {"rssi", QString::number(rssi)}, {"ber", QString::number(ber)},
        {"stat", QString::number(effectiveStat())}, {"psstat", QString::number(effectivePsStat())}, {"lac", lac},
        {"ci", ci}, {"act", QString::number(act)}, {"tech", technologyForAct(act)}, {"operator", currentOperator},
        {"operatorLong", op ? op->longName : QString()}, {"operatorShort", op ? op->shortName : QString()},
        {"cfun", QString::number(cfun)}, {"pinAttempts", QString::number(pinAttempts)},
        {"pukAttempts", QString::number(pukAttempts)}};
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        int close = text.indexOf('}', i);
        if (text[i] == '{' && close > i) {
            const QString key = text.mid(i + 1, close - i - 1);
            bool isNumber = false;
            int group = key.toInt(&isNumber);
            if (isNumber && match) {
                out += match->captured(group);
                i = close;
                continue;
            }
            if (vars.contains(key)) {
                out += vars.value(key);
                i = close;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

void Modem::simBecameReady()
{
    if (m_s.registerDelayMs > 0)
        m_registerAt = m_now + m_s.registerDelayMs;
    updateRegistration();
}

void Modem::updateRegistration()
{
    Reported now{effectiveStat(), effectivePsStat(), lac, ci, act};
    bool cs = now.stat != m_reported.stat;
    bool ps = now.psStat != m_reported.psStat;
    bool cell = now.lac != m_reported.lac || now.ci != m_reported.ci || now.act != m_reported.act;
    m_reported = now;
    if (!cs && !ps && !cell)
        return;
    for (AtChannel* c : m_channels)
        c->registrationChanged(cs, ps, cell);
    if (m_s.notify.contains("registration"))
        broadcast(m_s.notify.value("registration"));
}

void Modem::broadcast(const QStringList& lines)
{
    QStringList expanded;
    for (const QString& l : lines)
        expanded << expand(l);
    for (AtChannel* c : m_channels)
        c->unsolicited(expanded);
}

void Modem::setRegistration(int stat, const QString& newLac, const QString& newCi, int newAct)
{
    regStat = stat;
    psRegStat = stat;
    if (!newLac.isEmpty())
        lac = newLac.toUpper();
    if (!newCi.isEmpty())
        ci = newCi.toUpper();
    if (newAct >= 0)
        act = newAct;
    updateRegistration();
}

void Modem::setPsRegistration(int stat)
{
    psRegStat = stat;
    updateRegistration();
}

void Modem::setSignal(int newRssi, int newBer)
{
    rssi = newRssi;
    ber = newBer;
    if (m_s.notify.contains("signal"))
        broadcast(m_s.notify.value("signal"));
}

bool Modem::setOperator(const QString& numeric, QString* error)
{
    const Operator* op = m_s.findOperator(numeric);
    if (!op) {
        *error = "operator " + numeric + " is not in the scenario's list";
        return false;
    }
    currentOperator = numeric;
    act = op->act;
    regStat = isHome(numeric) ? 1 : 5;
    psRegStat = regStat;
    updateRegistration();
    return true;
}

bool Modem::deliverSms(const QByteArray& pdu, const QString& storageName, QString* error, QString* where)
{
    const QByteArray hex = pdu.toUpper();
    if (pdu::tpduLength(hex) < 1) {
        *error = "not a hexadecimal PDU";
        return false;
    }
    for (AtChannel* c : m_channels) {
        if (c->cnmiMt() == 2 && c->pduMode()) {
            c->unsolicited({QString("+CMT: ,%1\n%2").arg(pdu::tpduLength(hex)).arg(QString::fromLatin1(hex))});
            *where = "routed " + c->port();
            return true;
        }
    }
    const QString storage = storageName.isEmpty() ? preferred.value(2) : storageName.toUpper();
    if (!m_s.storages.contains(storage)) {
        *error = "no storage " + storage;
        return false;
    }
    int index = store(storage, hex, 0);
    if (index < 0) {
        *error = "memory full";
        return false;
    }
    *where = QString("%1 %2").arg(storage).arg(index);
    for (AtChannel* c : m_channels)
        if (c->cnmiMt() == 1 || c->cnmiMt() == 3 || c->cnmiMt() == 2)
            c->unsolicited({QString("+CMTI: \"%1\",%2").arg(storage).arg(index)});
    return true;
}

void Modem::timer(qint64 nowMs)
{
    m_now = nowMs;
    if (m_registerAt >= 0 && nowMs >= m_registerAt) {
        m_registerAt = -1;
        updateRegistration();
    }
}

qint64 Modem::nextDeadline() const { return m_registerAt; }

// ---------------------------------------------------------------- AtChannel: bytes in

AtChannel::AtChannel(Modem& modem, QString port)
    : m_modem(modem)
    , m_port(std::move(port))
{
    resetSettings();
    m_modem.attach(this);
}

AtChannel::~AtChannel() { m_modem.detach(this); }

void AtChannel::resetSettings()
{
    const Scenario& s = m_modem.scenario();
    m_echo = s.echo;
    m_verbose = s.verbose;
    m_quiet = false;
    m_cmee = s.cmee;
    m_creg = m_cgreg = 0;
    m_cmgf = 0;
    m_csdh = 0;
    std::fill(std::begin(m_cnmi), std::end(m_cnmi), 0);
    m_csmp[0] = 17, m_csmp[1] = 167, m_csmp[2] = 0, m_csmp[3] = 0;
    m_cscs = "IRA";
    std::fill(std::begin(m_sreg), std::end(m_sreg), 0);
    m_sreg[2] = 43;
    m_sreg[3] = 13;
    m_sreg[4] = 10;
    m_sreg[5] = 8;
    m_sreg[6] = 2;
    m_sreg[7] = 50;
    m_sreg[8] = 2;
    m_sreg[10] = 14;
    m_sreg[12] = std::min(255, (s.escapeGuardMs + 10) / 20);
}

void AtChannel::feed(const QByteArray& bytes, qint64 nowMs)
{
    m_now = nowMs;
    m_modem.setNow(nowMs);
    if (m_mode == Mode::Data) {
        dataBytes(bytes);
        return;
    }
    for (char c : bytes) {
        if (m_mode == Mode::Prompt)
            promptByte(c);
        else if (m_mode == Mode::Data)
            dataBytes(QByteArray(1, c));
        else
            commandByte(c);
    }
}

void AtChannel::commandByte(char c)
{
    const char s3 = char(m_sreg[3]), s5 = char(m_sreg[5]);
    switch (m_lex) {
    case Lex::Idle:
        if (c == 'A' || c == 'a') {
            m_lex = Lex::GotA;
            m_line = QByteArray(1, c);
        }
        return;  // anything else is not part of a command line
    case Lex::GotA:
        if (c == 'T' || c == 't') {
            m_lex = Lex::Line;
            m_line.append(c);
            m_overlong = false;
            if (m_echo)
                write(m_line);
        } else if (c == '/') {
            m_lex = Lex::Idle;
            if (m_echo)
                write(m_line + c);
            if (log)
                log('R', "A/");
            if (!m_lastLine.isEmpty()) {
                executeLine(m_lastLine);
            } else {
                write(frameFinal({Final::Ok, 0, {}}));
                flushHeld();
            }
        } else if (c != 'A' && c != 'a') {
            m_lex = Lex::Idle;
        } else {
            m_line = QByteArray(1, c);
        }
        return;
    case Lex::Line:
        if (m_echo)
            write(QByteArray(1, c));
        if (c == s3) {
            m_lex = Lex::Idle;
            if (log)
                log('R', m_line);
            if (m_overlong) {
                write(frameFinal({Final::Error, 0, {}}));
                flushHeld();
                return;
            }
            m_lastLine = m_line;
            executeLine(m_line);
            return;
        }
        if (c == s5 || c == 0x7F) {
            if (m_line.size() > 2)
                m_line.chop(1);
            return;
        }
        if (c == '\n' || c == 0)
            return;
        if (m_line.size() >= m_modem.scenario().maxLineLength)
            m_overlong = true;
        else
            m_line.append(c);
        return;
    }
}

// ---------------------------------------------------------------- command lines

bool AtChannel::parseLine(const QByteArray& line, QList<Command>* out) const
{
    // The body after "AT", with spaces outside quotes dropped and letters outside quotes upper-cased.
    const QByteArray body = normaliseCommand(line.mid(2));
    int i = 0;
    const int n = body.size();
    auto isExtStart = [](char c) { return c == '+' || c == '^' || c == '$' || c == '%' || c == '*' || c == '_' || c == '!' || c == '#'; };
    while (i < n) {
        char c = body[i];
        if (c == ';') {
            ++i;
            continue;
        }
        Command cmd;
        int start = i;
        if (isExtStart(c)) {
            ++i;
            while (i < n && (std::isalnum(static_cast<unsigned char>(body[i])) || body[i] == '_' || body[i] == '-' || body[i] == '.'))
                ++i;
            cmd.name = body.mid(start, i - start);
            if (cmd.name.size() < 2)
                return false;
            if (body.mid(i, 2) == "=?") {
                cmd.type = Command::Test;
                i += 2;
            } else if (i < n && body[i] == '?') {
                cmd.type = Command::Read;
                ++i;
            } else if (i < n && body[i] == '=') {
                cmd.type = Command::Set;
                int a = ++i;
                bool quoted = false;
                while (i < n && (quoted || body[i] != ';')) {
                    if (body[i] == '"')
                        quoted = !quoted;
                    ++i;
                }
                if (quoted)
                    return false;
                cmd.args = body.mid(a, i - a);
            } else {
                cmd.type = Command::Exec;
            }
            if (i < n && body[i] != ';')
                return false;
        } else if (c == 'D') {
            cmd.name = "D";
            cmd.type = Command::Basic;
            cmd.args = body.mid(i + 1);
            i = n;
        } else if (c == 'S') {
            ++i;
            int d = i;
            while (i < n && std::isdigit(static_cast<unsigned char>(body[i])))
                ++i;
            if (d == i)
                return false;
            cmd.name = "S";
            cmd.number = body.mid(d, i - d).toInt();
            if (i < n && body[i] == '?') {
                cmd.type = Command::Read;
                ++i;
            } else if (i < n && body[i] == '=') {
                cmd.type = Command::Set;
                int a = ++i;
                while (i < n && std::isdigit(static_cast<unsigned char>(body[i])))
                    ++i;
                cmd.args = body.mid(a, i - a);
            } else {
                return false;
            }
        } else if (c == '&' || c == '\\' || std::isalpha(static_cast<unsigned char>(c))) {
            if (c == '&' || c == '\\') {
                ++i;
                if (i >= n || !std::isalpha(static_cast<unsigned char>(body[i])))
                    return false;
            }
            ++i;
            cmd.name = body.mid(start, i - start);
            cmd.type = Command::Basic;
            int d = i;
            while (i < n && std::isdigit(static_cast<unsigned char>(body[i])) && i - d < 3)
                ++i;
            cmd.args = body.mid(d, i - d);
            cmd.number = cmd.args.isEmpty() ? -1 : cmd.args.toInt();
        } else {
            return false;
        }
        cmd.text = body.mid(start, i - start);
        out->append(cmd);
    }
    return true;
}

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

void AtChannel::executeLine(const QByteArray& line)
{
    const Scenario& s = m_modem.scenario();
    QList<Command> cmds;
    QList<Reply> replies;
    Effects fx;
    fx.delay = s.replyDelayMs;
    const bool parsed = parseLine(line, &cmds);
    if (!parsed) {
        // Not standard syntax: a vendor entry may still know the whole line.
        Command whole;
        whole.text = normaliseCommand(line.mid(2));
        whole.name = whole.text;
        cmds = {whole};
    }
    if (cmds.isEmpty()) {
        emitReply({ok()}, fx);  // plain "AT"
        return;
    }
    m_executing = true;
    for (const Command& c : cmds) {
        const Fault* fault = nullptr;
        for (int fi = 0; fi < s.faults.size() && !fault; ++fi) {
            const Fault& f = s.faults[fi];
            if ((!f.port.isEmpty() && f.port != m_port) || !f.match.matches(c.text))
                continue;
            int seen = ++m_faultSeen[fi];
            if (seen > f.skip && (f.count == 0 || seen <= f.skip + f.count))
                fault = &f;
        }
        if (fault) {
            if (log)
                log('E', "fault on " + c.text);
            switch (fault->kind) {
            case Fault::Kind::Error: replies << error(); break;
            case Fault::Kind::CmeError: replies << cme(fault->code); break;
            case Fault::Kind::CmsError: replies << cms(fault->code); break;
            case Fault::Kind::Result: replies << result(Final::Text, fault->text.toLatin1()); break;
            case Fault::Kind::Silence: fx.silent = true; break;
            case Fault::Kind::Drop: fx.drop = true; fx.dropReturnMs = fault->delayMs; break;
            case Fault::Kind::Split: fx.split = fault->pieces; fx.splitDelay = fault->delayMs; break;
            case Fault::Kind::CrOnly: fx.crOnly = true; break;
            case Fault::Kind::Urc: fx.urcs << fault->text.split('\n'); break;
            case Fault::Kind::Garbage: fx.garbage += fault->bytes; break;
            case Fault::Kind::Delay: fx.delay += fault->delayMs; break;
            }
            if (fx.silent || fx.drop)
                break;
            bool replaced = fault->kind == Fault::Kind::Error || fault->kind == Fault::Kind::CmeError ||
                            fault->kind == Fault::Kind::CmsError || fault->kind == Fault::Kind::Result;
            if (replaced)
                break;
        }
        Reply r = parsed || !s.vendor.isEmpty() ? run(c) : error();
        replies << r;
        if (r.final.kind != Final::Ok && r.final.kind != Final::None)
            break;
    }
    m_executing = false;
    if (fx.drop) {
        Output o;
        o.kind = Output::Kind::Drop;
        o.delayMs = fx.delay;
        o.returnAfterMs = fx.dropReturnMs;
        m_out << o;
        return;
    }
    if (fx.silent)
        return;
    emitReply(replies, fx);
    if (m_mode == Mode::Command)
        flushHeld();
}

QByteArray AtChannel::frameInfo(const QList<QByteArray>& lines) const
{
    const QByteArray eol = QByteArray(1, char(m_sreg[3])) + char(m_sreg[4]);
    QByteArray out = m_verbose ? eol : QByteArray();
    for (const QByteArray& l : lines)
        out += l + eol;
    return out;
}

QByteArray AtChannel::frameFinal(const Final& f) const
{
    if (f.kind == Final::None || f.kind == Final::Prompt)
        return {};
    if (m_quiet)
        return {};
    QByteArray verbose;
    int numeric = 0;
    switch (f.kind) {
    case Final::Ok: verbose = "OK"; numeric = 0; break;
    case Final::Connect:
        verbose = "CONNECT";
        if (m_modem.scenario().connectSpeed > 0)
            verbose += ' ' + QByteArray::number(m_modem.scenario().connectSpeed);
        numeric = 1;
        break;
    case Final::NoCarrier: verbose = "NO CARRIER"; numeric = 3; break;
    case Final::Error: verbose = "ERROR"; numeric = 4; break;
    case Final::NoDialtone: verbose = "NO DIALTONE"; numeric = 6; break;
    case Final::Busy: verbose = "BUSY"; numeric = 7; break;
    case Final::NoAnswer: verbose = "NO ANSWER"; numeric = 8; break;
    case Final::Cme:
        if (m_cmee == 0) {
            verbose = "ERROR";
            numeric = 4;
        } else {
            verbose = "+CME ERROR: " + (m_cmee == 1 ? QByteArray::number(f.code) : QByteArray(cmeText(f.code)));
            numeric = -1;
        }
        break;
    case Final::Cms:
        verbose = "+CMS ERROR: " + (m_cmee == 2 ? QByteArray(cmsText(f.code)) : QByteArray::number(f.code));
        numeric = -1;
        break;
    case Final::Text: verbose = f.text; numeric = -1; break;
    default: break;
    }
    const QByteArray s3(1, char(m_sreg[3])), s4(1, char(m_sreg[4]));
    if (m_verbose)
        return s3 + s4 + verbose + s3 + s4;
    if (numeric < 0)
        return verbose + s3 + s4;
    return QByteArray::number(numeric) + s3;
}

void AtChannel::emitReply(const QList<Reply>& replies, const Effects& fx)
{
    QList<QByteArray> segments;
    Final last{Final::Ok, 0, {}};
    for (const Reply& r : replies) {
        if (!r.lines.isEmpty())
            segments << frameInfo(r.lines);
        last = r.final;
    }
    bool prompt = last.kind == Final::Prompt;
    QByteArray fin = frameFinal(last);
    if (!fin.isEmpty())
        segments << fin;
    if (!fx.urcs.isEmpty()) {
        QList<QByteArray> urc;
        for (const QString& u : fx.urcs)
            urc << u.toLatin1();
        QByteArray block = QByteArray("\r\n") + urc.join("\r\n") + "\r\n";
        segments.insert(segments.size() >= 2 ? 1 : 0, block);
    }
    QByteArray bytes = fx.garbage + segments.join(QByteArray());
    if (prompt)
        bytes += "\r\n> ";
    if (fx.crOnly)
        bytes.replace("\r\n", "\r");
    if (bytes.isEmpty())
        return;
    if (fx.split >= 2 && bytes.size() >= 2) {
        int pieces = std::min<int>(fx.split, bytes.size());
        int size = (bytes.size() + pieces - 1) / pieces;
        for (int off = 0, i = 0; off < bytes.size(); off += size, ++i)
            write(bytes.mid(off, size), i == 0 ? fx.delay : fx.splitDelay);
        return;
    }
    write(bytes, fx.delay);
}

void AtChannel::write(const QByteArray& bytes, int delayMs)
{
    if (bytes.isEmpty() && delayMs == 0)
        return;
    if (!m_out.isEmpty() && delayMs == 0 && m_out.last().kind == Output::Kind::Write) {
        m_out.last().bytes += bytes;
        return;
    }
    m_out << Output{Output::Kind::Write, bytes, delayMs, 0};
}

QList<Output> AtChannel::takeOutput()
{
    QList<Output> out;
    out.swap(m_out);
    return out;
}

// ---------------------------------------------------------------- unsolicited lines

void AtChannel::unsolicited(const QStringList& lines)
{
    if (m_mode != Mode::Command || m_lex != Lex::Idle || m_executing) {
        if (m_held.size() < 64)
            m_held << lines;
        return;
    }
    QByteArray bytes;
    for (const QString& l : lines)
        bytes += "\r\n" + l.toLatin1().replace("\n", "\r\n") + "\r\n";
    write(bytes);
}

void AtChannel::flushHeld()
{
    QList<QStringList> held;
    held.swap(m_held);
    for (const QStringList& l : held)
        unsolicited(l);
}

QByteArray AtChannel::regLine(const char* prefix, bool withN, int stat) const
{
    int n = prefix[2] == 'G' ? m_cgreg : m_creg;
    QByteArray out = QByteArray(prefix) + ": ";
    if (withN)
        out += QByteArray::number(n) + ',';
    out += QByteArray::number(stat);
    if (n == 2 && Modem::registered(stat)) {
        out += ',' + quote(m_modem.lac) + ',' + quote(m_modem.ci);
        if (m_modem.scenario().reportAct)
            out += ',' + QByteArray::number(m_modem.act);
    }
    return out;
}

void AtChannel::registrationChanged(bool cs, bool ps, bool cell)
{
    QStringList lines;
    if ((m_creg == 1 && cs) || (m_creg == 2 && (cs || cell)))
        lines << QString::fromLatin1(regLine("+CREG", false, m_modem.effectiveStat()));
    if ((m_cgreg == 1 && ps) || (m_cgreg == 2 && (ps || cell)))
        lines << QString::fromLatin1(regLine("+CGREG", false, m_modem.effectivePsStat()));
    if (!lines.isEmpty())
        unsolicited(lines);
}

// ---------------------------------------------------------------- data mode and hang-up

void AtChannel::dataBytes(const QByteArray& bytes)
{
    const qint64 guard = qint64(m_sreg[12]) * 20;
    const char esc = char(m_sreg[2]);
    for (char c : bytes) {
        if (c == esc && (m_plus > 0 ? m_plus < 3 : m_now - m_lastDataAt >= guard)) {
            ++m_plus;
            m_escapeAt = m_plus == 3 ? m_now + guard : -1;
        } else {
            m_plus = 0;
            m_escapeAt = -1;
        }
        m_lastDataAt = m_now;
    }
    m_dataBytes += bytes.size();
    if (log)
        log('D', bytes);
    if (m_modem.scenario().dataEcho)
        write(bytes);
}

void AtChannel::timer(qint64 nowMs)
{
    m_now = nowMs;
    if (m_mode == Mode::Data && m_escapeAt >= 0 && nowMs >= m_escapeAt) {
        m_escapeAt = -1;
        m_plus = 0;
        m_mode = Mode::OnlineCommand;
        m_lex = Lex::Idle;
        if (log)
            log('E', "escape to online command state");
        write(frameFinal({Final::Ok, 0, {}}));
    }
}

qint64 AtChannel::nextDeadline() const { return m_mode == Mode::Data ? m_escapeAt : -1; }

void AtChannel::enterCommandState(bool sendNoCarrier)
{
    m_mode = Mode::Command;
    m_lex = Lex::Idle;
    m_plus = 0;
    m_escapeAt = -1;
    m_modem.activeCid = 0;
    if (sendNoCarrier)
        write(frameFinal({Final::NoCarrier, 0, {}}));
    flushHeld();
}

void AtChannel::hangup(const char* reason)
{
    if (!inCall())
        return;
    if (log)
        log('E', QByteArray("hang-up: ") + reason);
    enterCommandState(true);
}

void AtChannel::clientGone()
{
    hangup("last close");
    if (m_mode == Mode::Prompt) {
        if (log)
            log('E', "prompt cancelled: last close");
        m_mode = Mode::Command;
    }
    m_lex = Lex::Idle;
    m_line.clear();
    m_held.clear();
    m_out.clear();  // nobody is there to read them
}

void AtChannel::portLost()
{
    m_out.clear();
    m_held.clear();
    if (inCall())
        m_modem.activeCid = 0;
    m_mode = Mode::Command;
    m_lex = Lex::Idle;
    m_line.clear();
}

// ---------------------------------------------------------------- dispatch

Reply AtChannel::run(const Command& c)
{
    const Scenario& s = m_modem.scenario();
    for (const VendorReply& v : s.vendor) {
        QRegularExpressionMatch match;
        if (!v.match.matches(c.text, &match))
            continue;
        Reply r;
        for (const QString& l : v.lines)
            r.lines << m_modem.expand(l, &match).toLatin1();
        const QString res = v.result.trimmed();
        if (res.isEmpty())
            r.final.kind = Final::None;
        else if (res == "OK")
            r.final.kind = Final::Ok;
        else if (res == "ERROR")
            r.final.kind = Final::Error;
        else
            r.final = {Final::Text, 0, m_modem.expand(res, &match).toLatin1()};
        return r;
    }
    if (c.type == Command::Basic || c.name == "S")
        return basic(c);
    return extended(c);
}

Reply AtChannel::basic(const Command& c)
{
    const QByteArray& n = c.name;
    const int v = c.number < 0 ? 0 : c.number;
    auto flag = [&](bool* f) {
        if (v > 1)
            return error();
        *f = v == 1;
        return ok();
    };
    if (n == "E")
        return flag(&m_echo);
    if (n == "V")
        return flag(&m_verbose);
    if (n == "Q")
        return flag(&m_quiet);
    if (n == "Z" || n == "&F") {
        if (v != 0)
            return error();
        resetSettings();
        return ok();
    }
    if (n == "X" || n == "&C" || n == "&D" || n == "&K" || n == "L" || n == "M" || n == "&W" || n == "&S" ||
        n == "&V" || n.startsWith('\\'))
        return ok();  // accepted, nothing to simulate
    if (n == "I") {
        const Scenario& s = m_modem.scenario();
        const QString key = QString::number(v);
        QStringList lines;
        if (s.info.contains(key))
            lines = s.info.value(key);
        else if (v == 0 && s.info.contains(""))
            lines = s.info.value("");
        else if (v == 0)
            lines = {"Manufacturer: " + s.manufacturer, "Model: " + s.model, "Revision: " + s.revision,
                     "IMEI: " + s.imei, s.gcap};
        else if (v == 3)
            lines = {s.revision};
        else
            return error();
        Reply r = ok();
        for (const QString& l : lines)
            r.lines << m_modem.expand(l).toLatin1();
        return r;
    }
    if (n == "S") {
        if (c.number < 0 || c.number > 12)
            return error();
        if (c.type == Command::Read)
            return ok({QByteArray::number(m_sreg[c.number]).rightJustified(3, '0')});
        bool okNum = false;
        int value = c.args.toInt(&okNum);
        if (!okNum || value < 0 || value > 255 || ((c.number == 3 || c.number == 4 || c.number == 5) && value > 127))
            return error();
        m_sreg[c.number] = value;
        return ok();
    }
    if (n == "D")
        return dial(c);
    if (n == "H") {
        if (inCall()) {
            if (log)
                log('E', "hang-up: ATH");
            m_mode = Mode::Command;
            m_modem.activeCid = 0;
        }
        return ok();
    }
    if (n == "O") {
        if (m_mode != Mode::OnlineCommand)
            return result(Final::NoCarrier);
        m_mode = Mode::Data;
        m_lastDataAt = m_now;
        return result(Final::Connect);
    }
    if (n == "A")
        return result(Final::NoCarrier);
    return error();
}

Reply AtChannel::extended(const Command& c)
{
    const Scenario& s = m_modem.scenario();
    const QByteArray& n = c.name;
    if (n == "+CGMI" || n == "+GMI")
        return identity(c, s.manufacturer);
    if (n == "+CGMM" || n == "+GMM")
        return identity(c, s.model);
    if (n == "+CGMR" || n == "+GMR")
        return identity(c, s.revision);
    if (n == "+CGSN" || n == "+GSN")
        return identity(c, s.imei);
    if (n == "+GCAP")
        return c.type == Command::Exec ? ok({s.gcap.toLatin1()}) : c.type == Command::Test ? ok() : error();
    if (n == "+FCLASS") {
        // A data modem: service class 0 only.
        if (c.type == Command::Read)
            return ok({"0"});
        if (c.type == Command::Test)
            return ok({"(0)"});
        bool okNum = false;
        return c.type == Command::Set && c.args.trimmed().toInt(&okNum) == 0 && okNum ? ok() : error();
    }
    if (n == "+CMEE") {
        if (c.type == Command::Read)
            return ok({"+CMEE: " + QByteArray::number(m_cmee)});
        if (c.type == Command::Test)
            return ok({"+CMEE: (0-2)"});
        int v;
        if (c.type != Command::Set || !intArg(splitArgs(c.args), 0, 0, 0, 2, &v))
            return error();
        m_cmee = v;
        return ok();
    }
    if (n == "+CPIN")
        return cpin(c);
    if (n == "+CPINR")
        return cpinr(c);
    if (n == "+CLCK")
        return clck(c);
    if (n == "+CPWD")
        return cpwd(c);
    if (n == "+CIMI") {
        if (c.type == Command::Test)
            return ok();
        if (c.type != Command::Exec)
            return error();
        if (int e = m_modem.simError())
            return cme(e);
        return ok({s.imsi.toLatin1()});
    }
    if (n == "+CCID" || n == "+ICCID") {
        if (c.type == Command::Test)
            return ok();
        if (c.type != Command::Exec && c.type != Command::Read)
            return error();
        if (m_modem.sim == Scenario::SimState::Absent || m_modem.sim == Scenario::SimState::Failure)
            return cme(m_modem.simError());
        return ok({"+CCID: " + s.iccid.toLatin1()});
    }
    if (n == "+CNUM") {
        if (c.type == Command::Test)
            return ok();
        if (c.type != Command::Exec)
            return error();
        if (int e = m_modem.simError())
            return cme(e);
        if (s.msisdn.isEmpty())
            return ok();
        return ok({"+CNUM: \"\"," + quote(s.msisdn) + ',' + (s.msisdn.startsWith('+') ? "145" : "129")});
    }
    if (n == "+CFUN")
        return cfun(c);
    if (n == "+CGSMS")
        return cgsms(c);
    if (n == "+CSQ") {
        if (c.type == Command::Test)
            return ok({"+CSQ: (0-31,99),(0-7,99)"});
        if (c.type != Command::Exec)
            return error();
        bool on = m_modem.radioOn();
        return ok({"+CSQ: " + QByteArray::number(on ? m_modem.rssi : 99) + ',' + QByteArray::number(on ? m_modem.ber : 99)});
    }
    if (n == "+CREG")
        return creg(c, false);
    if (n == "+CGREG")
        return creg(c, true);
    if (n == "+COPS")
        return cops(c);
    if (n == "+CIND")
        return cind(c);
    if (n == "+CGDCONT")
        return cgdcont(c);
    if (n == "+CGQREQ")
        return cgqos(c, false);
    if (n == "+CGQMIN")
        return cgqos(c, true);
    if (n == "+CGATT") {
        if (c.type == Command::Read)
            return ok({"+CGATT: " + QByteArray(m_modem.attached && Modem::registered(m_modem.effectivePsStat()) ? "1" : "0")});
        if (c.type == Command::Test)
            return ok({"+CGATT: (0,1)"});
        int v;
        if (c.type != Command::Set || !intArg(splitArgs(c.args), 0, -1, 0, 1, &v) || v < 0)
            return error();
        if (v == 1 && !Modem::registered(m_modem.effectiveStat()))
            return cme(30);
        m_modem.attached = v == 1;
        m_modem.updateRegistration();
        return ok();
    }
    if (n == "+CGACT") {
        if (c.type == Command::Test)
            return ok({"+CGACT: (0,1)"});
        if (c.type == Command::Read) {
            Reply r = ok();
            for (auto it = m_modem.contexts.begin(); it != m_modem.contexts.end(); ++it)
                r.lines << "+CGACT: " + QByteArray::number(it.key()) + ',' + (it.key() == m_modem.activeCid ? "1" : "0");
            return r;
        }
        return c.type == Command::Set ? ok() : error();
    }
    if (n == "+CSCS")
        return characterSet(c);
    if (n == "+CPBS" || n == "+CPBR" || n == "+CPBW")
        return phoneBook(c);
    if (n == "+CMER") {
        if (c.type == Command::Read)
            return ok({"+CMER: 0,0,0,0,0"});
        if (c.type == Command::Test)
            return ok({"+CMER: (0-3),(0),(0),(0-2),(0,1)"});
        return c.type == Command::Set ? ok() : error();
    }
    if (n.startsWith("+CM") || n == "+CSCA" || n == "+CSMS" || n == "+CPMS" || n == "+CNMI" || n == "+CSDH" || n == "+CSMP")
        return sms(c);
    return error();
}

Reply AtChannel::identity(const Command& c, const QString& value)
{
    if (c.type == Command::Test)
        return ok();
    if (c.type != Command::Exec)
        return error();
    Reply r = ok();
    for (const QString& l : value.split('\n'))
        r.lines << l.toLatin1();
    return r;
}

// ---------------------------------------------------------------- SIM

Reply AtChannel::cpin(const Command& c)
{
    Modem& m = m_modem;
    using S = Scenario::SimState;
    if (c.type == Command::Test)
        return ok();
    if (c.type == Command::Read) {
        switch (m.sim) {
        case S::Ready: return ok({"+CPIN: READY"});
        case S::Pin: return ok({"+CPIN: SIM PIN"});
        case S::Puk: return ok({"+CPIN: SIM PUK"});
        default: return cme(m.simError());
        }
    }
    if (c.type != Command::Set)
        return error();
    const QList<Arg> a = splitArgs(c.args);
    if (a.isEmpty() || a.size() > 2)
        return error();
    switch (m.sim) {
    case S::Absent:
    case S::Failure: return cme(m.simError());
    case S::Ready: return cme(3);
    case S::Pin:
        if (!validPin(a[0].value))
            return cme(16);
        if (a[0].value != m.pin.toLatin1()) {
            if (--m.pinAttempts <= 0) {
                m.pinAttempts = 0;
                m.sim = S::Puk;
            }
            return cme(16);
        }
        m.sim = S::Ready;
        m.pinAttempts = m.scenario().pinAttempts;
        m.simBecameReady();
        return ok();
    case S::Puk:
        if (a.size() != 2)
            return cme(12);
        if (!validPin(a[1].value))
            return cme(16);
        if (a[0].value != m.puk.toLatin1()) {
            if (--m.pukAttempts <= 0) {
                m.pukAttempts = 0;
                m.sim = S::Failure;
            }
            return cme(16);
        }
        m.pin = QString::fromLatin1(a[1].value);
        m.sim = S::Ready;
        m.pinAttempts = m.scenario().pinAttempts;
        m.pukAttempts = m.scenario().pukAttempts;
        m.simBecameReady();
        return ok();
    }
    return error();
}

Reply AtChannel::cpinr(const Command& c)
{
    if (c.type == Command::Test)
        return ok();
    if (c.type != Command::Exec && c.type != Command::Set)
        return error();
    if (m_modem.sim == Scenario::SimState::Absent)
        return cme(10);
    const QByteArray sel = splitArgs(c.args).value(0).value.toUpper();
    Reply r = ok();
    auto line = [&](const char* code, int left, int def) {
        if (sel.isEmpty() || sel == code || sel == "SIM*" || sel == "*")
            r.lines << QByteArray("+CPINR: ") + code + ',' + QByteArray::number(left) + ',' + QByteArray::number(def);
    };
    line("SIM PIN", m_modem.pinAttempts, m_modem.scenario().pinAttempts);
    line("SIM PUK", m_modem.pukAttempts, m_modem.scenario().pukAttempts);
    return r;
}

Reply AtChannel::clck(const Command& c)
{
    Modem& m = m_modem;
    if (c.type == Command::Test)
        return ok({"+CLCK: (\"SC\",\"AO\",\"OI\",\"AI\",\"IR\",\"PN\")"});
    if (c.type != Command::Set)
        return error();
    const QList<Arg> a = splitArgs(c.args);
    int mode;
    if (a.size() < 2 || !intArg(a, 1, -1, 0, 2, &mode) || mode < 0)
        return error();
    const QByteArray fac = a[0].value.toUpper();
    if (fac != "SC")
        return mode == 2 ? ok({"+CLCK: 0"}) : ok();
    if (int e = m.simError())
        return cme(e);
    if (mode == 2)
        return ok({"+CLCK: " + QByteArray(m.pinLock ? "1" : "0")});
    if (a.size() < 3 || !validPin(a[2].value))
        return cme(16);
    if (a[2].value != m.pin.toLatin1()) {
        if (--m.pinAttempts <= 0) {
            m.pinAttempts = 0;
            m.sim = Scenario::SimState::Puk;
            m.updateRegistration();
        }
        return cme(16);
    }
    m.pinAttempts = m.scenario().pinAttempts;
    m.pinLock = mode == 1;
    return ok();
}

Reply AtChannel::cpwd(const Command& c)
{
    Modem& m = m_modem;
    if (c.type == Command::Test)
        return ok({"+CPWD: (\"SC\",8)"});
    if (c.type != Command::Set)
        return error();
    const QList<Arg> a = splitArgs(c.args);
    if (a.size() != 3 || a[0].value.toUpper() != "SC")
        return a.size() == 3 ? cme(4) : error();
    if (int e = m.simError())
        return cme(e);
    if (!m.pinLock)
        return cme(3);
    if (!validPin(a[1].value) || !validPin(a[2].value))
        return cme(16);
    if (a[1].value != m.pin.toLatin1()) {
        if (--m.pinAttempts <= 0) {
            m.pinAttempts = 0;
            m.sim = Scenario::SimState::Puk;
            m.updateRegistration();
        }
        return cme(16);
    }
    m.pin = QString::fromLatin1(a[2].value);
    m.pinAttempts = m.scenario().pinAttempts;
    return ok();
}

// ---------------------------------------------------------------- network

// ---------------------------------------------------------------- maker radio levels, +CGSMS

// 0 (off), 1 (full) and 4 (flight mode) of 27.007, and the scenario's maker levels.
static bool isKnownCfun(const Scenario& s, int fun)
{
    return fun == 0 || fun == 1 || fun == 4 || s.makerCfunRadioOn.contains(fun);
}

bool Modem::radioOn() const
{
    return cfun == 1 || m_s.makerCfunRadioOn.contains(cfun);
}

// 27.007 +CGSMS: the service for MO SMS (0 packet, 1 circuit, 2 packet preferred, 3 circuit
// preferred).
Reply AtChannel::cgsms(const Command& c)
{
    if (c.type == Command::Read)
        return ok({"+CGSMS: " + QByteArray::number(m_modem.cgsms)});
    if (c.type == Command::Test)
        return ok({"+CGSMS: (0-3)"});
    int service;
    if (c.type != Command::Set || !intArg(splitArgs(c.args), 0, -1, 0, 3, &service) || service < 0)
        return error();
    m_modem.cgsms = service;
    return ok();
}

Reply AtChannel::cfun(const Command& c)
{
    if (c.type == Command::Read)
        return ok({"+CFUN: " + QByteArray::number(m_modem.cfun)});
    if (c.type == Command::Test)
        return ok({"+CFUN: (0,1,4),(0,1)"});
    const QList<Arg> a = splitArgs(c.args);
    int fun, rst;
    if (c.type != Command::Set || !intArg(a, 0, -1, 0, 127, &fun) || !isKnownCfun(m_modem.scenario(), fun) || !intArg(a, 1, 0, 0, 1, &rst))
        return error();
    const bool wasOn = m_modem.radioOn();
    m_modem.cfun = fun;
    if (m_modem.radioOn() && !wasOn && m_modem.sim == Scenario::SimState::Ready)
        m_modem.simBecameReady();
    else
        m_modem.updateRegistration();
    return ok();
}

Reply AtChannel::creg(const Command& c, bool ps)
{
    const char* prefix = ps ? "+CGREG" : "+CREG";
    int& n = ps ? m_cgreg : m_creg;
    if (c.type == Command::Test)
        return ok({QByteArray(prefix) + ": (0-2)"});
    if (c.type == Command::Read)
        return ok({regLine(prefix, true, ps ? m_modem.effectivePsStat() : m_modem.effectiveStat())});
    int v;
    if (c.type != Command::Set || !intArg(splitArgs(c.args), 0, 0, 0, 2, &v))
        return error();
    n = v;
    return ok();
}

Reply AtChannel::cops(const Command& c)
{
    Modem& m = m_modem;
    const Scenario& s = m.scenario();
    if (c.type == Command::Read) {
        QByteArray line = "+COPS: " + QByteArray::number(m.copsMode);
        if (Modem::registered(m.effectiveStat())) {
            line += ',' + QByteArray::number(m.copsFormat) + ',' + quote(m.operatorName(m.copsFormat));
            if (s.reportAct)
                line += ',' + QByteArray::number(m.act);
        }
        return ok({line});
    }
    if (c.type == Command::Test) {
        if (!m.radioOn())
            return cme(30);
        QList<QByteArray> items;
        const bool reg = Modem::registered(m.effectiveStat());
        for (const Operator& op : s.operators) {
            int sameNumeric = int(std::count_if(s.operators.begin(), s.operators.end(),
                                                [&](const Operator& o) { return o.numeric == op.numeric; }));
            int stat = op.status;
            if (reg && op.numeric == m.currentOperator && (op.act == m.act || sameNumeric == 1))
                stat = 2;
            items << '(' + QByteArray::number(stat) + ',' + quote(op.longName) + ',' + quote(op.shortName) + ',' +
                         quote(op.numeric) + ',' + QByteArray::number(op.act) + ')';
        }
        return ok({"+COPS: " + items.join(',') + s.copsTrailer.toLatin1()});
    }
    if (c.type != Command::Set)
        return error();
    const QList<Arg> a = splitArgs(c.args);
    int mode, format, actArg;
    if (!intArg(a, 0, -1, 0, 4, &mode) || mode < 0 || !intArg(a, 1, m.copsFormat, 0, 2, &format) || !intArg(a, 3, -1, 0, 7, &actArg))
        return error();
    if (mode == 3) {
        if (a.size() < 2)
            return error();
        m.copsFormat = format;
        return ok();
    }
    if (mode == 2) {
        m.copsMode = 2;
        m.updateRegistration();
        return ok();
    }
    auto automatic = [&]() {
        m.copsMode = 0;
        m.currentOperator = s.operatorNumeric;
        m.regStat = s.stat;
        m.psRegStat = s.psStat.value_or(s.stat);
        if (const Operator* op = s.findOperator(s.operatorNumeric))
            m.act = op->act;
        m.updateRegistration();
    };
    if (mode == 0) {
        automatic();
        return ok();
    }
    if (a.size() < 3 || a[2].value.isEmpty())
        return error();
    if (int e = m.simError())
        return cme(e);
    const QString wanted = QString::fromLatin1(a[2].value);
    const Operator* found = nullptr;
    for (const Operator& op : s.operators) {
        const QString name = format == 0 ? op.longName : format == 1 ? op.shortName : op.numeric;
        if (name == wanted && (actArg < 0 || op.act == actArg) && (!found || found->status == 3))
            found = &op;
    }
    if (!found || found->status == 3) {
        if (mode == 4) {
            automatic();
            return ok();
        }
        return cme(found ? 32 : 30);
    }
    m.copsMode = 1;
    m.copsFormat = format;
    m.currentOperator = found->numeric;
    m.act = found->act;
    m.regStat = m.isHome(found->numeric) ? 1 : 5;
    m.psRegStat = m.regStat;
    m.updateRegistration();
    return ok();
}

Reply AtChannel::cind(const Command& c)
{
    if (c.type == Command::Test)
        return ok({"+CIND: (\"battchg\",(0-5)),(\"signal\",(0-5)),(\"service\",(0,1)),(\"call\",(0,1)),"
                   "(\"roam\",(0,1)),(\"smsfull\",(0,1)),(\"message\",(0,1))"});
    if (c.type == Command::Set)
        return ok();
    if (c.type != Command::Read)
        return error();
    const Modem& m = m_modem;
    int rssi = m.radioOn() ? m.rssi : 99;
    int signal = rssi == 99 ? 0 : rssi >= 25 ? 5 : rssi >= 19 ? 4 : rssi >= 13 ? 3 : rssi >= 7 ? 2 : rssi >= 1 ? 1 : 0;
    int stat = m.effectiveStat();
    const QString mem3 = m.preferred.value(2);
    bool full = m.used(mem3) >= m.capacity(mem3);
    bool unread = std::any_of(m.messages.begin(), m.messages.end(), [](const StoredSms& s) { return s.status == 0; });
    QByteArray line = "+CIND: 5," + QByteArray::number(signal) + ',' + (Modem::registered(stat) ? "1" : "0") + ",0," +
                      (stat == 5 ? "1" : "0") + ',' + (full ? "1" : "0") + ',' + (unread ? "1" : "0");
    return ok({line});
}

// ---------------------------------------------------------------- packet data

Reply AtChannel::cgdcont(const Command& c)
{
    Modem& m = m_modem;
    if (c.type == Command::Test)
        return ok({"+CGDCONT: (1-16),\"IP\",,,(0-2),(0-4)", "+CGDCONT: (1-16),\"PPP\",,,(0-2),(0-4)",
                   "+CGDCONT: (1-16),\"IPV6\",,,(0-2),(0-4)"});
    if (c.type == Command::Read) {
        Reply r = ok();
        for (auto it = m.contexts.begin(); it != m.contexts.end(); ++it)
            r.lines << "+CGDCONT: " + QByteArray::number(it.key()) + ',' + quote(it->type) + ',' + quote(it->apn) + ',' +
                           quote(it->address) + ',' + QByteArray::number(it->dcomp) + ',' + QByteArray::number(it->hcomp);
        return r;
    }
    if (c.type != Command::Set)
        return error();
    const QList<Arg> a = splitArgs(c.args);
    int cid, dcomp, hcomp;
    if (!intArg(a, 0, -1, 1, 16, &cid) || cid < 1 || !intArg(a, 4, 0, 0, 2, &dcomp) || !intArg(a, 5, 0, 0, 4, &hcomp) || a.size() > 6)
        return error();
    if (a.size() == 1) {
        m.contexts.remove(cid);
        return ok();
    }
    Context ctx;
    ctx.type = QString::fromLatin1(a[1].value).toUpper();
    if (!QStringList{"IP", "PPP", "IPV6", "IPV4V6"}.contains(ctx.type))
        return error();
    ctx.apn = QString::fromLatin1(a.value(2).value);
    ctx.address = QString::fromLatin1(a.value(3).value);
    ctx.dcomp = dcomp;
    ctx.hcomp = hcomp;
    m.contexts[cid] = ctx;
    return ok();
}

Reply AtChannel::cgqos(const Command& c, bool minimum)
{
    auto& table = minimum ? m_modem.qosMinimum : m_modem.qosRequested;
    const QByteArray prefix = minimum ? "+CGQMIN: " : "+CGQREQ: ";
    if (c.type == Command::Test)
        return ok({prefix + "\"IP\",(0-3),(0-4),(0-5),(0-9),(0-18,31)", prefix + "\"PPP\",(0-3),(0-4),(0-5),(0-9),(0-18,31)"});
    if (c.type == Command::Read) {
        Reply r = ok();
        for (auto it = table.begin(); it != table.end(); ++it) {
            QByteArray line = prefix + QByteArray::number(it.key());
            for (int v : *it)
                line += ',' + QByteArray::number(v);
            r.lines << line;
        }
        return r;
    }
    if (c.type != Command::Set)
        return error();
    const QList<Arg> a = splitArgs(c.args);
    static const int maxima[] = {16, 3, 4, 5, 9, 31};
    QList<int> values;
    int cid;
    if (a.size() > 6 || !intArg(a, 0, -1, 1, 16, &cid) || cid < 1)
        return error();
    for (int i = 1; i < 6; ++i) {
        int v;
        if (!intArg(a, i, 0, 0, maxima[i], &v))
            return error();
        values << v;
    }
    if (a.size() == 1)
        table.remove(cid);
    else
        table[cid] = values;
    return ok();
}

Reply AtChannel::dial(const Command& c)
{
    Modem& m = m_modem;
    QByteArray number = c.args;
    if (number.startsWith('T') || number.startsWith('P'))
        number = number.mid(1);
    if (number.endsWith(';'))
        return result(Final::NoCarrier);  // no voice calls here
    static const QRegularExpression gprs(R"(^\*99(?:\*[^*#]*(?:\*[^*#]*(?:\*(\d+))?)?)?#$)");
    QRegularExpressionMatch match = gprs.match(QString::fromLatin1(number));
    if (!match.hasMatch())
        return result(Final::NoCarrier);
    int cid = match.captured(1).isEmpty() ? 1 : match.captured(1).toInt();
    if (m.simError() || !Modem::registered(m.effectivePsStat()) || m.activeCid != 0)
        return result(Final::NoCarrier);
    if (!match.captured(1).isEmpty() && !m.contexts.contains(cid))
        return result(Final::NoCarrier);
    m.activeCid = cid;
    m_mode = Mode::Data;
    m_lastDataAt = m_now;
    m_plus = 0;
    m_escapeAt = -1;
    if (log)
        log('E', "data call on context " + QByteArray::number(cid));
    return result(Final::Connect);
}

// ---------------------------------------------------------------- SMS

Reply AtChannel::sms(const Command& c)
{
    Modem& m = m_modem;
    const QByteArray& n = c.name;
    const QList<Arg> a = splitArgs(c.args);
    auto simCms = [&]() {
        switch (m.simError()) {
        case 10: return 310;
        case 11: return 311;
        case 12: return 316;
        case 13: return 313;
        default: return 0;
        }
    };
    // A setting of 0 or 1 (0 when the value is left out): read, test and set.
    auto onOff = [&](int& setting) {
        if (c.type == Command::Read)
            return ok({QByteArray(n + ": " + QByteArray::number(setting))});
        if (c.type == Command::Test)
            return ok({QByteArray(n + ": (0,1)")});
        int v;
        if (c.type != Command::Set || !intArg(a, 0, 0, 0, 1, &v))
            return error();
        setting = v;
        return ok();
    };
    if (n == "+CMGF")
        return onOff(m_cmgf);
    if (n == "+CSDH")
        return onOff(m_csdh);
    if (n == "+CSMP") {
        if (c.type == Command::Read)
            return ok({"+CSMP: " + QByteArray::number(m_csmp[0]) + ',' + QByteArray::number(m_csmp[1]) + ',' +
                       QByteArray::number(m_csmp[2]) + ',' + QByteArray::number(m_csmp[3])});
        if (c.type == Command::Test)
            return ok();
        if (c.type != Command::Set || a.size() > 4)
            return error();
        for (int i = 0; i < a.size(); ++i)
            if (!intArg(a, i, m_csmp[i], 0, 255, &m_csmp[i]))
                return error();
        return ok();
    }
    if (n == "+CSMS") {
        if (c.type == Command::Read)
            return ok({"+CSMS: 0,1,1,1"});
        if (c.type == Command::Test)
            return ok({"+CSMS: (0,1)"});
        int v;
        if (c.type != Command::Set || !intArg(a, 0, -1, 0, 1, &v) || v < 0)
            return error();
        return ok({"+CSMS: 1,1,1"});
    }
    if (n == "+CNMI") {
        if (c.type == Command::Read) {
            QByteArray line = "+CNMI: ";
            for (int i = 0; i < 5; ++i)
                line += (i ? "," : "") + QByteArray::number(m_cnmi[i]);
            return ok({line});
        }
        if (c.type == Command::Test)
            return ok({"+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)"});
        static const int maxima[] = {3, 3, 3, 2, 1};
        int values[5];
        if (c.type != Command::Set || a.size() > 5)
            return error();
        for (int i = 0; i < 5; ++i)
            if (!intArg(a, i, 0, 0, maxima[i], &values[i]))
                return cms(302);
        std::copy(std::begin(values), std::end(values), m_cnmi);
        return ok();
    }
    if (c.type == Command::Test) {
        if (n == "+CPMS") {
            QByteArray list = "(";
            for (auto it = m.scenario().storages.begin(); it != m.scenario().storages.end(); ++it)
                list += (list.size() > 1 ? "," : "") + quote(it.key());
            list += ')';
            return ok({"+CPMS: " + list + ',' + list + ',' + list});
        }
        if (n == "+CMGL")
            return ok({m_cmgf ? "+CMGL: (\"REC UNREAD\",\"REC READ\",\"STO UNSENT\",\"STO SENT\",\"ALL\")" : "+CMGL: (0-4)"});
        if (n == "+CMGD") {
            QByteArray list;
            for (const StoredSms& s : m.messages)
                if (s.storage == m.preferred.value(0))
                    list += (list.isEmpty() ? "" : ",") + QByteArray::number(s.index);
            return ok({"+CMGD: (" + list + "),(0-4)"});
        }
        return ok();
    }
    if (int e = simCms())
        return cms(e);
    if (n == "+CSCA") {
        if (c.type == Command::Read)
            return ok({"+CSCA: " + quote(m.smsc) + ',' + QByteArray::number(m.smscType)});
        int type;
        if (c.type != Command::Set || a.isEmpty() || a.size() > 2 || !intArg(a, 1, a[0].value.startsWith('+') ? 145 : 129, 0, 255, &type))
            return error();
        m.smsc = QString::fromLatin1(a[0].value);
        m.smscType = type;
        return ok();
    }
    if (n == "+CPMS") {
        auto counts = [&](bool names) {
            QByteArray line = "+CPMS: ";
            for (int i = 0; i < 3; ++i) {
                const QString st = m.preferred.value(i);
                line += (i ? "," : "") + (names ? quote(st) + ',' : QByteArray()) + QByteArray::number(m.used(st)) + ',' +
                        QByteArray::number(m.capacity(st));
            }
            return line;
        };
        if (c.type == Command::Read)
            return ok({counts(true)});
        if (c.type != Command::Set || a.isEmpty() || a.size() > 3)
            return error();
        for (const Arg& s : a)
            if (!m.scenario().storages.contains(QString::fromLatin1(s.value).toUpper()))
                return cms(302);
        for (int i = 0; i < a.size(); ++i)
            m.preferred[i] = QString::fromLatin1(a[i].value).toUpper();
        return ok({counts(false)});
    }
    if (n == "+CMGL")
        return smsList(c);
    if (n == "+CMGR")
        return smsRead(c);
    if (n == "+CMGD")
        return smsDelete(c);
    if (n == "+CMGS")
        return smsSendOrWrite(c, false);
    if (n == "+CMGW")
        return smsSendOrWrite(c, true);
    if (n == "+CMSS") {
        int index;
        if (c.type != Command::Set || a.isEmpty() || !intArg(a, 0, -1, 0, 100000, &index) || index < 0)
            return error();
        StoredSms* msg = m.message(m.preferred.value(1), index);
        if (!msg)
            return cms(321);
        if (!Modem::registered(m.effectiveStat()))
            return cms(331);
        m.sent << msg->pdu;
        if (msg->status == 2)
            msg->status = 3;
        m.messageReference = (m.messageReference + 1) % 256;
        return ok({"+CMSS: " + QByteArray::number(m.messageReference)});
    }
    return error();
}

QList<QByteArray> AtChannel::listing(const StoredSms& s, bool list) const
{
    const QByteArray head = list ? "+CMGL: " + QByteArray::number(s.index) + ',' : QByteArray("+CMGR: ");
    if (m_cmgf == 0) {
        int len = pdu::tpduLength(s.pdu);
        return {head + QByteArray::number(s.status) + ",," + QByteArray::number(len), s.pdu};
    }
    auto decoded = pdu::decode(s.pdu);
    if (!decoded)
        return {head + quote(kSmsStat[s.status]) + ",\"\",", QByteArray()};
    QByteArray line = head + quote(kSmsStat[s.status]) + ',' + quote(decoded->address) + ",,";
    if (decoded->deliver)
        line += quote(decoded->timestamp);
    if (m_csdh)
        line += ',' + QByteArray::number(decoded->addressType) + ',' + QByteArray::number(decoded->text.size());
    return {line, decoded->text.toUtf8()};
}

Reply AtChannel::smsList(const Command& c)
{
    Modem& m = m_modem;
    const QList<Arg> a = splitArgs(c.args);
    int stat = 0;
    if (c.type == Command::Set && !a.isEmpty()) {
        if (m_cmgf == 0) {
            if (!intArg(a, 0, 0, 0, 4, &stat))
                return cms(304);
        } else {
            static const QList<QByteArray> names{"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT", "ALL"};
            stat = int(names.indexOf(a[0].value.toUpper()));
            if (stat < 0)
                return cms(305);
        }
    } else if (c.type != Command::Exec) {
        return error();
    }
    QList<StoredSms*> found;
    for (StoredSms& s : m.messages)
        if (s.storage == m.preferred.value(0) && (stat == 4 || s.status == stat))
            found << &s;
    std::sort(found.begin(), found.end(), [](const StoredSms* x, const StoredSms* y) { return x->index < y->index; });
    Reply r = ok();
    for (StoredSms* s : found) {
        r.lines << listing(*s, true);
        if (s->status == 0)
            s->status = 1;
    }
    return r;
}

Reply AtChannel::smsRead(const Command& c)
{
    const QList<Arg> a = splitArgs(c.args);
    int index;
    if (c.type != Command::Set || a.size() != 1 || !intArg(a, 0, -1, 0, 100000, &index) || index < 0)
        return error();
    StoredSms* s = m_modem.message(m_modem.preferred.value(0), index);
    if (!s)
        return cms(321);
    Reply r = ok(listing(*s, false));
    if (s->status == 0)
        s->status = 1;
    return r;
}

Reply AtChannel::smsDelete(const Command& c)
{
    Modem& m = m_modem;
    const QList<Arg> a = splitArgs(c.args);
    int index, flag;
    if (c.type != Command::Set || a.isEmpty() || a.size() > 2 || !intArg(a, 0, -1, 0, 100000, &index) || index < 0 ||
        !intArg(a, 1, 0, 0, 4, &flag))
        return error();
    const QString storage = m.preferred.value(0);
    if (flag == 0) {
        if (index < 1 || index > m.capacity(storage))
            return cms(321);
        m.messages.erase(std::remove_if(m.messages.begin(), m.messages.end(),
                                        [&](const StoredSms& s) { return s.storage == storage && s.index == index; }),
                         m.messages.end());
        return ok();
    }
    // 1: read; 2: read and sent; 3: read, sent and unsent; 4: all
    m.messages.erase(std::remove_if(m.messages.begin(), m.messages.end(),
                                    [&](const StoredSms& s) {
                                        if (s.storage != storage)
                                            return false;
                                        return s.status == 1 || (flag >= 2 && s.status == 3) ||
                                               (flag >= 3 && s.status == 2) || flag == 4;
                                    }),
                     m.messages.end());
    return ok();
}

Reply AtChannel::smsSendOrWrite(const Command& c, bool write)
{
    Modem& m = m_modem;
    const QList<Arg> a = splitArgs(c.args);
    m_promptWrite = write;
    m_promptText.clear();
    m_promptStat = write ? 2 : 3;
    if (m_cmgf == 0) {
        int length, stat;
        if (c.type != Command::Set || a.isEmpty() || a.size() > 2 || !intArg(a, 0, -1, 1, 255, &length) || length < 1 ||
            !intArg(a, 1, 2, 0, 3, &stat))
            return write || a.size() <= 1 ? cms(304) : error();
        m_promptLength = length;
        m_promptStat = stat;
    } else {
        if (c.type == Command::Exec && write) {
            m_promptAddress.clear();
        } else if (c.type != Command::Set || a.isEmpty() || a.size() > 3) {
            return cms(305);
        } else {
            m_promptAddress = QString::fromLatin1(a[0].value);
            if (write && a.size() == 3) {
                static const QList<QByteArray> names{"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT"};
                m_promptStat = int(names.indexOf(a[2].value.toUpper()));
                if (m_promptStat < 0)
                    return cms(305);
            }
        }
    }
    if (!write && !Modem::registered(m.effectiveStat()))
        return cms(331);
    m_mode = Mode::Prompt;
    return result(Final::Prompt);
}

void AtChannel::promptByte(char c)
{
    if (c == kCtrlZ || c == kEsc) {
        if (m_echo && c == kCtrlZ)
            write(QByteArray(1, c));
        finishPrompt(c == kEsc);
        return;
    }
    if (m_promptText.size() >= 1024) {
        m_mode = Mode::Command;
        write(frameFinal({Final::Cms, m_cmgf ? 305 : 304, {}}));
        flushHeld();
        return;
    }
    if (m_echo)
        write(QByteArray(1, c));
    if (c == '\r' && m_cmgf == 1) {
        m_promptText.append('\n');
        write("\r\n> ");
        return;
    }
    if (c == '\r' || c == '\n')
        return;
    m_promptText.append(c);
}

void AtChannel::finishPrompt(bool cancelled)
{
    Modem& m = m_modem;
    m_mode = Mode::Command;
    if (log)
        log('P', m_promptText + (cancelled ? " <cancelled>" : ""));
    Final fin{Final::Ok, 0, {}};
    QList<QByteArray> lines;
    QByteArray pduHex;
    if (cancelled) {
        // nothing sent, nothing stored
    } else if (m_cmgf == 0) {
        pduHex = m_promptText.trimmed().toUpper();
        if (pdu::tpduLength(pduHex) != m_promptLength)
            fin = {Final::Cms, 304, {}};
    } else {
        QString text = QString::fromUtf8(m_promptText);
        if (text.endsWith('\n'))
            text.chop(1);
        auto encoded = pdu::encodeSubmit(m_promptAddress, text, m_csmp[0], m_csmp[1], m_csmp[2]);
        if (!encoded)
            fin = {Final::Cms, 305, {}};
        else
            pduHex = *encoded;
    }
    if (!cancelled && fin.kind == Final::Ok) {
        if (m_promptWrite) {
            int index = m.store(m.preferred.value(1), pduHex, m_promptStat);
            if (index < 0)
                fin = {Final::Cms, 322, {}};
            else
                lines << "+CMGW: " + QByteArray::number(index);
        } else {
            m.sent << pduHex;
            m.messageReference = (m.messageReference + 1) % 256;
            lines << "+CMGS: " + QByteArray::number(m.messageReference);
        }
    }
    Effects fx;
    fx.delay = m.scenario().replyDelayMs;
    emitReply({Reply{lines, fin}}, fx);
    flushHeld();
}

// ---------------------------------------------------------------- phone book and character set

namespace {

QString fromUcs2Hex(const QByteArray& hex, bool* ok)
{
    *ok = false;
    if (hex.isEmpty() || hex.size() % 4)
        return {};
    QString out;
    for (qsizetype i = 0; i < hex.size(); i += 4) {
        bool good = false;
        const uint unit = hex.mid(i, 4).toUInt(&good, 16);
        if (!good)
            return {};
        out += QChar(char16_t(unit));
    }
    *ok = true;
    return out;
}

QByteArray toUcs2Hex(const QString& text)
{
    QByteArray out;
    for (QChar c : text)
        out += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return out;
}

bool isDialString(const QString& s)
{
    for (QChar c : s)
        if (!QStringLiteral("+0123456789*#pPwW").contains(c))
            return false;
    return true;
}

}  // namespace

// With UCS2 in force every string parameter travels as UCS2 hex; a parameter that is not (a
// plain dial string, a plain set name) is taken as it stands, as lenient modems do.
static QString teArgument(const QByteArray& value, bool ucs2, bool number)
{
    if (!ucs2)
        return QString::fromLatin1(value);
    bool ok = false;
    const QString decoded = fromUcs2Hex(value, &ok);
    if (!ok || (number && !isDialString(decoded)))
        return QString::fromLatin1(value);
    return decoded;
}

QByteArray AtChannel::teString(const QString& text) const
{
    return '"' + (ucs2() ? toUcs2Hex(text) : text.toLatin1()) + '"';
}

Reply AtChannel::characterSet(const Command& c)
{
    static const QList<QByteArray> sets{"IRA", "GSM", "UCS2"};
    if (c.type == Command::Read)
        return ok({"+CSCS: " + teString(QString::fromLatin1(m_cscs))});
    if (c.type == Command::Test) {
        QByteArray list;
        for (const QByteArray& set : sets)
            list += (list.isEmpty() ? "" : ",") + teString(QString::fromLatin1(set));
        return ok({"+CSCS: (" + list + ")"});
    }
    const QList<Arg> a = splitArgs(c.args);
    if (c.type != Command::Set || a.isEmpty())
        return error();
    const QByteArray name = teArgument(a[0].value, ucs2(), false).toLatin1().toUpper();
    if (!sets.contains(name))
        return error();
    m_cscs = name;
    return ok();
}

Reply AtChannel::phoneBook(const Command& c)
{
    Modem& m = m_modem;
    const QByteArray& n = c.name;
    if (m.phoneBooks.isEmpty())
        return cme(4);
    if (n == "+CPBS" && c.type == Command::Test) {
        QByteArray list;
        for (auto it = m.phoneBooks.cbegin(); it != m.phoneBooks.cend(); ++it)
            list += (list.isEmpty() ? "" : ",") + teString(it.key());
        return ok({"+CPBS: (" + list + ")"});
    }
    if (int e = m.simError())
        return cme(e);
    const QList<Arg> a = splitArgs(c.args);
    if (n == "+CPBS") {
        if (c.type == Command::Read) {
            const PhoneBook& b = m.phoneBooks[m_cpbs];
            return ok({"+CPBS: " + teString(m_cpbs) + ',' + QByteArray::number(b.entries.size()) + ',' +
                       QByteArray::number(b.last - b.first + 1)});
        }
        if (c.type != Command::Set || a.isEmpty())
            return error();
        const QString storage = teArgument(a[0].value, ucs2(), false).toUpper();
        if (!m.phoneBooks.contains(storage))
            return cme(3);
        m_cpbs = storage;
        return ok();
    }
    if (!m.phoneBooks.contains(m_cpbs))
        return cme(3);
    PhoneBook& book = m.phoneBooks[m_cpbs];
    const QByteArray range = '(' + QByteArray::number(book.first) + '-' + QByteArray::number(book.last) + ')';
    auto index = [&](int i, int def, int* v) { return intArg(a, i, def, book.first, book.last, v); };
    if (n == "+CPBR") {
        if (c.type == Command::Test)
            return ok({"+CPBR: " + range + ',' + QByteArray::number(book.numberLength) + ',' +
                       QByteArray::number(book.textLength)});
        int from, to;
        if (c.type != Command::Set || a.isEmpty() || a.size() > 2 || a[0].empty() || !index(0, -1, &from))
            return cme(21);
        if (!index(1, from, &to) || to < from)
            return cme(21);
        Reply r = ok();
        for (auto it = book.entries.cbegin(); it != book.entries.cend(); ++it)
            if (it.key() >= from && it.key() <= to)
                r.lines << "+CPBR: " + QByteArray::number(it.key()) + ',' + teString(it->number) + ',' +
                               QByteArray::number(it->type) + ',' + teString(it->text);
        return r;
    }
    // +CPBW
    if (c.type == Command::Test)
        return ok({"+CPBW: " + range + ',' + QByteArray::number(book.numberLength) + ",(129,145)," +
                   QByteArray::number(book.textLength)});
    if (c.type != Command::Set || a.isEmpty() || a.size() > 4)
        return error();
    const QString number = a.size() > 1 ? teArgument(a[1].value, ucs2(), true) : QString();
    int place;
    if (number.isEmpty()) {  // delete
        if (a[0].empty() || !index(0, -1, &place))
            return cme(21);
        book.entries.remove(place);
        return ok();
    }
    if (a[0].empty()) {
        place = -1;
        for (int i = book.first; i <= book.last && place < 0; ++i)
            if (!book.entries.contains(i))
                place = i;
        if (place < 0)
            return cme(20);
    } else if (!index(0, -1, &place)) {
        return cme(21);
    }
    PhoneBookEntry entry;
    entry.number = number;
    entry.text = a.size() > 3 ? teArgument(a[3].value, ucs2(), false) : QString();
    if (!intArg(a, 2, number.startsWith('+') ? 145 : 129, 128, 255, &entry.type))
        return cme(50);
    if (entry.number.size() > book.numberLength)
        return cme(26);
    if (entry.text.size() > book.textLength)
        return cme(24);
    book.entries.insert(place, entry);
    return ok();
}

}  // namespace modemsim

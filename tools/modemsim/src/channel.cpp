// The AT channel of one port: the command-line lexer and parser, the reply framing, unsolicited
// codes and data mode. What each command does is in commands/, found through the command table.
#include "modem.h"

#include "commands/replies.h"

#include <algorithm>

namespace modemsim {

using namespace at;

namespace {

// Used by frameFinal() when m_cmee is 2; with 1 the number itself is sent. A code not listed still
// gives a well-formed line, ending in "unknown".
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

// The +CMS ERROR counterpart, with its own numbering: "SIM not inserted" is 310 here and 10 above.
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

}  // namespace

// ---------------------------------------------------------------- AtChannel: bytes in

AtChannel::AtChannel(Modem& modem, QString port)
    : m_modem(modem)
    , m_port(std::move(port))
{
    // Before attach(), so the modem never gets a channel whose registers are unset.
    resetSettings();
    m_modem.attach(this);
}

AtChannel::~AtChannel() { m_modem.detach(this); }

// Also run by Z and &F. It touches settings only: the mode, the lexer state, the held lines and
// the line kept for A/ stay as they are.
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
    // Registers 2 to 5 and 12 drive this file: the escape character ('+' is 43), line end, line
    // feed, backspace and the escape guard time.
    m_sreg[2] = 43;
    m_sreg[3] = 13;
    m_sreg[4] = 10;
    m_sreg[5] = 8;
    m_sreg[6] = 2;
    m_sreg[7] = 50;
    m_sreg[8] = 2;
    m_sreg[10] = 14;
    // S12 counts in units of 20 ms, rounded to the nearest: 1000 ms gives 1010 / 20 = 50. The
    // register stops at 255, so the longest guard is 5100 ms.
    m_sreg[12] = std::min(255, (s.escapeGuardMs + 10) / 20);
}

void AtChannel::feed(const QByteArray& bytes, qint64 nowMs)
{
    // The time is stored before any byte is handled, because dataBytes() measures the guard time
    // from m_now. All bytes of one call share that time.
    m_now = nowMs;
    m_modem.setNow(nowMs);
    if (m_mode == Mode::Data) {
        dataBytes(bytes);
        return;
    }
    // The mode is looked at again for each byte, since a byte can change it: when a command line
    // in this chunk starts data mode, the bytes after it go to dataBytes().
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
    // Read afresh for each byte, as the line before may have changed S3 or S5.
    const char s3 = char(m_sreg[3]), s5 = char(m_sreg[5]);
    switch (m_lex) {
    case Lex::Idle:
        if (c == 'A' || c == 'a') {
            m_lex = Lex::GotA;
            // The A is kept but not echoed until a T or / follows, so a stray A leaves no echo.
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
            // A/ runs at once, without waiting for a line end.
            m_lex = Lex::Idle;
            if (m_echo)
                write(m_line + c);
            if (log)
                log('R', "A/");
            if (!m_lastLine.isEmpty()) {
                executeLine(m_lastLine);
            } else {
                // Nothing to repeat yet: plain OK.
                write(frameFinal({Final::Ok, 0, {}}));
                flushHeld();
            }
        } else if (c != 'A' && c != 'a') {
            m_lex = Lex::Idle;
        } else {
            // A second A starts over, so "AAT" is still read as "AT".
            m_line = QByteArray(1, c);
        }
        return;
    case Lex::Line:
        if (m_echo)
            write(QByteArray(1, c));
        // Tested before the editing characters, so S3 ends the line even if S5 has the same value.
        // The lexer goes back to Idle before the line runs, since unsolicited() holds its lines in
        // any other state.
        if (c == s3) {
            m_lex = Lex::Idle;
            if (log)
                log('R', m_line);
            // An overlong line is not run at all and does not replace the line that A/ repeats.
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
            // Backspace stops at the "AT" prefix, which parseLine() and executeLine() cut off
            // unseen with mid(2).
            if (m_line.size() > 2)
                m_line.chop(1);
            return;
        }
        if (c == '\n' || c == 0)
            return;
        // The limit counts the "AT" too. Once set, the flag stays until the next "AT", even if
        // backspaces shorten the line.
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
    // Each round of the loop takes one command: "+CMEE=1;+CREG?" gives a Set of +CMEE with args
    // "1", then a Read of +CREG. On false, `out` may hold the commands before the bad one;
    // executeLine() replaces them.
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
            // A sign alone is not a name.
            if (cmd.name.size() < 2)
                return false;
            // Must come before the test for '=', or "+CMEE=?" would become a Set with args "?".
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
                // A semicolon inside quotes belongs to the argument; only one outside ends the
                // command.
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
            // An extended command must be followed by ';' or the end of the line, while basic ones
            // may run together, as in "E0V1".
            if (i < n && body[i] != ';')
                return false;
        } else if (c == 'D') {
            // A dial command takes the rest of the line, semicolons included, so nothing can
            // follow it.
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
            // "S3=13" gives number 3 and args "13". S with a number but neither '?' nor '=' is
            // refused.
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
            // The sign and one letter form the name: "&F0" becomes name "&F" with number 0.
            if (c == '&' || c == '\\') {
                ++i;
                if (i >= n || !std::isalpha(static_cast<unsigned char>(body[i])))
                    return false;
            }
            ++i;
            cmd.name = body.mid(start, i - start);
            cmd.type = Command::Basic;
            int d = i;
            // At most three digits. In "E1234" the 4 is left over, starts no command, and the
            // whole line fails to parse.
            while (i < n && std::isdigit(static_cast<unsigned char>(body[i])) && i - d < 3)
                ++i;
            cmd.args = body.mid(d, i - d);
            // -1 marks a missing number, so a handler can tell "E" from "E0".
            cmd.number = cmd.args.isEmpty() ? -1 : cmd.args.toInt();
        } else {
            return false;
        }
        cmd.text = body.mid(start, i - start);
        out->append(cmd);
    }
    return true;
}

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
        // Name and text are both the whole line, so the lookup sees it in one piece and any
        // commands parsed before the failure are dropped.
        whole.text = normaliseCommand(line.mid(2));
        whole.name = whole.text;
        cmds = {whole};
    }
    if (cmds.isEmpty()) {
        emitReply({ok()}, fx);  // plain "AT"
        return;
    }
    // While handlers run, unsolicited() holds its lines, so a code caused by a command cannot get
    // in front of that command's reply.
    m_executing = true;
    for (const Command& c : cmds) {
        // Faults come before the handler. When applyFault() returns true the line ends here and
        // neither this command nor the later ones run.
        if (const Fault* fault = faultFor(c)) {
            if (log)
                log('E', "fault on " + c.text);
            if (applyFault(*fault, &fx, &replies))
                break;
        }
        // A line that did not parse reaches run() only if the scenario has vendor entries;
        // otherwise it is ERROR.
        Reply r = parsed || !s.vendor.isEmpty() ? run(c) : error();
        replies << r;
        // The first failure ends the line: in "ATS3=200E0" the S3 value is refused and the echo
        // setting stays as it was. Commands before it keep their effect.
        if (r.final.kind != Final::Ok && r.final.kind != Final::None)
            break;
    }
    m_executing = false;
    // The drop is queued like output, after anything already waiting such as the echo, and no
    // reply is framed.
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
    // A command may have left command mode; the held lines then wait for enterCommandState().
    if (m_mode == Mode::Command)
        flushHeld();
}

// With V1 the block opens with a line end, "\r\nX\r\n" at the default registers; with V0 it is
// "X\r\n".
QByteArray AtChannel::frameInfo(const QList<QByteArray>& lines) const
{
    const QByteArray eol = QByteArray(1, char(m_sreg[3])) + char(m_sreg[4]);
    QByteArray out = m_verbose ? eol : QByteArray();
    for (const QByteArray& l : lines)
        out += l + eol;
    return out;
}

// Gives nothing for None, for Prompt (emitReply() adds the prompt itself) and for every result
// under Q1.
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
            // -1 means that the result has no digit form, so V0 still sends it as text.
            numeric = -1;
        }
        break;
    case Final::Cms:
        // Unlike +CME ERROR, this one is sent with its code even when m_cmee is 0.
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
    // A digit ends with S3 only: OK under V0 is "0\r", without a line feed.
    return QByteArray::number(numeric) + s3;
}

// Each command's lines become a block of their own, but only the last final result is sent:
// "AT+CGMI;+CGMM" gives two blocks and one OK.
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
        // With information and a result the codes land right after the first block, inside the
        // reply; with one segment or none they go in front.
        segments.insert(segments.size() >= 2 ? 1 : 0, block);
    }
    QByteArray bytes = fx.garbage + segments.join(QByteArray());
    if (prompt)
        bytes += "\r\n> ";
    // Runs after the prompt is added, so its line end is changed too.
    if (fx.crOnly)
        bytes.replace("\r\n", "\r");
    // Under Q1 a command without lines has nothing to send, and its delay is dropped with it.
    if (bytes.isEmpty())
        return;
    if (fx.split >= 2 && bytes.size() >= 2) {
        int pieces = std::min<int>(fx.split, bytes.size());
        // Rounded up, so there may be fewer pieces than asked: 10 bytes in 3 go as 4, 4, 2, but 5
        // bytes in 4 go as 2, 2, 1. With a splitDelay of 0, write() joins the pieces again.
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
    // Bytes without a delay join the last write, so they keep their place behind a delayed one. A
    // delay, or a drop at the end of the queue, starts a new entry.
    if (!m_out.isEmpty() && delayMs == 0 && m_out.last().kind == Output::Kind::Write) {
        m_out.last().bytes += bytes;
        return;
    }
    m_out << Output{Output::Kind::Write, bytes, delayMs, 0};
}

QList<Output> AtChannel::takeOutput()
{
    // The caller gets the whole queue and the channel starts an empty one.
    QList<Output> out;
    out.swap(m_out);
    return out;
}

// ---------------------------------------------------------------- unsolicited lines

void AtChannel::unsolicited(const QStringList& lines)
{
    // Lines go out only between command lines: not in data mode, at a prompt, in the online
    // command state, or while a line is being typed or run.
    if (m_mode != Mode::Command || m_lex != Lex::Idle || m_executing) {
        // The limit counts calls, not lines; past 64 the newest are lost and the oldest kept.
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
    // Emptied before the loop, since unsolicited() may put lines back into m_held.
    held.swap(m_held);
    for (const QStringList& l : held)
        unsolicited(l);
}

void AtChannel::registrationChanged(bool cs, bool ps, bool cell)
{
    QStringList lines;
    // Mode 1 reports a change of registration only, mode 2 a change of cell as well, mode 0
    // nothing.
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
        // The first escape character counts only after a full guard time without data; the second
        // and third need only follow with nothing between. A fourth starts the count again.
        if (c == esc && (m_plus > 0 ? m_plus < 3 : m_now - m_lastDataAt >= guard)) {
            ++m_plus;
            // The third one arms the deadline, and any later byte cancels it. With S12 at 50,
            // "+++" at 5000 ms after silence since 4000 ms takes effect at 6000 ms.
            m_escapeAt = m_plus == 3 ? m_now + guard : -1;
        } else {
            m_plus = 0;
            m_escapeAt = -1;
        }
        m_lastDataAt = m_now;
    }
    // Escape characters are counted, logged and echoed like other data.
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
        // The call stays up: activeCid is kept, and held lines stay held because the mode is not
        // Command.
        m_mode = Mode::OnlineCommand;
        m_lex = Lex::Idle;
        if (log)
            log('E', "escape to online command state");
        write(frameFinal({Final::Ok, 0, {}}));
    }
}

// -1 when no escape is pending; otherwise the time at which timer() has to be called.
qint64 AtChannel::nextDeadline() const { return m_mode == Mode::Data ? m_escapeAt : -1; }

void AtChannel::enterCommandState(bool sendNoCarrier)
{
    // Mode and lexer are set before flushHeld(), or unsolicited() would hold the lines again. NO
    // CARRIER is written first, so it comes before them.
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
    // Outside a call nothing happens, so no second NO CARRIER is sent.
    if (!inCall())
        return;
    if (log)
        log('E', QByteArray("hang-up: ") + reason);
    enterCommandState(true);
}

void AtChannel::clientGone()
{
    // Comes first because it queues NO CARRIER and the held lines, which the m_out.clear() at the
    // end throws away.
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
    // activeCid belongs to the modem, not to this channel, so it is cleared only if this channel
    // was in the call. No NO CARRIER is queued here.
    if (inCall())
        m_modem.activeCid = 0;
    m_mode = Mode::Command;
    m_lex = Lex::Idle;
    m_line.clear();
}

}  // namespace modemsim

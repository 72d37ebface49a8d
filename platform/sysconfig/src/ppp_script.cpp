/*
 * Parses a modem chat script from text into checked steps, then plays those steps against a modem
 * without touching a port or a clock itself. The caller passes in the received bytes and the
 * current time, and gets back the bytes to send. The dialogue runs through sends, timeouts and
 * aborts in one go, pauses at an expect, and resumes when a reply line matches. It ends as
 * Connected after the last step, or as Failed with a cause.
 */
#include "corvilo/sysconfig/pppscript.h"

namespace corvilo::sysconfig {

namespace {

bool printable(const QByteArray& text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7f)
            return false;
    }
    return true;
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

}  // namespace

// Checks run from the whole text down to the single line, and the first failure ends the parse
// without a partial script.
std::optional<ModemScript> ModemScript::parse(const QByteArray& text, QString* error)
{
    if (text.size() > kMaxSize) {
        fail(error, QStringLiteral("the script is larger than %1 bytes").arg(kMaxSize));
        return std::nullopt;
    }
    if (text.contains('\0')) {
        fail(error, QStringLiteral("the script holds a NUL byte"));
        return std::nullopt;
    }
    ModemScript script;
    int number = 0;
    for (QByteArray line : text.split('\n')) {
        // Counted before blank lines and comments are skipped, so the number in a message is the
        // line's place in the text.
        ++number;
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        const auto where = [number](const char* what) { return QStringLiteral("line %1: %2").arg(number).arg(QLatin1String(what)); };
        if (line.size() > kMaxLine || !printable(line.replace('\t', ' '))) {
            fail(error, where("too long or not printable"));
            return std::nullopt;
        }
        const qsizetype space = trimmed.indexOf(' ');
        const QByteArray word = space < 0 ? trimmed : trimmed.left(space);
        const QByteArray rest = space < 0 ? QByteArray() : trimmed.mid(space + 1).trimmed();
        ModemScriptStep step;
        if (word == "send") {
            step.kind = ModemScriptStep::Send;
        } else if (word == "expect") {
            step.kind = ModemScriptStep::Expect;
        } else if (word == "abort") {
            step.kind = ModemScriptStep::Abort;
        } else if (word == "timeout") {
            step.kind = ModemScriptStep::Timeout;
            bool ok = false;
            step.seconds = rest.toInt(&ok);
            // A missing or non-numeric value leaves ok false, so "timeout" alone fails just as
            // "timeout 0" and "timeout 121" do.
            if (!ok || step.seconds < 1 || step.seconds > 120) {
                fail(error, where("timeout out of range"));
                return std::nullopt;
            }
        } else {
            fail(error, where("unknown directive"));
            return std::nullopt;
        }
        if (step.kind != ModemScriptStep::Timeout) {
            if (rest.isEmpty()) {
                fail(error, where("missing text"));
                return std::nullopt;
            }
            step.text = rest;
        }
        if (static_cast<int>(script.m_steps.size()) >= kMaxSteps) {
            fail(error, QStringLiteral("more than %1 steps").arg(kMaxSteps));
            return std::nullopt;
        }
        script.m_steps.push_back(step);
    }
    // A script of expects alone would wait on a modem that was asked nothing, so at least one send
    // is required.
    bool sends = false;
    for (const ModemScriptStep& s : script.m_steps)
        sends = sends || s.kind == ModemScriptStep::Send;
    if (!sends) {
        fail(error, QStringLiteral("the script sends nothing"));
        return std::nullopt;
    }
    return script;
}

ModemScript ModemScript::defaultScript()
{
    ModemScript s;
    s.m_steps = {{ModemScriptStep::Send, "AT", 0},
                 {ModemScriptStep::Expect, "OK", 0},
                 {ModemScriptStep::Send, "ATD\\T", 0},
                 {ModemScriptStep::Expect, "CONNECT", 0}};
    return s;
}

// The number goes into the dial command unescaped, so a carriage return in it would end that
// command early. The ASCII test is needed because isDigit() also accepts the digits of other
// scripts.
bool isValidDialNumber(const QString& number)
{
    if (number.isEmpty() || number.size() > 40)
        return false;
    for (const QChar c : number) {
        if (!(c.isDigit() && c.unicode() < 0x80) && !QStringLiteral("*#+,pwPW").contains(c))
            return false;
    }
    return true;
}

ModemDialogue::ModemDialogue(ModemScript script, QByteArray dialNumber)
    : m_script(std::move(script)), m_number(std::move(dialNumber))
{
    m_aborts = {"ERROR", "NO CARRIER", "BUSY", "NO DIALTONE", "NO ANSWER"};
}

void ModemDialogue::fail(PppCause cause, const QString& text)
{
    m_result = Result::Failed;
    m_cause = cause;
    m_failure = text;
    m_waiting = nullptr;
}

QByteArray ModemDialogue::begin(qint64 nowMs)
{
    return advance(nowMs);
}

// With the default script and the number *99#, the first call returns "AT\r" and stops at the
// expect of OK. The call after that reply returns "ATD*99#\r" and waits for CONNECT; the third
// finds no steps left and sets Connected.
QByteArray ModemDialogue::advance(qint64 nowMs)
{
    QByteArray out;
    const auto& steps = m_script.steps();
    while (m_result == Result::Running && !m_waiting) {
        if (m_next >= steps.size()) {
            m_result = Result::Connected;
            break;
        }
        const ModemScriptStep& s = steps[m_next++];
        switch (s.kind) {
        case ModemScriptStep::Timeout: m_timeoutSeconds = s.seconds; break;
        case ModemScriptStep::Abort: m_aborts.append(s.text); break;
        case ModemScriptStep::Send: {
            QByteArray text = s.text;
            text.replace("\\T", m_number);
            out += text + '\r';
            break;
        }
        case ModemScriptStep::Expect:
            // Keeps a pointer into the script's steps, which must stay unchanged while a reply is
            // awaited. The deadline uses the timeout in force now; a later timeout step affects
            // later expects.
            m_waiting = &s;
            m_deadline = nowMs + qint64(m_timeoutSeconds) * 1000;
            break;
        }
    }
    return out;
}

QByteArray ModemDialogue::feed(const QByteArray& bytes, qint64 nowMs)
{
    QByteArray out;
    for (const char c : bytes) {
        if (m_result != Result::Running)
            break;
        if (c != '\r' && c != '\n') {
            // A line may arrive split over several calls, so it gathers here until CR or LF. Bytes
            // past 1024 are dropped, which bounds the memory a modem without line breaks can take.
            if (m_line.size() < 1024)
                m_line.append(c);
            continue;
        }
        const QByteArray line = m_line.trimmed();
        m_line.clear();
        // Echoed commands are not replies (an APN may well hold "OK").
        if (line.isEmpty() || !m_waiting || line.toUpper().startsWith("AT"))
            continue;
        // Tested before the aborts, so a script may expect a text that would otherwise fail the
        // dialogue.
        if (line.contains(m_waiting->text)) {
            m_waiting = nullptr;
            out += advance(nowMs);
            continue;
        }
        for (const QByteArray& a : std::as_const(m_aborts)) {
            if (line.contains(a)) {
                // "+CME ERROR: 10" gives ModemError and "BUSY" gives NoCarrier. A script's own
                // abort text counts as NoCarrier too, unless the line holds ERROR.
                const bool carrier = a != "ERROR" && !line.contains("ERROR");
                fail(carrier ? PppCause::NoCarrier : PppCause::ModemError, QString::fromLatin1(line));
                break;
            }
        }
    }
    return out;
}

QByteArray ModemDialogue::tick(qint64 nowMs)
{
    if (m_result == Result::Running && m_waiting && nowMs >= m_deadline)
        fail(PppCause::Timeout, QStringLiteral("no reply to the expect of \"%1\"").arg(QString::fromLatin1(m_waiting->text)));
    return {};
}

const char* pppCauseText(PppCause cause)
{
    switch (cause) {
    case PppCause::None: return "none";
    case PppCause::Stopped: return "stopped";
    case PppCause::ModemError: return "the modem answered with an error";
    case PppCause::NoCarrier: return "no carrier";
    case PppCause::Timeout: return "the modem did not answer";
    case PppCause::LineLost: return "the line was lost";
    case PppCause::PeerFailed: return "the PPP negotiation failed";
    case PppCause::StartFailed: return "the link could not be started";
    }
    return "unknown";
}

}  // namespace corvilo::sysconfig

// V.250 basic commands (E V Q Z &F I S and the accepted ones), identity, +FCLASS and +CMEE.
#include "commands/replies.h"

namespace modemsim {

using namespace at;

// "\\" is a prefix entry because parseLine() always adds a letter to the backslash: a name such as
// "\N" has no entry of its own and is matched by its start.
QList<AtChannel::CommandEntry> AtChannel::v250Entries()
{
    QList<CommandEntry> entries{
        {"E", &AtChannel::atE}, {"V", &AtChannel::atV}, {"Q", &AtChannel::atQ},
        {"Z", &AtChannel::atZ}, {"&F", &AtChannel::atZ},
        {"I", &AtChannel::atI}, {"S", &AtChannel::atS},
        {"\\", &AtChannel::accepted, true},
    };
    // accepted, nothing to simulate
    for (const char* name : {"X", "&C", "&D", "&K", "L", "M", "&W", "&S", "&V"})
        entries.append({name, &AtChannel::accepted});
    return entries;
}

// The + and +C spellings share a handler, so both give the same answer.
QList<AtChannel::CommandEntry> AtChannel::identityEntries()
{
    return {
        {"+CGMI", &AtChannel::cgmi}, {"+GMI", &AtChannel::cgmi},
        {"+CGMM", &AtChannel::cgmm}, {"+GMM", &AtChannel::cgmm},
        {"+CGMR", &AtChannel::cgmr}, {"+GMR", &AtChannel::cgmr},
        {"+CGSN", &AtChannel::cgsn}, {"+GSN", &AtChannel::cgsn},
        {"+GCAP", &AtChannel::gcap}, {"+FCLASS", &AtChannel::fclass},
        {"+CMEE", &AtChannel::cmee},
    };
}

namespace {

// A missing number means 0, so "ATE" turns the echo off just as "ATE0" does.
int basicValue(const Command& c) { return c.number < 0 ? 0 : c.number; }

// `f` is written only once the value is known to be 0 or 1; "ATE2" is ERROR and changes nothing.
Reply flag(const Command& c, bool* f)
{
    const int v = basicValue(c);
    if (v > 1)
        return error();
    *f = v == 1;
    return ok();
}

}  // namespace

Reply AtChannel::atE(const Command& c) { return flag(c, &m_echo); }
// Replies are framed after the handlers have run, so a change already shapes its own answer:
// "ATV0" is answered with "0" and "ATQ1" with nothing.
Reply AtChannel::atV(const Command& c) { return flag(c, &m_verbose); }
Reply AtChannel::atQ(const Command& c) { return flag(c, &m_quiet); }

// Z and &F: the scenario's defaults.
Reply AtChannel::atZ(const Command& c)
{
    // Only profile 0 exists; "ATZ1" is ERROR and resets nothing.
    if (basicValue(c) != 0)
        return error();
    resetSettings();
    return ok();
}

// Answers OK for any value and stores nothing.
Reply AtChannel::accepted(const Command&) { return ok(); }

// Lines that the scenario lists for the number win over the built-in ones. Without them only 0
// (also plain "ATI") and 3 have an answer, and other numbers are ERROR.
Reply AtChannel::atI(const Command& c)
{
    const int v = basicValue(c);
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

Reply AtChannel::atS(const Command& c)
{
    // Keeps the index inside the registers that can be reached by command, S0 to S12.
    if (c.number < 0 || c.number > 12)
        return error();
    // Always three digits: 13 is shown as "013".
    if (c.type == Command::Read)
        return ok({QByteArray::number(m_sreg[c.number]).rightJustified(3, '0')});
    bool okNum = false;
    int value = c.args.toInt(&okNum);
    // S3, S4 and S5 are used as characters and stay within 7-bit ASCII; the others take a full
    // byte. "S3=" without a value fails the conversion and is ERROR.
    if (!okNum || value < 0 || value > 255 || ((c.number == 3 || c.number == 4 || c.number == 5) && value > 127))
        return error();
    // Takes effect at once: a new S3 already ends the reply to the command that set it.
    m_sreg[c.number] = value;
    return ok();
}

// Shared by the four identity commands. The test form gives a bare OK, read and set are ERROR, and
// a value with line breaks becomes one reply line per part.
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

Reply AtChannel::cgmi(const Command& c) { return identity(c, m_modem.scenario().manufacturer); }
Reply AtChannel::cgmm(const Command& c) { return identity(c, m_modem.scenario().model); }
Reply AtChannel::cgmr(const Command& c) { return identity(c, m_modem.scenario().revision); }
Reply AtChannel::cgsn(const Command& c) { return identity(c, m_modem.scenario().imei); }

Reply AtChannel::gcap(const Command& c)
{
    return c.type == Command::Exec ? ok({m_modem.scenario().gcap.toLatin1()}) : c.type == Command::Test ? ok() : error();
}

// A data modem: service class 0 only.
Reply AtChannel::fclass(const Command& c)
{
    if (c.type == Command::Read)
        return ok({"0"});
    if (c.type == Command::Test)
        return ok({"(0)"});
    bool okNum = false;
    // toInt() returns 0 for text that is no number as well, so okNum decides; it has to stand
    // after the call that sets it.
    return c.type == Command::Set && c.args.trimmed().toInt(&okNum) == 0 && okNum ? ok() : error();
}

Reply AtChannel::cmee(const Command& c)
{
    if (c.type == Command::Read)
        return ok({"+CMEE: " + QByteArray::number(m_cmee)});
    if (c.type == Command::Test)
        return ok({"+CMEE: (0-2)"});
    int v;
    // m_cmee is set only after the check, so frameFinal() meets no value but 0, 1 or 2 from here.
    if (c.type != Command::Set || !intArg(splitArgs(c.args), 0, 0, 0, 2, &v))
        return error();
    m_cmee = v;
    return ok();
}

}  // namespace modemsim

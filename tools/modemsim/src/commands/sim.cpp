// SIM and PIN: +CPIN +CPINR +CLCK +CPWD +CIMI +CCID +CNUM.
#include "commands/replies.h"

namespace modemsim {

using namespace at;

// Runs the SIM's lock states and reads out its identity. In cpin a right PIN leads from Pin to
// Ready, running out of PIN attempts leads to Puk, and running out of PUK attempts leads to
// Failure. clck and cpwd compare against the same PIN and lower the same pinAttempts, so wrong
// entries in all three add up. Where a usable SIM is needed, a nonzero simError() is passed on as
// the CME code.
QList<AtChannel::CommandEntry> AtChannel::simEntries()
{
    return {
        {"+CPIN", &AtChannel::cpin}, {"+CPINR", &AtChannel::cpinr}, {"+CLCK", &AtChannel::clck},
        {"+CPWD", &AtChannel::cpwd}, {"+CIMI", &AtChannel::cimi},   {"+CCID", &AtChannel::ccid},
        {"+ICCID", &AtChannel::ccid}, {"+CNUM", &AtChannel::cnum},
    };
}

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
        // A malformed PIN gets the same code 16 as a wrong one but costs no attempt.
        if (!validPin(a[0].value))
            return cme(16);
        if (a[0].value != m.pin.toLatin1()) {
            // With one attempt left, a wrong PIN brings the count to 0 and the state to Puk. The
            // reply is still 16; the next +CPIN? shows SIM PUK.
            if (--m.pinAttempts <= 0) {
                m.pinAttempts = 0;
                m.sim = S::Puk;
            }
            return cme(16);
        }
        // State and counter are in place before simBecameReady runs.
        m.sim = S::Ready;
        m.pinAttempts = m.scenario().pinAttempts;
        m.simBecameReady();
        return ok();
    case S::Puk:
        // In this state both the PUK and a new PIN are needed; a lone argument gets 12.
        if (a.size() != 2)
            return cme(12);
        // The new PIN's form is checked before the PUK is compared, so a bad one uses up no PUK
        // attempt.
        if (!validPin(a[1].value))
            return cme(16);
        if (a[0].value != m.puk.toLatin1()) {
            if (--m.pukAttempts <= 0) {
                m.pukAttempts = 0;
                // No command here leads out of Failure once the PUK attempts are gone.
                m.sim = S::Failure;
            }
            return cme(16);
        }
        // The right PUK installs the new PIN and restores both counters.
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
    // No argument selects both lines, as do "*" and "SIM*"; "SIM PIN" selects one, and an unknown
    // code gives OK without lines. Counters can be read while the SIM is locked; only an absent
    // SIM is refused.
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
    // Other facilities are never stored: a query reports 0, and setting one answers OK without a
    // password or a SIM check.
    if (fac != "SC")
        return mode == 2 ? ok({"+CLCK: 0"}) : ok();
    if (int e = m.simError())
        return cme(e);
    // A query needs no PIN, so it is answered before the password is looked at.
    if (mode == 2)
        return ok({"+CLCK: " + QByteArray(m.pinLock ? "1" : "0")});
    if (a.size() < 3 || !validPin(a[2].value))
        return cme(16);
    if (a[2].value != m.pin.toLatin1()) {
        if (--m.pinAttempts <= 0) {
            m.pinAttempts = 0;
            m.sim = Scenario::SimState::Puk;
            // The SIM was usable until this point, so the registration has to follow its change to
            // Puk; in cpin the SIM is already locked when attempts run out.
            m.updateRegistration();
        }
        return cme(16);
    }
    // A right PIN restores the attempts even if the lock is already as requested.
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
    // Three arguments with another facility give 4; a wrong number of arguments gives plain ERROR.
    if (a.size() != 3 || a[0].value.toUpper() != "SC")
        return a.size() == 3 ? cme(4) : error();
    if (int e = m.simError())
        return cme(e);
    // The PIN can be changed only while the lock is on.
    if (!m.pinLock)
        return cme(3);
    // Both PINs are checked for form first, so a malformed new one costs no attempt.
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

Reply AtChannel::cimi(const Command& c)
{
    if (c.type == Command::Test)
        return ok();
    if (c.type != Command::Exec)
        return error();
    if (int e = m_modem.simError())
        return cme(e);
    // The number stands alone on its line, without the "+CIMI: " prefix other replies would lead
    // one to expect.
    return ok({m_modem.scenario().imsi.toLatin1()});
}

Reply AtChannel::ccid(const Command& c)
{
    if (c.type == Command::Test)
        return ok();
    if (c.type != Command::Exec && c.type != Command::Read)
        return error();
    // Refused only for an absent or failed SIM, so unlike the IMSI the card number can be read
    // while a PIN or PUK is awaited. +ICCID comes here too and is answered with the +CCID prefix.
    if (m_modem.sim == Scenario::SimState::Absent || m_modem.sim == Scenario::SimState::Failure)
        return cme(m_modem.simError());
    return ok({"+CCID: " + m_modem.scenario().iccid.toLatin1()});
}

Reply AtChannel::cnum(const Command& c)
{
    const Scenario& s = m_modem.scenario();
    if (c.type == Command::Test)
        return ok();
    if (c.type != Command::Exec)
        return error();
    if (int e = m_modem.simError())
        return cme(e);
    // A SIM without a number of its own is not an error: the answer is OK with no line.
    if (s.msisdn.isEmpty())
        return ok();
    // The type follows the number's form: 145 with a leading '+', otherwise 129. The name field is
    // left empty.
    return ok({"+CNUM: \"\"," + quote(s.msisdn) + ',' + (s.msisdn.startsWith('+') ? "145" : "129")});
}

}  // namespace modemsim

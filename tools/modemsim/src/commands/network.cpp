// Network: +CFUN +CSQ +CREG +CGREG +COPS +CIND +CMER.
#include "commands/replies.h"

#include <algorithm>

namespace modemsim {

using namespace at;

// Reports and changes radio level, registration and operator choice. +CFUN and +COPS write the
// modem's fields first and then call updateRegistration or simBecameReady, while the read commands
// work out their answer from radioOn and the effective registration at that moment. +CREG and
// +CGREG share registration and regLine, and keep their reporting modes in the channel; the
// network state itself is in the modem and so common to its channels.
QList<AtChannel::CommandEntry> AtChannel::networkEntries()
{
    return {
        {"+CFUN", &AtChannel::cfun}, {"+CSQ", &AtChannel::csq},   {"+CREG", &AtChannel::creg},
        {"+CGREG", &AtChannel::cgreg}, {"+COPS", &AtChannel::cops}, {"+CIND", &AtChannel::cind},
        {"+CMER", &AtChannel::cmer},
    };
}

// 0 (off), 1 (full) and 4 (flight mode) of 27.007, and the scenario's maker levels.
static bool isKnownCfun(const Scenario& s, int fun)
{
    return fun == 0 || fun == 1 || fun == 4 || s.makerCfunRadioOn.contains(fun);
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
    // Taken before the new level is stored, so a switch from off to on can be recognised. Going
    // from 4 to 1 with a ready SIM runs simBecameReady; repeating 1, or switching on with the SIM
    // still locked, only updates the registration.
    const bool wasOn = m_modem.radioOn();
    m_modem.cfun = fun;
    if (m_modem.radioOn() && !wasOn && m_modem.sim == Scenario::SimState::Ready)
        m_modem.simBecameReady();
    else
        m_modem.updateRegistration();
    return ok();
}

Reply AtChannel::csq(const Command& c)
{
    if (c.type == Command::Test)
        return ok({"+CSQ: (0-31,99),(0-7,99)"});
    if (c.type != Command::Exec)
        return error();
    // With the radio off both figures are 99, the code for not known.
    bool on = m_modem.radioOn();
    return ok({"+CSQ: " + QByteArray::number(on ? m_modem.rssi : 99) + ',' + QByteArray::number(on ? m_modem.ber : 99)});
}

QByteArray AtChannel::regLine(const char* prefix, bool withN, int stat) const
{
    // The third character tells the two prefixes apart: 'G' in "+CGREG", 'R' in "+CREG".
    int n = prefix[2] == 'G' ? m_cgreg : m_creg;
    QByteArray out = QByteArray(prefix) + ": ";
    if (withN)
        out += QByteArray::number(n) + ',';
    out += QByteArray::number(stat);
    // Location is added only in mode 2 and while registered, so in mode 2 with stat 0 the read
    // line is just "+CREG: 2,0". The access technology follows only if the scenario asks for it.
    if (n == 2 && Modem::registered(stat)) {
        out += ',' + quote(m_modem.lac) + ',' + quote(m_modem.ci);
        if (m_modem.scenario().reportAct)
            out += ',' + QByteArray::number(m_modem.act);
    }
    return out;
}

Reply AtChannel::registration(const Command& c, bool ps)
{
    const char* prefix = ps ? "+CGREG" : "+CREG";
    // A reference, so the assignment after a valid Set lands in the channel's own mode for the
    // chosen domain.
    int& n = ps ? m_cgreg : m_creg;
    if (c.type == Command::Test)
        return ok({QByteArray(prefix) + ": (0-2)"});
    if (c.type == Command::Read)
        return ok({regLine(prefix, true, ps ? m_modem.effectivePsStat() : m_modem.effectiveStat())});
    int v;
    // A missing value means 0, so "+CREG=" with nothing after it switches the reporting mode to 0.
    if (c.type != Command::Set || !intArg(splitArgs(c.args), 0, 0, 0, 2, &v))
        return error();
    n = v;
    return ok();
}

Reply AtChannel::creg(const Command& c) { return registration(c, false); }
Reply AtChannel::cgreg(const Command& c) { return registration(c, true); }

Reply AtChannel::cops(const Command& c)
{
    Modem& m = m_modem;
    const Scenario& s = m.scenario();
    if (c.type == Command::Read) {
        QByteArray line = "+COPS: " + QByteArray::number(m.copsMode);
        // Unregistered, the reply is the mode alone, for example "+COPS: 0".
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
            // The same numeric code may be listed once per access technology. With several such
            // entries only the one whose act equals the modem's is shown as current (2); a single
            // entry is current whatever its act. With acts 0 and 7 listed and the modem on 7, only
            // the second becomes 2.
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
    // An omitted format keeps the current one, and an omitted access technology becomes -1, which
    // later matches any.
    if (!intArg(a, 0, -1, 0, 4, &mode) || mode < 0 || !intArg(a, 1, m.copsFormat, 0, 2, &format) || !intArg(a, 3, -1, 0, 7, &actArg))
        return error();
    // Mode 3 sets the name format and leaves the registration alone. "=3" is an error, whereas
    // "=3," passes and keeps the format.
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
    // Goes back to the scenario's own operator and registration, with the packet state following
    // stat when psStat is not given. If that operator is not in the list, act keeps its last
    // value. Mode 4 also uses this as its fallback.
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
    // Only modes 1 and 4 get this far, so automatic selection and deregistration are not refused
    // for a SIM error.
    if (int e = m.simError())
        return cme(e);
    const QString wanted = QString::fromLatin1(a[2].value);
    const Operator* found = nullptr;
    for (const Operator& op : s.operators) {
        const QString name = format == 0 ? op.longName : format == 1 ? op.shortName : op.numeric;
        // The first match that is not forbidden (3) wins. A forbidden match is held only until
        // another turns up, so statuses 3 then 1 select the second entry, and 1 then 3 keep the
        // first.
        if (name == wanted && (actArg < 0 || op.act == actArg) && (!found || found->status == 3))
            found = &op;
    }
    if (!found || found->status == 3) {
        if (mode == 4) {
            automatic();
            return ok();
        }
        // Manual mode distinguishes a forbidden operator (32) from one that matched nothing (30).
        return cme(found ? 32 : 30);
    }
    // Fields are written only once an operator is settled, so a refused request leaves the
    // registration as it was. Stat becomes 1 at home and 5 when roaming, for both domains.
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
    // 99 has to be tested first, or an unknown signal would pass rssi >= 25 and show 5 bars. An
    // rssi of 20 gives 4, and 0 gives 0.
    int signal = rssi == 99 ? 0 : rssi >= 25 ? 5 : rssi >= 19 ? 4 : rssi >= 13 ? 3 : rssi >= 7 ? 2 : rssi >= 1 ? 1 : 0;
    int stat = m.effectiveStat();
    const QString mem3 = m.preferred.value(2);
    // Judged on the third preferred storage only; used equal to capacity already counts as full.
    bool full = m.used(mem3) >= m.capacity(mem3);
    bool unread = std::any_of(m.messages.begin(), m.messages.end(), [](const StoredSms& s) { return s.status == 0; });
    // Values must keep the order of the Test reply. The battery is fixed at 5 and the call
    // indicator at 0; roam is 1 only for stat 5.
    QByteArray line = "+CIND: 5," + QByteArray::number(signal) + ',' + (Modem::registered(stat) ? "1" : "0") + ",0," +
                      (stat == 5 ? "1" : "0") + ',' + (full ? "1" : "0") + ',' + (unread ? "1" : "0");
    return ok({line});
}

Reply AtChannel::cmer(const Command& c)
{
    if (c.type == Command::Read)
        return ok({"+CMER: 0,0,0,0,0"});
    if (c.type == Command::Test)
        return ok({"+CMER: (0-3),(0),(0),(0-2),(0,1)"});
    // Set is acknowledged but nothing is stored, which is why Read can answer with fixed zeros.
    return c.type == Command::Set ? ok() : error();
}

}  // namespace modemsim

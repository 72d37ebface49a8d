// The scenario's per-command overrides: vendor replies (before any built-in command) and faults.
#include "commands/replies.h"

namespace modemsim {

using namespace at;

bool AtChannel::vendorReply(const Command& c, Reply* reply) const
{
    for (const VendorReply& v : m_modem.scenario().vendor) {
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
        *reply = r;
        return true;
    }
    return false;
}

// The first fault of the scenario that is due on this command; each matching fault before it
// counts the match.
const Fault* AtChannel::faultFor(const Command& c)
{
    const QList<Fault>& faults = m_modem.scenario().faults;
    for (int fi = 0; fi < faults.size(); ++fi) {
        const Fault& f = faults[fi];
        if ((!f.port.isEmpty() && f.port != m_port) || !f.match.matches(c.text))
            continue;
        int seen = ++m_faultSeen[fi];
        if (seen > f.skip && (f.count == 0 || seen <= f.skip + f.count))
            return &f;
    }
    return nullptr;
}

// Applies a fault to the reply of the line; true when the rest of the line is not run.
bool AtChannel::applyFault(const Fault& fault, Effects* fx, QList<Reply>* replies)
{
    switch (fault.kind) {
    case Fault::Kind::Error: *replies << error(); return true;
    case Fault::Kind::CmeError: *replies << cme(fault.code); return true;
    case Fault::Kind::CmsError: *replies << cms(fault.code); return true;
    case Fault::Kind::Result: *replies << result(Final::Text, fault.text.toLatin1()); return true;
    case Fault::Kind::Silence: fx->silent = true; return true;
    case Fault::Kind::Drop:
        fx->drop = true;
        fx->dropReturnMs = fault.delayMs;
        return true;
    case Fault::Kind::Split:
        fx->split = fault.pieces;
        fx->splitDelay = fault.delayMs;
        return false;
    case Fault::Kind::CrOnly: fx->crOnly = true; return false;
    case Fault::Kind::Urc: fx->urcs << fault.text.split('\n'); return false;
    case Fault::Kind::Garbage: fx->garbage += fault.bytes; return false;
    case Fault::Kind::Delay: fx->delay += fault.delayMs; return false;
    }
    return false;
}

}  // namespace modemsim

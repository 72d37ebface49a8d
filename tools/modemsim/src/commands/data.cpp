// Packet data and data calls: +CGDCONT +CGQREQ +CGQMIN +CGATT +CGACT +CGSMS, D, H, O, A.
#include "commands/replies.h"

#include <QRegularExpression>

namespace modemsim {

using namespace at;

// Answers the packet-data and dialling commands from the shared modem state, and moves this
// channel in and out of data mode. Two tables pair command names with handlers; a handler branches
// on the command's type, reads arguments through splitArgs and intArg, and returns a Reply.
// Contexts stored by +CGDCONT are what a cid written in a dial string is checked against. A
// successful dial sets both the modem's activeCid and the channel's m_mode, and ATH clears both,
// so the two must be changed together there; ATO touches only the mode.
QList<AtChannel::CommandEntry> AtChannel::dataEntries()
{
    return {
        {"+CGDCONT", &AtChannel::cgdcont}, {"+CGQREQ", &AtChannel::cgqreq}, {"+CGQMIN", &AtChannel::cgqmin},
        {"+CGATT", &AtChannel::cgatt},     {"+CGACT", &AtChannel::cgact},   {"+CGSMS", &AtChannel::cgsms},
    };
}

QList<AtChannel::CommandEntry> AtChannel::dataCallEntries()
{
    return {{"D", &AtChannel::dial}, {"H", &AtChannel::atH}, {"O", &AtChannel::atO}, {"A", &AtChannel::atA}};
}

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
    // intArg hands back its default without a range check, so a missing cid arrives as -1 and the
    // cid < 1 test turns it into ERROR. Absent dcomp and hcomp become 0.
    if (!intArg(a, 0, -1, 1, 16, &cid) || cid < 1 || !intArg(a, 4, 0, 0, 2, &dcomp) || !intArg(a, 5, 0, 0, 4, &hcomp) || a.size() > 6)
        return error();
    // A cid alone deletes the definition: "=3" removes context 3. "=3," has two arguments, goes on
    // to the type check and fails there on the empty type.
    if (a.size() == 1) {
        m.contexts.remove(cid);
        return ok();
    }
    Context ctx;
    ctx.type = QString::fromLatin1(a[1].value).toUpper();
    if (!QStringList{"IP", "PPP", "IPV6", "IPV4V6"}.contains(ctx.type))
        return error();
    // value() yields an empty Arg past the end of the list, so a short command such as "=1,\"IP\""
    // leaves both strings empty.
    ctx.apn = QString::fromLatin1(a.value(2).value);
    ctx.address = QString::fromLatin1(a.value(3).value);
    ctx.dcomp = dcomp;
    ctx.hcomp = hcomp;
    // The whole context is replaced, so fields left out of the command are reset and do not keep
    // their earlier values.
    m.contexts[cid] = ctx;
    return ok();
}

// Shared body of +CGQREQ and +CGQMIN; the flag picks the reply prefix and, by reference, the modem
// table that is read or changed.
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
    // Missing values count as 0, so "=1,2" stores 2,0,0,0,0 for cid 1. The table is touched only
    // after all five have passed, so a bad value leaves the old profile in place.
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

Reply AtChannel::cgqreq(const Command& c) { return cgqos(c, false); }
Reply AtChannel::cgqmin(const Command& c) { return cgqos(c, true); }

Reply AtChannel::cgatt(const Command& c)
{
    // The attached flag alone is not enough: with packet registration lost the answer is 0
    // although the flag stays set.
    if (c.type == Command::Read)
        return ok({"+CGATT: " + QByteArray(m_modem.attached && Modem::registered(m_modem.effectivePsStat()) ? "1" : "0")});
    if (c.type == Command::Test)
        return ok({"+CGATT: (0,1)"});
    int v;
    if (c.type != Command::Set || !intArg(splitArgs(c.args), 0, -1, 0, 1, &v) || v < 0)
        return error();
    // Attaching needs a registration by effectiveStat, otherwise +CME ERROR 30; detaching is
    // accepted in any state.
    if (v == 1 && !Modem::registered(m_modem.effectiveStat()))
        return cme(30);
    m_modem.attached = v == 1;
    m_modem.updateRegistration();
    return ok();
}

Reply AtChannel::cgact(const Command& c)
{
    if (c.type == Command::Test)
        return ok({"+CGACT: (0,1)"});
    if (c.type == Command::Read) {
        Reply r = ok();
        // activeCid is 0 while no data call is up, and +CGDCONT accepts cids from 1 to 16 only, so
        // such a context then reads as 0.
        for (auto it = m_modem.contexts.begin(); it != m_modem.contexts.end(); ++it)
            r.lines << "+CGACT: " + QByteArray::number(it.key()) + ',' + (it.key() == m_modem.activeCid ? "1" : "0");
        return r;
    }
    // Set is acknowledged without reading its arguments; activeCid is left to dial and atH.
    return c.type == Command::Set ? ok() : error();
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

Reply AtChannel::dial(const Command& c)
{
    Modem& m = m_modem;
    QByteArray number = c.args;
    if (number.startsWith('T') || number.startsWith('P'))
        number = number.mid(1);
    if (number.endsWith(';'))
        return result(Final::NoCarrier);  // no voice calls here
    // Only the third field after *99 is captured as the cid: "*99***3#" gives 3, while "*99#" and
    // "*99*3#" match with nothing captured and fall back to 1.
    static const QRegularExpression gprs(R"(^\*99(?:\*[^*#]*(?:\*[^*#]*(?:\*(\d+))?)?)?#$)");
    QRegularExpressionMatch match = gprs.match(QString::fromLatin1(number));
    if (!match.hasMatch())
        return result(Final::NoCarrier);
    int cid = match.captured(1).isEmpty() ? 1 : match.captured(1).toInt();
    // activeCid belongs to the modem, not the channel, so a call opened on one channel blocks
    // dialling on another.
    if (m.simError() || !Modem::registered(m.effectivePsStat()) || m.activeCid != 0)
        return result(Final::NoCarrier);
    // Only a cid written in the dial string must be defined; plain "*99#" connects on 1 even with
    // no context stored. A number too large for int converts to 0, which +CGDCONT never stores.
    if (!match.captured(1).isEmpty() && !m.contexts.contains(cid))
        return result(Final::NoCarrier);
    m.activeCid = cid;
    m_mode = Mode::Data;
    // Timing and escape fields start afresh, so nothing left from an earlier call can affect this
    // one.
    m_lastDataAt = m_now;
    m_plus = 0;
    m_escapeAt = -1;
    if (log)
        log('E', "data call on context " + QByteArray::number(cid));
    return result(Final::Connect);
}

Reply AtChannel::atH(const Command&)
{
    // Without a call ATH still answers OK. With one, clearing activeCid is what lets the next dial
    // through.
    if (inCall()) {
        if (log)
            log('E', "hang-up: ATH");
        m_mode = Mode::Command;
        m_modem.activeCid = 0;
    }
    return ok();
}

// Back online after an escape.
Reply AtChannel::atO(const Command&)
{
    // Only a call suspended in OnlineCommand can be resumed; activeCid is untouched, so it goes on
    // with the same context.
    if (m_mode != Mode::OnlineCommand)
        return result(Final::NoCarrier);
    m_mode = Mode::Data;
    m_lastDataAt = m_now;
    return result(Final::Connect);
}

// No call to answer.
Reply AtChannel::atA(const Command&) { return result(Final::NoCarrier); }

}  // namespace modemsim

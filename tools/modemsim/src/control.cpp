// The control channel's commands: one line in, one reply line out.
#include "simulator.h"

#include "simulator_port.h"

namespace modemsim {

namespace {

// Carries out one line of the control channel and returns its one-line answer, which begins with
// OK or ERROR. The line is cut into words at blanks, and the first word, in any case, picks the
// command. Network, signal and message commands act on the shared Modem, which notifies the AT
// channels itself; port commands act on the simulator's own ports. Arguments are checked before
// the state is changed.
QList<QByteArray> splitWords(const QByteArray& line)
{
    QList<QByteArray> out;
    for (const QByteArray& w : line.split(' '))
        if (!w.isEmpty())
            out << w;
    return out;
}

}  // namespace

QByteArray Simulator::control(const QByteArray& line)
{
    const QList<QByteArray> w = splitWords(line);
    if (w.isEmpty())
        return "ERROR empty command";
    const QByteArray cmd = w[0].toLower();
    // Recorded before it is parsed, so refused commands appear in the transcript too, but blank
    // lines do not.
    record("-", 'C', line);
    // Writes *v even when it fails, so a caller must not use the value after a false.
    auto number = [](const QByteArray& s, int min, int max, int* v) {
        bool ok = false;
        *v = s.toInt(&ok);
        return ok && *v >= min && *v <= max;
    };
    if (cmd == "registration" || cmd == "creg") {
        // An act of -1 tells setRegistration to keep the present technology, as the empty strings
        // below do for lac and ci.
        int stat, act = -1;
        if (w.size() < 2 || !number(w[1], 0, 11, &stat))
            return "ERROR usage: registration <stat> [<lac> <ci> [<act>]]";
        // The fifth word may be a number from 0 to 7 or a technology name; a failed number is
        // overwritten by the lookup.
        if (w.size() >= 5 && !number(w[4], 0, 7, &act)) {
            act = actForTechnology(QString::fromLatin1(w[4]));
            if (act < 0)
                return "ERROR bad access technology";
        }
        m_modem.setRegistration(stat, w.size() > 2 ? QString::fromLatin1(w[2]) : QString(),
                                w.size() > 3 ? QString::fromLatin1(w[3]) : QString(), act);
        return "OK";
    }
    if (cmd == "gprs" || cmd == "cgreg") {
        int stat;
        if (w.size() != 2 || !number(w[1], 0, 11, &stat))
            return "ERROR usage: gprs <stat>";
        m_modem.setPsRegistration(stat);
        return "OK";
    }
    if (cmd == "signal" || cmd == "csq") {
        // Without a second number the present error rate stays.
        int rssi, ber = m_modem.ber;
        if (w.size() < 2 || !number(w[1], 0, 99, &rssi) || (w.size() > 2 && !number(w[2], 0, 99, &ber)))
            return "ERROR usage: signal <rssi> [<ber>]";
        m_modem.setSignal(rssi, ber);
        return "OK";
    }
    if (cmd == "operator") {
        QString err;
        if (w.size() != 2)
            return "ERROR usage: operator <numeric>";
        return m_modem.setOperator(QString::fromLatin1(w[1]), &err) ? "OK" : "ERROR " + err.toLatin1();
    }
    if (cmd == "sms") {
        QString err, where;
        if (w.size() < 2 || w.size() > 3)
            return "ERROR usage: sms <pdu> [<storage>]";
        if (!m_modem.deliverSms(w[1], w.size() > 2 ? QString::fromLatin1(w[2]) : QString(), &err, &where))
            return "ERROR " + err.toLatin1();
        return "OK " + where.toLatin1();
    }
    if (cmd == "urc") {
        if (w.size() < 3)
            return "ERROR usage: urc <port|*> <text>";
        // Cut from the raw line, so runs of blanks inside the text survive. In "urc * +CREG: 1"
        // the first blank is at 3 and the star at 4, so the text starts at 6. Searching from the
        // blank keeps a port name from matching inside the command word.
        const QByteArray text = line.mid(line.indexOf(w[1], line.indexOf(' ')) + w[1].size() + 1);
        // Ports without an AT channel are passed over, and the answer is OK even if no port
        // matched.
        for (auto& p : m_ports)
            if (p->at && (w[1] == "*" || p->portSpec.name.toLatin1() == w[1]))
                p->at->unsolicited({QString::fromLatin1(text)});
        return "OK";
    }
    if (cmd == "drop" || cmd == "return") {
        Port* p = w.size() >= 2 ? port(w[1]) : nullptr;
        if (!p)
            return "ERROR no such port";
        if (cmd == "drop") {
            int ms = 0;
            if (w.size() > 2 && !number(w[2], 0, 3600000, &ms))
                return "ERROR usage: drop <port> [<ms>]";
            if (!p->present)
                return "ERROR port is already gone";
            record(p->portSpec.name, 'E', "port dropped");
            closePort(*p);
            // Without a time, or with 0, the port stays away until a return command; -1 means no
            // deadline.
            p->returnAt = ms > 0 ? now() + ms : -1;
            return "OK";
        }
        // Only a port that is gone can be reopened. The answer carries its path, which is taken
        // after opening.
        if (p->present)
            return "ERROR port is present";
        QString err;
        if (!openPort(*p, &err))
            return "ERROR " + err.toLatin1();
        record(p->portSpec.name, 'E', "port returned as " + p->path.toLatin1());
        return "OK " + p->path.toLatin1();
    }
    if (cmd == "ports") {
        QByteArray out = "OK";
        // A port that is gone shows "-" in place of its path.
        for (auto& p : m_ports)
            out += ' ' + p->portSpec.name.toLatin1() + '=' + (p->present ? p->path.toLatin1() : QByteArray("-"));
        return out;
    }
    if (cmd == "state") {
        return "OK stat=" + QByteArray::number(m_modem.effectiveStat()) + " psstat=" +
               QByteArray::number(m_modem.effectivePsStat()) + " sim=" + QByteArray::number(int(m_modem.sim)) +
               " call=" + QByteArray::number(m_modem.activeCid) + " sent=" + QByteArray::number(m_modem.sent.size()) +
               " stored=" + QByteArray::number(m_modem.messages.size());
    }
    if (cmd == "sent") {
        QByteArray out = "OK";
        for (const QByteArray& p : m_modem.sent)
            out += ' ' + p;
        return out;
    }
    if (cmd == "quit") {
        m_quit = true;
        return "OK";
    }
    return "ERROR unknown command " + cmd;
}

}  // namespace modemsim

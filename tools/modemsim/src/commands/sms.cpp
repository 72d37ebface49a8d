// SMS after 27.005, PDU and text mode: +CMGF +CSCA +CSMS +CPMS +CMGL +CMGR +CMGS +CMGW +CMSS
// +CMGD +CNMI +CSDH +CSMP, and the prompt of +CMGS / +CMGW.
#include "commands/replies.h"

#include "pdu.h"

#include <algorithm>

namespace modemsim {

using namespace at;

// Answers the message commands of one AT port and runs the prompt at which a message is typed.
// Handlers that need the SIM ask smsRefused, then work on the message list and preferred storages
// in the shared Modem, while format and prompt settings belong to the channel. Sending and writing
// take two stages: smsSendOrWrite checks the arguments, keeps them in the prompt fields and
// switches the mode; promptByte then gathers the typed bytes until finishPrompt sends or stores
// the message.
QList<AtChannel::CommandEntry> AtChannel::smsEntries()
{
    return {
        {"+CMGF", &AtChannel::cmgf}, {"+CSDH", &AtChannel::csdh}, {"+CSMP", &AtChannel::csmp},
        {"+CSMS", &AtChannel::csms}, {"+CNMI", &AtChannel::cnmi}, {"+CSCA", &AtChannel::csca},
        {"+CPMS", &AtChannel::cpms}, {"+CMGL", &AtChannel::cmgl}, {"+CMGR", &AtChannel::cmgr},
        {"+CMGD", &AtChannel::cmgd}, {"+CMGS", &AtChannel::cmgs}, {"+CMGW", &AtChannel::cmgw},
        {"+CMSS", &AtChannel::cmss},
        // the rest of +CM...: answered as the message store's commands are
        {"+CM", &AtChannel::otherSms, true},
    };
}

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr char kEsc = 0x1B;

// Indexed by StoredSms::status, 0 to 3. PDU mode prints the same numbers, so the order must not
// change.
const char* const kSmsStat[] = {"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT"};

// The +CMS code of a SIM that is not ready, 0 when it is.
int simCms(int cme)
{
    // The input is what Modem::simError returns: a SIM waiting for its PUK gives 12 there and 316
    // here.
    switch (cme) {
    case 10: return 310;
    case 11: return 311;
    case 12: return 316;
    case 13: return 313;
    default: return 0;
    }
}

// A setting of 0 or 1 (0 when the value is left out): read, test and set.
Reply onOff(const Command& c, int& setting)
{
    const QByteArray& n = c.name;
    if (c.type == Command::Read)
        return ok({QByteArray(n + ": " + QByteArray::number(setting))});
    if (c.type == Command::Test)
        return ok({QByteArray(n + ": (0,1)")});
    // Parsed into a local first, so that a bad value leaves the setting as it was.
    int v;
    if (c.type != Command::Set || !intArg(splitArgs(c.args), 0, 0, 0, 1, &v))
        return error();
    setting = v;
    return ok();
}

}  // namespace

// The commands of the message store: the test form answers a bare OK, and a SIM that is not
// ready refuses the others.
std::optional<Reply> AtChannel::smsRefused(const Command& c) const
{
    // Test comes before the SIM check, so it is answered even while the SIM waits for its PIN. A
    // handler with a test form of its own must deal with it before calling here, as cmgl and cmgd
    // do.
    if (c.type == Command::Test)
        return ok();
    if (int e = simCms(m_modem.simError()))
        return cms(e);
    return std::nullopt;
}

Reply AtChannel::cmgf(const Command& c) { return onOff(c, m_cmgf); }
Reply AtChannel::csdh(const Command& c) { return onOff(c, m_csdh); }

Reply AtChannel::csmp(const Command& c)
{
    const QList<Arg> a = splitArgs(c.args);
    if (c.type == Command::Read)
        return ok({"+CSMP: " + QByteArray::number(m_csmp[0]) + ',' + QByteArray::number(m_csmp[1]) + ',' +
                   QByteArray::number(m_csmp[2]) + ',' + QByteArray::number(m_csmp[3])});
    if (c.type == Command::Test)
        return ok();
    if (c.type != Command::Set || a.size() > 4)
        return error();
    // The current value serves as the default, so a parameter left out keeps what it has.
    for (int i = 0; i < a.size(); ++i)
        if (!intArg(a, i, m_csmp[i], 0, 255, &m_csmp[i]))
            return error();
    return ok();
}

Reply AtChannel::csms(const Command& c)
{
    if (c.type == Command::Read)
        return ok({"+CSMS: 0,1,1,1"});
    if (c.type == Command::Test)
        return ok({"+CSMS: (0,1)"});
    int v;
    // The default of -1 lies outside the accepted range and so marks a missing value, which the v
    // < 0 test turns into ERROR.
    if (c.type != Command::Set || !intArg(splitArgs(c.args), 0, -1, 0, 1, &v) || v < 0)
        return error();
    return ok({"+CSMS: 1,1,1"});
}

Reply AtChannel::cnmi(const Command& c)
{
    const QList<Arg> a = splitArgs(c.args);
    if (c.type == Command::Read) {
        QByteArray line = "+CNMI: ";
        for (int i = 0; i < 5; ++i)
            line += (i ? "," : "") + QByteArray::number(m_cnmi[i]);
        return ok({line});
    }
    if (c.type == Command::Test)
        return ok({"+CNMI: (0-2),(0-3),(0,2),(0-2),(0,1)"});
    static const int maxima[] = {3, 3, 3, 2, 1};
    // All five are parsed here before the copy, so a bad parameter leaves the old setting whole.
    int values[5];
    if (c.type != Command::Set || a.size() > 5)
        return error();
    // Unlike +CSMP, a parameter left out becomes 0: +CNMI=2,1 sets 2,1,0,0,0.
    for (int i = 0; i < 5; ++i)
        if (!intArg(a, i, 0, 0, maxima[i], &values[i]))
            return cms(302);
    std::copy(std::begin(values), std::end(values), m_cnmi);
    return ok();
}

Reply AtChannel::csca(const Command& c)
{
    if (auto refused = smsRefused(c))
        return *refused;
    Modem& m = m_modem;
    const QList<Arg> a = splitArgs(c.args);
    if (c.type == Command::Read)
        return ok({"+CSCA: " + quote(m.smsc) + ',' + QByteArray::number(m.smscType)});
    int type;
    // Without a type, a number that starts with '+' gets 145 and any other 129. The isEmpty test
    // must stay ahead of intArg, whose default reads a[0].
    if (c.type != Command::Set || a.isEmpty() || a.size() > 2 || !intArg(a, 1, a[0].value.startsWith('+') ? 145 : 129, 0, 255, &type))
        return error();
    m.smsc = QString::fromLatin1(a[0].value);
    m.smscType = type;
    return ok();
}

Reply AtChannel::cpms(const Command& c)
{
    Modem& m = m_modem;
    // Must come before smsRefused, which would cut the test form down to a bare OK.
    if (c.type == Command::Test) {
        QByteArray list = "(";
        for (auto it = m.scenario().storages.begin(); it != m.scenario().storages.end(); ++it)
            list += (list.size() > 1 ? "," : "") + quote(it.key());
        list += ')';
        return ok({"+CPMS: " + list + ',' + list + ',' + list});
    }
    if (auto refused = smsRefused(c))
        return *refused;
    const QList<Arg> a = splitArgs(c.args);
    // One builder for two forms: Read puts the quoted name before each pair of used and capacity,
    // Set answers with the pairs alone.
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
    // Every name is checked before the first is assigned, so an unknown one in second place does
    // not leave the first already changed.
    for (const Arg& s : a)
        if (!m.scenario().storages.contains(QString::fromLatin1(s.value).toUpper()))
            return cms(302);
    // Storages not named keep their choice. preferred must already hold an entry for each index
    // used, since operator[] does not extend the list.
    for (int i = 0; i < a.size(); ++i)
        m.preferred[i] = QString::fromLatin1(a[i].value).toUpper();
    return ok({counts(false)});
}

Reply AtChannel::cmss(const Command& c)
{
    if (auto refused = smsRefused(c))
        return *refused;
    Modem& m = m_modem;
    const QList<Arg> a = splitArgs(c.args);
    int index;
    if (c.type != Command::Set || a.isEmpty() || !intArg(a, 0, -1, 0, 100000, &index) || index < 0)
        return error();
    // Sending uses the second preferred storage, the one +CMGW writes to; +CMGL, +CMGR and +CMGD
    // use the first.
    StoredSms* msg = m.message(m.preferred.value(1), index);
    if (!msg)
        return cms(321);
    if (!Modem::registered(m.effectiveStat()))
        return cms(331);
    m.sent << msg->pdu;
    // A draft turns from STO UNSENT to STO SENT; a received message that is sent on keeps its
    // status.
    if (msg->status == 2)
        msg->status = 3;
    // The counter is shared by the ports and wraps: after 255 comes 0.
    m.messageReference = (m.messageReference + 1) % 256;
    return ok({"+CMSS: " + QByteArray::number(m.messageReference)});
}

// Any other +CM... name: OK to its test form, ERROR otherwise (once the SIM is ready).
Reply AtChannel::otherSms(const Command& c)
{
    if (auto refused = smsRefused(c))
        return *refused;
    return error();
}

QList<QByteArray> AtChannel::listing(const StoredSms& s, bool list) const
{
    const QByteArray head = list ? "+CMGL: " + QByteArray::number(s.index) + ',' : QByteArray("+CMGR: ");
    if (m_cmgf == 0) {
        // With status 1, index 3 and a tpduLength of 24 the header is +CMGL: 3,1,,24 in a list,
        // and +CMGR: 1,,24 for a single message.
        int len = pdu::tpduLength(s.pdu);
        return {head + QByteArray::number(s.status) + ",," + QByteArray::number(len), s.pdu};
    }
    // A PDU that cannot be decoded is still shown, with its status, an empty address and an empty
    // body.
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

Reply AtChannel::cmgl(const Command& c)
{
    if (c.type == Command::Test)
        return ok({m_cmgf ? "+CMGL: (\"REC UNREAD\",\"REC READ\",\"STO UNSENT\",\"STO SENT\",\"ALL\")" : "+CMGL: (0-4)"});
    if (auto refused = smsRefused(c))
        return *refused;
    Modem& m = m_modem;
    const QList<Arg> a = splitArgs(c.args);
    // Status 0, so a bare +CMGL lists the unread messages.
    int stat = 0;
    if (c.type == Command::Set && !a.isEmpty()) {
        if (m_cmgf == 0) {
            if (!intArg(a, 0, 0, 0, 4, &stat))
                return cms(304);
        } else {
            static const QList<QByteArray> names{"REC UNREAD", "REC READ", "STO UNSENT", "STO SENT", "ALL"};
            // The position in the list is the status number and ALL lands on 4, as in PDU mode, so
            // one filter serves both formats.
            stat = int(names.indexOf(a[0].value.toUpper()));
            if (stat < 0)
                return cms(305);
        }
    } else if (c.type != Command::Exec) {
        return error();
    }
    // These point into m.messages and hold only while nothing is added to or removed from that
    // list.
    QList<StoredSms*> found;
    for (StoredSms& s : m.messages)
        if (s.storage == m.preferred.value(0) && (stat == 4 || s.status == stat))
            found << &s;
    // The list is in order of arrival, and store reuses freed places: a new message at index 2 can
    // sit behind an older one at 3.
    std::sort(found.begin(), found.end(), [](const StoredSms* x, const StoredSms* y) { return x->index < y->index; });
    Reply r = ok();
    for (StoredSms* s : found) {
        // The lines are built before the status changes, so this reply still shows the message as
        // unread and the next one shows it as read.
        r.lines << listing(*s, true);
        if (s->status == 0)
            s->status = 1;
    }
    return r;
}

Reply AtChannel::cmgr(const Command& c)
{
    if (auto refused = smsRefused(c))
        return *refused;
    const QList<Arg> a = splitArgs(c.args);
    int index;
    if (c.type != Command::Set || a.size() != 1 || !intArg(a, 0, -1, 0, 100000, &index) || index < 0)
        return error();
    StoredSms* s = m_modem.message(m_modem.preferred.value(0), index);
    if (!s)
        return cms(321);
    // Built before the status changes, for the same reason as in cmgl.
    Reply r = ok(listing(*s, false));
    if (s->status == 0)
        s->status = 1;
    return r;
}

Reply AtChannel::cmgd(const Command& c)
{
    Modem& m = m_modem;
    if (c.type == Command::Test) {
        QByteArray list;
        for (const StoredSms& s : m.messages)
            if (s.storage == m.preferred.value(0))
                list += (list.isEmpty() ? "" : ",") + QByteArray::number(s.index);
        return ok({"+CMGD: (" + list + "),(0-4)"});
    }
    if (auto refused = smsRefused(c))
        return *refused;
    const QList<Arg> a = splitArgs(c.args);
    int index, flag;
    // The index is required even with a flag from 1 to 4, where it has no effect.
    if (c.type != Command::Set || a.isEmpty() || a.size() > 2 || !intArg(a, 0, -1, 0, 100000, &index) || index < 0 ||
        !intArg(a, 1, 0, 0, 4, &flag))
        return error();
    const QString storage = m.preferred.value(0);
    if (flag == 0) {
        // Only an index outside 1 to the capacity gives 321; deleting an empty place within it
        // answers OK.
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
                                        // With flag 2, statuses 1 and 3 go while 0 and 2 stay.
                                        // Unread messages go only with flag 4.
                                        return s.status == 1 || (flag >= 2 && s.status == 3) ||
                                               (flag >= 3 && s.status == 2) || flag == 4;
                                    }),
                     m.messages.end());
    return ok();
}

Reply AtChannel::cmgs(const Command& c)
{
    if (auto refused = smsRefused(c))
        return *refused;
    return smsSendOrWrite(c, false);
}

Reply AtChannel::cmgw(const Command& c)
{
    if (auto refused = smsRefused(c))
        return *refused;
    return smsSendOrWrite(c, true);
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
        // The refusal below groups as (write || a.size() <= 1): a write, or a send with at most
        // one argument, gets 304, and a send with more gets ERROR.
        if (c.type != Command::Set || a.isEmpty() || a.size() > 2 || !intArg(a, 0, -1, 1, 255, &length) || length < 1 ||
            !intArg(a, 1, 2, 0, 3, &stat))
            return write || a.size() <= 1 ? cms(304) : error();
        m_promptLength = length;
        m_promptStat = stat;
    } else {
        if (c.type == Command::Exec && write) {
            // In text mode a bare +CMGW opens the prompt with no recipient.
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
    // Only sending needs the network; a message can be written while unregistered.
    if (!write && !Modem::registered(m.effectiveStat()))
        return cms(331);
    // The mode changes after the last check, so a refused command leaves the port in command mode.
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
    // Tested before the byte is appended: 1024 bytes fit, and the next ordinary one is dropped and
    // ends the prompt with an error. Ctrl-Z and Escape are handled above and still work on a full
    // buffer.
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
    // In PDU mode both are skipped, so the hex may be broken over several lines. In text mode only
    // '\n' gets here, which makes CR LF count as one line break.
    if (c == '\r' || c == '\n')
        return;
    m_promptText.append(c);
}

void AtChannel::finishPrompt(bool cancelled)
{
    Modem& m = m_modem;
    // Back to command mode before anything is answered, since unsolicited codes are held while a
    // prompt owns the port.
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
        // The typed PDU must have the length announced in the command, or nothing is sent or
        // stored.
        if (pdu::tpduLength(pduHex) != m_promptLength)
            fin = {Final::Cms, 304, {}};
    } else {
        QString text = QString::fromUtf8(m_promptText);
        // Drops the line break left by a Return typed just before Ctrl-Z; earlier ones are part of
        // the message.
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
            // The message goes to the lowest free place, and a full storage gives 322.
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
    // Codes held during the prompt follow the reply instead of cutting into it.
    flushHeld();
}

}  // namespace modemsim

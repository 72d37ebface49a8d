// The modem state shared by the ports, and the dispatch of a command to its handler.
#include "modem.h"

#include "commands/replies.h"
#include "pdu.h"

#include <QtGlobal>
#include <algorithm>

namespace modemsim {

using namespace at;

// ---------------------------------------------------------------- Modem

Modem::Modem(Scenario scenario)
    : m_s(std::move(scenario))
{
    // The live state is copied from m_s, not from the parameter, which has been moved from.
    // Commands and events change the copies.
    sim = m_s.simState;
    pin = m_s.pin;
    puk = m_s.puk;
    pinAttempts = m_s.pinAttempts;
    pukAttempts = m_s.pukAttempts;
    pinLock = m_s.pinLockEnabled;
    cfun = m_s.cfun;
    currentOperator = m_s.operatorNumeric;
    regStat = m_s.stat;
    // Packet registration follows the circuit-switched one unless the scenario sets it apart.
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
    // The clock still stands at 0 here, so the delay is itself the deadline.
    if (sim == Scenario::SimState::Ready && m_s.registerDelayMs > 0)
        m_registerAt = m_s.registerDelayMs;
    // Comes last because effectiveStat reads the fields above, m_registerAt among them. It is the
    // baseline for updateRegistration, so the starting state is not announced as a change.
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
    // Reached only by a value outside the enum, which counts as a failed SIM.
    return 13;
}

// What the ports report, as opposed to regStat, which is what the network would give: 0 without
// radio or a ready SIM or when deregistered, 2 while the registration delay runs, then regStat.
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
    // Searching shows as 2 even when detached. Otherwise a detached modem, or one whose
    // circuit-switched state is 0, reports 0.
    int cs = effectiveStat();
    if (cs == 0 || cs == 2 || !attached)
        return cs == 2 ? 2 : 0;
    return psRegStat;
}

QString Modem::operatorName(int format) const
{
    // An operator missing from the list, or one with an empty name, falls back to its number.
    const Operator* op = m_s.findOperator(currentOperator);
    if (!op || format == 2)
        return currentOperator;
    QString name = format == 1 ? op->shortName : op->longName;
    return name.isEmpty() ? currentOperator : name;
}

// Home means that the IMSI begins with the operator's number: 00101 is home for 001010000000001.
// The empty test is needed because every string starts with the empty one.
bool Modem::isHome(const QString& numeric) const { return !numeric.isEmpty() && m_s.imsi.startsWith(numeric); }

int Modem::used(const QString& storage) const
{
    return int(std::count_if(messages.begin(), messages.end(), [&](const StoredSms& m) { return m.storage == storage; }));
}

// The pointer is into messages and must not be kept across an insertion or removal.
StoredSms* Modem::message(const QString& storage, int index)
{
    for (StoredSms& m : messages)
        if (m.storage == storage && m.index == index)
            return &m;
    return nullptr;
}

int Modem::store(const QString& storage, const QByteArray& pdu, int status)
{
    // Places count from 1 and the lowest free one is taken: with 1 and 3 in use, the result is 2.
    // An unknown storage has capacity 0 and so gives -1.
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
    // With rssi 17 and ber 0, "+CSQ: {rssi},{ber}" becomes "+CSQ: 17,0". Inserted values are not
    // expanded again.
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        int close = text.indexOf('}', i);
        if (text[i] == '{' && close > i) {
            const QString key = text.mid(i + 1, close - i - 1);
            bool isNumber = false;
            int group = key.toInt(&isNumber);
            // A number stands for a capture group of the match. Without a match it is looked up as
            // a name, is not found, and stays in the text as written.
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
        // For an unknown name just the '{' is copied, and the scan goes on behind it, so a valid
        // name further in is still found.
        out += text[i];
    }
    return out;
}

void Modem::simBecameReady()
{
    // Without a delay m_registerAt stays as it is, and the new state can be announced at once.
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
    // Saved before the channels are told, so a further call with the same state finds no change
    // and sends nothing.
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
    // Sets both domains; a differing packet state has to be set afterwards with setPsRegistration.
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

// Signal values are not part of Reported, so only the scenario's own lines announce them.
void Modem::setSignal(int newRssi, int newBer)
{
    rssi = newRssi;
    ber = newBer;
    if (m_s.notify.contains("signal"))
        broadcast(m_s.notify.value("signal"));
}

// An unknown operator leaves the state untouched. A known one brings its technology and registers
// both domains as home (1) or roaming (5).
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
    // Rejected before any channel or storage sees it.
    if (pdu::tpduLength(hex) < 1) {
        *error = "not a hexadecimal PDU";
        return false;
    }
    // The first channel that wants messages passed on and is in PDU mode gets it, and then it is
    // not stored.
    for (AtChannel* c : m_channels) {
        if (c->cnmiMt() == 2 && c->pduMode()) {
            c->unsolicited({QString("+CMT: ,%1\n%2").arg(pdu::tpduLength(hex)).arg(QString::fromLatin1(hex))});
            *where = "routed " + c->port();
            return true;
        }
    }
    // Without a name, received messages go to the third preferred storage.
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
    // A channel set to 2 gets here when no channel could take the message directly, for instance
    // because it is in text mode, and is told the storage place instead.
    for (AtChannel* c : m_channels)
        if (c->cnmiMt() == 1 || c->cnmiMt() == 3 || c->cnmiMt() == 2)
            c->unsolicited({QString("+CMTI: \"%1\",%2").arg(storage).arg(index)});
    return true;
}

void Modem::timer(qint64 nowMs)
{
    m_now = nowMs;
    if (m_registerAt >= 0 && nowMs >= m_registerAt) {
        // Cleared before the update: while it is set, effectiveStat still says searching and no
        // change would be seen.
        m_registerAt = -1;
        updateRegistration();
    }
}

// The value -1 means that nothing is pending.
qint64 Modem::nextDeadline() const { return m_registerAt; }

bool Modem::radioOn() const
{
    return cfun == 1 || m_s.makerCfunRadioOn.contains(cfun);
}

// ---------------------------------------------------------------- dispatch

namespace {

CommandTable<AtChannel::Handler> makeTable(const QList<QList<AtChannel::CommandEntry>>& families)
{
    CommandTable<AtChannel::Handler> table;
    for (const auto& family : families)
        for (const AtChannel::CommandEntry& e : family)
            if (!table.add(e.name, e.handler, e.prefix))
                qFatal("modemsim: command %s is in the table twice", e.name.constData());
    return table;
}

}  // namespace

// V.250 basic syntax: a letter (or & and a letter, or \ and a letter) with a number, S registers, D.
const CommandTable<AtChannel::Handler>& AtChannel::basicCommands()
{
    // Built on the first call and then shared by all channels.
    static const CommandTable<Handler> table = makeTable({v250Entries(), dataCallEntries()});
    return table;
}

// Extended syntax: +NAME, and the vendor prefixes the scenario answers.
const CommandTable<AtChannel::Handler>& AtChannel::extendedCommands()
{
    static const CommandTable<Handler> table =
        makeTable({identityEntries(), simEntries(), networkEntries(), dataEntries(), phoneBookEntries(), smsEntries()});
    return table;
}

Reply AtChannel::run(const Command& c)
{
    Reply vendor;
    // Scenario replies come first, so a scenario can replace the answer of a built-in command.
    if (vendorReply(c, &vendor))
        return vendor;
    // S is looked up among the basic commands whatever its type.
    const bool basic = c.type == Command::Basic || c.name == "S";
    if (Handler handler = (basic ? basicCommands() : extendedCommands()).find(c.name))
        return (this->*handler)(c);
    return error();
}

}  // namespace modemsim

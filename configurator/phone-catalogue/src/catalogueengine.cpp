// The walk of a catalogue chain over the session record and the current device object.
#include "cvl/catalogueengine.h"

#include "cvl/constspeed.h"
#include "cvl/devicefamilies.h"
#include "cvl/gsmqaprofile.h"
#include "cvl/klphone.h"
#include "cvl/modulutils.h"
#include "cvl/probemodem.h"
#include "cvl/replyfilter.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <stdexcept>
#include <utility>
#include <string>

namespace cvl::catalogue {

namespace {

namespace G = GlobalsAndUtils;

QString qs(std::string_view s)
{
    // The length comes from the view itself, since a string_view need not end in a zero byte.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Stops the walk with an exception when an action names a field or class the engine has no target
// for. It never returns, which keeps the Text, Flag and Number cases of apply from running on into
// the next case.
[[noreturn]] void badAction(const Action& a)
{
    throw std::logic_error("catalogue: no such target " + std::string(a.field) + " " + std::string(a.text));
}

// Turns every subject into text so that one comparison serves names, flags and numbers. A flag
// reads "true" or "false" and a number its decimal digits, so a literal has to be written in that
// form to match. Nothing is cached: a test sees what earlier actions of the same walk wrote, COPS
// for instance.
QString subjectText(Subject s)
{
    switch (s) {
    case Subject::MODEL: return G::MODEL;
    case Subject::BRAND: return G::BRAND;
    case Subject::FIRMWARE: return G::FIRMWARE;
    case Subject::MODEL_ADD: return G::MODEL_ADD;
    case Subject::Port_Name: return G::Port_Name;
    case Subject::Port: return G::Port.value(0);
    case Subject::IrDA: return G::IrDA ? QStringLiteral("true") : QStringLiteral("false");
    case Subject::SchnittstellenGeraet: return QString::number(G::SchnittstellenGeraet);
    case Subject::FIRMWARE_E600: return QString::number(PhoneHuawei().is_firmware_old_e600(G::FIRMWARE));
    case Subject::COPS: return G::COPS ? QStringLiteral("true") : QStringLiteral("false");
    case Subject::FIRMWARE_E610: return QString::number(PhoneHuawei().is_firmware_old_e610(G::FIRMWARE));
    }
    return {};
}

// With an empty literal list Has fails, Lacks holds and Is fails. Is looks at the first literal
// only, so alternatives for an equality belong in separate alternatives of the test.
bool clauseHolds(const Clause& c)
{
    const QString subject = subjectText(c.subject);
    switch (c.kind) {
    case ClauseKind::Has:
        for (std::string_view lit : c.literals)
            if (text::contains(subject, qs(lit)))
                return true;
        return false;
    case ClauseKind::Lacks:
        for (std::string_view lit : c.literals)
            if (text::contains(subject, qs(lit)))
                return false;
        return true;
    case ClauseKind::Is:
        return !c.literals.empty() && text::same(subject, qs(c.literals.front()));
    }
    return false;
}

// Resolves a field name, spelled exactly, to the global it stands for. An unknown name gives
// nullptr, which apply turns into badAction, so a new text field needs an entry here before a
// catalogue can set it.
QString* textField(std::string_view f)
{
    static const std::pair<std::string_view, QString*> fields[] = {
        {"Modem_Name", &G::Modem_Name},       {"ModemInitString", &G::ModemInitString}, {"Modem_Baud", &G::Modem_Baud},
        {"GSM_Typ", &G::GSM_Typ},             {"index_list", &G::index_list},           {"GDCONT_CID", &G::GDCONT_CID},
        {"GDIAL", &G::GDIAL},                 {"GDCONT_PDP_Type", &G::GDCONT_PDP_Type}, {"GDCONT_PDP_ADDR", &G::GDCONT_PDP_ADDR},
        {"GDCONT_D_COMP", &G::GDCONT_D_COMP}, {"GDCONT_H_COMP", &G::GDCONT_H_COMP},
    };
    for (const auto& [name, field] : fields)
        if (name == f)
            return field;
    return nullptr;
}

bool* flagField(std::string_view f)
{
    static const std::pair<std::string_view, bool*> fields[] = {
        {"XOn", &G::XOn},   {"CTS", &G::CTS},     {"DTR", &G::DTR},         {"CPIN", &G::CPIN},
        {"CSQ", &G::CSQ},   {"COPS", &G::COPS},   {"Force_OPS_Num", &G::Force_OPS_Num},
        {"Roaming", &G::Roaming}, {"OPS_Manually", &G::OPS_Manually}, {"CBST7", &G::CBST7}, {"xDMA", &G::xDMA},
    };
    for (const auto& [name, field] : fields)
        if (name == f)
            return field;
    return nullptr;
}

int* numberField(std::string_view f)
{
    if (f == "ModemTyp")
        return &G::ModemTyp;
    if (f == "Modem_found")
        return &G::Modem_found;
    if (f == "OPS_Count_max")
        return &G::OPS_Count_max;
    return nullptr;
}

// Gives the shared pointer of the named profile and fills it with a default profile if it is still
// null, so callers may dereference the result at once. The new object is stored in the global, and
// later actions go on with the same one.
QaProfileRef& profile(const Action& a)
{
    QaProfileRef* p = a.field == "GQMIN" ? &G::GQMIN : a.field == "GQREQ" ? &G::GQREQ : nullptr;
    if (!p)
        badAction(a);
    if (!*p)
        *p = std::make_shared<GSM_QA_PROFILE>();
    return *p;
}

// Holds the one lookup function shared by all walks. It starts out empty, and the DatabaseLookup
// action treats an empty one as "no row found".
DatabaseLookup& databaseLookup()
{
    static DatabaseLookup lookup;
    return lookup;
}

// State of one walk: whether GDIAL is still the formula over the final context identifier.
struct Walk {
    bool dialFromCid = false;
};

void apply(const std::vector<Action>& actions, Walk& walk);

void apply(const Action& a, Walk& walk)
{
    // The device object is fetched anew for each action, because an Install may have replaced it.
    // It is dereferenced before the switch, so Devices().mPhone has to be set even for actions
    // that only touch the record.
    klPhone& phone = *Devices().mPhone;
    switch (a.op) {
    case Op::Text:
        if (QString* f = textField(a.field)) {
            *f = qs(a.text);
            // A literal dial string replaces the formula. Without this reset, finish would write
            // the formula over it at the end of the walk.
            if (f == &G::GDIAL)
                walk.dialFromCid = false;
            return;
        }
        badAction(a);
    case Op::Flag:
        if (bool* f = flagField(a.field)) {
            *f = a.number != 0;
            return;
        }
        badAction(a);
    case Op::Number:
        if (int* f = numberField(a.field)) {
            *f = static_cast<int>(a.number);
            return;
        }
        badAction(a);
    case Op::PhoneText:
        if (a.field == "mModemPrettyName")
            phone.mModemPrettyName = qs(a.text);
        else if (a.field == "mResetSequence")
            phone.mResetSequence = qs(a.text);
        else if (a.field == "mGSM_Type")
            phone.mGSM_Type = qs(a.text);
        else
            badAction(a);
        return;
    case Op::PhoneNumber:
        if (a.field == "mModemID")
            phone.mModemID = static_cast<int>(a.number);
        else if (a.field == "mModemMaxHSDPASpeed")
            phone.mModemMaxHSDPASpeed = static_cast<int>(a.number);
        else if (a.field == "edge_class")
            phone.edge_class = static_cast<int>(a.number);
        else
            badAction(a);
        return;
    case Op::DialFromCid:
        walk.dialFromCid = true;
        // Written at once with the identifier known so far and again in finish. With GDCONT_CID
        // "1" this gives "*99***1#"; if a later action sets "3", finish makes it "*99***3#".
        G::GDIAL = QStringLiteral("*99***") + G::GDCONT_CID + u'#';
        return;
    case Op::QuoteTwice:
    case Op::CommaTwice:
    case Op::Mask:
    case Op::DeviceInit:
    case Op::NameAfter: {
        QString* f = textField(a.field);
        if (!f)
            badAction(a);
        if (a.op == Op::QuoteTwice) {
            *f = G::QM + G::QM;
        } else if (a.op == Op::CommaTwice) {
            *f = G::K + G::K;
        } else if (a.op == Op::Mask) {
            *f = CONST_SPEED::ConvertToList(static_cast<std::int32_t>(a.number));
        } else if (a.op == Op::DeviceInit) {
            // Only a PhoneHalvikTR310 can supply the string, so the object must be of that class
            // by now, for example through an Install earlier in the walk.
            const auto* modem = dynamic_cast<const PhoneHalvikTR310*>(&phone);
            if (!modem)
                throw std::logic_error("catalogue: the device object has no init string");
            *f = modem->getDeviceInit();
        } else {
            const QString marker = qs(a.text);
            // The first occurrence counts, and whatever stands before it is dropped. With marker
            // "TR", text2 "Halvik TR" and MODEL "HALVIK TR310", the marker is at 7 and the result
            // is "Halvik TR310". If the marker is absent, text2 is not used.
            const qsizetype at = G::MODEL.indexOf(marker, 0, Qt::CaseInsensitive);
            *f = at < 0 ? G::MODEL : qs(a.text2) + G::MODEL.mid(at + marker.size());
        }
        if (f == &G::GDIAL)
            walk.dialFromCid = false;
        return;
    }
    case Op::Qos: {
        // The five numbers go in the order PRECE, DELAY, RELIA, PEAK, MEAN. bUsed and CID keep
        // their values, so QosUsed may come before or after this action.
        GSM_QA_PROFILE& p = *profile(a);
        p.PRECE = a.qos[0];
        p.DELAY = a.qos[1];
        p.RELIA = a.qos[2];
        p.PEAK = a.qos[3];
        p.MEAN = a.qos[4];
        return;
    }
    case Op::QosUsed:
        profile(a)->bUsed = a.number != 0;
        return;
    case Op::Filter:
        if (a.text == "ReceiveStrFilterHalvik")
            G::recvStrFilter = std::make_shared<ReceiveStrFilterHalvik>();
        else if (a.text == "ReceiveStrFilter")
            G::recvStrFilter = std::make_shared<ReceiveStrFilter>();
        else
            badAction(a);
        return;
    case Op::Install:
        // The new object is built from the old one while the global still owns it; the assignment
        // may then release the old one. After it, `phone` must not be used again in this call.
        if (a.text == "PhoneHalvikCIND_Device")
            Devices().mPhone = std::make_shared<PhoneHalvikCIND_Device>(&phone);
        else if (a.text == "PhoneHalvikTR310")
            Devices().mPhone = std::make_shared<PhoneHalvikTR310>(&phone);
        else
            badAction(a);
        return;
    case Op::Device: {
        CVLDev& table = *phone.cvlDev;
        // The key in `text` alone decides the id. The number the row carries is not read here.
        table.DeviceId = table.Value(qs(a.text));
        return;
    }
    case Op::Debug:
        ModulUtils::debugmsg(qs(a.text));
        return;
    case Op::ModelAdd: {
        QString* f = textField(a.field);
        if (!f)
            badAction(a);
        // A copy is edited, so MODEL_ADD keeps its "%" for later tests and actions. One sign at
        // most is removed: "%%A" becomes "%A".
        QString add = G::MODEL_ADD;
        if (a.number != 0 && add.startsWith(u'%'))
            add.remove(0, 1);
        *f = qs(a.text) + add;
        return;
    }
    case Op::DatabaseLookup:
        // The emptiness check has to come first, since calling an empty std::function throws. A
        // lookup that answers false ends the session in the same way as an unmatched device.
        if (!databaseLookup() || !databaseLookup()(qs(a.text)))
            ProbeModem::showmsgBoxUnkownModemFoundAndQuit();
        return;
    case Op::ArdenoDetail:
        // Only an Ardeno 3G object carries the detail; any other keeps name and id.
        if (const auto* card = dynamic_cast<const PhoneArdeno3G*>(&phone)) {
            G::Modem_Name = card->mArdenoGeraeteNamen;
            phone.cvlDev->DeviceId = card->mDeviceID_gsmCore;
        }
        return;
    case Op::Choose:
        // Branches are tested when the action's turn comes, so they see what the actions before it
        // wrote. If none holds, nothing happens and the list goes on.
        for (const Branch& b : a.branches)
            if (holds(b.test)) {
                apply(b.actions, walk);
                return;
            }
        return;
    }
}

void apply(const std::vector<Action>& actions, Walk& walk)
{
    for (const Action& a : actions)
        apply(a, walk);
}

// The first row of a group's list that holds, else the list's `none` actions.
void applyFirst(const std::vector<Row>& rows, const std::vector<Action>& none, Walk& walk)
{
    // Only the test and the actions of an inner row count; its own rows, common, none and then
    // lists are not looked at.
    for (const Row& inner : rows)
        if (holds(inner.test)) {
            apply(inner.actions, walk);
            return;
        }
    apply(none, walk);
}

// Runs after the last action that could change GDCONT_CID, which is why it follows the `after`
// list. It leaves GDIAL alone if a fixed text was set after the formula.
void finish(const Walk& walk)
{
    if (walk.dialFromCid)
        G::GDIAL = QStringLiteral("*99***") + G::GDCONT_CID + u'#';
}

}  // namespace

void setDatabaseLookup(DatabaseLookup lookup)
{
    databaseLookup() = std::move(lookup);
}

// An alternative is abandoned at its first failing clause, because `all &&` skips the remaining
// calls; a firmware verdict placed last is therefore asked only when it matters. An alternative
// without clauses holds.
bool holds(const Test& test)
{
    if (test.anyOf.empty())
        return true;
    for (const auto& clauses : test.anyOf) {
        bool all = true;
        for (const Clause& c : clauses)
            all = all && clauseHolds(c);
        if (all)
            return true;
    }
    return false;
}

const Catalogue* find(std::string_view name)
{
    for (const Catalogue* c : catalogues())
        if (c->name == name)
            return c;
    return nullptr;
}

void run(const Catalogue& catalogue)
{
    // The precheck comes before the defaults, so a refused device leaves the record untouched.
    if (!holds(catalogue.precheck))
        ProbeModem::showmsgBoxUnkownModemFoundAndQuit();
    Walk walk;
    // Defaults come before the row tests, so a row that asks for COPS sees the value the defaults
    // gave it.
    apply(catalogue.defaults, walk);
    for (const Row& row : catalogue.rows) {
        if (!holds(row.test))
            continue;
        apply(row.actions, walk);
        if (row.isGroup) {
            applyFirst(row.rows, row.none, walk);
            // The common part may overwrite what the chosen inner row set, and the tests of the
            // `then` rows see the result of both.
            apply(row.common, walk);
            if (!row.then.empty() || !row.thenNone.empty())
                applyFirst(row.then, row.thenNone, walk);
        }
        apply(catalogue.after, walk);
        finish(walk);
        // A matched group ends the chain even if none of its inner rows held; later rows are not
        // tried and noMatch plays no part.
        return;
    }
    apply(catalogue.after, walk);
    finish(walk);
    // DefaultsStand and NothingWritten need no branch: both simply return. For UnknownDevice the
    // defaults and the `after` list have already been written when the exit is taken.
    if (catalogue.noMatch == NoMatch::UnknownDevice)
        ProbeModem::showmsgBoxUnkownModemFoundAndQuit();
}

}  // namespace cvl::catalogue

// The model catalogues as data: each catalogue is an ordered chain of rows and groups, generated at
// build time from the files in data/, and walked by one engine. A row is a test on what the device
// said about itself and a list of assignments to the session record and the device object; the
// first row whose test holds wins.
#pragma once

#include <QString>

#include <array>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace cvl::catalogue {

// What a test reads.
// FIRMWARE_E600 and FIRMWARE_E610 are the Huawei firmware verdicts on FIRMWARE, each asked of a
// PhoneHuawei of its own that is dropped after the answer.
enum class Subject {
    MODEL, BRAND, FIRMWARE, MODEL_ADD, Port_Name, Port, IrDA, SchnittstellenGeraet, FIRMWARE_E600, FIRMWARE_E610,
    COPS,  // the record's flag as the walk has left it
};

enum class ClauseKind {
    Has,    // the subject contains one of the literals (letter case ignored)
    Lacks,  // the subject contains none of them
    Is,     // the subject equals the one literal (text ignoring case, "true"/"false", a number)
};

struct Clause {
    Subject subject;
    ClauseKind kind;
    std::vector<std::string_view> literals;
};

// Alternatives, each a list of clauses that must all hold. No alternative: the test always holds.
struct Test {
    std::vector<std::vector<Clause>> anyOf;
};

enum class Op {
    Text,         // record text field = text
    Flag,         // record Boolean field = number != 0
    Number,       // record integer field = number
    PhoneText,    // device-object text property = text
    PhoneNumber,  // device-object integer property = number
    DialFromCid,  // GDIAL = "*99***" + the final GDCONT_CID + "#"
    QuoteTwice,   // record text field = GlobalsAndUtils::QM twice
    CommaTwice,   // record text field = GlobalsAndUtils::K twice
    Mask,         // record text field = CONST_SPEED::ConvertToList(number)
    DeviceInit,   // record text field = the device object's getDeviceInit()
    NameAfter,    // field = text2 + what follows the first `text` in MODEL; MODEL itself without `text`
    Qos,          // profile `field` (GQMIN or GQREQ) = qos
    QosUsed,      // bUsed of profile `field` = number != 0
    Filter,       // recvStrFilter = a new object of class `text`
    Install,      // App.mPhone = a new object of class `text`, made as a copy of the current one
    Device,       // App.mPhone.cvlDev.DeviceId = Value(text); text2 and number are the row's key and number
    Choose,       // the first branch whose test holds
    Debug,        // ModulUtils::debugmsg(text)
    ModelAdd,     // field = text + MODEL_ADD; number != 0: a leading "%" of MODEL_ADD removed
    ArdenoDetail, // Modem_Name and the device id from a PhoneArdeno3G's detail; other classes: nothing
    DatabaseLookup, // the device database row of brand `text`; no row: the unknown-device exit
};

struct Action;

// Defined before Action so that Action's default member initializers see a complete type; its
// own list has no initializer (Action is incomplete here), and every branch is written whole.
struct Branch {
    Test test{};
    std::vector<Action> actions;
};

struct Action {
    Op op;
    std::string_view field{};
    std::string_view text{};
    std::string_view text2{};
    long long number = 0;
    std::array<int, 5> qos{};
    std::vector<Branch> branches{};
};

// A row, or (isGroup) a group: when its test holds, its actions run, then (group) the first of its
// rows whose test holds (or `none` when no row holds), its common part, and then the first of its
// `then` rows that holds (or `thenNone`); either way the catalogue ends there.
struct Row {
    std::string_view label{};
    bool isGroup = false;
    Test test{};
    std::vector<Action> actions{};
    std::vector<Row> rows{};
    std::vector<Action> common{};
    std::vector<Action> none{};
    std::vector<Row> then{};
    std::vector<Action> thenNone{};
};

enum class NoMatch {
    UnknownDevice,  // text 402 and the quit
    DefaultsStand,  // what the defaults wrote is the result
    NothingWritten,
};

struct Catalogue {
    std::string_view name;  // the operation, such as "GetSiemensModem"
    NoMatch noMatch;
    std::vector<Action> defaults;
    std::vector<Row> rows;
    // When it does not hold: the unknown-device exit before anything is written. Empty: no check.
    Test precheck{};
    // Run after the rows, whether one matched or not.
    std::vector<Action> after{};
};

// Every generated catalogue.
std::span<const Catalogue* const> catalogues();
// The catalogue of an operation name; nullptr when none is built.
const Catalogue* find(std::string_view name);
// One JSON line per row, group and defaults block of every catalogue, in chain order.
std::span<const std::string_view> dumpLines();

// Runs a catalogue against the session record and Devices().mPhone. An unmatched unknown device
// ends in ProbeModem::showmsgBoxUnkownModemFoundAndQuit, which does not return.
void run(const Catalogue& catalogue);
// The device database lookup: applies the first row of a brand whose recognition text the model
// holds and answers true, or answers false and changes nothing. Without one, no brand has rows.
using DatabaseLookup = std::function<bool(const QString& brand)>;
void setDatabaseLookup(DatabaseLookup lookup);

// Whether a test holds for the current session record.
bool holds(const Test& test);

}  // namespace cvl::catalogue

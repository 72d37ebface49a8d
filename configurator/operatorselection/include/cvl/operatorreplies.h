// The operator list and operator set answers of the modem (AT+COPS=? and AT+COPS=<mode>,2,...;
// +cops?) turned into rows of the main window's active-network popup, and the commands the two
// sequences send. Pure functions: reply text and popup rows in, popup rows out.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace cvl {

// The operator's names as the operator database knows them.
struct OperatorNames {
    QString countryNameShort;
    QString name;
};

// The operator lookup the reply handling needs.
class OperatorLookup {
public:
    virtual ~OperatorLookup() = default;
    // Names of the operator with this numeric ID, or nothing when the database does not know it.
    virtual std::optional<OperatorNames> find(const QString& opsId) const = 0;
};

// The popup texts the handling reads or writes.
struct PopupTexts {
    QString waiting;     // 370
    QString listEntry;   // 374
    QString automaticEntry;  // 375
    QString operatorMarker;  // 389
    QString refresh;     // 390
    QString automatic;   // 395
    QString heading;     // 399
    // What marks an operator row: "[" + text 389 + "]". The fixed entries' wordings hold text 389
    // itself ("Network" in "Refresh the network list").
    QString operatorRowMarker() const { return u'[' + operatorMarker + u']'; }
    // From the current text table.
    static PopupTexts fromTable();
};

// The rows of the active-network popup and its selection (-1: none). Insertions and removals move
// the selection as a combo box does: it stays with its row, and when that row goes it moves to the
// row now at its place (or the last row).
struct PopupRows {
    QStringList rows;
    int selected = -1;

    int count() const { return int(rows.size()); }
    // Positions past the end append.
    void insert(int position, const QString& text);
    void add(const QString& text) { insert(count(), text); }
    void remove(int index);
    // Index of the first row containing the text (letter case ignored), or -1.
    int indexContaining(const QString& text) const;
    bool operator==(const PopupRows&) const = default;
};

// The device facts the list handling depends on.
struct ListReplyDevice {
    int modemTyp = 0;
    QString modemName;
    QString sendeString;  // the phase sequencer's command line
    int modemId = 0;      // mModemID of the device object
};

// "<country short> <name> * [ID: <id>]" for a known operator, else nothing.
std::optional<QString> prettyOperator(const OperatorLookup& lookup, const QString& opsId);

// One operator per line ("+cops: (...)" lines) brought into one line.
QString normalizeHalvikAndMerlinReply(const QString& text);
// As above; with "+COPS=?" in the command line the range groups once, after the last entry.
QString normalizeTR330Reply(const QString& text, const QString& sendeString);

struct ListReplyOutcome {
    PopupRows popup;
    // The answer held no list: the user is asked whether to list again (before the popup is applied).
    bool askAgain = false;
};

// The list answer applied to the popup.
ListReplyOutcome handleListReply(const QString& reply, const PopupRows& before, const ListReplyDevice& device,
                                 const OperatorLookup& lookup, const PopupTexts& texts);

enum class SetReplyKind {
    None,             // neither a manual nor an automatic answer
    ManualSelected,   // the manual selection was confirmed
    ManualRefused,    // the user is asked how to go on
    AutomaticSelected,
    AutomaticWithoutOk,
};

struct SetReplyOutcome {
    SetReplyKind kind = SetReplyKind::None;
    PopupRows popup;
    // ManualSelected with a record: the record's manualSelectedNetwork afterwards.
    QString manualSelectedNetwork;
};

// The set or automatic answer applied to the popup. `manualSelectedNetwork` is the current SIM
// record's value, nothing without a record.
SetReplyOutcome handleSetReply(const QString& reply, const PopupRows& before,
                               const std::optional<QString>& manualSelectedNetwork, const OperatorLookup& lookup,
                               const PopupTexts& texts);

// The placeholder the popup puts in front of the operator ID while a set runs.
inline const QString kStateToSet = QStringLiteral("<StateToSet>");

// The operator ID of a popup row: after "ID: " (any case) less the closing character, else the
// digits after "] ". Nothing unless it is five or six digits.
std::optional<QString> operatorIdFromRow(const QString& row);

// The device facts the set and automatic commands depend on.
struct SetCommandDevice {
    int modemTyp = 0;
    bool isHalvikTR310 = false;       // the device object is a PhoneHalvikTR310 or derived
    bool isKorvaneMaxEmea = false;    // its DeviceId is that of "DEVICE_ARDENO_KORVANE_MAX_EMEA"
};

// "ATI3" for families 10 and 20, else "AT".
QString setFirstCommand(int modemTyp);
// "AT+COPS=4,2," or "AT+COPS=1,2,".
QString setCommandPrefix(const SetCommandDevice& device);
QString setCommand(const SetCommandDevice& device, const QString& opsId);
QString automaticCommand(int modemTyp);

}  // namespace cvl

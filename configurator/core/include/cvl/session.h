// The modem-session record: the one process-wide set of named fields that every configurator
// subsystem reads and writes directly (GlobalsAndUtils::ModemTyp), plus the phase sequencer's own
// fields (Communication::Befehl). Everything runs on the configurator's event-loop thread; no locks.
//
// The table below is the whole record. Its third column is the start value: the value a field
// holds when the configurator starts, including the values that start-up assigns before anything
// else reads the field. The text constants are empty until DialupNetwork::Make_Shortcuts().
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace cvl {

// Declared without its definition, which is enough for the shared pointers GQMIN and GQREQ:
// std::shared_ptr may refer to an incomplete class, because the way to delete the object is fixed
// where the pointer is first created. Code that creates a profile or reaches into one therefore
// needs the full class. Both fields start as nullptr, so a reader must test them before use.
// Copying a QaProfileRef shares one object: if GQREQ is assigned from GQMIN, a change made through
// either shows in both until one of them is given another profile.
class GSM_QA_PROFILE;      // quality-of-service record of the transmission-mode code
// Held through recvStrFilter, which starts as nullptr and must be tested before a call goes
// through it. The field is one owner among possibly several: assigning another filter or nullptr
// releases only the record's share, and the filter is destroyed when its last ReplyFilterRef goes.
// Code that is still working with a filter while the field may be replaced should hold its own
// ReplyFilterRef for that time, since a plain pointer or reference does not keep the object alive.
class ReceiveStrFilter;    // per-device reply filter of the device classes
// EingabeVPN refers to this class by a plain pointer, unlike the two shared pointers above. The
// record therefore neither owns the window nor learns of its end: setting the field to nullptr
// destroys nothing, and destroying the window does not clear the field. Whoever deletes the window
// has to set the pointer to nullptr as well, or later tests against nullptr pass on a dead
// address. Deleting through the pointer needs the full class, because deleting an incomplete type
// can skip its destructor.
class EingabeVPNWindow;    // custom-settings sheet of the main window

using StringArray = QStringList;
using IntArray = QList<int>;
using QaProfileRef = std::shared_ptr<GSM_QA_PROFILE>;
using ReplyFilterRef = std::shared_ptr<ReceiveStrFilter>;

// Gives a list that already has `count` elements, each an empty text, so a slot can be assigned by
// index straight away. Reserving space would not do, as the size would still be 0 and indexing
// would be out of range. With emptyStrings(16) the valid indexes of Port are 0 to 15, and with
// emptyStrings(18) those of the three Param lists are 0 to 17. Appending makes such a list longer
// instead of filling a free slot. `count` must not be negative.
inline StringArray emptyStrings(int count) { return StringArray(count); }
// The round brackets matter: they choose the constructor that takes a size and a fill value. For a
// list of int, braces would be read as the elements themselves, so zeros(8) would give the two
// elements 8 and 0 instead of eight zeros. BefehlStep relies on this for its indexes 0 to 7. Being
// inline, the helper can be defined in a header that many source files include without clashing at
// link time.
inline IntArray zeros(int count) { return IntArray(count, 0); }

// X(type, name, start value)
#define CVL_GLOBALS_FIELDS(X)                                                        \
    /* folders and system facts */                                                   \
    X(QString, Ordner_Bundle, {})                                                    \
    X(QString, Ordner_Resources, {})                                                 \
    X(QString, Ordner_Specific, {})                                                  \
    X(bool, MacOSX, true)                                                            \
    X(QString, MacOSversion, {})                                                     \
    X(QString, MacOSversion_long, {})                                                \
    X(QString, MacOSversion_expected, {})                                            \
    X(QString, QXSystemFont, QStringLiteral("System"))                               \
    X(int, TerminalFenster, 1)                                                       \
    X(int, Sprache, 0)                                                               \
    /* text constants (DialupNetwork::Make_Shortcuts) */                             \
    X(QString, CR, {})                                                               \
    X(QString, LF, {})                                                               \
    X(QString, AT_CR, {})                                                            \
    X(QString, AOK, {})                                                              \
    X(QString, QM, {})                                                               \
    X(QString, SK, {})                                                               \
    X(QString, K, {})                                                                \
    X(QString, KL, {})                                                               \
    X(QString, KR, {})                                                               \
    X(QString, SP, {})                                                               \
    X(QString, PKT, {})                                                              \
    X(QString, BSL, {})                                                              \
    X(QString, SBS, {})                                                              \
    X(QString, SCR, {})                                                              \
    X(QString, SQM, {})                                                              \
    X(QString, SOK, {})                                                              \
    X(QString, GMI, {})                                                              \
    X(QString, GMM, {})                                                              \
    X(QString, GMR, {})                                                              \
    X(QString, GSN, {})                                                              \
    /* serial port and line */                                                       \
    X(StringArray, Port, emptyStrings(16))                                           \
    X(int, Port_max, 0)                                                              \
    X(QString, Port_Name, {})                                                        \
    X(QString, Port_activated, {})                                                   \
    X(bool, Port_Open, false)                                                        \
    X(int, SER, 0)                                                                   \
    X(bool, Serial_Active, true)                                                     \
    X(int, SchnittstellenGeraet, 0)                                                  \
    X(bool, IrDA, false)                                                             \
    X(QString, Modem_Baud, {})                                                       \
    X(int, Speed, 0)                                                                 \
    X(bool, XOn, false)                                                              \
    X(bool, CTS, false)                                                              \
    X(bool, DTR, false)                                                              \
    X(int, Timeout, 0)                                                               \
    X(int, Timeout_store, 0)                                                         \
    X(int, CountTries, 0)                                                            \
    /* device identity and per-model settings */                                     \
    X(QString, BRAND, {})                                                            \
    X(QString, MODEL, {})                                                            \
    X(QString, MODEL_ADD, {})                                                        \
    X(QString, FIRMWARE, {})                                                         \
    X(QString, Modem_Name, {})                                                       \
    X(int, ModemTyp, 0)                                                              \
    X(int, Modem_found, 0)                                                           \
    X(int, ModemFound, 0)                                                            \
    X(QString, GSM_Typ, {})                                                          \
    X(QString, index_list, {})                                                       \
    X(QString, MGF, {})                                                              \
    X(QString, ModemInitString, {})                                                  \
    X(bool, CBST7, true)                                                             \
    X(bool, xDMA, false)                                                             \
    X(ReplyFilterRef, recvStrFilter, nullptr)                                        \
    X(QaProfileRef, GQMIN, nullptr)                                                  \
    X(QaProfileRef, GQREQ, nullptr)                                                  \
    /* device capabilities */                                                        \
    X(bool, CPIN, false)                                                             \
    X(bool, CSQ, false)                                                              \
    X(bool, COPS, false)                                                             \
    X(bool, Save_COPS, true)                                                         \
    X(bool, CIMI, false)                                                             \
    X(bool, Force_OPS_Num, false)                                                    \
    X(bool, Roaming, false)                                                          \
    X(int, OPS_Count_max, 6)                                                         \
    /* phase sequencer */                                                            \
    X(QString, SendeString, {})                                                      \
    X(QString, RealSendeString, {})                                                  \
    X(QString, Response, {})                                                         \
    X(QString, ErrorCode, {})                                                        \
    X(int, REPEAT, 0)                                                                \
    X(int, Status, 0)                                                                \
    X(bool, M_ERROR, false)                                                          \
    X(QString, AT_History, {})                                                       \
    X(int, OPS_Count, 0)                                                             \
    X(int, AnzahlWiederholungenSendequalitaet, 0)                                    \
    X(int, Network_Set_Count, 0)                                                     \
    X(int, ModemInitialisiert, 0)                                                    \
    X(int, FirstRun, 1)                                                              \
    /* SIM and PIN */                                                                \
    X(QString, PinNr, {})                                                            \
    X(QString, PIN_String, {})                                                       \
    X(QString, PIN_Store, {})                                                        \
    X(int, PIN_Count, 0)                                                             \
    /* operator and network */                                                       \
    X(QString, strOPS_ID, {})                                                        \
    X(QString, OPS_Name, {})                                                         \
    X(QString, CTRY, {})                                                             \
    X(QString, OPS_ID_Store, {})                                                     \
    X(bool, OPS_Manually, false)                                                     \
    X(QString, OPS_Manually_Info, {})                                                \
    X(QString, OPS_ID_Info, {})                                                      \
    X(int, OPS_Typ, 0)                                                               \
    X(int, mFirstRecursion, 0)                                                       \
    X(int, Force_OPS_Num_Run, 0)                                                     \
    X(int, Net_Type, 0)                                                              \
    X(int, Net_max, 0)                                                               \
    X(bool, Pushed, false)                                                           \
    X(QString, SignalQuality, {})                                                    \
    X(QString, OSBM, {})                                                             \
    X(QString, OSBM_KV, {})                                                          \
    X(QString, Global_TestString, {})                                                \
    /* packet-data context, quality of service and dial data */                      \
    X(QString, GDCONT_CID, {})                                                       \
    X(QString, GDCONT_PDP_Type, {})                                                  \
    X(QString, GDCONT_APN, {})                                                       \
    X(QString, GDCONT_PDP_ADDR, {})                                                  \
    X(QString, GDCONT_D_COMP, {})                                                    \
    X(QString, GDCONT_H_COMP, {})                                                    \
    X(QString, GDCONT, {})                                                           \
    X(QString, GDIAL, {})                                                            \
    X(QString, GDIAL_Store, {})                                                      \
    X(QString, GUsername, {})                                                        \
    X(QString, GPassword, {})                                                        \
    X(QString, DNS1, {})                                                             \
    X(QString, DNS2, {})                                                             \
    X(bool, VPN, false)                                                              \
    X(QString, VPN_Info, {})                                                         \
    X(QString, VPN_CID, {})                                                          \
    X(EingabeVPNWindow*, EingabeVPN, nullptr)                                        \
    X(QString, AT_MID_INIT, {})                                                      \
    X(QString, AT_ADD_INIT, {})                                                      \
    X(QString, AT_MI_OT, {})                                                         \
    X(QString, Anzeige, {})                                                          \
    /* transmission mode */                                                          \
    X(int, UebertragungsparameterIndex, 0)                                           \
    X(int, UebertragungsparameterIndex_Store, 0)                                     \
    X(int, EinstellungHSCSDUebertragungsart, 17)                                     \
    X(StringArray, Param_Array, emptyStrings(18))                                    \
    X(StringArray, Param_Select, emptyStrings(18))                                   \
    X(StringArray, Param_Select_Shadow, emptyStrings(18))                            \
    X(bool, Expert_Selected, false)                                                  \
    /* settings-file mirrors ("HSCSD Info.txt") */                                   \
    X(int, Sichernsettings, 0)                                                       \
    X(int, EinstellungModemAutomatischInitialisieren, 0)                             \
    X(int, EinstellungAutosave, 0)                                                   \
    X(int, EinstellungAutoClose, 0)                                                  \
    X(QString, ReadStatus1, {})                                                      \
    X(QString, ReadStatus2, {})                                                      \
    X(QString, ReadAutoinit, {})                                                     \
    X(QString, ReadAutoSave, {})                                                     \
    X(QString, ReadAutoClose, {})                                                    \
    X(QString, ReadAutopin, {})                                                      \
    X(QString, ReadSMSServiceCenterNummer, {})                                       \
    X(QString, Modemscripts_Info, {})                                                \
    X(QString, Update_Info, {})                                                      \
    X(QString, Minimized_info, {})                                                   \
    X(bool, HSCSD_ETSI, false)                                                       \
    X(QString, HSCSD_ETSI_Info, {})                                                  \
    /* main window state */                                                          \
    X(bool, Minimized, false)                                                        \
    X(bool, Minimized_Store, false)                                                  \
    X(bool, Minimized_Change, false)                                                 \
    /* circuit-switched dial data (never assigned) */                                \
    X(QString, Username, {})                                                         \
    X(QString, Password, {})                                                         \
    X(QString, DialNr, {})                                                           \
    X(QString, OTRGRM, {})

#define CVL_COMMUNICATION_FIELDS(X)                                                  \
    X(int, Befehl, 0)                                                                \
    X(IntArray, BefehlStep, zeros(8))                                                \
    X(QString, AntwortString, {})                                                    \
    X(QString, EmpfString, {})                                                       \
    X(QString, ERR, {})

// Turns a table row into a variable definition: X(int, TerminalFenster, 1) becomes "inline int
// TerminalFenster = 1;", and a start value of {} leaves a QString empty. The word inline is what
// makes the record process-wide: every source file that includes this header refers to the same
// object, where a plain definition would give duplicate symbols and a static one a separate copy
// per file. Fields with constructors are built during program start, so a global object in a
// source file that does not include this header cannot count on finding them ready in its own
// constructor.
#define CVL_DECLARE_FIELD(type, name, start) inline type name = start;

namespace GlobalsAndUtils {
// Defines the main part of the record, so a new row in the table is all a new field needs here.
// The expansion has to come after the aliases, the helpers and the forward declarations, which the
// rows use. Start values are not uniformly zero: FirstRun starts at 1, OPS_Count_max at 6 and
// Save_COPS at true, so restoring a field means taking its third column, not clearing it. The text
// constants need care before Make_Shortcuts() has run: AOK is then empty, and text::inStr() finds
// an empty text at its start position, so a search for AOK would succeed on any reply.
CVL_GLOBALS_FIELDS(CVL_DECLARE_FIELD)

// Puts every field of the record (both modules) back to its start value.
void resetToStartValues();
}  // namespace GlobalsAndUtils

namespace Communication {
// The same macro serves the second table, so these fields are also single objects shared by the
// whole process. They live in a namespace of their own: "using namespace GlobalsAndUtils" does not
// reach them, and Make_Shortcuts() has to write Communication::ERR in full. ERR is filled there
// together with the other text constants, so putting it back to its start value leaves it empty
// until Make_Shortcuts() runs again. BefehlStep is a Qt list, so a copy of it is a snapshot: later
// changes to the field do not show in the copy. The expansion must stay above the #undef that
// follows.
CVL_COMMUNICATION_FIELDS(CVL_DECLARE_FIELD)
}  // namespace Communication

#undef CVL_DECLARE_FIELD

}  // namespace cvl

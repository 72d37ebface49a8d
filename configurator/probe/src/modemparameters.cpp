/*
 * Fills the global modem parameter set for the connected phone and carries it over to the phone
 * object and the main window. Make_ModemParameters lays down presets, lets a catalogue operation
 * or one of five built-in rows overwrite them, and then hands over to completeModemParameters.
 * There the set is stored in a phone that has none yet, or replaced by the one the phone already
 * holds, before the window is updated and the parameter document exported. The parameters travel
 * in the globals of GlobalsAndUtils, so the order of these stages decides which value survives.
 */
#include "cvl/modemparameters.h"

#include "cvl/app.h"
#include "cvl/catalogueengine.h"
#include "cvl/communication.h"
#include "cvl/devicedatabase.h"
#include "cvl/enginehooks.h"
#include "cvl/gsmqaprofile.h"
#include "cvl/klphone.h"
#include "cvl/modulutils.h"
#include "cvl/preferences.h"
#include "cvl/probemodem.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <optional>

namespace cvl {
namespace {

// Building the object on first use keeps it independent of the order in which static objects of
// other source files are initialised. The pointer is returned by reference so that
// setProbeNeighbours can exchange it in place.
std::unique_ptr<ProbeNeighbours>& neighboursSlot()
{
    static std::unique_ptr<ProbeNeighbours> slot = std::make_unique<ProbeNeighbours>();
    return slot;
}

// Bits 17 to 20: the packet-data modes, the only transfer-mode buttons the identification shows.
constexpr std::int32_t kPacketModes = 1966080;

// What the built-in rows write beside their common values.
struct OwnRow {
    const char* label;
    const char* initString;
    int modemTyp;
    // An unset optional leaves the global as the presets made it; a set one writes it, false
    // included. Row E does not touch CPIN, for instance, while rows A to D write it.
    std::optional<bool> cpin;
    bool csq;
    bool cops;
    const char* mgf;
    std::optional<bool> forceOpsNum;
    std::optional<bool> roaming;
    const char* cid;
    // FromCid builds the dial string from cid, so cid 1 gives *99***1#. Short and Literal5 ignore
    // cid; with Literal5 a change of cid has to be made in the dial text too.
    enum class Dial { Short, Literal5, FromCid } dial;
    enum class Address { Zero, TwoQuotes } address;
    const char* comp;  // data and header compression
    bool deviceWithoutCsq;
};

using D = OwnRow::Dial;
using A = OwnRow::Address;

const OwnRow kOwnRows[] = {
    {"A", "E1V1&C1&D2", 8, false, false, false, "0", std::nullopt, std::nullopt, "1", D::Short, A::Zero, "0", false},
    {"B", "E1V1&C1&D2", 8, false, false, true, "0", true, std::nullopt, "5", D::Literal5, A::TwoQuotes, "0", true},
    {"C", "E1V1&C1&D2", 8, true, true, false, "0", true, std::nullopt, "1", D::FromCid, A::TwoQuotes, "0", false},
    {"D", "E1V1&C1&D2", 8, false, false, false, "0", true, std::nullopt, "1", D::FromCid, A::TwoQuotes, "0", false},
    {"E", "E0V1", 17, std::nullopt, true, true, "1", true, true, "1", D::FromCid, A::TwoQuotes, "", false},
};

// A label other than A to D falls through to the last name, so a new row in kOwnRows needs its own
// test here. Row B covers two models and reads the global MODEL to tell them apart, which must be
// set beforehand.
QString ownRowName(const OwnRow& row)
{
    const QString label = QString::fromLatin1(row.label);
    if (label == u'A')
        return QStringLiteral("Samsung Q-100");
    if (label == u'B')
        return text::contains(GlobalsAndUtils::MODEL, QStringLiteral("SGH-S300")) ? QStringLiteral("Samsung SGH-S300")
                                                                                  : QStringLiteral("Samsung SGH-P300");
    if (label == u'C')
        return QStringLiteral("Samsung SGH-D500");
    if (label == u'D')
        return QStringLiteral("Samsung SGH-E720");
    return QStringLiteral("Torvale K7");
}

void setProfile(GSM_QA_PROFILE& p)
{
    p.PRECE = 3;
    p.DELAY = 4;
    p.RELIA = 5;
    p.PEAK = 9;
    p.MEAN = 19;
}

// Number of the text: the leading decimal integer, 0 without.
int number(const QString& s)
{
    return text::val(s);
}

QString decimal(int n)
{
    return QString::number(n);
}

void hideControls(Fenster6& window, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        window.control(QString::fromLatin1(name)).setVisible(false);
}

}  // namespace

bool ProbeNeighbours::runCatalogue(const QString& operation)
{
    // The qualifier matters: the bare name would find this member again and recurse without end.
    return ProbeModem::runCatalogue(operation);
}

ProbeNeighbours& probeNeighbours()
{
    return *neighboursSlot();
}

// Destroys the previous object, so references obtained earlier from probeNeighbours() end here.
// Passing null puts back a default object, which keeps the slot filled for the unchecked
// dereference in probeNeighbours().
void setProbeNeighbours(std::unique_ptr<ProbeNeighbours> neighbours)
{
    neighboursSlot() = neighbours ? std::move(neighbours) : std::make_unique<ProbeNeighbours>();
}

namespace ProbeModem {

// An unknown label throws before any global is written, so a failed lookup leaves the presets as
// they were. GQMIN and GQREQ must exist, and for row B also the phone and its device table.
void applyOwnRow(const QString& label)
{
    using namespace GlobalsAndUtils;
    const OwnRow* row = nullptr;
    for (const OwnRow& r : kOwnRows)
        if (label == QString::fromLatin1(r.label))
            row = &r;
    if (!row)
        throw OutOfBoundsException("no built-in row " + label.toStdString());

    Modem_Name = ownRowName(*row);
    ModemInitString = QString::fromLatin1(row->initString);
    ModemTyp = row->modemTyp;
    Modem_Baud = QStringLiteral("57600");
    XOn = true;
    CTS = true;
    DTR = true;
    if (row->cpin)
        CPIN = *row->cpin;
    CSQ = row->csq;
    COPS = row->cops;
    MGF = QString::fromLatin1(row->mgf);
    if (row->forceOpsNum)
        Force_OPS_Num = *row->forceOpsNum;
    if (row->roaming)
        Roaming = *row->roaming;
    GSM_Typ = QStringLiteral("GPRS");
    index_list = QStringLiteral("0;10;17");
    // Opens the phone and window part of completeModemParameters, which tests for exactly 1.
    Modem_found = 1;
    // Has to precede the switch, since FromCid reads GDCONT_CID back.
    GDCONT_CID = QString::fromLatin1(row->cid);
    switch (row->dial) {
    case D::Short: GDIAL = QStringLiteral("*99#"); break;
    case D::Literal5: GDIAL = QStringLiteral("*99***5#"); break;
    case D::FromCid: GDIAL = QStringLiteral("*99***") + GDCONT_CID + u'#'; break;
    }
    GDCONT_PDP_Type = QStringLiteral("IP");
    GDCONT_PDP_ADDR = row->address == A::Zero ? QStringLiteral("0.0.0.0") : QM + QM;
    GDCONT_D_COMP = QString::fromLatin1(row->comp);
    GDCONT_H_COMP = QString::fromLatin1(row->comp);
    setProfile(*GQMIN);
    setProfile(*GQREQ);
    if (row->deviceWithoutCsq) {
        CVLDev& table = *Devices().mPhone->cvlDev;
        table.DeviceId = table.Value("DEVICE_CELL_PHONE_NO_CSQ");
    }
}

// Baud rate and CID change from text to number on the way, the GQMIN and GQREQ figures from number
// to text: "57600" is kept as 57600, PRECE 3 as "3". restoreParameterSet undoes this, so a field
// added to one belongs in the other too. ModemInitString and CPIN are in neither.
void storeParameterSet(klPhone& p)
{
    using namespace GlobalsAndUtils;
    p.mModemName = Modem_Name;
    p.mModemBaud = number(Modem_Baud);
    p.mModemTyp = ModemTyp;
    p.mForce_ops_num = Force_OPS_Num;
    p.mCOPS = COPS;
    p.mXon = XOn;
    p.mCTS = CTS;
    p.mDTR = DTR;
    p.mGSM_Type = GSM_Typ;
    p.mCSQ = CSQ;
    p.mRoaming = Roaming;
    p.mMgf = MGF;
    p.mIndex_List = index_list;
    p.mGDCONT_CID = number(GDCONT_CID);
    p.mGDial = GDIAL;
    p.mGDCont_PDP_ADDR = GDCONT_PDP_ADDR;
    p.mGDCont_PDP_Type = GDCONT_PDP_Type;
    p.mGDCont_D_COMP = GDCONT_D_COMP;
    p.mGDCont_H_Comp = GDCONT_H_COMP;
    p.mGQMin_Prece = decimal(GQMIN->PRECE);
    p.mGQMin_Delay = decimal(GQMIN->DELAY);
    p.mGQMin_Relia = decimal(GQMIN->RELIA);
    p.mGQMin_Peak = decimal(GQMIN->PEAK);
    p.mGQMin_Mean = decimal(GQMIN->MEAN);
    p.mGQReq_Prece = decimal(GQREQ->PRECE);
    p.mGQReq_Delay = decimal(GQREQ->DELAY);
    p.mGQReq_Relia = decimal(GQREQ->RELIA);
    p.mGQReq_Peak = decimal(GQREQ->PEAK);
    p.mGQReq_Mean = decimal(GQREQ->MEAN);
}

// Overwrites the globals the catalogue has just filled. Text without a leading number comes back
// as 0 in the GQMIN and GQREQ fields, and a stored CID of 0 becomes the text "0", not an empty
// one.
void restoreParameterSet(const klPhone& p)
{
    using namespace GlobalsAndUtils;
    Modem_Name = p.mModemName;
    Modem_Baud = decimal(p.mModemBaud);
    ModemTyp = p.mModemTyp;
    Force_OPS_Num = p.mForce_ops_num;
    COPS = p.mCOPS;
    XOn = p.mXon;
    CTS = p.mCTS;
    DTR = p.mDTR;
    GSM_Typ = p.mGSM_Type;
    CSQ = p.mCSQ;
    Roaming = p.mRoaming;
    MGF = p.mMgf;
    index_list = p.mIndex_List;
    GDCONT_CID = decimal(p.mGDCONT_CID);
    GDIAL = p.mGDial;
    GDCONT_PDP_ADDR = p.mGDCont_PDP_ADDR;
    GDCONT_PDP_Type = p.mGDCont_PDP_Type;
    GDCONT_D_COMP = p.mGDCont_D_COMP;
    GDCONT_H_COMP = p.mGDCont_H_Comp;
    GQMIN->PRECE = number(p.mGQMin_Prece);
    GQMIN->DELAY = number(p.mGQMin_Delay);
    GQMIN->RELIA = number(p.mGQMin_Relia);
    GQMIN->PEAK = number(p.mGQMin_Peak);
    GQMIN->MEAN = number(p.mGQMin_Mean);
    GQREQ->PRECE = number(p.mGQReq_Prece);
    GQREQ->DELAY = number(p.mGQReq_Delay);
    GQREQ->RELIA = number(p.mGQReq_Relia);
    GQREQ->PEAK = number(p.mGQReq_Peak);
    GQREQ->MEAN = number(p.mGQReq_Mean);
}

void completeModemParameters()
{
    using namespace GlobalsAndUtils;
    ProbeNeighbours& neighbours = probeNeighbours();
    // Both copies are taken before the phone's set can replace COPS and GDIAL, so they hold the
    // catalogue's values even when the phone brings its own.
    Save_COPS = COPS;
    GDIAL_Store = GDIAL;
    neighbours.Config_Index_List();

    Fenster6& window = MainWindow();
    if (Modem_found == 1) {
        klPhone& phone = *Devices().mPhone;
        // Type 0 marks a phone without a set. Storing copies ModemTyp along, so a phone that
        // received type 8 here is restored from, not stored to, on the next pass.
        if (phone.mModemTyp == 0)
            storeParameterSet(phone);
        else
            restoreParameterSet(phone);
        if (phone.mModemPrettyName.isEmpty())
            phone.mModemPrettyName = Modem_Name;
        // Follows the exchange above because a restore can change the baud rate and the handshake
        // flags.
        Communication::F_Config_SerialPort(QString());

        window.ChasingArrows1(0).setVisible(false);
        window.control(QStringLiteral("StaticTextModemstatus")).setText(phone.mModemPrettyName);
        window.setDevicePicture(phone.mModemPrettyName, ModemTyp);
        if (FirstRun == 1)
            window.ChasingArrows1(1).setVisible(true);
        // The port as the system names it: the platform-style name is the naming table's key only.
        window.control(QStringLiteral("StaticTextPort"))
            .setText(Port_activated.isEmpty() ? Port_Name : QStringLiteral("/dev/") + Port_activated);
        // Row A gives ATE1V1&C1&D2 plus the terminator. The init string is not part of the phone's
        // set, so a restore does not change it.
        SendeString = QStringLiteral("AT") + ModemInitString + AT_CR;

        // Without a preferences object the text stays empty, which counts as not set. Any other
        // content, even "0", shows the roaming controls for type 10.
        const QString manualRoaming =
            App().Preferences ? App().Preferences->getValue(QStringLiteral("ManualRoamingPossible")) : QString();
        if (ModemTyp == 10) {
            if (!manualRoaming.isEmpty()) {
                window.control(QStringLiteral("StaticTextRoamingPref")).setVisible(true);
                window.control(QStringLiteral("CheckBoxRoamingPref")).setVisible(true);
            }
        } else {
            hideControls(window, {"StaticTextRoamingPref", "CheckBoxRoamingPref", "PopupMenuActiveNetworkData", "ChasingArrowsRoomer"});
            window.setRoamingState(-1);
        }
        neighbours.CreateSpeedButtons(index_list, window, kPacketModes, 0, 0, 0);
    }

    // From here on the steps run without a found modem as well, and go by COPS and CSQ alone.
    window.control(QStringLiteral("pushButtonSelectNetwork")).setVisible(!COPS);
    window.control(QStringLiteral("CheckBoxOPS_Manually")).setEnabled(COPS);
    if (!CSQ) {
        window.ChasingArrows1(2).setVisible(false);
        window.control(QStringLiteral("StaticTextSendeQualitaet")).setVisible(false);
        window.control(QStringLiteral("Label_Signalqualitaet")).setEnabled(false);
    }
    // Comes last so that the export follows the parameter and window changes made above.
    neighbours.exportParameterDocument();
}

void Make_ModemParameters()
{
    using namespace GlobalsAndUtils;
    try {
        presetParameterSet();
        // Set after the presets and before the catalogue: the value stands when the choice is
        // None, while rows A to D replace it with "0".
        MGF = QStringLiteral("1");
        // The makers without model rows of their own are served by the device database.
        registerDatabaseLookup();
        const CatalogueChoice choice = selectCatalogue(BRAND, MODEL, FIRMWARE, Port_Name);
        switch (choice.kind) {
        case CatalogueChoice::Kind::Catalogue: probeNeighbours().runCatalogue(choice.operation); break;
        case CatalogueChoice::Kind::OwnRow: applyOwnRow(choice.ownRow); break;
        case CatalogueChoice::Kind::None: break;
        }
        completeModemParameters();
    } catch (const QuitException&) {
        // A request to quit has to reach the caller, so it is let through ahead of the catch-all.
        // Other exceptions end in the log, and the globals keep what was written up to then.
        throw;
    } catch (...) {
        ModulUtils::debugmsg(QStringLiteral("Exception in Modem parameters"));
    }
}

}  // namespace ProbeModem
}  // namespace cvl

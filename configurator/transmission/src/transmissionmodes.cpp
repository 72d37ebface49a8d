#include "cvl/transmissionmodes.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/enginehooks.h"
#include "cvl/identification.h"
#include "cvl/inifiles.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <algorithm>

namespace cvl {
namespace transmission {
namespace {

struct ModeRow {
    int position;
    const char* caption;
};

// Mode number = index. The GPRS row's caption depends on the device family.
const ModeRow kModes[kTableModes] = {
    {0, "Analog Standard GSM (V.32) • (1+1) 9.6 kbps Down / 9.6 kbps Up"},
    {1, "Analog (V.34) • (1+1) max. 14.4 kbps Down / max. 14.4 kbps Up"},
    {2, "Analog (V.34) • (2+2) max. 28.8 kbps Down / max. 28.8 kbps Up"},
    {3, "Analog (V.34) • (3+1) max. 28.8 kbps Down / max. 14.4 kbps Up"},
    {7, "ISDN (V.110) • (1+1) max. 14.4 kbps Down / max. 14.4 kbps Up"},
    {8, "ISDN (V.110) • (2+2) max. 28.8 kbps Down / max. 28.8 kbps Up"},
    {9, "ISDN (V.110) • (3+1) max. 38.4 kbps Down / max. 14.4 kbps Up"},
    {12, "ISDN (V.120) • (1+1) max. 14.4 kbps Down / max. 14.4 kbps Up"},
    {13, "ISDN (V.120) • (2+2) max. 28.8 kbps Down / max. 28.8 kbps Up"},
    {14, "ISDN (V.120) • (3+1) max. 43.2 kbps Down / max. 14.4 kbps Up"},
    {6, "ISDN Standard GSM (V.110) • (1+1) 9.6 kbps Down / 9.6 kbps Up"},
    {4, "Analog (V.34) • (3+2) max. 43.2 kbps Down / max. 28.8 kbps Up"},
    {5, "Analog (V.34) • (4+1) max. 57.6 kbps Down / max. 14.4 kbps Up"},
    {10, "ISDN (V.110) • (3+2) max. 43.2 kbps Down / max. 28.8 kbps Up"},
    {11, "ISDN (V.110) • (4+1) max. 57.6 kbps Down / max. 14.4 kbps Up"},
    {15, "ISDN (V.120) • (3+2) max. 43.2 kbps Down / max. 28.8 kbps Up"},
    {16, "ISDN (V.120) • (4+1) max. 57.6 kbps Down / max. 14.4 kbps Up"},
    {17, nullptr},
};

constexpr int kGprsMode = 17;

QString twoDigits(int n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString modeCaption(int mode, int family)
{
    if (mode < 0 || mode >= kTableModes)
        return {};
    if (mode == kGprsMode)
        return family == 10 || family == 5 ? QStringLiteral("GPRS • (4+2) max. 52.8 kbps Down / max. 26.4 kbps Up")
                                           : QStringLiteral("GPRS • (4+1) max. 52,8 kbps Down / max. 13,2 kbps Up");
    return QString::fromUtf8(kModes[mode].caption);
}

int modePosition(int mode)
{
    return mode < 0 || mode >= kTableModes ? -1 : kModes[mode].position;
}

QString tableRow(int mode, int family)
{
    return twoDigits(mode) + u';' + twoDigits(modePosition(mode)) + u';' + modeCaption(mode, family);
}

QStringList selectableModes(const QString& indexList, int family)
{
    const QString sk = QStringLiteral(";");
    // The walk moves through the ascending index list and the table together: a field below the
    // current mode (a repeat, a step down) or above 17 stops every later match.
    QStringList slots;
    int n = 1;
    for (int j = 0; j < kTableModes; ++j) {
        const QString field = text::nthField(indexList, sk, n);
        const int value = field.isEmpty() ? 0 : text::val(field);
        if (value == j) {
            const QString row = tableRow(j, family);
            slots.append(text::nthField(row, sk, 2) + sk + text::nthField(row, sk, 1) + sk + text::nthField(row, sk, 3) + sk);
            ++n;
        } else {
            slots.append(QStringLiteral("zzz"));
        }
    }
    slots.sort();
    return slots.mid(0, n - 1);
}

}  // namespace transmission

// ---- Neighbours

namespace {

std::unique_ptr<TransmissionNeighbours>& neighboursSlot()
{
    static std::unique_ptr<TransmissionNeighbours> slot = std::make_unique<TransmissionNeighbours>();
    return slot;
}

}  // namespace

TransmissionNeighbours::~TransmissionNeighbours() = default;

void TransmissionNeighbours::Make_AT_ADD_INIT()
{
    using namespace GlobalsAndUtils;
    Anzeige = transmission::modeCaption(UebertragungsparameterIndex, ModemTyp);
    SendeString = QStringLiteral("AT") + ModemInitString + AT_CR;
    if (FirstRun == 0)
        IniFiles::Write_INI();
}

void TransmissionNeighbours::setProtokoll(const QString&, const QString&)
{
    MainWindow().control(QStringLiteral("StaticTextProtokoll")).setText(GlobalsAndUtils::Anzeige);
}

void TransmissionNeighbours::Make_Init_fertig()
{
    ProbeModem::Make_Init_fertig();
}

TransmissionNeighbours& transmissionNeighbours()
{
    return *neighboursSlot();
}

void setTransmissionNeighbours(std::unique_ptr<TransmissionNeighbours> neighbours)
{
    neighboursSlot() = neighbours ? std::move(neighbours) : std::make_unique<TransmissionNeighbours>();
}

// ---- The protocol list window

namespace {

struct Fenster7Slot {
    std::unique_ptr<Fenster7Window> window;
    // A closed instance lives on until the next reference, so that a handler that closed its own
    // window can still return through it.
    std::unique_ptr<Fenster7Window> closed;
    std::function<std::unique_ptr<Fenster7Window>()> factory;
};

Fenster7Slot& fenster7Slot()
{
    static Fenster7Slot slot;
    return slot;
}

// Modes with a button of their own on the main window.
bool hasOwnButton(int mode)
{
    return mode == 0 || mode == 5 || mode == 6 || mode == 17 || mode == 18 || mode == 19;
}

// Steps shared by a choice and by Get_Index_List without a list: the caption and the end of the
// initialisation for the mode in force.
void applyModeInForce()
{
    using namespace GlobalsAndUtils;
    TransmissionNeighbours& nb = transmissionNeighbours();
    if (FirstRun == 0 || Anzeige.isEmpty())
        nb.Make_AT_ADD_INIT();
    Fenster6& window = MainWindow();
    window.ChasingArrows1(1).setVisible(false);
    window.control(QStringLiteral("StaticTextProtokoll")).setText(Anzeige);
    window.Refresh();
    nb.Make_Init_fertig();
}

}  // namespace

Fenster7Window::Fenster7Window() = default;
Fenster7Window::~Fenster7Window() = default;

void Fenster7Window::Event_Open()
{
    setCloseCaption(GlobalsAndUtils::texte(319));
}

void Fenster7Window::Event_Activate()
{
    if (m_activating)
        return;
    m_activating = true;
    mn_UebertragungsparameterIndex = GlobalsAndUtils::UebertragungsparameterIndex;
    try {
        GlobalsAndUtils::Get_Index_List();
    } catch (...) {
        m_activating = false;
        throw;
    }
    m_activating = false;
}

void Fenster7Window::ListBox1_Change(int row)
{
    using namespace GlobalsAndUtils;
    if (row >= 0 && row < ListCount()) {
        UebertragungsparameterIndex_Store = UebertragungsparameterIndex;
        const int mode = text::val(text::nthField(Param_Select_Shadow.value(row), QStringLiteral(";"), 2));
        UebertragungsparameterIndex = mode;
        EinstellungHSCSDUebertragungsart = mode;
        Communication::SetBefehl(3, QStringLiteral("Fenster7.ListBox1.Change()"));
        Expert_Selected = false;
        applyModeInForce();
    }
    Close();
}

void Fenster7Window::PushButtonClose_Action()
{
    setVisible(false);
    if (hasOwnButton(mn_UebertragungsparameterIndex))
        MainWindow().control(QStringLiteral("ButtonUebertragungsart1"), mn_UebertragungsparameterIndex).setValue(1);
}

void Fenster7Window::Close()
{
    setVisible(false);
    Fenster7Slot& slot = fenster7Slot();
    if (slot.window.get() == this)
        slot.closed = std::move(slot.window);
}

Fenster7Window& Fenster7()
{
    Fenster7Slot& slot = fenster7Slot();
    slot.closed.reset();
    if (!slot.window) {
        slot.window = slot.factory ? slot.factory() : std::make_unique<Fenster7Window>();
        slot.window->Event_Open();
    }
    return *slot.window;
}

bool fenster7Exists()
{
    return fenster7Slot().window != nullptr;
}

void setFenster7Factory(std::function<std::unique_ptr<Fenster7Window>()> factory)
{
    fenster7Slot().factory = std::move(factory);
}

void resetFenster7()
{
    Fenster7Slot& slot = fenster7Slot();
    slot.window.reset();
    slot.closed.reset();
}

// ---- The lists

namespace GlobalsAndUtils {

void Config_Index_List()
{
    Param_Array = StringArray(transmission::kTableModes);
    for (int k = 0; k < transmission::kTableModes; ++k)
        Param_Array[k] = transmission::tableRow(k, ModemTyp);
    Param_Select = transmission::selectableModes(index_list, ModemTyp);
    Param_Select_Shadow = Param_Select;
}

void Get_Index_List()
{
    Fenster7Window& list = Fenster7();
    if (list.ListCount() == 0) {
        list.setHeading(texte(160));
        const QString sk = QStringLiteral(";");
        for (const QString& entry : Param_Select)
            list.AddRow(text::nthField(entry, sk, 3));
    }
    if (!Expert_Selected && list.ListCount() > 0) {
        list.setVisible(true);
        list.focusList();
        return;
    }
    Communication::SetBefehl(3, QStringLiteral("Modul1.Get_Index_List()"));
    Communication::SetBefehlStep(1, QStringLiteral("Modul1.Get_Index_List()"));
    applyModeInForce();
}

}  // namespace GlobalsAndUtils
}  // namespace cvl

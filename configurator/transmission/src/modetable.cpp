// The mode table: per transmission mode a caption and a fallback, per mode and device family the
// additional and middle commands, and the device classes that add a bearer command. The strings
// are the ones the modems receive; the rules that look beyond mode and family are the small
// functions below the tables.
#include "cvl/initstring.h"
#include "cvl/protocolcaptions.h"

#include "cvl/devicefamilies.h"
#include "cvl/klphone.h"
#include "cvl/modulutils.h"
#include "cvl/operatoridentity.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <memory>
#include <span>

namespace cvl::transmission {

namespace {

// Which port kinds a row stands for (interface type 5 matters for family 2 only).
enum class Port { Any, Type5, OtherType };

// Rows whose value needs more than mode and family.
enum class Rule { None, CircuitV32, Family4, Family5, Family6, Family28 };

// Caption kinds of the modes whose caption is no fixed text.
enum class Caption { Fixed, Packet, Only3G, Only2G };

struct ModeBlock {
    int mode;  // -1: every mode outside 0 to 19
    Caption kind;
    const char* caption;  // "{150}" stands for text 150
    const char* fallbackAdd;
    const char* fallbackMid;  // "\r" is the AT line end
};

struct Cell {
    int mode;
    int family;  // -1: every family (the block's only row)
    Port port;
    const char* add;
    const char* mid;
    Rule rule = Rule::None;
    const char* bundle = nullptr;  // packet mode: timeslot bundle text, "4+1" when none
};

constexpr ModeBlock kBlocks[] = {
    {0, Caption::Fixed, "Analog {150} (V.32) 9600 bps", "X1", "E1"},
    {1, Caption::Fixed, "Analog (V.34 1+1) ", "X1", "X1"},
    {2, Caption::Fixed, "Analog (V.34 2+2)", "X1", "X1"},
    {3, Caption::Fixed, "Analog (V.34 3+1)", "X1", "X1\r"},
    {4, Caption::Fixed, "ISDN (V.110 1+1) ", "X1", "X1\r"},
    {5, Caption::Fixed, "ISDN (V.110 2+2)", "X1", "X1\r"},
    {6, Caption::Fixed, "ISDN (V.110 3+1)", "X1", "X1\r"},
    {7, Caption::Fixed, "ISDN (V.120 1+1)", "X1", "X1\r"},
    {8, Caption::Fixed, "ISDN (V.120 2+2)", "X1", "X1\r"},
    {9, Caption::Fixed, "ISDN (V.120 3+1)", "X1", "X1\r"},
    {10, Caption::Fixed, "ISDN {150} (V.110) 9600 bps", "X1", "X1\r"},
    {11, Caption::Fixed, "Analog (V.34 3+2)", "X1", "X1\r"},
    {12, Caption::Fixed, "Analog (V.34 4+1)", "X1", "X1\r"},
    {13, Caption::Fixed, "ISDN (V.110 3+2)", "X1", "X1\r"},
    {14, Caption::Fixed, "ISDN (V.110 4+1)", "X1", "X1\r"},
    {15, Caption::Fixed, "ISDN (V.120 3+2)", "X1", ""},
    {16, Caption::Fixed, "ISDN (V.120 4+1)", "X1", ""},
    {17, Caption::Packet, "", "E1X1", ""},
    {18, Caption::Only3G, "", "", ""},
    {19, Caption::Only2G, "", "", ""},
    {-1, Caption::Fixed, "{150} 9600 bps V.32", "X1", "E1"},
};

// The rows that leave AT_MID_INIT as the previous build left it in older builds (mode 4 and 10
// with families 10 and 20, modes 18 and 19) set it empty here, as the packet mode does.
constexpr Cell kCells[] = {
    {0, -1, Port::Any, "", "E1", Rule::CircuitV32},
    // Analog V.34
    {1, 1, Port::Any, "X5&S0+IFC=3,1;+CBST=14;+CHSN=2,1", "E1"},
    {1, 2, Port::Any, "X5&S0+IFC=3,1;+CBST=14;+CHSN=2,1", "E1"},
    {1, 3, Port::Any, "X5+CBST=14;+CHSN=2,1", "E1"},
    {1, 5, Port::Any, "X1+CBST=14", "E1"},
    {1, 6, Port::Any, "X1+CBST=14;+CHSN=2,1", "E1"},
    {1, 13, Port::Any, "X1+CBST=14;+CHSN=2,1", "E1"},
    {1, 19, Port::Any, "X1&S0+CBST=14;+CHSN=2,1", "E1"},
    {2, 1, Port::Any, "X5&S0+IFC=3,1;+CBST=16;+CHSN=4,2", "E1"},
    {2, 2, Port::Type5, "X5&S0+IFC=3,1;+CBST=16;+CHSN=4,2", "E1"},
    {2, 2, Port::OtherType, "X5&S0+CBST=16;+CHSN=4,2", "E1"},
    {2, 3, Port::Any, "X5+CBST=16;+CHSN=4,2", "E1"},
    {2, 13, Port::Any, "X1+CBST=16;+CHSN=4,2", "E1"},
    {2, 19, Port::Any, "X1&S0+CBST=16;+CHSN=4,2", "E1"},
    {3, 1, Port::Any, "X5&S0+IFC=3,1;+CBST=16;+CHSN=6,3", "E1"},
    {3, 2, Port::Type5, "X5&S0+IFC=3,1;+CBST=16;+CHSN=6,3", "E1"},
    {3, 2, Port::OtherType, "X5&S0+CBST=16;+CHSN=6,3", "E1"},
    {3, 3, Port::Any, "X5+CBST=16;+CHSN=6,3", "E1"},
    {3, 6, Port::Any, "X1+CBST=16;+CHSN=4,2", "E1"},
    {3, 13, Port::Any, "X1+CBST=16;+CHSN=6,3", "E1"},
    {3, 19, Port::Any, "X1&S0+CBST=16;+CHSN=6,3", "E1"},
    // ISDN V.110
    {4, 1, Port::Any, "X5&S0+IFC=3,1;+CBST=81;+CHSN=2,1", "E1"},
    {4, 2, Port::Any, "X5&S0+IFC=3,1;+CBST=81;+CHSN=2,1", "E1"},
    {4, 3, Port::Any, "X5+CBST=79;+CHSN=2,1", "E1"},
    {4, 5, Port::Any, "X1+CBST=75", "E1"},
    {4, 6, Port::Any, "X1+CBST=80;+CHSN=2,1", "E1"},
    {4, 13, Port::Any, "X1+CBST=79;+CHSN=2,1", "E1"},
    {4, 19, Port::Any, "X1&S0+IFC=3,1;+CBST=81;+CHSN=2,1", "E1"},
    {4, 20, Port::Any, "X1+CBST=75", ""},
    {5, 1, Port::Any, "X5&S0+IFC=3,1;+CBST=81;+CHSN=4,2", "E1"},
    {5, 2, Port::Any, "X5&S0+IFC=3,1;+CBST=81;+CHSN=4,2", "E1"},
    {5, 3, Port::Any, "X5+CBST=81;+CHSN=4,2", "E1"},
    {5, 13, Port::Any, "X1+CBST=81;+CHSN=4,2", "E1"},
    {5, 19, Port::Any, "X1&S0+IFC=3,1;+CBST=81;+CHSN=4,2", "E1"},
    {6, 1, Port::Any, "X5&S0+IFC=3,1;+CBST=81;+CHSN=6,3", "E1"},
    {6, 2, Port::Any, "X5&S0+IFC=3,1;+CBST=81;+CHSN=6,3", "E1"},
    {6, 3, Port::Any, "X5+CBST=81;+CHSN=6,3", "E1"},
    {6, 6, Port::Any, "X1+CBST=80;+CHSN=4,2", "E1"},
    {6, 13, Port::Any, "X1+CBST=81;+CHSN=6,3", "E1"},
    {6, 19, Port::Any, "X1&S0+IFC=3,1;+CBST=81;+CHSN=6,3", "E1"},
    // ISDN V.120
    {7, 1, Port::Any, "X5&S0+CBST=50;+CHSN=2,1", "E1"},
    {7, 2, Port::Any, "X5&S0+IFC=3,1;+CBST=50;+CHSN=2,1", "E1"},
    {7, 3, Port::Any, "X5+CBST=50;+CHSN=2,1", "E1"},
    {7, 13, Port::Any, "X1+CBST=50;+CHSN=2,1", "E1"},
    {7, 19, Port::Any, "X1&S0+CBST=50;+CHSN=2,1", "E1"},
    {8, 1, Port::Any, "X5&S0+CBST=50;+CHSN=4,2", "E1"},
    {8, 2, Port::Any, "X5&S0+CBST=50;+CHSN=4,2", "E1"},
    {8, 3, Port::Any, "X5+CBST=50;+CHSN=4,2", "E1"},
    {8, 13, Port::Any, "X1+CBST=50;+CHSN=4,2", "E1"},
    {8, 19, Port::Any, "X1&S0+CBST=50;+CHSN=3,0", "E1"},
    {9, 1, Port::Any, "X5&S0+IFC=3,1;+CBST=50;+CHSN=6,3", "E1"},
    {9, 2, Port::Type5, "X5&S0+IFC=3,1;+CBST=50;+CHSN=6,3", "E1"},
    {9, 2, Port::OtherType, "X5&S0+CBST=50;+CHSN=6,3", "E1"},
    {9, 3, Port::Any, "X5+CBST=51;+CHSN=6,3", "E1"},
    {9, 13, Port::Any, "X1+CBST=51;+CHSN=6,3", "E1"},
    {9, 19, Port::Any, "X1&S0+CBST=50;+CHSN=6,3", "E1"},
    // ISDN V.110 at the GSM standard rate
    {10, 1, Port::Any, "X1&S0+CBST=71", "E1"},
    {10, 2, Port::Any, "X1&S0+IFC=3,1;+CBST=71", "E1"},
    {10, 3, Port::Any, "X1+CBST=71", "E1"},
    {10, 5, Port::Any, "X1+CBST=71", "E1"},
    {10, 13, Port::Any, "X1+CBST=71", "E1"},
    {10, 10, Port::Any, "X1+CBST=71", ""},
    {10, 20, Port::Any, "X1+CBST=71", ""},
    {10, 19, Port::Any, "X1&S0+CBST=71", "E1"},
    // the further multislot modes
    {11, 3, Port::Any, "X5+CBST=16;+CHSN=4,3", "E1"},
    {11, 13, Port::Any, "X1+CBST=16;+CHSN=4,3", "E1"},
    {12, 3, Port::Any, "X5+CBST=16;+CHSN=7,4", "E1"},
    {12, 13, Port::Any, "X1+CBST=16;+CHSN=7,4", "E1"},
    {13, 3, Port::Any, "X5+CBST=83;+CHSN=4,3", "E1"},
    {13, 13, Port::Any, "X1+CBST=81;+CHSN=4,3", "E1"},
    {14, 3, Port::Any, "X5+CBST=83;+CHSN=7,4", "E1"},
    {14, 13, Port::Any, "X1+CBST=81;+CHSN=7,4", "E1"},
    {15, 3, Port::Any, "X5+CBST=51;+CHSN=4,3", "E1"},
    {15, 13, Port::Any, "X1+CBST=51;+CHSN=4,3", "E1"},
    {16, 3, Port::Any, "X5+CBST=51;+CHSN=7,4", "E1"},
    {16, 13, Port::Any, "X1+CBST=51;+CHSN=7,4", "E1"},
    // packet data
    {17, 2, Port::Any, "X5&S0+IFC=3,1", ""},
    {17, 4, Port::Any, "", "", Rule::Family4},
    {17, 5, Port::Any, "", "", Rule::Family5, "4+2"},
    {17, 6, Port::Any, "", "", Rule::Family6},
    {17, 9, Port::Any, "E1X1", ""},
    {17, 10, Port::Any, "X1", "", Rule::None, "4+2"},
    {17, 11, Port::Any, "E1X1", ""},
    {17, 12, Port::Any, "X1", ""},
    {17, 13, Port::Any, "E1X1+DS=3,0,2048,32;+IFC=2,2", ""},
    {17, 14, Port::Any, "", ""},
    {17, 19, Port::Any, "X1", ""},
    {17, 21, Port::Any, "S7=120X1", ""},
    {17, 28, Port::Any, "", "", Rule::Family28},
    {17, 20, Port::Any, "X1", "", Rule::None, "4+2"},
    {17, 29, Port::Any, "", ""},
};

enum class Bearer { Novatel, Ardeno3G, SierraWireless, HuaweiByDeviceCode, ZTE, OwnHalvik };

struct BearerRow {
    int family;
    Bearer bearer;
};

constexpr BearerRow kBearers[] = {
    {15, Bearer::Novatel},
    {20, Bearer::Ardeno3G},
    {17, Bearer::SierraWireless},
    {29, Bearer::HuaweiByDeviceCode},
    {30, Bearer::ZTE},
    {14, Bearer::OwnHalvik},
};

// Operators whose packet init detaches first.
const QString kDetachOperators = QStringLiteral("22299;50506;23210;23806;45403;24002;23420;");
// The operator whose dial string carries the authentication request.
const QString kAuthPaddingOperator = QStringLiteral("23207");
constexpr int kAuthPaddingWidth = 40;

const ModeBlock& blockOf(int mode)
{
    for (const ModeBlock& block : kBlocks)
        if (block.mode == mode)
            return block;
    return kBlocks[std::size(kBlocks) - 1];
}

bool portMatches(Port port)
{
    switch (port) {
    case Port::Any: return true;
    case Port::Type5: return GlobalsAndUtils::SchnittstellenGeraet == 5;
    case Port::OtherType: return GlobalsAndUtils::SchnittstellenGeraet != 5;
    }
    return false;
}

const Cell* cellOf(int mode, int family)
{
    for (const Cell& cell : kCells)
        if (cell.mode == mode && (cell.family == family || cell.family == -1) && portMatches(cell.port))
            return &cell;
    return nullptr;
}

QString fixedCaption(const char* caption)
{
    return text::replaceAll(QString::fromUtf8(caption), QStringLiteral("{150}"), GlobalsAndUtils::texte(150));
}

QString only3GCaption()
{
    using text::contains;
    const QString& typ = GlobalsAndUtils::GSM_Typ;
    QString caption = QStringLiteral("UMTS");
    if (contains(typ, QStringLiteral("HSPA")))
        caption = QStringLiteral("HSPA/") + caption;
    if (contains(typ, QStringLiteral("HSDPA")))
        caption = QStringLiteral("HSDPA/") + caption;
    return caption;
}

QString only2GCaption()
{
    return text::contains(GlobalsAndUtils::GSM_Typ, QStringLiteral("EDGE")) ? QStringLiteral("EDGE/GPRS") : QStringLiteral("GPRS");
}

// ---- the rules that look beyond mode and family

QString circuitV32()
{
    using namespace GlobalsAndUtils;
    if (xDMA)
        return {};
    return CBST7 ? QStringLiteral("X1+CBST=7") : QStringLiteral("X1");
}

QString family4()
{
    using namespace GlobalsAndUtils;
    if (!IrDA)
        return QStringLiteral("E1&K3X1");
    return text::contains(Modem_Name, QStringLiteral("L ")) ? QStringLiteral("E1&K6&Q6X1") : QStringLiteral("E1&K4&Q6X1");
}

// The authentication request rides on the dial string, padded to a fixed column; once padded
// (or already that long) the dial string stays as it is.
QString family5()
{
    using namespace GlobalsAndUtils;
    QString add = QStringLiteral("E1X1\\") + (IrDA ? QStringLiteral("Q1") : QStringLiteral("Q3"));
    if (text::left(GSMNetworks::GetOPS_ID(), 5) == kAuthPaddingOperator) {
        const QString auth = QStringLiteral("^sgauth=1");
        if (!text::contains(GDIAL, auth) && GDIAL.size() < kAuthPaddingWidth)
            GDIAL = GDIAL.leftJustified(kAuthPaddingWidth, u' ') + auth;
        GDIAL_Store = GDIAL;
        add += QStringLiteral("^8");
    }
    return add;
}

QString family6(QString& bundle)
{
    using text::contains;
    const QString model = GlobalsAndUtils::MODEL.toUpper();
    QString add;
    if (GlobalsAndUtils::IrDA) {
        if (contains(model, QStringLiteral("TR605")) || contains(model, QStringLiteral("TR41")))
            add = QStringLiteral("E1X1+IFC=2,2");
        else if (contains(model, QStringLiteral("TR360")))
            add = QStringLiteral("E1X1");
        else
            add = QStringLiteral("E1X1+DS=0;+IFC=1,1");
    } else {
        if (contains(model, QStringLiteral("TR605")))
            add = QStringLiteral("E1X1+IFC=2,2");
        else if (contains(model, QStringLiteral("TR360")))
            add = QStringLiteral("E1X1+DS=0,0,2048,32");
        else
            add = QStringLiteral("E1X1");
    }
    if (!contains(model, QStringLiteral("TR330")))
        bundle = QStringLiteral("3+1");
    return add;
}

QString family28()
{
    return QStringLiteral("X1+CGEQMIN=") + GlobalsAndUtils::GDCONT_CID + QStringLiteral(",3,0,0,0,0,0,0,\"0E0\",\"0E0\",0,0,0;+CGATT=0");
}

}  // namespace

ModeCell modeCell(int mode, int family)
{
    const ModeBlock& block = blockOf(mode);
    ModeCell out;
    QString bundle = QStringLiteral("4+1");
    if (const Cell* cell = cellOf(block.mode, family)) {
        out.addInit = QString::fromUtf8(cell->add);
        out.midInit = QString::fromUtf8(cell->mid);
        if (cell->bundle)
            bundle = QString::fromUtf8(cell->bundle);
        switch (cell->rule) {
        case Rule::None: break;
        case Rule::CircuitV32: out.addInit = circuitV32(); break;
        case Rule::Family4: out.addInit = family4(); break;
        case Rule::Family5: out.addInit = family5(); break;
        case Rule::Family6: out.addInit = family6(bundle); break;
        case Rule::Family28: out.addInit = family28(); break;
        }
    } else {
        out.addInit = QString::fromUtf8(block.fallbackAdd);
        out.midInit = QString::fromUtf8(block.fallbackMid);
    }
    // Timeslot rule: the circuit modes ask for no uplink slots of their own.
    if (mode >= 1 && mode <= 16 && out.addInit.contains(QStringLiteral("+CHSN=")))
        out.addInit.back() = u'0';

    switch (block.kind) {
    case Caption::Fixed: out.caption = fixedCaption(block.caption); break;
    case Caption::Packet: out.caption = GlobalsAndUtils::build_protocol_string(bundle); break;
    case Caption::Only3G: out.caption = only3GCaption(); break;
    case Caption::Only2G: out.caption = only2GCaption(); break;
    }
    return out;
}

bool detachesFirst(const QString& operatorId)
{
    return !operatorId.isEmpty() && text::inStr(kDetachOperators, operatorId) > 0;
}

QString bearerCommand(int family, int mode)
{
    using namespace GlobalsAndUtils;
    const BearerRow* row = nullptr;
    for (const BearerRow& r : kBearers)
        if (r.family == family)
            row = &r;
    if (!row)
        return {};
    QString command;
    switch (row->bearer) {
    case Bearer::Novatel: command = PhoneNovatel().getBearerCommand(mode); break;
    case Bearer::Ardeno3G: command = PhoneArdeno3G().getBearerCommand(mode); break;
    case Bearer::SierraWireless: command = PhoneSierraWireless().getBearerCommand(FIRMWARE, mode); break;
    case Bearer::ZTE: command = PhoneZTE().getBearerCommand(mode); break;
    case Bearer::HuaweiByDeviceCode: {
        const std::shared_ptr<klPhone> phone = Devices().mPhone;
        if (!phone)
            throw NilObjectException("the init string of a Huawei device without a device object");
        std::unique_ptr<PhoneHuawei> huawei;
        switch (phone->mModemID) {
        case 2901:
        case 2902:
        case 2903:
        case 2904: huawei = std::make_unique<PhoneHuawei>(); break;
        case 2906:
        case 2908:
        case 2909: huawei = std::make_unique<PhoneHuaweiE270>(); break;
        case 2910: huawei = std::make_unique<PhoneHuaweiN6735>(); break;
        default: huawei = std::make_unique<PhoneHuaweiE220>(); break;
        }
        command = huawei->getBearerCommand(FIRMWARE, mode);
        break;
    }
    case Bearer::OwnHalvik:
        if (const auto* halvik = dynamic_cast<const PhoneHalvikTR310*>(Devices().mPhone.get()))
            command = halvik->getBearerCommand(mode);
        break;
    }
    // A mode the device does not support adds nothing rather than a word the modem refuses.
    if (text::same(command, QStringLiteral("unsupported")))
        return {};
    return command;
}

}  // namespace cvl::transmission

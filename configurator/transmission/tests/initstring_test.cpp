#include "transmission_fixture.h"

#include "cvl/devicefamilies.h"
#include "cvl/initstring.h"

#include <QRegularExpression>

#include <memory>

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

enum class Device { Plain, HalvikTR310, None };

struct In {
    int mode = 17;
    int family = 9;
    int iface = 0;
    bool irda = false;
    bool cbst7 = true;
    bool xdma = false;
    const char* gsmTyp = "";
    const char* model = "";
    const char* modemName = "";
    const char* firmware = "";
    const char* initString = "E0V1&C1&D2";
    const char* opsId = "00101";
    const char* cid = "1";
    const char* gdial = "*99***1#";
    const char* osbm = "";
    const char* ctry = "";
    int firstRun = 0;
    Device device = Device::Plain;
    int modemId = 0;
};

// nullptr: not checked.
struct Out {
    const char* anzeige = nullptr;
    const char* add = nullptr;
    const char* mid = nullptr;
    const char* miot = nullptr;
    const char* sende = nullptr;
    const char* gdial = nullptr;
    const char* gdialStore = nullptr;
    const char* initString = nullptr;
    int written = -1;
};

struct Row {
    const char* name;
    In in;
    Out out;
};

const QString kPad32 = QString(32, u' ');

class InitStringTest : public TransmissionTest {
protected:
    void apply(const In& in)
    {
        UebertragungsparameterIndex = in.mode;
        ModemTyp = in.family;
        SchnittstellenGeraet = in.iface;
        IrDA = in.irda;
        CBST7 = in.cbst7;
        xDMA = in.xdma;
        GSM_Typ = QString::fromUtf8(in.gsmTyp);
        MODEL = QString::fromUtf8(in.model);
        Modem_Name = QString::fromUtf8(in.modemName);
        FIRMWARE = QString::fromUtf8(in.firmware);
        ModemInitString = QString::fromUtf8(in.initString);
        strOPS_ID = QString::fromUtf8(in.opsId);
        GDCONT_CID = QString::fromUtf8(in.cid);
        GDIAL = QString::fromUtf8(in.gdial);
        GDIAL_Store.clear();
        OSBM = QString::fromUtf8(in.osbm);
        CTRY = QString::fromUtf8(in.ctry);
        FirstRun = in.firstRun;
        switch (in.device) {
        case Device::Plain: Devices().mPhone = std::make_shared<klPhone>(); break;
        case Device::HalvikTR310: {
            const klPhone source;
            Devices().mPhone = std::make_shared<PhoneHalvikTR310>(&source);
            break;
        }
        case Device::None: Devices().mPhone.reset(); break;
        }
        if (Devices().mPhone)
            Devices().mPhone->mModemID = in.modemId;
        QFile::remove(settingsPath());
    }
    void check(const Row& row)
    {
        const auto expect = [&](const char* field, const char* want, const QString& got) {
            if (want) {
                EXPECT_EQ(got, QString::fromUtf8(want)) << row.name << ": " << field;
            }
        };
        expect("Anzeige", row.out.anzeige, Anzeige);
        expect("AT_ADD_INIT", row.out.add, AT_ADD_INIT);
        expect("AT_MID_INIT", row.out.mid, AT_MID_INIT);
        expect("AT_MI_OT", row.out.miot, AT_MI_OT);
        expect("SendeString", row.out.sende, SendeString);
        expect("GDIAL", row.out.gdial, GDIAL);
        expect("GDIAL_Store", row.out.gdialStore, GDIAL_Store);
        expect("ModemInitString", row.out.initString, ModemInitString);
        if (row.out.written >= 0) {
            EXPECT_EQ(settingsWritten(), row.out.written == 1) << row.name << ": settings file";
        }
    }
    void run(const Row& row)
    {
        apply(row.in);
        ProbeModem::Make_AT_ADD_INIT();
        check(row);
    }
};

TEST_F(InitStringTest, EdgeCasesOfTheBuilderAndTheDeviceRules)
{
    const std::string padded = "*99***1#" + std::string(32, ' ') + "^sgauth=1";
    const std::string forty(40, '9');
    const Row rows[] = {
        {"family 20 packet", {.mode = 17, .family = 20},
         {.anzeige = "GPRS (max. 4+2)", .add = "X1_OSSYS=1;_OPSYS=3,2", .mid = "", .miot = "ATE0V1&C1&D2X1_OSSYS=1;_OPSYS=3,2",
          .sende = "AT+cnmi=1,0;E0V1&C1&D2X1_OSSYS=1;_OPSYS=3,2\r\n", .gdial = "*99***1#", .gdialStore = "",
          .initString = "E0V1&C1&D2", .written = 1}},
        {"family 20 packet, first run", {.mode = 17, .family = 20, .firstRun = 1},
         {.add = "X1_OSSYS=1;_OPSYS=3,2", .miot = "ATE0V1&C1&D2X1_OSSYS=1;_OPSYS=3,2", .sende = "AT+cnmi=1,0;E0V1&C1&D2X1_OSSYS=1\r\n",
          .written = 0}},
        {"family 20 3G only, first run", {.mode = 18, .family = 20, .firstRun = 1},
         {.anzeige = "UMTS", .add = "_OSSYS=1;_OPSYS=1,2", .mid = "", .sende = "AT+cnmi=1,0;E0V1&C1&D2_OSSYS=1\r\n"}},
        {"family 6 packet, plain model", {.mode = 17, .family = 6, .model = "TR100"},
         {.anzeige = "GPRS (max. 3+1)", .add = "E1X1", .mid = "", .miot = "ATE0V1&C1&D2E1X1", .sende = "ATE0V1&C1&D2E1X1\r"}},
        // The joiner counts only basic commands (E1, &D2) as a line end needing no separator, so the
        // parameter ",2" gets one before the line end.
        {"family 15 packet joins the middle string last", {.mode = 17, .family = 15},
         {.add = "E1X1$nwrat=0,2", .sende = "ATE0V1&C1&D2E1X1$nwrat=0,2;\r"}},
        {"family 15 3G only", {.mode = 18, .family = 15}, {.add = "$nwrat=2,2", .sende = "ATE0V1&C1&D2$nwrat=2,2;\r"}},
        {"detaching operator, packet", {.mode = 17, .family = 9, .opsId = "23420"},
         {.add = "E1X1+CGATT=0", .sende = "ATE0V1&C1&D2E1X1+CGATT=0\r"}},
        {"detaching operator, 3G only", {.mode = 18, .family = 6, .opsId = "23420"},
         {.anzeige = "UMTS", .add = "+CGATT=0", .mid = "", .sende = "ATE0V1&C1&D2+CGATT=0\r"}},
        {"detaching operator, 2G only", {.mode = 19, .family = 6, .opsId = "24002"},
         {.anzeige = "GPRS", .add = "", .mid = "", .sende = "ATE0V1&C1&D2\r"}},
        {"no operator yet", {.mode = 17, .family = 9, .opsId = ""}, {.add = "E1X1"}},
        {"family 5 over a cable", {.mode = 17, .family = 5},
         {.anzeige = "GPRS (max. 4+2)", .add = "E1X1\\Q3", .miot = "ATE0V1&C1&D2E1X1\\92Q3", .sende = "ATE0V1&C1&D2E1X1\\Q3\r"}},
        {"family 5 over infrared", {.mode = 17, .family = 5, .irda = true}, {.add = "E1X1\\Q1"}},
        {"double quote in the basic string", {.mode = 17, .family = 9, .initString = "E0+CSCS=\"GSM\""},
         {.miot = "ATE0+CSCS=\\34GSM\\34E1X1", .sende = "ATE0+CSCS=\"GSM\";E1X1\r"}},
        {"fallback B ends the middle string in CR", {.mode = 3, .family = 4},
         {.anzeige = "Analog (V.34 3+1)", .add = "X1", .mid = "X1\r", .miot = "ATE0V1&C1&D2X1X1", .sende = "ATE0V1&C1&D2X1\r;X1\r"}},
        {"Huawei 2905", {.family = 29, .modemId = 2905}, {.add = "^SYSCFG=2,2,3FFFFFFF,1,2"}},
        {"Huawei 2907", {.family = 29, .modemId = 2907}, {.add = "^SYSCFG=2,2,3FFFFFFF,1,2"}},
        {"Huawei 2911", {.family = 29, .modemId = 2911}, {.add = "^SYSCFG=2,2,3FFFFFFF,1,2"}},
        {"Huawei 2906", {.mode = 18, .family = 29, .modemId = 2906}, {.anzeige = "UMTS", .add = "^SYSCFG=14,2,4f80380,1,2"}},
        {"Huawei 2910", {.mode = 18, .family = 29, .modemId = 2910}, {.add = "^SYSCFG=2,2,3FFFFFFF,1,2"}},
        {"Huawei 2902 (no bearer)", {.mode = 19, .family = 29, .modemId = 2902}, {.add = ""}},
        {"family 14, plain device", {.mode = 18, .family = 14}, {.add = ""}},
        {"family 14, Halvik TR310", {.mode = 18, .family = 14, .device = Device::HalvikTR310}, {.add = "+cfun=6"}},
        {"family 14, Halvik TR310 packet", {.mode = 17, .family = 14, .device = Device::HalvikTR310}, {.add = "+cfun=1"}},
        {"Halvik object, other family", {.mode = 18, .family = 9, .device = Device::HalvikTR310}, {.add = ""}},
        {"ZTE V.32: unsupported adds nothing", {.mode = 0, .family = 30},
         {.add = "X1+CBST=7", .sende = "ATE0V1&C1&D2E1X1+CBST=7\r"}},
        {"ZTE packet", {.mode = 17, .family = 30}, {.add = "E1X1+ZSNT=0,0,2"}},
        {"Sierra packet, old firmware", {.mode = 17, .family = 17, .firmware = "U1_0_1"}, {.add = "E1X1!band=0;"}},
        {"family 19, mode 1", {.mode = 1, .family = 19}, {.add = "X1&S0+CBST=14;+CHSN=2,0;+IFC=3,1"}},
        {"family 19, mode 4", {.mode = 4, .family = 19}, {.add = "X1&S0+IFC=3,1;+CBST=81;+CHSN=2,0;"}},
        {"family 19, packet", {.mode = 17, .family = 19}, {.add = "X1+IFC=3,1"}},
        {"family 19 over infrared", {.mode = 1, .family = 19, .irda = true}, {.add = "X1&S0+CBST=14;+CHSN=2,0"}},
        {"family 2 over a cable", {.mode = 7, .family = 2}, {.add = "X1&S0+IFC=3,1;+CBST=50;+CHSN=2,0"}},
        {"family 2 over infrared", {.mode = 1, .family = 2, .irda = true}, {.add = "X1&S0+IFC=3,1;+CBST=14;+CHSN=2,0;"}},
        {"family 2 over infrared, packet", {.mode = 17, .family = 2, .irda = true}, {.add = "X1&S0+IFC=3,1"}},
        {"family 2 over infrared, mode 2", {.mode = 2, .family = 2, .irda = true}, {.add = "X1&S0+CBST=16;+CHSN=4,0;+IFC=3,1"}},
        {"band pair", {.mode = 17, .family = 10, .osbm = "5", .ctry = "DE"},
         {.add = "X1", .miot = "ATE0V1&C1&D2X1", .sende = "AT+cnmi=1,0;E0V1&C1&D2_OSBM=5;X1\r\n", .initString = "E0V1&C1&D2_OSBM=5;"}},
        {"band pair replaced, the rest dropped", {.mode = 17, .family = 10, .initString = "E0V1_OSBM=5;&K3", .osbm = "4", .ctry = "DE"},
         {.miot = "ATE0V1_OSBM=5;&K3X1", .initString = "E0V1_OSBM=4;"}},
        {"band pair without a country", {.mode = 17, .family = 10, .osbm = "5"}, {.initString = "E0V1&C1&D2"}},
        {"band pair without a choice", {.mode = 17, .family = 10, .ctry = "DE"}, {.initString = "E0V1&C1&D2"}},
        {"band pair, other family", {.mode = 17, .family = 20, .osbm = "5", .ctry = "DE"}, {.initString = "E0V1&C1&D2"}},
        {"family 4 infrared, L and blank", {.mode = 17, .family = 4, .irda = true, .modemName = "Motorola L 6"}, {.add = "E1&K6&Q6X1"}},
        {"family 4 infrared, L6", {.mode = 17, .family = 4, .irda = true, .modemName = "Motorola L6"}, {.add = "E1&K4&Q6X1"}},
        {"family 4 infrared, Dual band", {.mode = 17, .family = 4, .irda = true, .modemName = "Dual band"}, {.add = "E1&K6&Q6X1"}},
        {"family 4 cable", {.mode = 17, .family = 4, .modemName = "Motorola L 6"}, {.add = "E1&K3X1"}},
        {"family 5, operator 232070", {.mode = 17, .family = 5, .opsId = "232070"},
         {.add = "E1X1\\Q3^8", .miot = "ATE0V1&C1&D2E1X1\\92Q3^8", .gdial = padded.c_str(), .gdialStore = padded.c_str()}},
        {"family 5, operator 2320", {.mode = 17, .family = 5, .opsId = "2320"}, {.add = "E1X1\\Q3", .gdial = "*99***1#", .gdialStore = ""}},
        {"family 5, 40 characters", {.mode = 17, .family = 5, .opsId = "23207", .gdial = forty.c_str()},
         {.add = "E1X1\\Q3^8", .gdial = forty.c_str(), .gdialStore = forty.c_str()}},
        {"family 5, already authenticating", {.mode = 17, .family = 5, .opsId = "23207", .gdial = "*99#^SGAUTH=1"},
         {.add = "E1X1\\Q3^8", .gdial = "*99#^SGAUTH=1"}},
        {"family 6 infrared TR41", {.mode = 17, .family = 6, .irda = true, .model = "xtr41"}, {.add = "E1X1+IFC=2,2"}},
        {"family 6 cable TR41", {.mode = 17, .family = 6, .model = "TR41"}, {.add = "E1X1"}},
        {"family 6 infrared TR605", {.mode = 17, .family = 6, .irda = true, .model = "TR605"}, {.add = "E1X1+IFC=2,2"}},
        {"family 6 infrared TR360", {.mode = 17, .family = 6, .irda = true, .model = "TR360"}, {.add = "E1X1"}},
        {"family 6 infrared other", {.mode = 17, .family = 6, .irda = true, .model = "TR100"}, {.add = "E1X1+DS=0;+IFC=1,1"}},
        {"family 6 cable TR605", {.mode = 17, .family = 6, .model = "TR605"}, {.add = "E1X1+IFC=2,2"}},
        {"family 6 cable TR360", {.mode = 17, .family = 6, .model = "tr360"}, {.add = "E1X1+DS=0,0,2048,32"}},
        {"family 6 EDGE card keeps 4+1", {.mode = 17, .family = 6, .model = "TR330"}, {.anzeige = "GPRS (max. 4+1)", .add = "E1X1"}},
        {"family 28", {.mode = 17, .family = 28},
         {.add = "X1+CGEQMIN=1,3,0,0,0,0,0,0,\"0E0\",\"0E0\",0,0,0;+CGATT=0",
          .miot = "ATE0V1&C1&D2X1+CGEQMIN=1,3,0,0,0,0,0,0,\\340E0\\34,\\340E0\\34,0,0,0;+CGATT=0"}},
        {"family 28, detaching operator", {.mode = 17, .family = 28, .opsId = "23420", .cid = "2"},
         {.add = "X1+CGEQMIN=2,3,0,0,0,0,0,0,\"0E0\",\"0E0\",0,0,0;+CGATT=0"}},
        {"V.32", {.mode = 0, .family = 9},
         {.anzeige = "Analog GSM data (V.32) 9600 bps", .add = "X1+CBST=7", .mid = "E1", .sende = "ATE0V1&C1&D2E1X1+CBST=7\r"}},
        {"V.32 without +CBST=7", {.mode = 0, .family = 9, .cbst7 = false}, {.add = "X1"}},
        {"V.32, TDMA phone", {.mode = 0, .family = 9, .xdma = true}, {.add = "", .mid = "E1", .sende = "ATE0V1&C1&D2E1\r"}},
        {"3G only with HSDPA", {.mode = 18, .gsmTyp = "GPRS&UMTS&hsdpa"}, {.anzeige = "HSDPA/UMTS"}},
        {"3G only with both", {.mode = 18, .gsmTyp = "GPRS&UMTS&HSDPA&HSPA"}, {.anzeige = "HSDPA/HSPA/UMTS"}},
        {"3G only with HSPA", {.mode = 18, .gsmTyp = "GPRS&UMTS&HSPA"}, {.anzeige = "HSPA/UMTS"}},
        {"2G only with EDGE", {.mode = 19, .gsmTyp = "GPRS&EDGE"}, {.anzeige = "EDGE/GPRS"}},
        {"2G only without EDGE", {.mode = 19, .gsmTyp = "GPRS&UMTS"}, {.anzeige = "GPRS"}},
        {"packet caption of the technology", {.mode = 17, .family = 29, .gsmTyp = "GPRS&EDGE&UMTS"}, {.anzeige = "UMTS/EDGE/GPRS (max. 384 Kbps)"}},
        {"mode 25", {.mode = 25, .family = 29}, {.anzeige = "GSM data 9600 bps V.32", .add = "X1", .mid = "E1", .sende = "ATE0V1&C1&D2E1X1\r"}},
        {"mode 20", {.mode = 20, .family = 3}, {.anzeige = "GSM data 9600 bps V.32", .add = "X1", .mid = "E1"}},
        {"mode -1", {.mode = -1, .family = 3}, {.add = "X1", .mid = "E1"}},
    };
    for (const Row& row : rows)
        run(row);
}

// One row per cell of the mode table (and per fallback), with the later steps' bearer command and
// flow control where the family has them. Family 99 stands for a family no row names.
TEST_F(InitStringTest, EveryCellOfTheModeTable)
{
    enum class Port { Any, Type5, Other };
    struct Cell {
        int mode, family;
        Port port;
        const char* add;
        const char* mid;
    };
    const Cell cells[] = {
    {1, 1, Port::Any, "X1&S0+IFC=3,1;+CBST=14;+CHSN=2,0", "E1"},
    {2, 1, Port::Any, "X1&S0+IFC=3,1;+CBST=16;+CHSN=4,0", "E1"},
    {3, 1, Port::Any, "X1&S0+IFC=3,1;+CBST=16;+CHSN=6,0", "E1"},
    {1, 2, Port::Type5, "X1&S0+IFC=3,1;+CBST=14;+CHSN=2,0", "E1"},
    {2, 2, Port::Type5, "X1&S0+IFC=3,1;+CBST=16;+CHSN=4,0", "E1"},
    {3, 2, Port::Type5, "X1&S0+IFC=3,1;+CBST=16;+CHSN=6,0", "E1"},
    {1, 2, Port::Other, "X1&S0+IFC=3,1;+CBST=14;+CHSN=2,0", "E1"},
    {2, 2, Port::Other, "X1&S0+CBST=16;+CHSN=4,0", "E1"},
    {3, 2, Port::Other, "X1&S0+CBST=16;+CHSN=6,0", "E1"},
    {1, 3, Port::Any, "X1+CBST=14;+CHSN=2,0", "E1"},
    {2, 3, Port::Any, "X1+CBST=16;+CHSN=4,0", "E1"},
    {3, 3, Port::Any, "X1+CBST=16;+CHSN=6,0", "E1"},
    {1, 5, Port::Any, "X1+CBST=14", "E1"},
    {2, 5, Port::Any, "X1", "X1"},
    {3, 5, Port::Any, "X1", "X1\r"},
    {1, 6, Port::Any, "X1+CBST=14;+CHSN=2,0", "E1"},
    {2, 6, Port::Any, "X1", "X1"},
    {3, 6, Port::Any, "X1+CBST=16;+CHSN=4,0", "E1"},
    {1, 13, Port::Any, "X1+CBST=14;+CHSN=2,0", "E1"},
    {2, 13, Port::Any, "X1+CBST=16;+CHSN=4,0", "E1"},
    {3, 13, Port::Any, "X1+CBST=16;+CHSN=6,0", "E1"},
    {1, 19, Port::Any, "X1&S0+CBST=14;+CHSN=2,0;+IFC=3,1", "E1"},
    {2, 19, Port::Any, "X1&S0+CBST=16;+CHSN=4,0;+IFC=3,1", "E1"},
    {3, 19, Port::Any, "X1&S0+CBST=16;+CHSN=6,0;+IFC=3,1", "E1"},
    {1, 99, Port::Any, "X1", "X1"},
    {2, 99, Port::Any, "X1", "X1"},
    {3, 99, Port::Any, "X1", "X1\r"},
    {4, 1, Port::Any, "X1&S0+IFC=3,1;+CBST=81;+CHSN=2,0", "E1"},
    {5, 1, Port::Any, "X1&S0+IFC=3,1;+CBST=81;+CHSN=4,0", "E1"},
    {6, 1, Port::Any, "X1&S0+IFC=3,1;+CBST=81;+CHSN=6,0", "E1"},
    {4, 2, Port::Type5, "X1&S0+IFC=3,1;+CBST=81;+CHSN=2,0", "E1"},
    {4, 2, Port::Other, "X1&S0+IFC=3,1;+CBST=81;+CHSN=2,0", "E1"},
    {5, 2, Port::Type5, "X1&S0+IFC=3,1;+CBST=81;+CHSN=4,0", "E1"},
    {5, 2, Port::Other, "X1&S0+IFC=3,1;+CBST=81;+CHSN=4,0", "E1"},
    {6, 2, Port::Type5, "X1&S0+IFC=3,1;+CBST=81;+CHSN=6,0", "E1"},
    {6, 2, Port::Other, "X1&S0+IFC=3,1;+CBST=81;+CHSN=6,0", "E1"},
    {4, 3, Port::Any, "X1+CBST=79;+CHSN=2,0", "E1"},
    {5, 3, Port::Any, "X1+CBST=81;+CHSN=4,0", "E1"},
    {6, 3, Port::Any, "X1+CBST=81;+CHSN=6,0", "E1"},
    {4, 5, Port::Any, "X1+CBST=75", "E1"},
    {5, 5, Port::Any, "X1", "X1\r"},
    {6, 5, Port::Any, "X1", "X1\r"},
    {4, 6, Port::Any, "X1+CBST=80;+CHSN=2,0", "E1"},
    {5, 6, Port::Any, "X1", "X1\r"},
    {6, 6, Port::Any, "X1+CBST=80;+CHSN=4,0", "E1"},
    {4, 13, Port::Any, "X1+CBST=79;+CHSN=2,0", "E1"},
    {5, 13, Port::Any, "X1+CBST=81;+CHSN=4,0", "E1"},
    {6, 13, Port::Any, "X1+CBST=81;+CHSN=6,0", "E1"},
    {4, 19, Port::Any, "X1&S0+IFC=3,1;+CBST=81;+CHSN=2,0;", "E1"},
    {5, 19, Port::Any, "X1&S0+IFC=3,1;+CBST=81;+CHSN=4,0;", "E1"},
    {6, 19, Port::Any, "X1&S0+IFC=3,1;+CBST=81;+CHSN=6,0;", "E1"},
    {4, 20, Port::Any, "X1+CBST=75_OSSYS=1;_OPSYS=0,0", ""},
    {5, 20, Port::Any, "X1", "X1\r"},
    {6, 20, Port::Any, "X1", "X1\r"},
    {4, 99, Port::Any, "X1", "X1\r"},
    {5, 99, Port::Any, "X1", "X1\r"},
    {6, 99, Port::Any, "X1", "X1\r"},
    {7, 1, Port::Any, "X1&S0+CBST=50;+CHSN=2,0", "E1"},
    {8, 1, Port::Any, "X1&S0+CBST=50;+CHSN=4,0", "E1"},
    {9, 1, Port::Any, "X1&S0+IFC=3,1;+CBST=50;+CHSN=6,0", "E1"},
    {7, 2, Port::Type5, "X1&S0+IFC=3,1;+CBST=50;+CHSN=2,0", "E1"},
    {8, 2, Port::Type5, "X1&S0+CBST=50;+CHSN=4,0", "E1"},
    {9, 2, Port::Type5, "X1&S0+IFC=3,1;+CBST=50;+CHSN=6,0", "E1"},
    {7, 2, Port::Other, "X1&S0+IFC=3,1;+CBST=50;+CHSN=2,0", "E1"},
    {8, 2, Port::Other, "X1&S0+CBST=50;+CHSN=4,0", "E1"},
    {9, 2, Port::Other, "X1&S0+CBST=50;+CHSN=6,0", "E1"},
    {7, 3, Port::Any, "X1+CBST=50;+CHSN=2,0", "E1"},
    {8, 3, Port::Any, "X1+CBST=50;+CHSN=4,0", "E1"},
    {9, 3, Port::Any, "X1+CBST=51;+CHSN=6,0", "E1"},
    {7, 13, Port::Any, "X1+CBST=50;+CHSN=2,0", "E1"},
    {8, 13, Port::Any, "X1+CBST=50;+CHSN=4,0", "E1"},
    {9, 13, Port::Any, "X1+CBST=51;+CHSN=6,0", "E1"},
    {7, 19, Port::Any, "X1&S0+CBST=50;+CHSN=2,0;+IFC=3,1", "E1"},
    {8, 19, Port::Any, "X1&S0+CBST=50;+CHSN=3,0;+IFC=3,1", "E1"},
    {9, 19, Port::Any, "X1&S0+CBST=50;+CHSN=6,0;+IFC=3,1", "E1"},
    {7, 99, Port::Any, "X1", "X1\r"},
    {8, 99, Port::Any, "X1", "X1\r"},
    {9, 99, Port::Any, "X1", "X1\r"},
    {10, 1, Port::Any, "X1&S0+CBST=71", "E1"},
    {10, 2, Port::Type5, "X1&S0+IFC=3,1;+CBST=71", "E1"},
    {10, 2, Port::Other, "X1&S0+IFC=3,1;+CBST=71", "E1"},
    {10, 3, Port::Any, "X1+CBST=71", "E1"},
    {10, 5, Port::Any, "X1+CBST=71", "E1"},
    {10, 13, Port::Any, "X1+CBST=71", "E1"},
    {10, 10, Port::Any, "X1+CBST=71", ""},
    {10, 20, Port::Any, "X1+CBST=71", ""},
    {10, 19, Port::Any, "X1&S0+CBST=71;+IFC=3,1", "E1"},
    {10, 99, Port::Any, "X1", "X1\r"},
    {11, 3, Port::Any, "X1+CBST=16;+CHSN=4,0", "E1"},
    {11, 13, Port::Any, "X1+CBST=16;+CHSN=4,0", "E1"},
    {11, 99, Port::Any, "X1", "X1\r"},
    {12, 3, Port::Any, "X1+CBST=16;+CHSN=7,0", "E1"},
    {12, 13, Port::Any, "X1+CBST=16;+CHSN=7,0", "E1"},
    {12, 99, Port::Any, "X1", "X1\r"},
    {13, 3, Port::Any, "X1+CBST=83;+CHSN=4,0", "E1"},
    {13, 13, Port::Any, "X1+CBST=81;+CHSN=4,0", "E1"},
    {13, 99, Port::Any, "X1", "X1\r"},
    {14, 3, Port::Any, "X1+CBST=83;+CHSN=7,0", "E1"},
    {14, 13, Port::Any, "X1+CBST=81;+CHSN=7,0", "E1"},
    {14, 99, Port::Any, "X1", "X1\r"},
    {15, 3, Port::Any, "X1+CBST=51;+CHSN=4,0", "E1"},
    {15, 13, Port::Any, "X1+CBST=51;+CHSN=4,0", "E1"},
    {15, 99, Port::Any, "X1", ""},
    {16, 3, Port::Any, "X1+CBST=51;+CHSN=7,0", "E1"},
    {16, 13, Port::Any, "X1+CBST=51;+CHSN=7,0", "E1"},
    {16, 99, Port::Any, "X1", ""},
    {17, 2, Port::Any, "X1&S0+IFC=3,1", ""},
    {17, 9, Port::Any, "E1X1", ""},
    {17, 10, Port::Any, "X1", ""},
    {17, 11, Port::Any, "E1X1", ""},
    {17, 12, Port::Any, "X1", ""},
    {17, 13, Port::Any, "E1X1+DS=3,0,2048,32;+IFC=2,2", ""},
    {17, 14, Port::Any, "", ""},
    {17, 19, Port::Any, "X1+IFC=3,1", ""},
    {17, 21, Port::Any, "S7=120X1", ""},
    {17, 20, Port::Any, "X1_OSSYS=1;_OPSYS=3,2", ""},
    {17, 29, Port::Any, "^SYSCFG=2,2,3FFFFFFF,1,2", ""},
    {17, 99, Port::Any, "E1X1", ""},
    };
    const auto caption = [](int mode, int family) -> QString {
        static const char* const fixed[] = {"Analog GSM data (V.32) 9600 bps", "Analog (V.34 1+1) ", "Analog (V.34 2+2)", "Analog (V.34 3+1)",
                                            "ISDN (V.110 1+1) ", "ISDN (V.110 2+2)", "ISDN (V.110 3+1)", "ISDN (V.120 1+1)",
                                            "ISDN (V.120 2+2)", "ISDN (V.120 3+1)", "ISDN GSM data (V.110) 9600 bps", "Analog (V.34 3+2)",
                                            "Analog (V.34 4+1)", "ISDN (V.110 3+2)", "ISDN (V.110 4+1)", "ISDN (V.120 3+2)",
                                            "ISDN (V.120 4+1)"};
        if (mode < 17)
            return QString::fromUtf8(fixed[mode]);
        if (family == 5 || family == 10 || family == 20)
            return QStringLiteral("GPRS (max. 4+2)");
        return QStringLiteral("GPRS (max. 4+1)");
    };
    for (const Cell& cell : cells) {
        for (int iface : {5, 0}) {
            if ((cell.port == Port::Type5 && iface != 5) || (cell.port == Port::Other && iface == 5))
                continue;
            const std::string name = "mode " + std::to_string(cell.mode) + " family " + std::to_string(cell.family) +
                                     " interface " + std::to_string(iface);
            const QString want = caption(cell.mode, cell.family);
            const std::string anzeige = want.toStdString();
            run({name.c_str(), {.mode = cell.mode, .family = cell.family, .iface = iface},
                 {.anzeige = anzeige.c_str(), .add = cell.add, .mid = cell.mid}});
        }
    }
}

TEST_F(InitStringTest, AFamily29DeviceWithoutDeviceObjectIsAProgrammingError)
{
    apply({.mode = 17, .family = 29, .device = Device::None});
    EXPECT_THROW(ProbeModem::Make_AT_ADD_INIT(), NilObjectException);
    EXPECT_EQ(Anzeige, QStringLiteral("GPRS (max. 4+1)")) << "what was written before stays";
}

TEST_F(InitStringTest, TheWholeGridGivesWellFormedCommands)
{
    static const QRegularExpression chsn(QStringLiteral("\\+CHSN=(\\d+),(\\d+)"));
    QList<int> modes;
    for (int m = 0; m <= 19; ++m)
        modes.append(m);
    modes.append(25);
    const int families[] = {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 17, 19, 20, 21, 28, 29, 30, 7};
    int builds = 0;
    for (int mode : modes)
        for (int family : families)
            for (int iface : {5, 0})
                for (bool irda : {false, true}) {
                    const std::string name = "mode " + std::to_string(mode) + " family " + std::to_string(family) + " iface " +
                                             std::to_string(iface) + (irda ? " IrDA" : "");
                    apply({.mode = mode, .family = family, .iface = iface, .irda = irda, .gsmTyp = "GPRS&EDGE&UMTS&HSDPA",
                           .model = "TR605", .modemName = "Motorola L 6", .opsId = "23207", .osbm = "5", .ctry = "DE",
                           .firstRun = irda ? 1 : 0});
                    EXPECT_NO_THROW(ProbeModem::Make_AT_ADD_INIT()) << name;
                    EXPECT_FALSE(AT_ADD_INIT.contains(QStringLiteral("X5"), Qt::CaseInsensitive)) << name << " " << AT_ADD_INIT.toStdString();
                    EXPECT_FALSE(SendeString.contains(QStringLiteral("X5"), Qt::CaseInsensitive)) << name;
                    for (const QString& s : {AT_ADD_INIT, SendeString, AT_MI_OT}) {
                        auto it = chsn.globalMatch(s);
                        while (it.hasNext())
                            EXPECT_EQ(it.next().captured(2), QStringLiteral("0")) << name << " " << s.toStdString();
                    }
                    EXPECT_FALSE(AT_MI_OT.contains(u'\r') || AT_MI_OT.contains(u'\n')) << name;
                    EXPECT_FALSE(AT_MI_OT.contains(u'"')) << name;
                    EXPECT_FALSE(AT_ADD_INIT.contains(QStringLiteral("unsupported"))) << name;
                    EXPECT_TRUE(SendeString.endsWith(u'\r') || SendeString.endsWith(QStringLiteral("\r\n"))) << name;
                    ++builds;
                }
    EXPECT_EQ(builds, 21 * 21 * 4) << "the grid ran whole";
}

TEST_F(InitStringTest, RepeatedBuildsCarryTheBandAndPadTheDialStringOnce)
{
    apply({.mode = 17, .family = 10, .osbm = "5", .ctry = "DE"});
    ProbeModem::Make_AT_ADD_INIT();
    EXPECT_EQ(ModemInitString, QStringLiteral("E0V1&C1&D2_OSBM=5;"));
    EXPECT_FALSE(AT_MI_OT.contains(QStringLiteral("_OSBM"))) << "the first escaped string lacks the band";
    OSBM = QStringLiteral("4");
    ProbeModem::Make_AT_ADD_INIT();
    EXPECT_EQ(ModemInitString, QStringLiteral("E0V1&C1&D2_OSBM=4;"));
    EXPECT_EQ(AT_MI_OT, QStringLiteral("ATE0V1&C1&D2_OSBM=5;X1")) << "a later one carries the value inserted before";
    EXPECT_EQ(SendeString, QStringLiteral("AT+cnmi=1,0;E0V1&C1&D2_OSBM=4;X1\r\n"));

    apply({.mode = 17, .family = 5, .opsId = "23207", .gdial = "*99***1#"});
    for (int build = 1; build <= 2; ++build) {
        ProbeModem::Make_AT_ADD_INIT();
        EXPECT_EQ(GDIAL.size(), 49) << "build " << build;
        EXPECT_EQ(GDIAL, QStringLiteral("*99***1#") + kPad32 + QStringLiteral("^sgauth=1")) << "build " << build;
        EXPECT_EQ(GDIAL_Store, GDIAL) << "build " << build;
        EXPECT_TRUE(AT_ADD_INIT.endsWith(QStringLiteral("^8"))) << "build " << build;
    }
}

TEST_F(InitStringTest, AMiddleStringOfAnEarlierBuildNeverLandsInALaterCommand)
{
    apply({.mode = 3, .family = 4});
    ProbeModem::Make_AT_ADD_INIT();
    ASSERT_EQ(AT_MID_INIT, QStringLiteral("X1\r"));
    for (const auto& [mode, family] : {std::pair{18, 20}, std::pair{19, 6}, std::pair{4, 20}, std::pair{10, 10}, std::pair{10, 20}}) {
        UebertragungsparameterIndex = 3;
        ModemTyp = 4;
        ProbeModem::Make_AT_ADD_INIT();
        UebertragungsparameterIndex = mode;
        ModemTyp = family;
        ProbeModem::Make_AT_ADD_INIT();
        EXPECT_EQ(AT_MID_INIT, QString()) << mode << "/" << family;
        EXPECT_EQ(SendeString.count(u'\r'), 1) << mode << "/" << family;
    }
}

}  // namespace
}  // namespace cvl::testing

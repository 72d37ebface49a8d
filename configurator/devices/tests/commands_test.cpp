// The command variants of every device class, the bearer commands, the Ardeno card detail, the
// Huawei firmware tests and the Halvik classes.
#include "devices_fixture.h"

#include "cvl/devicefamilies.h"
#include "cvl/modulutils.h"

#include <array>
#include <functional>
#include <map>
#include <vector>

namespace cvl::testing {
namespace {

using namespace GlobalsAndUtils;

// One device class under test. The name is both the key into the table of expected commands and
// the label in failure messages, so it has to match that key letter for letter.
struct ClassRow {
    const char* name;
    // Builds the object only when called. This matters for the Halvik classes, which copy from the
    // current device: they see Devices().mPhone as it is at the moment of the call, not as it was
    // when the list was put together.
    std::function<std::shared_ptr<klPhone>()> make;
};

// Lists the classes with a way to build each. The two Halvik entries need a current device in
// Devices().mPhone, because their constructors raise NilObjectException on a null pointer; the
// fixture's SetUp resets the device record before a test starts.
std::vector<ClassRow> everyClass()
{
    return {
        {"klPhone", [] { return std::make_shared<klPhone>(); }},
        {"klRoamingPhone", [] { return std::make_shared<klRoamingPhone>(); }},
        {"PhoneMotorola", [] { return std::make_shared<PhoneMotorola>(); }},
        {"PhoneArdeno3G", [] { return std::make_shared<PhoneArdeno3G>(); }},
        {"PhoneSierraWireless", [] { return std::make_shared<PhoneSierraWireless>(); }},
        {"PhoneNovatel", [] { return std::make_shared<PhoneNovatel>(); }},
        {"PhoneZTE", [] { return std::make_shared<PhoneZTE>(); }},
        {"PhoneBandLuxe", [] { return std::make_shared<PhoneBandLuxe>(); }},
        {"PhoneAlcatelOTS920", [] { return std::make_shared<PhoneAlcatelOTS920>(); }},
        {"PhoneHuawei", [] { return std::make_shared<PhoneHuawei>(); }},
        {"PhoneHuaweiE220", [] { return std::make_shared<PhoneHuaweiE220>(); }},
        {"PhoneHuaweiE270", [] { return std::make_shared<PhoneHuaweiE270>(); }},
        {"PhoneHuaweiN6735", [] { return std::make_shared<PhoneHuaweiN6735>(); }},
        {"PhoneHalvikCIND_Device", [] { return std::make_shared<PhoneHalvikCIND_Device>(Devices().mPhone.get()); }},
        {"PhoneHalvikTR310", [] { return std::make_shared<PhoneHalvikTR310>(Devices().mPhone.get()); }},
    };
}

// The fixture resets the global texts and the device record before and after each test, so a test
// may change GMR, mModemID or the current device without putting them back.
class Commands : public DeviceTest {};

// Compares five command texts per class with a fixed table. The last two come from the same call
// on the same object, made once with the long and once with the short query names in the globals.
// Motorola is the odd one: its text starts with ATI2 and does not contain GMR at all.
TEST_F(Commands, RadioIdentitySignalAndMakerQueriesOfEveryClass)
{
    // class: radio on | identity | signal | maker and model (long forms) | (short forms)
    const std::map<std::string, std::array<const char*, 5>> golden = {
        {"klPhone", {"AT+CFUN=1", "ATI3+CGSN", "CSQ", "AT+CGMR;+CGMI;+CGMM\r", "AT+GMR;+GMI;+GMM\r"}},
        {"klRoamingPhone", {"AT+CFUN=1", "ATI3+CGSN", "CSQ", "AT+CGMR;+CGMI;+CGMM\r", "AT+GMR;+GMI;+GMM\r"}},
        {"PhoneMotorola", {"AT+CFUN=1", "ATI3+CGSN", "CSQ", "ATI2+CGMI;+CGMM\r", "ATI2+GMI;+GMM\r"}},
        {"PhoneArdeno3G", {"AT+CFUN=1", "ATI3+CGSN", "CSQ", "AT+CGMR;+CGMI;+CGMM\r", "AT+GMR;+GMI;+GMM\r"}},
        {"PhoneSierraWireless", {"AT", "ATI3+CGSN", "CSQ", "AT+CGMR;+CGMI;+CGMM\r", "AT+GMR;+GMI;+GMM\r"}},
        {"PhoneNovatel", {"AT+CFUN=1", "ATI3+CGSN", "CSQ", "AT+CGMR;+CGMI;+CGMM\r", "AT+GMR;+GMI;+GMM\r"}},
        {"PhoneZTE", {"AT+CFUN=1", "AT+CGSN", "CSQ", "AT+CGMR;+CGMI;+CGMM\r", "AT+GMR;+GMI;+GMM\r"}},
        {"PhoneBandLuxe", {"AT+CFUN=1", "AT+CGSN", "CSQ", "AT+CGMR;+CGMI;+CGMM\r", "AT+GMR;+GMI;+GMM\r"}},
        {"PhoneAlcatelOTS920", {"AT+CFUN=1", "AT+CGSN", "CSQ", "AT+CGMR;+CGMI;+CGMM\r", "AT+GMR;+GMI;+GMM\r"}},
        {"PhoneHuawei", {"AT+CFUN=1", "ATI3+CGSN", "CSQ", "AT+CGMR;+CGMI;+CGMM\r", "AT+GMR;+GMI;+GMM\r"}},
        {"PhoneHuaweiE220", {"AT+CFUN=1", "ATI3+CGSN", "CSQ", "AT+CGMR;+CGMI;+CGMM\r", "AT+GMR;+GMI;+GMM\r"}},
        {"PhoneHuaweiE270", {"AT+CFUN=1", "ATI3+CGSN", "CSQ", "AT+CGMR;+CGMI;+CGMM\r", "AT+GMR;+GMI;+GMM\r"}},
        {"PhoneHuaweiN6735", {"AT+CFUN=1", "ATI3+CGSN", "CSQ", "AT+CGMR;+CGMI;+CGMM\r", "AT+GMR;+GMI;+GMM\r"}},
        {"PhoneHalvikCIND_Device", {"AT+CFUN=1", "ATI3+CGSN", "CIND?", "AT+CGMR;+CGMI;+CGMM\r", "AT+GMR;+GMI;+GMM\r"}},
        {"PhoneHalvikTR310", {"AT+CFUN=1", "ATI3+CGSN", "CIND?", "AT+CGMR;+CGMI;+CGMM\r", "AT+GMR;+GMI;+GMM\r"}},
    };
    // The loop runs over the classes, not over the table: a class without a row is reported, but a
    // row without a class would go unnoticed.
    for (const ClassRow& c : everyClass()) {
        // This must stay an ASSERT: it leaves the test before at() would throw std::out_of_range
        // for a class that has no row.
        ASSERT_TRUE(golden.count(c.name)) << c.name;
        const auto& want = golden.at(c.name);
        // The long forms have to be set again for each class, because the end of the previous
        // round left the short forms in these globals.
        GMR = QStringLiteral("+CGMR"), GMI = QStringLiteral("+CGMI"), GMM = QStringLiteral("+CGMM");
        const std::shared_ptr<klPhone> phone = c.make();
        EXPECT_EQ(phone->getATplusCFUNCommand(), QLatin1String(want[0])) << c.name;
        EXPECT_EQ(phone->getATI3plusCGSNCommand(), QLatin1String(want[1])) << c.name;
        EXPECT_EQ(phone->getSignalATCommand(), QLatin1String(want[2])) << c.name;
        EXPECT_EQ(phone->getGMR_GMI_GMM(), QLatin1String(want[3])) << c.name;
        // The object already exists when the globals change, and the next check still expects the
        // short forms. The query text must therefore be put together from the globals at each call
        // and not be kept from construction.
        GMR = QStringLiteral("+GMR"), GMI = QStringLiteral("+GMI"), GMM = QStringLiteral("+GMM");
        EXPECT_EQ(phone->getGMR_GMI_GMM(), QLatin1String(want[4])) << c.name;
    }
    EXPECT_EQ(PhoneHalvikTR310(Devices().mPhone.get()).getDeviceInit(), QStringLiteral("V1E1"));
}

// Checks the command for seven bearer indices per class. An index a class does not serve shows up
// in different ways: Ardeno and Huawei give an empty text, Novatel and BandLuxe a "$nwrat="
// without values, Sierra a command with empty selrat and selmode, and ZTE the word "unsupported"
// for index 0 but an empty text for 4, 10 and 20.
TEST_F(Commands, BearerCommandsOfEveryIndex)
{
    // The position in this list picks the expected text, so index 17 at position 3 belongs to
    // want[3]. A new index needs a larger array in Row and one more text in every row, as the loop
    // below runs to the size of this list.
    const int indices[] = {0, 4, 10, 17, 18, 19, 20};
    struct Row {
        const char* what;
        // Takes only the index; the firmware, where a class wants one, is fixed inside the lambda.
        // A new object is built at each call, so what was set on the current device before the
        // loop takes effect.
        std::function<QString(int)> command;
        std::array<const char*, 7> want;  // in the order of `indices`
    };
    // The Sierra lambda captures this text by reference, so it has to live as long as the rows.
    // Its counterpart is the firmware with "u1_0_" in it, which cuts the command down to
    // "!band=0;" whatever the index.
    const QString sierraFirmware = QStringLiteral("SWI6800 p1");
    const std::vector<Row> rows = {
        {"Ardeno", [](int i) { return PhoneArdeno3G().getBearerCommand(i); },
         {"_OSSYS=1;_OPSYS=0,0", "_OSSYS=1;_OPSYS=0,0", "", "_OSSYS=1;_OPSYS=3,2", "_OSSYS=1;_OPSYS=1,2", "_OSSYS=1;_OPSYS=0,2", ""}},
        {"Sierra", [&](int i) { return PhoneSierraWireless().getBearerCommand(sierraFirmware, i); },
         {"!band=0;!selrat=1;!selmode=0;!UARTOnly", "!band=0;!selrat=;!selmode=;!UARTOnly", "!band=0;!selrat=;!selmode=;!UARTOnly",
          "!band=0;!selrat=3;!selmode=2;!UARTOnly", "!band=0;!selrat=1;!selmode=2;!UARTOnly", "!band=0;!selrat=2;!selmode=2;!UARTOnly",
          "!band=0;!selrat=;!selmode=;!UARTOnly"}},
        {"Sierra, firmware u1_0_", [](int i) { return PhoneSierraWireless().getBearerCommand(QStringLiteral("x u1_0_3"), i); },
         {"!band=0;", "!band=0;", "!band=0;", "!band=0;", "!band=0;", "!band=0;", "!band=0;"}},
        {"Novatel", [](int i) { return PhoneNovatel().getBearerCommand(i); },
         {"$nwrat=1,0", "$nwrat=", "$nwrat=", "$nwrat=0,2", "$nwrat=2,2", "$nwrat=", "$nwrat="}},
        {"BandLuxe", [](int i) { return PhoneBandLuxe().getBearerCommand(i); },
         {"$nwrat=1,0", "$nwrat=", "$nwrat=", "$nwrat=0,2", "$nwrat=2,2", "$nwrat=", "$nwrat="}},
        {"ZTE", [](int i) { return PhoneZTE().getBearerCommand(i); },
         {"unsupported", "", "", "+ZSNT=0,0,2", "+ZSNT=2,0,0", "+ZSNT=1,0,0", ""}},
        {"Huawei E220", [](int i) { return PhoneHuaweiE220().getBearerCommand(QStringLiteral("any"), i); },
         {"^SYSCFG=13,1,00000200,1,2", "", "", "^SYSCFG=2,2,3FFFFFFF,1,2", "^SYSCFG=14,2,3FFFFFFF,1,2", "^SYSCFG=13,1,3FFFFFFF,1,2", ""}},
        {"Huawei E270", [](int i) { return PhoneHuaweiE270().getBearerCommand(QString(), i); },
         {"^SYSCFG=13,1,4f80380,1,2", "", "", "^SYSCFG=2,2,4f80380,1,2", "^SYSCFG=14,2,4f80380,1,2", "^SYSCFG=13,2,4f80380,1,2", ""}},
        {"Huawei N6735", [](int i) { return PhoneHuaweiN6735().getBearerCommand(QString(), i); },
         {"^SYSCFG=13,1,00000200,1,2", "", "", "^SYSCFG=2,2,3FFFFFFF,1,2", "^SYSCFG=2,2,3FFFFFFF,1,2", "^SYSCFG=13,1,3FFFFFFF,1,2", ""}},
        {"Huawei, device 2904", [](int i) { return PhoneHuawei().getBearerCommand(QString(), i); },
         {"^SYSCFG=13,1,40000000,1,2", "", "", "^SYSCFG=2,2,40000000,1,2", "^SYSCFG=14,2,40000000,1,2", "^SYSCFG=13,1,40000000,1,2", ""}},
        {"Halvik TR310", [](int i) { return PhoneHalvikTR310(Devices().mPhone.get()).getBearerCommand(i); },
         {"+cfun=5", "+cfun=1", "", "+cfun=1", "+cfun=6", "+cfun=5", ""}},
    };
    // Must come before the loop: the plain Huawei class chooses its command by the model number of
    // the current device, and the row for device 2904 is right only with this value.
    Devices().mPhone->mModemID = 2904;
    for (const Row& r : rows)
        for (std::size_t k = 0; k < std::size(indices); ++k)
            EXPECT_EQ(r.command(indices[k]), QLatin1String(r.want[k])) << r.what << ", index " << indices[k];
    // Indices 1 and 5 are not in the list above. Index 1 must not be mistaken for 0 or 4, which do
    // have a command. Comparing with QString() accepts any empty text, null or not.
    EXPECT_EQ(PhoneHalvikTR310(Devices().mPhone.get()).getBearerCommand(1), QString());
    EXPECT_EQ(PhoneHalvikTR310(Devices().mPhone.get()).getBearerCommand(5), QString());
}

// The Sierra command depends on the DeviceId in the table of Devices().mPhone, not on the one in
// the object that is asked. The two objects have separate tables, so the test sets them apart in
// both directions.
TEST_F(Commands, TheAirCard875IsTestedOnTheCurrentDeviceObject)
{
    PhoneSierraWireless throwAway;
    // With this number on the current device the closing "!UARTOnly" disappears from the command,
    // while band, selrat and selmode stay as they are for index 17.
    Devices().mPhone->cvlDev->DeviceId = Devices().mPhone->cvlDev->Value("DEVICE_SIERRA_WIRELESS_AIRCARD_875");
    EXPECT_EQ(throwAway.getBearerCommand(QStringLiteral("SWI"), 17), QStringLiteral("!band=0;!selrat=3;!selmode=2;"));
    // The object that was asked still has the start value 5000, so the shorter command cannot have
    // come from its own table.
    EXPECT_EQ(throwAway.cvlDev->DeviceId, 5000);
    // Now the other way round: the asked object gets a number of its own and the current device
    // goes back to 5000. "!UARTOnly" returns, so the object's own number has no influence.
    throwAway.cvlDev->DeviceId = 5059;
    Devices().mPhone->cvlDev->DeviceId = 5000;
    EXPECT_EQ(throwAway.getBearerCommand(QStringLiteral("SWI"), 17), QStringLiteral("!band=0;!selrat=3;!selmode=2;!UARTOnly"));
}

// For Huawei the device code decides first whether the firmware matters. Codes 2904 and 2905 get a
// command with an empty or unreadable firmware, 2901 and 2903 only with a fitting one, and the
// other codes listed get none.
TEST_F(Commands, HuaweiCommandsFollowTheDeviceCodeAndTheFirmwareAge)
{
    // For 2901 the 11.07 series fits, also written 11.7 or behind a prefix such as "E600:", while
    // 11.06 and 11.08 do not. For 2903 the text needs exactly five numeric groups: 11.16.05.00.00
    // and 11.16.5.0.0 fit, 11.16.04.99.99 is too low, 11.17.01.00.00 is another series, and four
    // groups, six groups, a letter or an empty group give no command.
    struct Row {
        int device;
        const char* firmware;
        const char* index17;  // "" for none
    } rows[] = {
        {2901, "11.07.01.00.00", "^SYSCFG=2,2,40000000,1,2"},
        {2901, "11.7.1", "^SYSCFG=2,2,40000000,1,2"},
        {2901, "E600:11.07.02", "^SYSCFG=2,2,40000000,1,2"},
        {2901, "11.08.00.00.00", ""},
        {2901, "11.06.99.00.00", ""},
        {2901, "", ""},
        {2902, "M6250C", ""},
        {2903, "11.16.05.00.00", "^SYSCFG=2,2,40000000,1,2"},
        {2903, "11.16.5.0.0", "^SYSCFG=2,2,40000000,1,2"},
        {2903, "E620:11.16.05.00.00", "^SYSCFG=2,2,40000000,1,2"},
        {2903, "11.16.04.99.99", ""},
        {2903, "11.17.01.00.00", ""},
        {2903, "11.16.05.00", ""},
        {2903, "11.16.05.00.00.00", ""},
        {2903, "11.16.0a.00.00", ""},
        {2903, "11.16..00.00", ""},
        {2904, "", "^SYSCFG=2,2,40000000,1,2"},
        {2905, "rubbish", "^SYSCFG=2,2,40000000,1,2"},
        {2906, "11.16.05.00.00", ""},
        {2907, "", ""},
        {2908, "", ""},
        {2909, "", ""},
        {2910, "", ""},
        {2911, "", ""},
        {0, "11.16.05.00.00", ""},
    };
    for (const Row& r : rows) {
        // The code goes to the current device before the Huawei object is built, because the
        // object asked is a new one and gets no code of its own here.
        Devices().mPhone->mModemID = r.device;
        const QString fw = QString::fromLatin1(r.firmware);
        EXPECT_EQ(PhoneHuawei().getBearerCommand(fw, 17), QLatin1String(r.index17)) << r.device << " " << r.firmware;
        // Index 5 has no command even for a device and firmware that get one for index 17, so the
        // firmware check alone must not let an index through.
        EXPECT_EQ(PhoneHuawei().getBearerCommand(fw, 5), QString()) << r.device << " " << r.firmware;
    }
    Devices().mPhone->mModemID = 2905;
    // Index 0 on a device that needs no firmware check: the null firmware does no harm, and the
    // mode part changes from 2,2 to 13,1.
    EXPECT_EQ(PhoneHuawei().getBearerCommand(QString(), 0), QStringLiteral("^SYSCFG=13,1,40000000,1,2"));

    const PhoneHuawei huawei;
    // The result is the number of separators plus one: the empty text has none and gives 1,
    // "11.16.05.00.00" has four and gives 5. It therefore counts groups, empty ones included, and
    // not digits.
    EXPECT_EQ(huawei.get_number_of_digits(QString(), QStringLiteral(".")), 1);
    EXPECT_EQ(huawei.get_number_of_digits(QStringLiteral("11.16.05.00.00"), QStringLiteral(".")), 5);
    EXPECT_EQ(huawei.get_number_of_digits(QStringLiteral(".16"), QStringLiteral(".")), 2) << "a leading separator counts once";
    // The answer is a number and not a yes or no: 0 for a text with m6250c anywhere in it and in
    // any case, -1 for 11.08. Used directly as a condition, -1 would count as true, so callers
    // have to compare.
    EXPECT_EQ(huawei.is_firmware_old_e610(QStringLiteral("x m6250c y")), 0);
    EXPECT_EQ(huawei.is_firmware_old_e610(QStringLiteral("11.08")), -1);
    // As texts "7.1" would sort after "16.1"; as numbers 7 is below 16, hence the 1.
    EXPECT_EQ(huawei.is_firmware_old_e620(QStringLiteral("7.1"), QStringLiteral("16.1")), 1) << "numbers, not texts";
    // The first group has 23 digits and fits no 64-bit integer. It must give 0 and not wrap round
    // to a small number that would pass as older.
    EXPECT_EQ(huawei.is_firmware_old_e620(QStringLiteral("99999999999999999999999.1"), QStringLiteral("16.1")), 0);
}

// The card detail comes from two parts of the reply: words of the product name choose a family,
// and the letters after the IMEI and a comma choose the variant. Both are compared without regard
// to case. Only the HSDPA family also stores a name and an id in the object; the other families
// just return their text.
TEST_F(Commands, ArdenoCardDetail)
{
    const QString imei = QStringLiteral("351234567890123");
    // Some rows fix the order of the checks. Tempra with RQ wins over HSUPA in the same reply,
    // Tempra with GE matches nothing, and 3G+ with PE goes on to the KVMxxx check, whereas 3G+
    // with NZ ends there although KVM380 follows.
    struct Row {
        const char* what;
        const char* words;
        const char* code;  // after the IMEI and a comma
        const char* result;
        const char* name;  // "" and 0: not set
        int id;
    } rows[] = {
        {"HSDPA FT", "Korvane HSDPA Modem", "FT", "ARDENO Korvane MAX 7.2 READY", "ARDENO Korvane MAX 7.2 READY", 5056},
        {"HSDPA ft, lower case", "Korvane HSDPA Modem", "ft01", "ARDENO Korvane MAX 7.2 READY", "ARDENO Korvane MAX 7.2 READY", 5056},
        {"HSDPA Ft, mixed case", "Korvane HSDPA Modem", "Ft", "ARDENO Korvane MAX 7.2 READY", "ARDENO Korvane MAX 7.2 READY", 5056},
        {"HSDPA FM", "korvane hsdpa modem", "FM", "ARDENO KV HSDPA 7.2 Ready", "ARDENO KV HSDPA 7.2 Ready", 5056},
        {"HSDPA DR", "Korvane HSDPA Modem", "DR", "ARDENO KV NIMBA 225", "ARDENO KV NIMBA 225", 5111},
        {"HSDPA no code", "Korvane HSDPA Modem", "", "ARDENO Korvane EXPRESS 7.2", "ARDENO Korvane EXPRESS 7.2", 5057},
        {"Tempra RQ", "Korvane Tempra", "RQ", " QUAD", "", 0},
        {"Tempra RQ before HSUPA", "Korvane Tempra Korvane HSUPA Modem", "RQ", " QUAD", "", 0},
        {"Tempra GE falls through", "Korvane Tempra", "GE", "", "", 0},
        {"HSUPA GE", "KORVANE HSUPA MODEM", "GE", "ARDENO Korvane MAX HSUPA", "", 0},
        {"HSUPA RE", "Korvane HSUPA Modem", "RE", "ARDENO NIMBA 401", "", 0},
        {"HSUPA other", "Korvane HSUPA Modem", "XX", "ARDENO Korvane Express HSUPA", "", 0},
        {"KVM378 PE", "KVM378", "PE", "ARDENO Strandor NIMBA 7.2 (pe)", "", 0},
        {"KVM378 SE", "KVM378", "se", "ARDENO Strandor NIMBA 7.2 (se)", "", 0},
        {"KVM378 other", "KVM378", "", "ARDENO Strandor NIMBA 7.2", "", 0},
        {"3G+ NZ stops", "Korvane 3G+ KVM380", "NZ", "", "", 0},
        {"3G+ GA", "Korvane 3G+", "GA", "%KV MAX", "", 0},
        {"3G+ GM", "Korvane 3G+", "GM", "%KV MAX World", "", 0},
        {"3G+ NB", "Korvane 3G+", "NB", "%Tempra+", "", 0},
        {"3G+ PE goes on to KVMxxx", "Korvane 3G+ KVMxxx", "PE", "ARDENO Strandor NIMBA HSUPA", "", 0},
        {"KVM380 PE", "KVM380", "PE", "ARDENO Strandor NIMBA III", "", 0},
        {"KVM380 AN", "KVM380", "AN", "ARDENO Strandor NIMBA III", "", 0},
        {"KVM380 other", "KVM380", "GE", "", "", 0},
        {"nothing known", "Korvane", "FT", "", "", 0},
    };
    for (const Row& r : rows) {
        // A new card for each row, since name and id are members: a card used before for an HSDPA
        // row could carry its values into a row that expects none.
        PhoneArdeno3G card;
        // The comma is there even when the code is empty, so the rows without a code test
        // "351234567890123," followed directly by the line end.
        const QString reply = QStringLiteral("ARDENO\r\n") + QLatin1String(r.words) + QStringLiteral("\r\n") + imei + u',' +
                              QLatin1String(r.code) + QStringLiteral("\r\nOK");
        EXPECT_EQ(card.getDeviceDetail(reply), QLatin1String(r.result)) << r.what;
        EXPECT_EQ(card.mArdenoGeraeteNamen, QLatin1String(r.name)) << r.what;
        EXPECT_EQ(card.mDeviceID_gsmCore, r.id) << r.what;
    }
    PhoneArdeno3G card;
    // Two IMEIs with codes in one reply. KVM380 with PE alone would give "ARDENO Strandor NIMBA
    // III", so the empty result shows that the later PE is no longer looked at.
    EXPECT_EQ(card.getDeviceDetail(QStringLiteral("Korvane 3G+ KVM380 351234567890123,NZ 351234567890123,PE")), QString())
        << "NZ ends the classification";
    // The number here has 14 digits. With 15 the code FT would give "ARDENO Korvane MAX 7.2 READY"
    // and id 5056; without a valid code the HSDPA family falls back to the EXPRESS name and 5057.
    EXPECT_EQ(card.getDeviceDetail(QStringLiteral("Korvane HSDPA Modem 35123456789012,FT")), QStringLiteral("ARDENO Korvane EXPRESS 7.2"))
        << "a code after fewer than 15 digits does not count";
    EXPECT_EQ(card.mDeviceID_gsmCore, 5057);
}

// Both classes turn one value of the +CIND reply into a signal figure by multiplying it by 6, but
// they read different places: the phone the fifth value, the TR310 the second. For 5,1,0,1,4,0,0
// that is 4 * 6 = 24 and 1 * 6 = 6.
TEST_F(Commands, HalvikSignalFromTheIndicatorReply)
{
    const PhoneHalvikCIND_Device phone(Devices().mPhone.get());
    const PhoneHalvikTR310 card(Devices().mPhone.get());
    // Short replies separate the two classes: 5,3 has no fifth value, so the phone gives 0 while
    // the card gives 3 * 6 = 18. Only one digit is read per value, so 12 in second place counts as
    // 1 and gives 6. A reply without +CIND gives 0 for both.
    struct Row {
        const char* reply;
        const char* phone;
        const char* card;
    } rows[] = {
        {"AT+CIND?\r\r\n+CIND: 5,1,0,1,4,0,0\r\n\r\nOK\r\n", "24", "6"},
        {"at+cind?\r\r\n+cind: 5,1,0,1,4,0,0\r\n\r\nok\r\n", "24", "6"},
        {"+CSQ: 15,99\r\nOK", "0", "0"},
        {"+CIND: 5,3", "0", "18"},
        {"+CIND: 5,12,1", "0", "6"},
        {"+CIND: 5,0,1,0,0,0", "0", "0"},
        {"+CIND: 5,9,1,0,9,0", "54", "54"},
        {"", "0", "0"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(phone.getSignalstrength(QLatin1String(r.reply)), QLatin1String(r.phone)) << r.reply;
        EXPECT_EQ(card.getSignalstrength(QLatin1String(r.reply)), QLatin1String(r.card)) << r.reply;
    }
    const klPhone& asBase = card;
    // The TR310 class derives from the CIND class, so a cast to the CIND class succeeds for both.
    // Code that has to tell them apart must ask for the TR310 first.
    EXPECT_TRUE(dynamic_cast<const PhoneHalvikCIND_Device*>(&asBase));
    EXPECT_EQ(card.build_Ethernet_InitStr(), QStringLiteral("Test the Reply"));
}

// A Halvik object is built from an existing device. Most properties are copied by value, the
// device table is shared, and the roaming flag and the pretty name are left at their start values.
TEST_F(Commands, HalvikCopiesKeepThePropertiesAndShareTheDeviceTable)
{
    auto& source = *Devices().mPhone;
    source.mModemName = QStringLiteral("TR 310");
    source.mModemTyp = 14;
    source.mIndex_List = QStringLiteral("0;17;18;19;");
    // The flags get the opposite of what a new object has, for example mCSQ, mCOPS and mCpin start
    // as true. Left at its default, a flag that the constructor forgets would go unnoticed.
    source.mForce_ops_num = source.mXon = source.mCTS = source.mDTR = true;
    source.mCSQ = source.mCOPS = source.mCpin = false;
    // Set only to show that it is not taken over: the copies are expected to have false here. The
    // same goes for mModemPrettyName below.
    source.mRoaming = true;
    source.mGDCont_PDP_ADDR = QStringLiteral("a"), source.mGDCont_D_COMP = QStringLiteral("d"), source.mGDCont_H_Comp = QStringLiteral("h");
    source.mCFUN = source.mCBST = source.mCIMI = true;
    source.mModemBaud = 115200, source.mGDCONT_CID = 3;
    source.mGDial = QStringLiteral("*99#"), source.mGDCont_PDP_Type = QStringLiteral("IP");
    // The ten quality values run from 1 to 10, so the joined texts "12345" and "678910" show a
    // mixed-up field as well as a missing one.
    source.mGQMin_Prece = QStringLiteral("1"), source.mGQMin_Delay = QStringLiteral("2"), source.mGQMin_Relia = QStringLiteral("3");
    source.mGQMin_Peak = QStringLiteral("4"), source.mGQMin_Mean = QStringLiteral("5");
    source.mGQReq_Prece = QStringLiteral("6"), source.mGQReq_Delay = QStringLiteral("7"), source.mGQReq_Relia = QStringLiteral("8");
    source.mGQReq_Peak = QStringLiteral("9"), source.mGQReq_Mean = QStringLiteral("10");
    source.mMgf = QStringLiteral("7"), source.mGSM_Type = QStringLiteral("UMTS"), source.mModemID = 1405;
    source.mResetSequence = QStringLiteral("Z"), source.edge_class = 12, source.mModemMaxHSDPASpeed = 7200;
    source.mStrCimiValue = QStringLiteral("262019876543210"), source.mStrImeiValue = QStringLiteral("356868012345674");
    source.mModemPrettyName = QStringLiteral("pretty");
    source.cvlDev->DeviceId = source.cvlDev->Value("DEVICE_HALVIK_TR137I");

    // Reads the source by reference, so it can be used only as long as the source exists and its
    // table still holds 5021.
    const auto same = [&](const klPhone& copy) {
        EXPECT_EQ(copy.mModemName, source.mModemName);
        EXPECT_EQ(copy.mModemTyp, source.mModemTyp);
        EXPECT_EQ(copy.mIndex_List, source.mIndex_List);
        EXPECT_TRUE(copy.mForce_ops_num && copy.mXon && copy.mCTS && copy.mDTR && copy.mCFUN && copy.mCBST && copy.mCIMI);
        EXPECT_FALSE(copy.mCSQ || copy.mCOPS || copy.mCpin);
        EXPECT_EQ(copy.mGDCont_PDP_ADDR + copy.mGDCont_D_COMP + copy.mGDCont_H_Comp + copy.mGDial + copy.mGDCont_PDP_Type,
                  QStringLiteral("adh*99#IP"));
        EXPECT_EQ(copy.mModemBaud, 115200);
        EXPECT_EQ(copy.mGDCONT_CID, 3);
        EXPECT_EQ(copy.mGQMin_Prece + copy.mGQMin_Delay + copy.mGQMin_Relia + copy.mGQMin_Peak + copy.mGQMin_Mean, QStringLiteral("12345"));
        EXPECT_EQ(copy.mGQReq_Prece + copy.mGQReq_Delay + copy.mGQReq_Relia + copy.mGQReq_Peak + copy.mGQReq_Mean, QStringLiteral("678910"));
        EXPECT_EQ(copy.mMgf + copy.mGSM_Type + copy.mResetSequence, QStringLiteral("7UMTSZ"));
        EXPECT_EQ(copy.mModemID, 1405);
        EXPECT_EQ(copy.edge_class, 12);
        EXPECT_EQ(copy.mModemMaxHSDPASpeed, 7200);
        EXPECT_EQ(copy.mStrCimiValue, source.mStrCimiValue);
        EXPECT_EQ(copy.mStrImeiValue, source.mStrImeiValue);
        EXPECT_FALSE(copy.mRoaming);
        EXPECT_EQ(copy.mModemPrettyName, QString());
        // Compares the pointers, not the contents: the copy must refer to the same table.
        EXPECT_EQ(copy.cvlDev, source.cvlDev);
        EXPECT_EQ(copy.cvlDev->DeviceId, 5021);
    };
    const PhoneHalvikCIND_Device phone(&source);
    same(phone);
    const PhoneHalvikTR310 card(&source);
    same(card);

    // One table for all: a number set through a copy is the source's, and it outlives the source.
    auto copy = std::make_shared<PhoneHalvikTR310>(Devices().mPhone.get());
    // Has to follow the two same() calls, because the change reaches the shared table and with it
    // the source and the earlier copies, which were checked against 5021.
    copy->cvlDev->DeviceId = copy->cvlDev->Value("DEVICE_HALVIK_TR310");
    EXPECT_EQ(source.cvlDev->DeviceId, 5106);
    // The record gives up its hold on the former device here, so the reference named source must
    // not be used from this point; the next check goes through mPhone.
    Devices().mPhone = copy;
    EXPECT_EQ(Devices().mPhone->cvlDev->DeviceId, 5106);

    // A null source raises instead of giving an object with default values.
    EXPECT_THROW(PhoneHalvikCIND_Device(nullptr), NilObjectException);
    EXPECT_THROW(PhoneHalvikTR310(nullptr), NilObjectException);
}

// Unlike the Halvik classes, the Ardeno constructor takes a single property from the current
// device and starts with its own table.
TEST_F(Commands, AnArdenoCardTakesOnlyTheImeiOfTheCurrentDevice)
{
    Devices().mPhone->mStrImeiValue = QStringLiteral("351234567890123");
    // The type and the device number below differ from the start values 0 and 5000, so a
    // constructor that copied them would be noticed.
    Devices().mPhone->mModemTyp = 20;
    Devices().mPhone->cvlDev->DeviceId = 5057;
    // Built only after the current device is filled, because the IMEI is fetched during
    // construction.
    const PhoneArdeno3G card;
    EXPECT_EQ(card.mStrImeiValue, QStringLiteral("351234567890123"));
    EXPECT_EQ(card.mModemTyp, 0);
    EXPECT_EQ(card.cvlDev->DeviceId, 5000);
    EXPECT_EQ(card.mArdenoGeraeteNamen, QString());
    EXPECT_EQ(card.mDeviceID_gsmCore, 0);
}

}  // namespace
}  // namespace cvl::testing

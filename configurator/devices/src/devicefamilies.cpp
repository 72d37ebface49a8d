/*
 * Gives device families their own AT commands and reply readings on top of klPhone.
 * phoneFactory::createPhone() picks an Ardeno or Motorola object from the identification reply and
 * carries over the IMEI of the current object, but does not install the result in Devices(). The
 * getBearerCommand() variants map a transmission-mode index to a command without the AT prefix. In
 * the Sierra class and the Huawei base class that command also depends on Devices().mPhone, not
 * just on the object called. The Halvik classes are copies of an existing object and share its
 * device table.
 */
#include "cvl/devicefamilies.h"

#include "cvl/modulutils.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <QRegularExpression>

namespace cvl {
namespace {

bool hasMatch(const QString& pattern, const QString& text)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption).match(text).hasMatch();
}

// The current device object's table, or the given one when there is no current object.
const CVLDev& currentTable(const klPhone& fallback)
{
    // The reference returned points into a table owned by a device object, so it must not be kept
    // past a change of Devices().mPhone. The fallback must have a table of its own.
    const std::shared_ptr<klPhone>& current = Devices().mPhone;
    return current && current->cvlDev ? *current->cvlDev : *fallback.cvlDev;
}

// The part after the first ":", the whole text without one.
QString afterColon(const QString& firmware)
{
    // inStr counts from 1 and gives 0 for no match, so at + 1 is the first character after the
    // colon: "A:11.07" gives "11.07".
    const int at = text::inStr(firmware, QStringLiteral(":"));
    return at > 0 ? text::mid(firmware, at + 1) : firmware;
}

// A field of decimal digits only.
bool isNumber(const QString& field)
{
    if (field.isEmpty())
        return false;
    // Tests the ASCII range directly, because QChar::isDigit() would also accept digits of other
    // scripts, which compareNumbers() cannot order against these.
    for (const QChar c : field)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

// Compares two digit texts by their numeric value, without limit on their length.
int compareNumbers(const QString& a, const QString& b)
{
    // Leading zeros are skipped but the last digit stays, so "00" becomes "0" and not the empty
    // text.
    qsizetype i = 0, j = 0;
    while (i + 1 < a.size() && a.at(i) == u'0')
        ++i;
    while (j + 1 < b.size() && b.at(j) == u'0')
        ++j;
    const QString x = a.mid(i), y = b.mid(j);
    // Without leading zeros the longer text is the larger number, so "7" is below "16"; at equal
    // length the character order is the numeric order.
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

QString syscfg(const char* modeAndOrder, const char* band)
{
    // The pair "2,2" with the band "40000000" gives "^SYSCFG=2,2,40000000,1,2".
    return QStringLiteral("^SYSCFG=") + QLatin1String(modeAndOrder) + u',' + QLatin1String(band) + QStringLiteral(",1,2");
}

// The Huawei subclasses: mode-and-order pairs and band masks for the indices 0, 17, 18, 19.
QString huaweiTable(std::int32_t index, const char* const pairs[4], const char* const bands[4])
{
    // The tables hold four slots in the order of these cases, so the index is not the subscript:
    // 18 reads slot 2. Other indices, 4 among them, give the empty text.
    switch (index) {
    case 0:
        return syscfg(pairs[0], bands[0]);
    case 17:
        return syscfg(pairs[1], bands[1]);
    case 18:
        return syscfg(pairs[2], bands[2]);
    case 19:
        return syscfg(pairs[3], bands[3]);
    default:
        return {};
    }
}

// The Halvik copy: every property of the source but roaming and the pretty name, the device table shared.
const klPhone& requireSource(const klPhone* source)
{
    // Called from the initializer of the klPhone base, so a null source is refused before the copy
    // constructor would read through it.
    if (!source)
        throw NilObjectException("a Halvik device object is copied from no device object");
    return *source;
}

QString indicatorTimesSix(const QString& reply, const QString& pattern)
{
    // The patterns accept digits with commas from any reply, so the reply must first prove to be
    // an indicator reply.
    if (!text::contains(reply, QStringLiteral("cind")))
        return QStringLiteral("0");
    const QRegularExpressionMatch m = QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption).match(reply);
    if (!m.hasMatch())
        return QStringLiteral("0");
    // Only the first matched character is read, so the pattern has to match a single digit. Digit
    // 5 gives 30, just below the 31 that tops the +CSQ scale.
    return QString::number(6 * (m.captured(0).at(0).unicode() - u'0'));
}

}  // namespace

// Motorola

QString PhoneMotorola::getGMR_GMI_GMM() const
{
    using namespace GlobalsAndUtils;
    // The digit ends the basic command I2, so GMI follows it without the SK that stands between
    // the others.
    return QStringLiteral("ATI2") + GMI + SK + GMM + AT_CR;
}

void PhoneMotorola::extractGMR_GMI_GMM(const QString& reply)
{
    using namespace GlobalsAndUtils;
    // The base parser writes BRAND itself, and clears it when the closing OK is missing, so the
    // fixed name has to be set after that call.
    if (text::contains(reply, QStringLiteral("MOTOROLA"))) {
        klPhone::extractGMR_GMI_GMM(reply);
        BRAND = QStringLiteral("MOTOROLA");
    }
    // This test also runs for a reply without the maker's name, and then reads the MODEL stored
    // earlier.
    if (text::contains(MODEL, QStringLiteral("z8")) || text::contains(MODEL, QStringLiteral("V8")))
        FIRMWARE.clear();
}

// Ardeno

PhoneArdeno3G::PhoneArdeno3G()
{
    // The base constructor leaves the IMEI empty, so the one already read is copied while the old
    // object is still current. Without a current object it stays empty.
    if (const std::shared_ptr<klPhone>& current = Devices().mPhone)
        mStrImeiValue = current->mStrImeiValue;
}

QString PhoneArdeno3G::getBearerCommand(std::int32_t index) const
{
    // Indices 0 and 4 share one command; an unlisted index gives the empty text, not a default
    // mode.
    switch (index) {
    case 0:
    case 4:
        return QStringLiteral("_OSSYS=1;_OPSYS=0,0");
    case 17:
        return QStringLiteral("_OSSYS=1;_OPSYS=3,2");
    case 18:
        return QStringLiteral("_OSSYS=1;_OPSYS=1,2");
    case 19:
        return QStringLiteral("_OSSYS=1;_OPSYS=0,2");
    default:
        return {};
    }
}

QString PhoneArdeno3G::getDeviceDetail(const QString& reply)
{
    // The two letters right after the comma that follows the 15-digit IMEI.
    const auto code = [&](const char* pair) {
        const QString upper = QLatin1String(pair);
        return hasMatch(QStringLiteral("(?<=\\d{15},)(") + upper + u'|' + upper.toLower() + u')', reply);
    };
    const auto has = [&](const char* words) { return text::contains(reply, QLatin1String(words)); };

    // Without the code RQ this name does not end the search, and the checks below still run.
    if (has("Korvane Tempra") && code("RQ"))
        return QStringLiteral(" QUAD");
    if (has("Korvane HSUPA Modem")) {
        if (code("GE"))
            return QStringLiteral("ARDENO Korvane MAX HSUPA");
        if (code("RE"))
            return QStringLiteral("ARDENO NIMBA 401");
        return QStringLiteral("ARDENO Korvane Express HSUPA");
    }
    if (has("KVM378")) {
        if (code("PE"))
            return QStringLiteral("ARDENO Strandor NIMBA 7.2 (pe)");
        if (code("SE"))
            return QStringLiteral("ARDENO Strandor NIMBA 7.2 (se)");
        return QStringLiteral("ARDENO Strandor NIMBA 7.2");
    }
    if (has("Korvane HSDPA Modem")) {
        const CVLDev& table = currentTable(*this);
        // Only this branch sets mArdenoGeraeteNamen and mDeviceID_gsmCore; after other replies
        // they keep their earlier values. The keys are literals checked while compiling, so an
        // unknown one stops the build instead of throwing here.
        if (code("FT")) {
            mArdenoGeraeteNamen = QStringLiteral("ARDENO Korvane MAX 7.2 READY");
            mDeviceID_gsmCore = table.Value("DEVICE_ARDENO_KV_MAX_7_2_READY");
        } else if (code("FM")) {
            // FT and FM differ in name only and share one device number.
            mArdenoGeraeteNamen = QStringLiteral("ARDENO KV HSDPA 7.2 Ready");
            mDeviceID_gsmCore = table.Value("DEVICE_ARDENO_KV_MAX_7_2_READY");
        } else if (code("DR")) {
            mArdenoGeraeteNamen = QStringLiteral("ARDENO KV NIMBA 225");
            mDeviceID_gsmCore = table.Value("DEVICE_ARDENO_VELT_7_2");
        } else {
            mArdenoGeraeteNamen = QStringLiteral("ARDENO Korvane EXPRESS 7.2");
            mDeviceID_gsmCore = table.Value("DEVICE_ARDENO_KORVANE_EXPRESS_7_2");
        }
        return mArdenoGeraeteNamen;
    }
    // NZ ends the search at once with the empty text, while a code not listed here goes on to the
    // checks below.
    if (has("Korvane 3G+")) {
        if (code("NZ"))
            return {};
        if (code("GA"))
            return QStringLiteral("%KV MAX");
        if (code("GM"))
            return QStringLiteral("%KV MAX World");
        if (code("NB"))
            return QStringLiteral("%Tempra+");
    }
    if (has("KVMxxx") && code("PE"))
        return QStringLiteral("ARDENO Strandor NIMBA HSUPA");
    if (has("KVM380") && (code("PE") || code("AN")))
        return QStringLiteral("ARDENO Strandor NIMBA III");
    return {};
}

// Sierra Wireless, Novatel, ZTE, BandLuxe, Alcatel

QString PhoneSierraWireless::getATplusCFUNCommand() const
{
    // A bare AT replaces the AT+CFUN=1 of the base class, so this step leaves the radio state as
    // it is.
    return QStringLiteral("AT");
}

QString PhoneSierraWireless::getBearerCommand(const QString& firmware, std::int32_t index) const
{
    const QString band = QStringLiteral("!band=0;");
    // Firmware with this mark gets the band command alone, whatever the index.
    if (text::contains(firmware, QStringLiteral("U1_0_")))
        return band;
    QString rat, mode;
    switch (index) {
    case 0:
        rat = QStringLiteral("1"), mode = QStringLiteral("0");
        break;
    case 17:
        rat = QStringLiteral("3"), mode = QStringLiteral("2");
        break;
    case 18:
        rat = QStringLiteral("1"), mode = QStringLiteral("2");
        break;
    case 19:
        rat = QStringLiteral("2"), mode = QStringLiteral("2");
        break;
    default:
        break;
    }
    // Index 17 gives "!band=0;!selrat=3;!selmode=2;" before the suffix below.
    QString out = band + QStringLiteral("!selrat=") + rat + u';' + QStringLiteral("!selmode=") + mode + u';';
    const std::shared_ptr<klPhone>& current = Devices().mPhone;
    // The card type comes from the table of the current object, not of this one. Without a current
    // object or table the card counts as a different type and the suffix is added.
    const bool aircard875 = current && current->cvlDev && current->cvlDev->DeviceId == current->cvlDev->Value("DEVICE_SIERRA_WIRELESS_AIRCARD_875");
    if (!aircard875)
        out += QStringLiteral("!UARTOnly");
    return out;
}

namespace {

QString nwrat(std::int32_t index)
{
    const QString head = QStringLiteral("$nwrat=");
    // Index 17 gives "$nwrat=0,2". Novatel and BandLuxe both use this table, so a change here
    // alters both families.
    switch (index) {
    case 0:
        return head + QStringLiteral("1,0");
    case 17:
        return head + QStringLiteral("0,2");
    case 18:
        return head + QStringLiteral("2,2");
    default:
        return head;
    }
}

}  // namespace

QString PhoneNovatel::getBearerCommand(std::int32_t index) const
{
    return nwrat(index);
}

QString PhoneBandLuxe::getBearerCommand(std::int32_t index) const
{
    return nwrat(index);
}

QString PhoneBandLuxe::getATI3plusCGSNCommand() const
{
    // Leaves out the ATI3 part of the base command, so only the serial number is asked for.
    return QStringLiteral("AT+CGSN");
}

QString PhoneZTE::getATI3plusCGSNCommand() const
{
    return QStringLiteral("AT+CGSN");
}

QString PhoneZTE::getBearerCommand(std::int32_t index) const
{
    switch (index) {
    case 0:
        // Index 0 yields a plain word instead of a command, which sets it apart from the empty
        // text of an unlisted index.
        ModulUtils::debugmsg(QStringLiteral("Schuld not come to GSM bearer type! Not supported any more"));
        return QStringLiteral("unsupported");
    case 17:
        return QStringLiteral("+ZSNT=0,0,2");
    case 18:
        return QStringLiteral("+ZSNT=2,0,0");
    case 19:
        return QStringLiteral("+ZSNT=1,0,0");
    default:
        return {};
    }
}

QString PhoneAlcatelOTS920::getATI3plusCGSNCommand() const
{
    return QStringLiteral("AT+CGSN");
}

// Huawei

QString PhoneHuawei::getBearerCommand(const QString& firmware, std::int32_t index) const
{
    // The card number is that of the current device object, so the same call can give another
    // result after mPhone is replaced. Without a current object the number is 0, which matches no
    // case.
    const std::shared_ptr<klPhone>& current = Devices().mPhone;
    const int device = current ? current->mModemID : 0;
    // Starting at -1 makes a card that is not listed below end in the empty text.
    int verdict = -1;
    switch (device) {
    case 2901:
        verdict = is_firmware_old_e600(firmware);
        break;
    case 2902:
        verdict = is_firmware_old_e610(firmware);
        break;
    case 2903:
        verdict = is_firmware_old_e620(afterColon(firmware), QStringLiteral("11.16.05.00.00"));
        break;
    case 2904:
    case 2905:
        verdict = 0;
        break;
    default:
        break;
    }
    // Both older firmware (1) and firmware that cannot be compared (-1) end here, so neither gets
    // a ^SYSCFG command.
    if (verdict != 0 || device == 2902)
        return {};
    static const char* const pairs[4] = {"13,1", "2,2", "14,2", "13,1"};
    static const char* const bands[4] = {"40000000", "40000000", "40000000", "40000000"};
    return huaweiTable(index, pairs, bands);
}

int PhoneHuawei::get_number_of_digits(const QString& text, const QString& separator) const
{
    // An empty separator delimits nothing, so the text counts as one field. Otherwise "11.07.01"
    // with "." has two separators and three fields; an empty text has one.
    if (separator.isEmpty())
        return 1;
    return static_cast<int>(text.count(separator)) + 1;
}

int PhoneHuawei::is_firmware_old_e620(const QString& firmware, const QString& reference) const
{
    const QString dot = QStringLiteral(".");
    const int fields = get_number_of_digits(firmware, dot);
    // Versions of different length are not comparable: "11.16.05" against "11.16.05.00.00" gives
    // -1.
    if (fields != get_number_of_digits(reference, dot))
        return -1;
    for (int n = 1; n <= fields; ++n) {
        const QString mine = text::nthField(firmware, dot, n);
        const QString theirs = text::nthField(reference, dot, n);
        if (!isNumber(mine) || !isNumber(theirs))
            return -1;
        // Against the reference "11.16.05.00.00", firmware "11.15.05.00.00" gives 1 at its second
        // field, as 15 is below 16.
        if (compareNumbers(mine, theirs) < 0)
            return 1;
    }
    return 0;
}

int PhoneHuawei::is_firmware_old_e610(const QString& firmware) const
{
    static const char* const markers[] = {"M6250C"};
    for (const char* marker : markers)
        if (text::contains(firmware, QLatin1String(marker)))
            return 0;
    return -1;
}

int PhoneHuawei::is_firmware_old_e600(const QString& firmware) const
{
    return is_firmware_old_e620(text::left(afterColon(firmware), 8), QStringLiteral("11.07.01"));
}

QString PhoneHuaweiE220::getBearerCommand(const QString& /*firmware*/, std::int32_t index) const
{
    // The firmware plays no part here, unlike in the base class. Index 0 has a band of its own:
    // "^SYSCFG=13,1,00000200,1,2".
    static const char* const pairs[4] = {"13,1", "2,2", "14,2", "13,1"};
    static const char* const bands[4] = {"00000200", "3FFFFFFF", "3FFFFFFF", "3FFFFFFF"};
    return huaweiTable(index, pairs, bands);
}

QString PhoneHuaweiE270::getBearerCommand(const QString& /*firmware*/, std::int32_t index) const
{
    // Index 19 uses order 2 here, where the other Huawei tables use 1.
    static const char* const pairs[4] = {"13,1", "2,2", "14,2", "13,2"};
    static const char* const bands[4] = {"4f80380", "4f80380", "4f80380", "4f80380"};
    return huaweiTable(index, pairs, bands);
}

QString PhoneHuaweiN6735::getBearerCommand(const QString& /*firmware*/, std::int32_t index) const
{
    // Slots 1 and 2 are equal, so indices 17 and 18 give the same command.
    static const char* const pairs[4] = {"13,1", "2,2", "2,2", "13,1"};
    static const char* const bands[4] = {"00000200", "3FFFFFFF", "3FFFFFFF", "3FFFFFFF"};
    return huaweiTable(index, pairs, bands);
}

// Halvik

PhoneHalvikCIND_Device::PhoneHalvikCIND_Device(const klPhone* source)
    : klPhone(requireSource(source))
{
    // The base copy brought these two over from the source, so they can only be reset afterwards.
    // The table is still shared: a DeviceId set through the copy shows in the source too.
    mRoaming = false;
    mModemPrettyName.clear();
}

QString PhoneHalvikCIND_Device::getSignalATCommand() const
{
    return QStringLiteral("CIND?");
}

QString PhoneHalvikCIND_Device::getSignalstrength(const QString& reply) const
{
    // Reads the digit after four comma-ended fields, so "+CIND: 5,1,0,0,3" gives 3 times 6, or
    // "18".
    return indicatorTimesSix(reply, QStringLiteral("(?<=\\d,\\d,\\d,\\d,)\\d"));
}

PhoneHalvikTR310::PhoneHalvikTR310(const klPhone* source)
    : PhoneHalvikCIND_Device(source)
{
}

QString PhoneHalvikTR310::getSignalATCommand() const
{
    return QStringLiteral("CIND?");
}

QString PhoneHalvikTR310::getSignalstrength(const QString& reply) const
{
    // Here the signal is the second field: "+CIND: 5,3,0" gives "18".
    return indicatorTimesSix(reply, QStringLiteral("(?<=\\d,)\\d"));
}

QString PhoneHalvikTR310::build_Ethernet_InitStr() const
{
    return QStringLiteral("Test the Reply");
}

bool PhoneHalvikTR310::loadIntoCVLProfile(CVLProfile& /*profile*/) const
{
    return true;
}

QString PhoneHalvikTR310::getBearerCommand(std::int32_t index) const
{
    // The mode is chosen through the +cfun level. Indices 4 and 17 use level 1, the same that the
    // inherited getATplusCFUNCommand() sets.
    switch (index) {
    case 0:
    case 19:
        return QStringLiteral("+cfun=5");
    case 4:
    case 17:
        return QStringLiteral("+cfun=1");
    case 18:
        return QStringLiteral("+cfun=6");
    default:
        return {};
    }
}

QString PhoneHalvikTR310::getDeviceInit() const
{
    // V1 asks for result codes as words, such as the OK that the reply parsers look for; E1 turns
    // the echo on.
    return QStringLiteral("V1E1");
}

// The factory

std::shared_ptr<klPhone> phoneFactory::createPhone(const QString& reply) const
{
    if (text::contains(reply, QStringLiteral("ARDENO"))) {
        auto card = std::make_shared<PhoneArdeno3G>();
        // Only this branch writes MODEL_ADD; for other replies it keeps its earlier text.
        GlobalsAndUtils::MODEL_ADD = card->getDeviceDetail(reply);
        return card;
    }
    if (text::contains(reply, QStringLiteral("Motorola"))) {
        auto phone = std::make_shared<PhoneMotorola>();
        // The IMEI just read stays with the device.
        if (const std::shared_ptr<klPhone>& current = Devices().mPhone)
            phone->mStrImeiValue = current->mStrImeiValue;
        return phone;
    }
    // This is the same object and not a copy, so the result is empty when there is no current
    // object.
    return Devices().mPhone;
}

}  // namespace cvl

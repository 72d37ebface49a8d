// The catalogue choice, the presets before it, and the unknown-device exit.
#include "cvl/probemodem.h"

#include "cvl/app.h"
#include "cvl/catalogueengine.h"
#include "cvl/gsmqaprofile.h"
#include "cvl/modulutils.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <initializer_list>

namespace cvl::ProbeModem {

namespace {

bool hasAny(const QString& s, std::initializer_list<const char*> words)
{
    for (const char* w : words)
        if (text::contains(s, QString::fromLatin1(w)))
            return true;
    return false;
}

CatalogueChoice catalogueNamed(const char* operation)
{
    return {CatalogueChoice::Kind::Catalogue, QString::fromLatin1(operation), {}};
}

CatalogueChoice ownRow(const char* row)
{
    return {CatalogueChoice::Kind::OwnRow, {}, QString::fromLatin1(row)};
}

}  // namespace

// The order of the tests is the rule: the first that holds decides, and most of them are substring
// tests, so moving one can send a device to another catalogue. The answer is only a name; whether
// that catalogue is built shows in runCatalogue.
CatalogueChoice selectCatalogue(const QString& brand, const QString& model, const QString& firmware, const QString& portName)
{
    const QString bandLuxePort = QStringLiteral("01-BandLuxe");
    // The port test comes before every maker test. right(3) leaves "uxe", so a port name holding
    // these three letters in either case is enough.
    if (text::contains(portName, bandLuxePort.right(3)))
        return catalogueNamed("GetBandLuxeModem");
    if (hasAny(brand, {"ALCATEL"}))
        return catalogueNamed("GetAlcatelModem");
    if (hasAny(brand, {"ZTE INCORPORATED"}))
        return catalogueNamed("GetZTEModem");
    if (hasAny(brand, {"NOKIA"}))
        return catalogueNamed("GetNokiaModem");
    const bool qualcomm = hasAny(brand, {"QUALCOMM INCORPORATED"});
    // An empty maker text is settled here, so all later tests, the model-only ones too, see a
    // maker that is not empty. A Qualcomm device with model 183 belongs here only with firmware
    // M6250D-VM; with other firmware it passes on and reaches GetLGModem.
    if (hasAny(brand, {"SIEMENS"}) || brand.isEmpty() ||
        (qualcomm && hasAny(model, {"183"}) && hasAny(firmware, {"M6250D-VM"})))
        return catalogueNamed("GetSiemensModem");
    if (hasAny(brand, {"MOTOROLA"}))
        return catalogueNamed("GetMotorolaModem");
    if (hasAny(brand, {"HALVIK", "PALMONE", "HANDSPRING", "TELULAR"}))
        return catalogueNamed("GetHalvikModem");
    // These models are asked for before the SAMSUNG maker test further down. A SAMSUNG SGH-D500
    // therefore gets row "C" and not GetSamsungModem.
    if (hasAny(model, {"SGH-Q100"}))
        return ownRow("A");
    if (hasAny(model, {"SGH-S300", "SGH-P300"}))
        return ownRow("B");
    if (hasAny(model, {"SGH-D500"}))
        return ownRow("C");
    if (hasAny(model, {"SGH-E720"}))
        return ownRow("D");
    if (hasAny(model, {"NTN-000"}))
        return ownRow("E");
    if (hasAny(brand, {"HUAWEI"}))
        return catalogueNamed("GetHuaweiModem");
    // The exclusions leave the newer names to the GRP3 test below. "Korvane HSDPA" is taken there
    // whatever the maker, while "Korvane 3G+" also needs the maker ARDENO and otherwise falls
    // through to the later tests.
    if (hasAny(model, {"KORVANE", "BRENNVIK"}) && !hasAny(model, {"TEMPRA", "KORVANE 3G+", "Korvane HSDPA", "Korvane HSUPA"}))
        return catalogueNamed("GetArdenoModemGRP1");
    const bool ardeno = hasAny(brand, {"ARDENO"});
    if (hasAny(model, {"129"}) && ardeno)
        return catalogueNamed("GetArdenoModemGRP2");
    if ((ardeno && hasAny(model, {"KORVANE TEMPRA", "TEMPRA LITE", "Tempra Quad Lite", "Korvane 3G+", "NIMBA"})) ||
        hasAny(model, {"Korvane HSDPA", "Korvane HSUPA", "KVM351", "KVM378", "KVM380", "KVMxxx"}))
        return catalogueNamed("GetArdenoModemGRP3");
    if (hasAny(brand, {"LG ELECTRONICS"}) || (qualcomm && hasAny(model, {"183"})))
        return catalogueNamed("GetLGModem");
    if (qualcomm && hasAny(model, {"GU1100"}))
        return catalogueNamed("GetTelitModem");
    // Models 129 and 183 arrive here only if ARDENO did not claim the 129 and Qualcomm not the
    // 183, so this line has to stay behind those two.
    if (hasAny(model, {"129", "183"}) || hasAny(brand, {"SAMSUNG"}))
        return catalogueNamed("GetSamsungModem");
    if (hasAny(brand, {"PHILIPS"}))
        return catalogueNamed("GetPhilipsModem");
    if (hasAny(brand, {"PANASONIC"}))
        return catalogueNamed("GetPanasonicModem");
    if (hasAny(brand, {"NOVATEL"}))
        return catalogueNamed("GetNovatelModem");
    if (hasAny(brand, {"SIERRA"}))
        return catalogueNamed("GetSierraModem");
    if (hasAny(brand, {"NEC"}))
        return catalogueNamed("GetNECModem");
    if (hasAny(brand, {"SENDO"}))
        return catalogueNamed("GetSENDoModem");
    // The default choice has Kind::None, with both names empty.
    return {};
}

void presetParameterSet()
{
    using namespace GlobalsAndUtils;
    // Two separate objects, so that a Qos action on GQMIN cannot change GQREQ. Values from an
    // earlier identification are dropped with the old profiles.
    GQMIN = std::make_shared<GSM_QA_PROFILE>();
    GQREQ = std::make_shared<GSM_QA_PROFILE>();
    ModemTyp = 0;
    Force_OPS_Num = false;
    CPIN = true;
    CSQ = true;
    COPS = true;
    // Whole-text comparison, not a substring test. selectCatalogue knows no maker "TR605", so the
    // renaming must happen before the maker is passed to it; "HALVIK" then leads to
    // GetHalvikModem.
    if (text::same(BRAND, QStringLiteral("TR605")))
        BRAND = QStringLiteral("HALVIK");
}

// True says that the catalogue ran, not that a row matched: a catalogue whose defaults stand also
// gives true. For an unknown device the call does not return but leaves with QuitException.
bool runCatalogue(const QString& operation)
{
    // The temporary string outlives the call to find, and the pointer that comes back refers to
    // the catalogue, not to that string.
    const catalogue::Catalogue* c = catalogue::find(operation.toStdString());
    if (!c) {
        ModulUtils::debugmsg(operation + QStringLiteral(": no such catalogue"));
        return false;
    }
    catalogue::run(*c);
    return true;
}

// The answer of runCatalogue is dropped, here and in the wrappers below. If the catalogue is not
// built, the debug message is the only trace and the record stays as it was.
void GetSiemensModem()
{
    runCatalogue(QStringLiteral("GetSiemensModem"));
}

void GetHalvikModem()
{
    runCatalogue(QStringLiteral("GetHalvikModem"));
}

void GetNokiaModem()
{
    runCatalogue(QStringLiteral("GetNokiaModem"));
}

void GetMotorolaModem()
{
    runCatalogue(QStringLiteral("GetMotorolaModem"));
}

void GetSamsungModem()
{
    runCatalogue(QStringLiteral("GetSamsungModem"));
}

void GetPhilipsModem()
{
    runCatalogue(QStringLiteral("GetPhilipsModem"));
}

void GetPanasonicModem()
{
    runCatalogue(QStringLiteral("GetPanasonicModem"));
}

void GetLGModem()
{
    runCatalogue(QStringLiteral("GetLGModem"));
}

void GetNECModem()
{
    runCatalogue(QStringLiteral("GetNECModem"));
}

void GetSENDoModem()
{
    runCatalogue(QStringLiteral("GetSENDoModem"));
}

void GetTelitModem()
{
    runCatalogue(QStringLiteral("GetTelitModem"));
}

// The message has to come before the quit, since quit may end the program. The throw keeps the
// promise of [[noreturn]], on which the engine relies: after this call it has no path of its own
// for an unknown device.
void showmsgBoxUnkownModemFoundAndQuit()
{
    App().hooks().showMessage(GlobalsAndUtils::texte(402));
    App().hooks().quit(0);
    // A quit that came back (a hook that only records it) still ends the caller here.
    throw QuitException(0);
}

}  // namespace cvl::ProbeModem

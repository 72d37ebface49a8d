/*
 * Saves and loads the session settings as a text file of "Key=value" lines in Mac Roman, each
 * ended by a carriage return. Saving runs from Write_INI, which decides whether a write is due,
 * through write_ini_core to buildContent, which collects the values from globals and the
 * preferences object. Loading runs through Read_INI, which keeps some values as raw strings in
 * globals and hands others straight to the interface hooks. Make_INIsettings then turns the raw
 * strings into numbers, so it has to run after Read_INI; it can also raise the flag that Write_INI
 * insists on.
 */
#include "cvl/inifiles.h"

#include "cvl/app.h"
#include "cvl/cryptutils.h"
#include "cvl/language.h"
#include "cvl/macroman.h"
#include "cvl/modulutils.h"
#include "cvl/preferences.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <QFileInfo>

namespace cvl::IniFiles {
namespace {

using namespace GlobalsAndUtils;

QString missingMessage(const QString& path, const QString& reinstall)
{
    const QString cr = QStringLiteral("\r");
    return QStringLiteral("Warning: The following file or folder is missing:") + cr + cr + u'[' + path + u']' + cr + cr +
           reinstall + cr + cr + cr + QStringLiteral("Program will quit now!");
}

QString orDefault(const QString& value, const QString& fallback)
{
    return value.isEmpty() ? fallback : value;
}

// The language decision on a "Language=" line; `ok` tells whether a text table was loaded.
void languageChoice(bool& ok)
{
    // The value on the line is not passed in: the presence of a "Language=" line starts the
    // choice, whatever number follows it.
    AppObject& app = App();
    app.hooks().setLanguageWindowTexts();
    if (MacOSX) {
        Sprache = get_SystemLanguageOsX(ok);
        app.setlanguage(Sprache);
    } else {
        app.hooks().runLanguageWindow();
        // The window path reports success without a load of its own, so the English fallback below
        // can apply to the system-language path alone.
        ok = true;
    }
    if (!ok && app.mResourceManager)
        ok = app.mResourceManager->Load(QStringLiteral("English"));
}

// Takes the value in the form buildContent writes: a flag digit, a comma, then the record. "0,"
// has two characters and takes the default-record branch, while "1,abc" has five, so its record is
// stored and the box is switched on.
void customSettingLine(const QString& value)
{
    CoreHooks& hooks = App().hooks();
    if (value.size() > 3) {
        VPN_Info = text::mid(value, 3);
        // The box counts as uninitialized while it is being set from the file. Its own handling
        // goes live after the last step, so loading a value does not pass for a click.
        hooks.setCheckBoxVPN_initialized(false);
        const bool active = value.startsWith(u'1');
        if (active)
            VPN_CID = QStringLiteral("1");
        hooks.applyCustomSettingRecord(VPN_Info, active);
        hooks.setCheckBoxVPN(active);
        VPN = active;
        hooks.setCheckBoxVPN_initialized(true);
    } else {
        VPN_Info = hooks.defaultCustomSettingRecord();
        // Nothing to set: the box's own handling is live from here (the shipped file's "VPN=0,").
        hooks.setCheckBoxVPN_initialized(true);
    }
    hooks.setCheckBoxOPS_Manually_Initialized(true);
    Update_Info = QStringLiteral("1");
}

}  // namespace

// Plain concatenation, so Ordner_Specific must end with a separator. appPreferences uses the same
// folder and file name, which means both classes of code rewrite one file.
QString settingsFilePath()
{
    return Ordner_Specific + QStringLiteral("HSCSD Info.txt");
}

// Builds the whole file in memory. It throws when the preferences object is absent, because the
// Autopin value is held there and not in a global.
QByteArray buildContent()
{
    AppObject& app = App();
    if (!app.appPreferences)
        throw SettingsWriteError("no application settings object");
    // Without KL and KR the headings become "[HSCSD]" and "[Settings]". They hold no '=', so
    // Read_INI passes over them.
    const QString kl = KL.isEmpty() ? QStringLiteral("[") : KL;
    const QString kr = KR.isEmpty() ? QStringLiteral("]") : KR;
    // An empty PIN and the kLeer marker both count as no PIN and are written as plain kLeer; any
    // other PIN goes through F_CryptString first.
    const bool noPin = PinNr.isEmpty() || text::same(PinNr, CryptUtils::kLeer);
    const QStringList lines = {
        kl + QStringLiteral("HSCSD") + kr,
        QStringLiteral("Version=") + app.getProgrammVersion(),
        QStringLiteral("Status1=") + (noPin ? CryptUtils::kLeer : CryptUtils::F_CryptString(PinNr)),
        QStringLiteral("Status2=") + QString::number(EinstellungHSCSDUebertragungsart),
        kl + QStringLiteral("Settings") + kr,
        QStringLiteral("Autoinit=") + QString::number(EinstellungModemAutomatischInitialisieren),
        QStringLiteral("Autopin=") + QString::number(appPreferences::bool2int(app.appPreferences->GetSendPinAutomatically())),
        QStringLiteral("Autosave=") + QString::number(EinstellungAutosave),
        QStringLiteral("Autoclose=") + QString::number(EinstellungAutoClose),
        QStringLiteral("SMSCNR=") + ReadSMSServiceCenterNummer,
        QStringLiteral("Language=48"),
        QStringLiteral("Modemscripts=") + Modemscripts_Info,
        QStringLiteral("OPS_ID=") + (OPS_Manually ? OPS_ID_Info : QString()),
        QStringLiteral("HSCSD_ETSI=") + orDefault(HSCSD_ETSI_Info, QStringLiteral("0")),
        QStringLiteral("OPS_Manually=") + orDefault(OPS_Manually_Info, QStringLiteral("0")),
        QStringLiteral("Minimized=") + (Minimized_info == QLatin1String("1") ? QStringLiteral("1") : QStringLiteral("0")),
        (VPN ? QStringLiteral("VPN=1,") : QStringLiteral("VPN=0,")) + VPN_Info,
        QStringLiteral("Update=") + orDefault(Update_Info, QStringLiteral("0")),
    };
    QByteArray out;
    for (const QString& line : lines)
        out += toMacRoman(line) + '\r';
    return out;
}

// Reports each failure by throwing, and leaves the user message to Write_INI.
void write_ini_core()
{
    const QString path = settingsFilePath();
    const auto item = ModulUtils::qxGetFolderItem(path);
    if (!item)
        throw SettingsWriteError("cannot resolve " + path.toStdString());
    // The content is complete before the file is touched, so a throw while building it leaves the
    // old file as it was.
    const QByteArray content = buildContent();
    QString error;
    // Access is limited to the owner because the Status1 line can carry the PIN.
    if (!writeFileAtomically(*item, content, QFileDevice::ReadOwner | QFileDevice::WriteOwner, &error))
        throw SettingsWriteError(("cannot write " + path + ": " + error).toStdString());
}

// Returns true after a successful write. False covers both "no write was due" and "the write
// failed"; the user sees a message in the second case alone.
bool Write_INI()
{
    if (Sichernsettings != 1)
        return false;
    const bool startUpOver = FirstRun == 0;
    // This lets a write through during start-up too: PinNr is still the kLeer marker while Befehl
    // is 2.
    const bool storeMissingPin = text::same(PinNr, CryptUtils::kLeer) && Communication::Befehl == 2;
    if (!startUpOver && !storeMissingPin)
        return false;
    try {
        write_ini_core();
        return true;
    } catch (const std::exception& e) {
        qWarning("Write_init failed: %s", e.what());
        App().hooks().showMessage(QStringLiteral("Write_init failed"));
        return false;
    }
}

// Returns the resolved path of an existing item. Otherwise it shows a message, asks the
// application to quit and returns nullopt; callers must still test the result, since control comes
// back to them after the quit request.
std::optional<QString> F_CheckFolderItem(const QString& path)
{
    CR = QStringLiteral("\r");
    AppObject& app = App();
    const auto item = ModulUtils::qxGetFolderItem(path);
    // Resolving fails for an empty or relative path or a missing parent folder. An item that is
    // merely absent gets past this point and is caught by the existence test below, whose message
    // starts with "StepCheckFolder1".
    if (!item) {
        app.hooks().showMessage(missingMessage(path, QStringLiteral(" Please reinstall Talvera for MacOS.")));
        app.hooks().quit();
        return std::nullopt;
    }
    if (!QFileInfo::exists(*item)) {
        app.hooks().showMessage(QStringLiteral("StepCheckFolder1") +
                                missingMessage(QFileInfo(*item).absoluteFilePath(), QStringLiteral("Please reinstall Talvera for MacOS.")));
        app.hooks().quit();
        return std::nullopt;
    }
    return item;
}

// Returns false if the file is missing and throws if it exists but cannot be opened. Values land
// in globals as they are read, so lines take effect in file order and a repeated key overrides the
// earlier one.
bool Read_INI()
{
    const auto item = F_CheckFolderItem(settingsFilePath());
    if (!item)
        return false;
    auto stream = TextInputStream::open(*item);
    if (!stream)
        throw NilObjectException("cannot open " + item->toStdString());

    // The position in this table is the case number in the switch below, and the loop bound of 14
    // is its length. Adding or moving a key means changing all three together.
    static const QString kKeys[] = {
        QStringLiteral("Version="),  QStringLiteral("Status1="),       QStringLiteral("Status2="),
        QStringLiteral("Autoinit="), QStringLiteral("Autopin="),       QStringLiteral("Autosave="),
        QStringLiteral("AutoClose="), QStringLiteral("SMSCNR="),       QStringLiteral("Language="),
        QStringLiteral("Modemscripts="), QStringLiteral("OPS_ID="),    QStringLiteral("OPS_Manually="),
        QStringLiteral("Minimized="), QStringLiteral("VPN="),
    };
    CoreHooks& hooks = App().hooks();
    bool ok = false;
    bool vpnSeen = false;
    do {
        const QString line = ModulUtils::readlineStreamSecure(&*stream);
        // The split is at the first '=', which stays with the key. "VPN=1,a=b" gives the key
        // "VPN=" and the value "1,a=b"; a line without '=' gives an empty key and matches nothing.
        const qsizetype eq = line.indexOf(u'=');
        const QString key = eq >= 0 ? line.left(eq + 1) : QString();
        const QString value = eq >= 0 ? line.mid(eq + 1) : QString();
        int which = -1;
        for (int i = 0; i < 14 && !key.isEmpty(); ++i) {
            if (text::same(key, kKeys[i])) {
                which = i;
                break;
            }
        }
        const bool one = value.startsWith(u'1');
        switch (which) {
        case 1: ReadStatus1 = value; break;
        case 2: ReadStatus2 = value; break;
        case 3: ReadAutoinit = value; break;
        case 5: ReadAutoSave = value; break;
        case 6: ReadAutoClose = value; break;
        case 7: ReadSMSServiceCenterNummer = value; break;
        case 8: languageChoice(ok); break;
        // Values for this key and the next count only when they start with '1'; anything else
        // clears the stored text.
        case 9: Modemscripts_Info = one ? value : QString(); break;
        case 10: OPS_ID_Info = one ? value : QString(); break;
        case 11:
            if (one) {
                OPS_Manually_Info = value;
                hooks.setCheckBoxOPS_Manually(true);
                OPS_Manually = true;
            } else {
                OPS_Manually_Info.clear();
                hooks.setCheckBoxOPS_Manually(false);
            }
            break;
        case 12:
            if (one) {
                hooks.closeMinimizeTriangle();
                Minimized_info = QStringLiteral("1");
                Minimized_Store = true;
            }
            // Runs for either value, after the triangle has been closed if the line asked for it.
            hooks.checkMinimized();
            break;
        case 13:
            customSettingLine(value);
            vpnSeen = true;
            break;
        default:  // "Version=", "Autopin=" and every other line have no effect here
            break;
        }
    } while (!stream->eof());

    // A Sprache of 0 means no language is chosen yet, for instance because the file had no
    // "Language=" line.
    if (Sprache == 0)
        hooks.runLanguageWindow();
    // customSettingLine normally marks both boxes as initialized. Without a "VPN=" line it never
    // ran, so the flags are raised here, or the boxes would stay uninitialized.
    if (!vpnSeen) {
        hooks.setCheckBoxOPS_Manually_Initialized(true);
        hooks.setCheckBoxVPN_initialized(true);
    }
    return true;
}

// The three switches default to on: just a leading '0' turns one off, so a missing line, which
// leaves the string empty, gives 1.
void Make_INIsettings()
{
    EinstellungHSCSDUebertragungsart = ReadStatus2.isEmpty() ? 17 : text::val(ReadStatus2);
    EinstellungModemAutomatischInitialisieren = ReadAutoinit.startsWith(u'0') ? 0 : 1;
    EinstellungAutosave = ReadAutoSave.startsWith(u'0') ? 0 : 1;
    // Sichernsettings is raised here but not lowered. Write_INI refuses to save unless it is 1.
    if (EinstellungAutosave == 1)
        Sichernsettings = 1;
    EinstellungAutoClose = ReadAutoClose.startsWith(u'0') ? 0 : 1;
}

}  // namespace cvl::IniFiles

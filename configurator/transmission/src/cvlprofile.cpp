#include "cvl/cvlprofile.h"

#include "cvl/app.h"
#include "cvl/connectioninfo.h"
#include "cvl/cvldev.h"
#include "cvl/dbcommunicator.h"
#include "cvl/dialdatadialog.h"
#include "cvl/gprssettings.h"
#include "cvl/gsmqaprofile.h"
#include "cvl/klphone.h"
#include "cvl/modulutils.h"
#include "cvl/networkservice.h"
#include "cvl/networkoperator.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"
#include "corvilo/paths.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

namespace cvl {
namespace {

using text::contains;

const QString kCr = QStringLiteral("\\13");
const QString kQuoteEscape = QStringLiteral("\\34");
const QString kJoin = QStringLiteral("[CVL]");
const QString kQuote = QStringLiteral("\"");

// The packet modes: 17 (the network chooses), 18 (3G only), 19 (2G only).
bool packetMode(int mode)
{
    return mode == 17 || mode == 18 || mode == 19;
}

QString orPlaceholder(const QString& value)
{
    return value.isEmpty() ? kEmptyPlaceholder : value;
}

// A SIM PIN is 4 to 8 digits; anything else (the marker "LEER" too) travels as no PIN.
QString validPin(const QString& pin)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{4,8}$"));
    return digits.match(pin).hasMatch() ? pin : QString();
}

// A command of the session record as a plain AT command with real quotes.
QString cleaned(const QString& line)
{
    QString out = text::replaceAll(line, QStringLiteral("write ") + kQuote, QString());
    out.remove(kQuote);
    return out.replace(kQuoteEscape, kQuote);
}

}  // namespace

QString profileHex(const QString& name)
{
    return QString::fromLatin1(name.toUtf8().toHex().toUpper());
}

QString CVLProfile::getProtocollName() const
{
    return ProtocollEntries.join(u'/');
}

QString CVLProfile::FormatScriptSyntax(const QString& command)
{
    QString out = command;
    if (!text::beginsWith(out, QStringLiteral("AT")))
        out.prepend(QStringLiteral("AT"));
    if (!out.endsWith(kCr))
        out += kCr;
    return out;
}

void CVLProfile::setSelfDNSAddresses()
{
    const auto orZero = [](const QString& a) { return a.isEmpty() ? QStringLiteral("0.0.0.0") : a; };
    DNSAdresses = orZero(GlobalsAndUtils::DNS1) + u',' + orZero(GlobalsAndUtils::DNS2);
}

bool CVLProfile::loadValues()
{
    using namespace GlobalsAndUtils;
    const std::shared_ptr<klPhone>& phone = Devices().mPhone;
    if (!phone)
        throw NilObjectException("CVLProfile.loadValues: no device object");
    const int mode = UebertragungsparameterIndex;
    const QString caption = Anzeige;

    BSDDeviceName = Port_activated;
    ProviderName = profileHex(text::replaceAll(OPS_Name, QStringLiteral("!! [MARK_CUSTOM_SETTING]"), texte(358)));
    DeviceName = Modem_Name;
    const std::int32_t deviceId = phone->cvlDev ? phone->cvlDev->DeviceId : 0;
    const bool genericPhone = phone->cvlDev && deviceId == phone->cvlDev->Value("DEVICE_GENERIC_CELL_PHONE");
    APNCommand = genericPhone ? GDCONT : QString();
    DeviceNumber = deviceId;

    if (packetMode(mode)) {
        UserName = orPlaceholder(GUsername);
        Password = orPlaceholder(GPassword);
        setSelfDNSAddresses();
        DialNumber = orPlaceholder(GDIAL);
        const auto fastest = [&] {
            if (contains(caption, QStringLiteral("HSDPA")))
                ProtocollEntries << QStringLiteral("HSDPA");
            else if (contains(caption, QStringLiteral("HSPA")))
                ProtocollEntries << QStringLiteral("HSPA");
        };
        if (mode == 19) {
            ProtocollEntries << QStringLiteral("GPRS");
        } else if (mode == 18) {
            fastest();
            ProtocollEntries << QStringLiteral("UMTS");
            ReadSpeed = Modem_Baud;
        } else {
            ReadSpeed = QStringLiteral("54");
            fastest();
            if (contains(caption, QStringLiteral("UMTS")))
                ProtocollEntries << QStringLiteral("UMTS");
            if (contains(caption, QStringLiteral("EDGE")))
                ProtocollEntries << QStringLiteral("EDGE");
            ProtocollEntries << QStringLiteral("GPRS");
        }
    } else {
        WindowGSMInfoEingabe& dialog = WindowGSMInfoEingabe::instance();
        if (!dialog.getDialUserPassword(DialNr, Username, GlobalsAndUtils::Password, GUsername, GPassword))
            return false;
        UserName = dialog.username;
        Password = dialog.password;
        DialNumber = dialog.dialnumber;
        DNSAdresses = QStringLiteral("0.0.0.0,0.0.0.0");
        ProtocollEntries << caption;
    }

    static const QRegularExpression digits(QStringLiteral("\\d+"));
    const QRegularExpressionMatch speed = digits.match(caption);
    if (speed.hasMatch())
        ReadSpeed = speed.captured();
    WriteSpeed = QStringLiteral("0");
    ProfileName = DeviceName + QStringLiteral(" <hex>") + ProviderName + QStringLiteral("<hexEnd> ") + getProtocollName();

    const QString reset = QStringLiteral("AT") + phone->mResetSequence + kCr;
    QString ground = reset + kJoin + SendeString + kCr;
    if (!text::beginsWith(SendeString, AT_MI_OT))
        ground += kJoin + AT_MI_OT + kCr;
    ground.replace(kQuoteEscape, kQuote);
    GroundInitSequence = text::replaceAll(ground, QStringLiteral("+CGATT=0"), QString());

    QStringList connect{reset};
    if (!GDCONT.isEmpty())
        connect << FormatScriptSyntax(cleaned(GDCONT));
    if (GQREQ && GQREQ->bUsed)
        connect << FormatScriptSyntax(cleaned(GQREQ->strCMD));
    if (GQMIN && GQMIN->bUsed)
        connect << FormatScriptSyntax(cleaned(GQMIN->strCMD));
    ConnectInitSequence = connect.join(kJoin);

    ManualSelectedNetwork = OPS_Manually ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    const std::shared_ptr<NetworkOperator>& home = GlobalDBProperties::homeOperator;
    OperatorID = home ? home->getOpsIDStr() : QString();
    if (App().hooks().checkBoxAutoPIN)
        pinNr = validPin(PinNr.isEmpty() ? PIN_Store : PinNr);

    const std::shared_ptr<klConnectionInfo> info = detectionNeighbours().ConnectionInfo();
    if (!info || contains(ManualSelectedNetwork, QStringLiteral("TRUE"))) {
        RoamingSituation = QStringLiteral("FALSE");
        homeOperatorID = OperatorID;
        homeProviderName = ProviderName;
    } else {
        RoamingSituation = QStringLiteral("TRUE");
        if (info->currOperator) {
            OperatorID = info->currOperator->getOpsIDStr();
            ProviderName = profileHex(info->currOperator->getNameWitnCountryShort());
        }
        homeOperatorID = home ? home->getOpsIDStr() : QString();
        homeProviderName = home ? profileHex(home->getNameWitnCountryShort()) : QString();
    }

    if (!phone->mStrCimiValue.isEmpty())
        imsinumber = phone->mStrCimiValue;
    else if (info)
        imsinumber = info->SimCardIMI;
    else
        imsinumber = kPlaceholderImsi;
    if (!imsinumber.isEmpty() && imsinumber != kPlaceholderImsi) {
        const QString head = text::left(imsinumber, int(homeOperatorID.size()));
        if (!text::same(head, homeOperatorID))
            homeOperatorID = head;
    }
    imeinumber = phone->mStrImeiValue;
    return true;
}

QStringList CVLProfile::serialize() const
{
    return {ProfileName,     ProviderName,       BSDDeviceName,    getProtocollName(),
            UserName,        Password,           DNSAdresses,      DialNumber,
            ReadSpeed,       WriteSpeed,         DeviceName,       GroundInitSequence,
            ConnectInitSequence, QString::number(DeviceNumber), APNCommand, OperatorID,
            RoamingSituation, homeProviderName,  homeOperatorID,   pinNr,
            ManualSelectedNetwork, imsinumber,   imeinumber};
}

// Set by the build beside the configurator program.
#ifndef CVL_PROXY_TOOL_FROM_INSTALL
#define CVL_PROXY_TOOL_FROM_INSTALL "../lib/corvilo"
#endif
#ifndef CVL_PROXY_TOOL_FROM_BUILD
#define CVL_PROXY_TOOL_FROM_BUILD "../../platform/QXConfigProxy"
#endif

QString CVLProfile::proxyToolPath(const QString& programDir)
{
    if (qEnvironmentVariableIsEmpty("CORVILO_CONFIG_PROXY_TOOL")) {
        for (const char* relative : {CVL_PROXY_TOOL_FROM_INSTALL, CVL_PROXY_TOOL_FROM_BUILD}) {
            const QFileInfo tool(QDir::cleanPath(programDir + u'/' + QLatin1String(relative) + QStringLiteral("/QXConfigProxyTool")));
            if (tool.isFile() && tool.isExecutable())
                return tool.filePath();
        }
    }
    return corvilo::paths::configProxyTool();
}

bool CVLProfile::runProxyTool(const QString& tool, const QStringList& values)
{
    QByteArray input;
    for (const QString& value : values) {
        input += value.toUtf8();
        input += '\0';
    }
    QProcess process;
    process.setProgram(tool);
    process.setArguments({QStringLiteral("sendProfile")});
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    if (!process.waitForStarted(10000)) {
        qWarning().noquote() << QStringLiteral("Profile hand-over: the tool %1 could not be started: %2").arg(tool, process.errorString());
        return false;
    }
    process.write(input);
    process.closeWriteChannel();
    // The tool's own bus call gives up after 25 s.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        qWarning().noquote() << QStringLiteral("Profile hand-over: the tool %1 did not end and was stopped").arg(tool);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit) {
        qWarning().noquote() << QStringLiteral("Profile hand-over: the tool %1 crashed").arg(tool);
        return false;
    }
    // The tool's exit codes: which side failed.
    const int code = process.exitCode();
    static const char* const kWhy[] = {nullptr, "the main application refused the profile",
                                       "the main application is not on the session bus",
                                       "the call to the main application failed", "the tool refused its input"};
    if (code != 0)
        qWarning().noquote() << QStringLiteral("Profile hand-over: the tool %1 ended with %2: %3")
                                    .arg(tool)
                                    .arg(code)
                                    .arg(code > 0 && code < 5 ? QLatin1String(kWhy[code]) : QLatin1String("unknown failure"));
    return code == 0;
}

CVLProfile::HandOver CVLProfile::sendProfile()
{
    WinWaitProfile::Show();
    const QString tool = proxyToolPath(QCoreApplication::applicationDirPath());
    DialupNetwork::Make_GPRSsettings();
    if (!loadValues()) {
        WinWaitProfile::Close();
        return HandOver::Cancelled;
    }
    const bool sent = runProxyTool(tool, serialize());
    WinWaitProfile::Close();
    return sent ? HandOver::Sent : HandOver::Failed;
}

CVLProfile::HandOver connectWithNewProfile()
{
    CVLProfile profile;
    const CVLProfile::HandOver result = profile.sendProfile();
    if (result == CVLProfile::HandOver::Failed)
        App().hooks().showMessage(GlobalsAndUtils::texte(1100));
    return result;
}

}  // namespace cvl

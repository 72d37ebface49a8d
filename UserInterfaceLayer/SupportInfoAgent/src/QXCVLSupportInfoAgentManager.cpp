/*
 * Collects the sections of a support report as variant maps and lists, lays a section out as
 * tabbed text and passes a finished archive to the mail program. Connection, profile and extension
 * sections are a null QVariant when there is nothing to show. Profile details become a binary
 * plist, which extendedProfilesInfo also encrypts with the key in m_keyData; the constructor loads
 * that key and setKeyData can replace it. The shared flag m_auth is raised only while
 * extendedProfilesInfo collects full records, and it decides whether dial number and init strings
 * are included.
 */
#include "QXCVLSupportInfoAgentManager.h"

#include "SILocalization.h"

#include "QXNetWorker/QXCVLFinder.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXNetStatistics.h"
#include "qxnetmgr/QXNetIfSessionData.h"
#include "QXRegistrationCore/QXHardware.h"
#include "QXRegistrationCore/QXMemory.h"
#include "QXRegistrationCore/QXSecureStream.h"

#include "corvilo/error.h"
#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <QDebug>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>
#include <cstddef>
#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

using qxnetworker::QXCVLProfile;
using qxnetworker::QXCVLProfileHolder;
using qxnetworker::QXCVLProfilesManager;

namespace {

constexpr char kNotAvailable[] = "Not available";

// A setting file: a regular file (no link), at most 256 bytes read, trimmed.
QString readAccessCodeFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.read(256)).trimmed();
}

// Takes ownership: the text is copied and then freed with qxFree. Null becomes "Not available"
// while an empty text stays empty, so connectionInfo's fallbacks for empty values do not run for
// null.
QString fromNative(char* text)
{
    if (!text)
        return SILocalizedString(QString::fromLatin1(kNotAvailable));
    const QString s = QString::fromUtf8(text);
    qxFree(text);
    return s;
}

// As fromNative, but length counts UTF-16 units and must belong to this very text, as no
// terminator is looked for.
QString fromNativeUni(uint16_t* text, size_t length)
{
    if (!text)
        return SILocalizedString(QString::fromLatin1(kNotAvailable));
    const QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(text), qsizetype(length));
    qxFree(text);
    return s;
}

// The daemon's session note names the SIM ("imsi=..."): like a masked profile, it keeps only
// the country and network code.
QString maskedSessionInfo(QString info)
{
    static const QRegularExpression imsi(QStringLiteral("(imsi=)(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch m;
    qsizetype from = 0;
    while ((m = imsi.match(info, from)).hasMatch()) {
        const QString masked = QXCVLSupportInfoAgentManager::maskedNumber(m.captured(2), 5);
        info.replace(m.capturedStart(2), m.capturedLength(2), masked);
        // The search goes on behind the masked digits, so each round makes progress.
        // "imsi=262021234567890" becomes "imsi=26202**********" with its length unchanged.
        from = m.capturedStart(2) + masked.size();
    }
    return info;
}

QString yesNo(bool v) { return v ? QStringLiteral("Yes") : QStringLiteral("No"); }

QString dateText(const QDateTime& t)
{
    return t.isValid() ? QLocale().toString(t, QLocale::ShortFormat) : QString();
}

}  // namespace

QXCVLSupportInfoAgentManager& QXCVLSupportInfoAgentManager::getInstance()
{
    // Built on the first call. The constructor reads the application font, so the QGuiApplication
    // has to exist by then.
    static QXCVLSupportInfoAgentManager manager;
    return manager;
}

QXCVLSupportInfoAgentManager::QXCVLSupportInfoAgentManager()
{
    m_sysSmallFont = QGuiApplication::font();
    m_sysSmallFont.setPointSizeF(9);
    m_sysSmallBoldFont = m_sysSmallFont;
    m_sysSmallBoldFont.setBold(true);
    setKeyData(defaultAccessCode());
    // A factory and not a collector, because a collector is used up by one pass; extensionsInfo
    // asks for a new one each time.
    m_kextFactory = [] { return QXKextCollector::createDefaultCollector(); };
}

// The first source found wins: environment, then the user's own file, then the installed one. A
// user file that passes the checks is final even when it is empty. With no source the code is
// empty, which leaves a key that isValidKeyData refuses.
QString QXCVLSupportInfoAgentManager::defaultAccessCode()
{
    const QByteArray fromEnv = qgetenv(kAccessCodeEnvironment);
    if (!fromEnv.isEmpty())
        return QString::fromUtf8(fromEnv);
    const QString path = corvilo::paths::userConfigDir() + '/' + QString::fromLatin1(kAccessCodeFileName);
    const QByteArray native = QFile::encodeName(path);
    struct stat st{};
    // lstat does not follow links, so a symbolic link fails the regular file test.
    if (::lstat(native.constData(), &st) == 0) {
        // The file must belong to the user and give group and others no rights: mode 0600 passes,
        // 0640 does not. A refused file is only warned about, and the search goes on with the
        // installed one.
        if (S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0)
            return readAccessCodeFile(path);
        qWarning().noquote() << "Support Info Agent Warning: the access code file is not the user's own, unread:"
                             << path;
    }
    // The product's setting, installed with the agent's resources.
    const QString shipped = corvilo::paths::shareDir() + QStringLiteral("/SupportInfoAgent/") +
                            QString::fromLatin1(kAccessCodeFileName);
    const QByteArray shippedNative = QFile::encodeName(shipped);
    // Here only the file type is checked, not owner or mode. An empty file counts as no setting
    // and leads to the warning below.
    if (::lstat(shippedNative.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        const QString code = readAccessCodeFile(shipped);
        if (!code.isEmpty())
            return code;
    }
    qWarning().noquote() << "Support Info Agent Warning: no access code is set; saved reports' profile details"
                         << "need one entered:" << shipped;
    return QString();
}

void QXCVLSupportInfoAgentManager::setKeyData(const QString& code)
{
    // A code that is too long changes nothing; the previous key stays in use.
    if (code.size() > 16)
        return;
    // Zeroed first, so a shorter code leaves no bytes of the old key behind it and isValidKeyData
    // can tell its length.
    m_keyData.fill(0);
    const QByteArray bytes = code.toUtf8();
    // The smaller of both sizes is copied, so with the check above never more than 16 bytes.
    std::memcpy(m_keyData.data(), bytes.constData(), std::min<std::size_t>(std::size_t(code.size()), bytes.size()));
}

bool QXCVLSupportInfoAgentManager::isValidKeyData() const
{
    // A full key has 16 bytes and no terminator, hence the bounded strnlen. A shorter code stops
    // at its first zero byte and is not valid.
    return ::strnlen(reinterpret_cast<const char*>(m_keyData.data()), m_keyData.size()) == 16;
}

// The result size is asked for beforehand, because the stream writes straight into the buffer of
// out; out must not be resized before the stream is closed. An empty result means failure.
QByteArray QXCVLSupportInfoAgentManager::encryptData(const QByteArray& plain) const
{
    QByteArray out(qsizetype(qxAdvancedWriteStreamGetSize(std::size_t(plain.size()))), Qt::Uninitialized);
    QXAdvancedStreamRef s = qxSecureWriteStreamCreateWithBuff(out.data(), std::size_t(out.size()), m_keyData.data());
    // The chain stops at the first step that fails. Closing is part of it, so output whose close
    // failed is dropped as well.
    const bool ok = qxAdvancedStreamOpen(s) &&
                    qxAdvancedWriteStreamWrite(s, plain.constData(), std::size_t(plain.size())) == plain.size() &&
                    qxAdvancedStreamClose(s);
    // Reached on success and failure alike, so the stream is released in either case.
    qxAdvancedStreamRelease(s);
    return ok ? out : QByteArray();
}

QByteArray QXCVLSupportInfoAgentManager::decryptData(const QByteArray& data) const
{
    QXAdvancedStreamRef s =
        qxSecureReadStreamCreateWithBuff(data.constData(), std::size_t(data.size()), m_keyData.data());
    QByteArray out;
    if (qxAdvancedStreamOpen(s)) {
        char chunk[4096];
        long n;
        // Both the end of the data and a read error end the loop. What was read up to then is
        // returned, so a caller cannot tell an error from a short text by this result alone.
        while ((n = qxAdvancedReadStreamRead(s, chunk, sizeof chunk)) > 0)
            out.append(chunk, qsizetype(n));
        qxAdvancedStreamClose(s);
    }
    qxAdvancedStreamRelease(s);
    return out;
}

QVariant QXCVLSupportInfoAgentManager::systemInfo()
{
    const QXHardware hw;
    // The map sorts by key, so the order of the inserts does not decide the order of display. The
    // keys double as labels and are translated only when generateDescriptionForInfoDict lays them
    // out.
    QVariantMap d;
    d.insert(kTitleKey, QStringLiteral("System Info Overview:"));
    d.insert(QStringLiteral("OS Version"), hw.osVersion());
    d.insert(QStringLiteral("Machine Model"), hw.machineModel());
    d.insert(QStringLiteral("CPU Type"), hw.cpuType());
    d.insert(QStringLiteral("Number Of CPUs"), QString::number(hw.cpuCount()));
    d.insert(QStringLiteral("CPU Speed"), qxnetworker::copyReadableFrequencyString(hw.cpuSpeed()));
    d.insert(QStringLiteral("Memory"), qxnetworker::copyReadableBytesString(double(hw.memorySize())));
    d.insert(QStringLiteral("Startup Disk"), hw.startupVolumeName());
    // value(0) gives an empty text instead of failing when the locale names no language.
    d.insert(QStringLiteral("Current Localization"), QLocale().uiLanguages().value(0));
    return d;
}

QString QXCVLSupportInfoAgentManager::getCVLVersion() const
{
    const QString v = qxnetworker::QXCVLFinder::cvlFinder()->getVersion();
    return v.isEmpty() ? SILocalizedString(QString::fromLatin1(kNotAvailable)) : v;
}

QVariant QXCVLSupportInfoAgentManager::cvlInfo()
{
    QVariantMap d;
    d.insert(kTitleKey, QStringLiteral("corvilo Info Overview:"));
    d.insert(QStringLiteral("corvilo version"), getCVLVersion());
    return d;
}

QString QXCVLSupportInfoAgentManager::getSupportInfoTitle() const
{
    return QStringLiteral("%1 v. %2").arg(QStringLiteral("corvilo"), getCVLVersion());
}

// Takes the version stored in the given section, so the title of a loaded report names the version
// it was made with and not the installed one.
QString QXCVLSupportInfoAgentManager::getSupportInfoTitle(const QVariantMap& info) const
{
    return QStringLiteral("%1 v. %2").arg(QStringLiteral("corvilo"), info.value(QStringLiteral("corvilo version")).toString());
}

// The profile store only supplies the device name and protocol; the rest is read from the session
// data of that device. No profile, no device name or no session data gives a null QVariant, so the
// section is left out.
QVariant QXCVLSupportInfoAgentManager::connectionInfo()
{
    QString device;
    QString protocol;
    try {
        auto* store = QXCVLProfilesManager::getInstance();
        if (!store->isProfileExists())
            return QVariant();
        QXCVLProfileHolder profile(store->open());
        device = profile->getDeviceName();
        protocol = profile->getProtocol();
    } catch (...) {
        // Catches everything because the store can throw plain error numbers as well as
        // exceptions, as profileRecords shows.
        return QVariant();
    }
    if (device.isEmpty())
        return QVariant();
    const QByteArray name = device.toUtf8();
    // From a non-null handle on, the function must reach releaseDataHandler, so an early return
    // added below has to release it too.
    QXNetDataRef data = readCurrentSessionStaticsticsShapshot(name.constData());
    if (!data)
        return QVariant();
    QVariantMap d;
    d.insert(kTitleKey, QStringLiteral("corvilo Connection Info Overview:"));
    size_t length = 0;
    const QString ifName = fromNative(readIfName(data));
    d.insert(QStringLiteral("Interface Name"), ifName);
    // Read in a statement of its own: within one call the order of arguments is not fixed, and
    // length could be passed before it is filled in.
    uint16_t* ifDescription = readIfDescription(data, &length);
    d.insert(QStringLiteral("Interface Description"), fromNativeUni(ifDescription, length));
    d.insert(QStringLiteral("Session GUID"), fromNative(readSessionUUID(data)));
    uint16_t* connDescription = readConnDescription(data, &length);
    QString connection = fromNativeUni(connDescription, length);
    // A session without its own description gets one derived from its connection type and the
    // profile's protocol.
    if (connection.isEmpty())
        connection = connectionTypeText(data, protocol);
    d.insert(QStringLiteral("Connection Type Description"), connection);
    d.insert(QStringLiteral("Additional Info"), maskedSessionInfo(fromNative(readInfo(data))));
    QString address = fromNative(readIPAddress(data));
    // The session takes the address when it starts; a link gets its address a moment later.
    if (address.isEmpty())
        address = interfaceAddress(ifName);
    d.insert(QStringLiteral("IP Address"), address);
    releaseDataHandler(data);
    return d;
}

// Finds the first IPv4 address the system reports for the interface; the loop condition ends the
// search once one is found. An empty name, a failed query or no match gives "Not available".
QString QXCVLSupportInfoAgentManager::interfaceAddress(const QString& ifName)
{
    QString address;
    ifaddrs* list = nullptr;
    if (!ifName.isEmpty() && ::getifaddrs(&list) == 0) {
        const QByteArray name = ifName.toUtf8();
        for (const ifaddrs* i = list; i && address.isEmpty(); i = i->ifa_next) {
            // An entry can come without an address, so the pointer is tested before its family is
            // read.
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || name != i->ifa_name)
                continue;
            char text[INET_ADDRSTRLEN] = {};
            const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                address = QString::fromLatin1(text);
        }
        ::freeifaddrs(list);
    }
    return address.isEmpty() ? SILocalizedString(QString::fromLatin1(kNotAvailable)) : address;
}

QString QXCVLSupportInfoAgentManager::connectionTypeText(QXNetDataRef data, const QString& protocol)
{
    // Without a row the type stays 0 and the text is "Network interface". Only type 1 is dial-up.
    const std::uint8_t* row = getRowAtIndex(data, 0);
    std::int32_t type = 0;
    if (row)
        std::memcpy(&type, row + offsetof(qxnetmgr_command::QXNetIfSessionData, connectionType), sizeof type);
    QString text = type == 1 ? QStringLiteral("PPP dial-up") : QStringLiteral("Network interface");
    if (!protocol.isEmpty())
        text += QStringLiteral(" (%1)").arg(protocol);
    return text;
}

QString QXCVLSupportInfoAgentManager::descriptionForValue(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("No Info") : value;
}

QString QXCVLSupportInfoAgentManager::removeFormatingForString(QString text)
{
    // The characters are removed without a space in their place, so commands on separate lines run
    // together: "ATZ\rATE0" becomes "ATZATE0".
    for (const char* s : {"\r\n", "\r", "\n", "\t"})
        text.remove(QString::fromLatin1(s));
    return text;
}

// Takes the third field of the +CGDCONT command. From AT+CGDCONT=1,"IP","web.example" the part
// behind the equals sign splits into 1, "IP" and "web.example", and the quotes are stripped from
// the last. Upper and lower case are both accepted, and a missing command or fewer than three
// fields gives "No Info".
QString QXCVLSupportInfoAgentManager::getAPNForProfile(const QString& connectInitString)
{
    const int at = int(connectInitString.indexOf(QLatin1String("+cgdcont="), 0, Qt::CaseInsensitive));
    if (connectInitString.isEmpty() || at < 0)
        return QStringLiteral("No Info");
    // The command ends at its line end; the rest of the string is other commands.
    QString behind = connectInitString.mid(at + 9);
    const qsizetype end = behind.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
    if (end >= 0)
        behind.truncate(end);
    const QStringList fields = behind.split(',');
    if (fields.size() < 3)
        return QStringLiteral("No Info");
    QString apn = fields[2].trimmed();
    // Strips any punctuation at both ends, not just quotes; dots inside the name stay. A field of
    // punctuation alone ends up empty, which descriptionForValue then shows as "No Info".
    while (!apn.isEmpty() && apn.front().isPunct())
        apn.remove(0, 1);
    while (!apn.isEmpty() && apn.back().isPunct())
        apn.chop(1);
    return apn;
}

QString QXCVLSupportInfoAgentManager::maskedNumber(const QString& number, int kept)
{
    // A number no longer than the kept part comes back unchanged, which also keeps the count of
    // stars below from going negative. With 15 digits and kept 8, 7 stars follow.
    if (number.size() <= kept)
        return number;
    return number.left(kept) + QString(number.size() - kept, u'*');
}

// Two separate switches apply: details decides whether IMSI and IMEI are masked, m_auth whether
// the dial number and the init strings appear at all. A new sensitive field has to be put under
// one of them.
QVariantMap QXCVLSupportInfoAgentManager::getDescriptionForProfile(const QXCVLProfile& p, ProfileDetails details) const
{
    const bool full = details == ProfileDetails::Full;
    QVariantMap d;
    d.insert(kTitleKey, QStringLiteral("Connection Profile Overview:"));
    // Every value goes through descriptionForValue, so an empty one still has its label and reads
    // "No Info".
    auto put = [&](const char* label, const QString& value) { d.insert(QString::fromLatin1(label), descriptionForValue(value)); };
    put("Profile Name", p.getProfileName());
    put("Protocol", p.getProtocol());
    put("Firmware Version", p.getRevision());
    put("Provider Name", p.getNetwork());
    if (m_auth) {
        put("Dial Number", p.getDialNumber());
        put("Device Init Sequence", removeFormatingForString(p.getCoreInitString()));
        put("Connect Init Sequence", removeFormatingForString(p.getConnectInitString()));
        put("GPRS Setup Secuence", removeFormatingForString(p.getGPRSSetupString()));
    }
    put("Operator ID", p.getOperatorID());
    put("Home Provider Name", p.getHomeProviderName());
    put("Home Operator ID", p.getHomeOperatorID());
    put("Manual Selected Network", yesNo(p.getManualSelectedNetwork()));
    // Masked, the IMSI keeps its country and network code, the IMEI its model code.
    put("IMSI Number", full ? p.getIMSINumber() : maskedNumber(p.getIMSINumber(), 5));
    put("IMEI Number", full ? p.getIMEINumber() : maskedNumber(p.getIMEINumber(), 8));
    const QString active = p.getActiveProviderID();
    // The first three digits of the provider ID: "26202" gives "262". An ID with fewer than three
    // characters gives "No Info".
    put("MCC Number", active.size() > 2 ? active.left(3) : QString());
    put("Active Provider Name", p.getActiveProviderName());
    put("Active Provider ID", active);
    put("DNS Addresses", p.getDNSAddrs().join(';'));
    // Only the APN is taken from the connect string here; the string itself is shown under m_auth
    // alone.
    put("APN", getAPNForProfile(p.getConnectInitString()));
    put("BSD Device Name", p.getDeviceName());
    put("MAX Down Speed", qxnetworker::copyReadableBytesString(double(p.getMaxDownSpeed())) + QStringLiteral("/s"));
    put("Modem Name", p.getModemName());
    put("Device ID", QString::number(p.getDeviceId()));
    return d;
}

// Opens each stored profile in turn and makes one record of a few table columns plus the full
// description. Errors are logged and not passed on: records finished before the failure are
// returned, so an error at the third profile still gives two.
QVariantList QXCVLSupportInfoAgentManager::profileRecords(ProfileDetails details)
{
    QVariantList records;
    try {
        auto* store = QXCVLProfilesManager::getInstance();
        if (!store->isRepositoryExists() || !store->isProfileExists())
            return records;
        for (const QString& name : store->findAndCopyAll()) {
            QXCVLProfileHolder profile(store->open(name));
            QVariantMap r;
            r.insert(QStringLiteral("BSD Device Name"), profile->getDeviceName());
            r.insert(QStringLiteral("Modem Name"), profile->getModemName());
            r.insert(QStringLiteral("Provider"), profile->getNetwork());
            r.insert(QStringLiteral("Protocol"), profile->getProtocol());
            r.insert(kProfileState, store->isDefault(profile.get()));
            // Stored as bytes and not as a map, which is the form extendedProfilesInfo can pass to
            // encryptData.
            r.insert(kProfileDescription, corvilo::plist::toBinary(getDescriptionForProfile(*profile, details)));
            records << r;
        }
    } catch (const std::exception& e) {
        qWarning().noquote() << "Support Info Agent Error: profiles:" << e.what();
    } catch (int code) {
        // The store also throws plain numbers, which the handler for std::exception would not
        // catch.
        qWarning().noquote() << "Support Info Agent Error: profile store error" << code;
    }
    return records;
}

QVariant QXCVLSupportInfoAgentManager::profilesInfo(ProfileDetails details)
{
    const QVariantList records = profileRecords(details);
    // A null value instead of an empty list, so a report without profiles has no such section.
    return records.isEmpty() ? QVariant() : QVariant(records);
}

QVariant QXCVLSupportInfoAgentManager::extendedProfilesInfo(ProfileDetails details)
{
    // Raised only around the collecting. profileRecords catches the store's exceptions and error
    // numbers, so the reset below is reached after those too. The flag is shared by the one
    // instance, so two calls must not overlap.
    m_auth = details == ProfileDetails::Full;
    QVariantList records = profileRecords(details);
    m_auth = false;
    for (QVariant& r : records) {
        QVariantMap m = r.toMap();
        // Replaces the readable plist by its encrypted form. If encryption fails the entry becomes
        // empty, so the plain text does not stay in the record.
        m.insert(kProfileDescription, encryptData(m.value(kProfileDescription).toByteArray()));
        // toMap gave a copy, so the changed map has to be put back into the list.
        r = m;
    }
    return records.isEmpty() ? QVariant() : QVariant(records);
}

QVariantMap QXCVLSupportInfoAgentManager::getDescriptionForKext(const QXKext& k) const
{
    QVariantMap d;
    d.insert(kTitleKey, k.name);
    d.insert(QStringLiteral("Extension ID"), k.name);
    d.insert(QStringLiteral("Version"), k.version);
    d.insert(QStringLiteral("Last Modified"), dateText(k.lastModified));
    d.insert(QStringLiteral("Info String"), k.description);
    d.insert(QStringLiteral("Location"), k.path);
    d.insert(QStringLiteral("Extension Version"), k.srcVersion);
    d.insert(QStringLiteral("Valid"), yesNo(k.valid));
    d.insert(QStringLiteral("Active"), yesNo(k.active));
    // Shown as a word of its own and not through yesNo, so the value makes sense beside its label.
    d.insert(QStringLiteral("Dependencies"), k.dependenciesSatisfied ? QStringLiteral("Satisfied") : QStringLiteral("Broken"));
    return d;
}

QVariant QXCVLSupportInfoAgentManager::extensionsInfo()
{
    auto collector = m_kextFactory();
    QVariantList records;
    // The collector test covers a factory that returns none; the list then stays empty and the
    // result is null.
    while (collector && collector->hasNext()) {
        const QXKext& k = collector->next();
        QVariantMap r;
        r.insert(QStringLiteral("Extension Name"), k.name);
        // Version and date are left out of the row when unknown, while the description made by
        // getDescriptionForKext always has both entries.
        if (!k.version.isEmpty())
            r.insert(QStringLiteral("Version"), k.version);
        if (k.lastModified.isValid())
            r.insert(QStringLiteral("Last Modified"), dateText(k.lastModified));
        r.insert(QStringLiteral("Active"), yesNo(k.active));
        r.insert(kProfileDescription, getDescriptionForKext(k));
        records << r;
    }
    return records.isEmpty() ? QVariant() : QVariant(records);
}

// Gives the x position one tab stop behind the widest label. With a widest label of 100.5 and tabs
// of 28, 100 % 28 is 16, so the result is 100.5 + 28 - 16 = 112.5. A label that ends exactly on a
// stop moves a full tab on, so label and value never touch. tabWidth must not be 0.
double QXCVLSupportInfoAgentManager::valueColumnStart(double widestLabel, int tabWidth)
{
    const auto whole = static_cast<long long>(std::floor(widestLabel));
    return widestLabel + tabWidth - double(whole % tabWidth);
}

// Counts the tab stops between the end of a label and the value column. For column 112.5 and tabs
// of 28, a label of 30.2 gives floor(4.02 - 1) = 3 tabs, over the stops 56, 84 and 112; the widest
// label of 100.5 gives 1.
int QXCVLSupportInfoAgentManager::tabsForLabel(double labelWidth, double valueColumn, int tabWidth)
{
    const auto whole = static_cast<long long>(std::floor(labelWidth));
    return int(std::floor(valueColumn / tabWidth - double(whole / tabWidth)));
}

SIStyledText QXCVLSupportInfoAgentManager::generateDescriptionForInfoDict(const QVariantMap& dict) const
{
    const QFontMetricsF metrics(m_sysSmallFont);
    SIStyledText out;
    const QString heading = SILocalizedString(dict.value(kTitleKey).toString());
    out.text = heading + QStringLiteral("\n\n");
    // Counts the heading alone, without the two line ends, so a view can style just that part.
    out.headingLength = int(heading.size());

    QStringList labels;
    QStringList values;
    double widest = 0;
    for (auto it = dict.begin(); it != dict.end(); ++it) {
        if (it.key() == QLatin1String(kTitleKey))
            continue;
        labels << SILocalizedString(it.key());
        values << SILocalizedString(it.value().toString());
        // Measured with the same leading space and colon that are printed below; otherwise the tab
        // counts would not fit the text.
        widest = std::max(widest, metrics.horizontalAdvance(' ' + labels.back() + ':'));
    }
    const double column = valueColumnStart(widest, m_tabWidth);
    for (int i = 0; i < labels.size(); ++i) {
        const double w = metrics.horizontalAdvance(' ' + labels[i] + ':');
        // At least one tab, so a value is always set apart from its label.
        const int tabs = std::max(1, tabsForLabel(w, column, m_tabWidth));
        out.text += ' ' + labels[i] + ':' + QString(tabs, '\t') + values[i] + '\n';
    }
    return out;
}

// Cells are measured in the bold font and the header in the normal one, and the wider of them
// counts. 20 is added as a margin: a widest cell of 100.7 gives 120. With no records the header
// alone decides.
int QXCVLSupportInfoAgentManager::getMaxWidthForColumn(const QString& identifier, const QVariantList& records) const
{
    const QFontMetricsF bold(m_sysSmallBoldFont);
    double widest = 0;
    for (const QVariant& r : records)
        widest = std::max(widest, bold.horizontalAdvance(r.toMap().value(identifier).toString()));
    const double header = std::floor(QFontMetricsF(m_sysSmallFont).horizontalAdvance(SILocalizedString(identifier)));
    return int(std::max(widest, header)) + 20;
}

QStringList QXCVLSupportInfoAgentManager::supportAddresses()
{
    const auto settings = corvilo::plist::readFile(SIResourcesDir() + QStringLiteral("/support_info_settings.plist"));
    // A missing or unreadable settings file gives an empty map and so an empty list, not an error.
    const QVariantMap m = settings ? settings->toMap() : QVariantMap();
    QStringList to;
    for (const char* key : {"SupportReportAddress", "SupportDeskAddress"}) {
        const QString a = m.value(QString::fromLatin1(key)).toString();
        if (!a.isEmpty())
            to << a;
    }
    return to;
}

// Tries xdg-email first, which can attach the archive, and falls back to a mailto address only if
// that program does not start. Once it has started its result is final: a failure returns false
// and does not open a second mail window.
bool QXCVLSupportInfoAgentManager::sendByMailSupportInfoFile(const QString& archivePath, const QStringList& to,
                                                             const QString& description) const
{
    const QString subject = QStringLiteral("CVL Support Info");
    const QString body = QStringLiteral("corvilo Support Info:\n\n") + description + QStringLiteral("\n\n");
    QProcess mail;
    // The arguments go to the program as a list and not through a shell, so spaces, quotes and
    // line ends in the description need no escaping.
    QStringList args{QStringLiteral("--utf8"), QStringLiteral("--subject"), subject, QStringLiteral("--body"), body,
                     QStringLiteral("--attach"), archivePath};
    // Addresses are never taken for options.
    for (const QString& a : to) {
        if (!a.startsWith('-'))
            args << a;
    }
    mail.start(QStringLiteral("xdg-email"), args);
    if (mail.waitForStarted(10000)) {
        if (!mail.waitForFinished(60000)) {
            mail.kill();
            // Waits for the killed process to end, so the QProcess is not destroyed while it is
            // still running.
            mail.waitForFinished(1000);
            return false;
        }
        return mail.exitStatus() == QProcess::NormalExit && mail.exitCode() == 0;
    }
    // No mail helper: a mail address with the text; the archive path is named in the body.
    QUrl url(QStringLiteral("mailto:") + to.join(','));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), subject);
    query.addQueryItem(QStringLiteral("body"), body + archivePath);
    url.setQuery(query);
    // True means only that the address was handed to a mail program; whether the mail is sent, and
    // the archive attached, is up to the user.
    return url.isValid() && QDesktopServices::openUrl(url);
}

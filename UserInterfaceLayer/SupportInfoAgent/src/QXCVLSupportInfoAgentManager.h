// The agent's process-wide worker: the report sections that are not plain logs, the formatted
// text of an info dictionary, the cipher of the profile descriptions of saved reports with its
// access code, and the mail of a report.
#pragma once

#include "QXCrashReporterFactory.h"
#include "QXLogsFactory.h"

#include "QXNetWorker/QXNetStatistics.h"
#include "QXRegistrationCore/QXKextCollector.h"

#include <QFont>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace qxnetworker {
class QXCVLProfile;
}

// A formatted info dictionary: its text (labels, tabs, values) and the length of the heading,
// which is shown in bold.
struct SIStyledText {
    QString text;
    int headingLength = 0;
};

class QXCVLSupportInfoAgentManager {
public:
    static constexpr const char kTitleKey[] = "_TITLE_";
    static constexpr const char kHiddenPrefix[] = "hidden";
    static constexpr const char kProfileState[] = "hidden:profile_state";
    static constexpr const char kProfileDescription[] = "hidden:profile_description";
    // Environment variable, owner-only file ($XDG_CONFIG_HOME/corvilo/<name>) and the product's
    // setting (<shareDir>/SupportInfoAgent/<name>, installed with the package) that set the access
    // code of saved reports.
    static constexpr const char kAccessCodeEnvironment[] = "CORVILO_SUPPORT_ACCESS_CODE";
    static constexpr const char kAccessCodeFileName[] = "support-access-code";

    // How much of a profile a report holds. Masked (unless the user asks): the IMSI and the IMEI
    // show only their operator and model digits, and a saved report leaves out the dial number
    // and the initialisation sequences. Full: all of them (saved enciphered as before).
    enum class ProfileDetails { Masked, Full };

    static QXCVLSupportInfoAgentManager& getInstance();
    QXCVLSupportInfoAgentManager();

    // Sections.
    QVariant systemInfo();
    QVariant cvlInfo();
    // The running session of the default profile's device, else the last one the daemon recorded.
    QVariant connectionInfo();
    QVariant profilesInfo(ProfileDetails details = ProfileDetails::Masked);
    QVariant extendedProfilesInfo(ProfileDetails details = ProfileDetails::Masked);
    QVariant extensionsInfo();
    // Logs.
    QVariant consoleLog() { return text(QXLogsFactory::consoleLog()); }
    QVariant qxnetmgrLog() { return text(QXLogsFactory::qxnetmgrLog()); }
    QVariant systemLog() { return text(QXLogsFactory::systemLog()); }
    QVariant pppLog() { return text(QXLogsFactory::pppLog()); }
    QVariant cvlCrashLog() { return text(m_crashReporterFactory.cvlCrashLog()); }
    QVariant cvlDeviceObserverCrashLog() { return text(m_crashReporterFactory.cvlDeviceObserverCrashLog()); }
    QVariant cvlMenuExtraCrashLog() { return text(m_crashReporterFactory.cvlMenuExtraCrashLog()); }
    QVariant qxnetmgrCrashLog() { return text(m_crashReporterFactory.qxnetmgrCrashLog()); }
    QVariant cvlConfiguratorCrashLog() { return text(m_crashReporterFactory.cvlConfiguratorCrashLog()); }

    QVariantMap getDescriptionForProfile(const qxnetworker::QXCVLProfile& profile,
                                         ProfileDetails details = ProfileDetails::Masked) const;
    // The first `kept` characters of a number, the rest as '*'.
    static QString maskedNumber(const QString& number, int kept);
    QVariantMap getDescriptionForKext(const QXKext& kext) const;
    static QString getAPNForProfile(const QString& connectInitString);
    static QString descriptionForValue(const QString& value);
    static QString removeFormatingForString(QString text);

    // Formatting of an info dictionary with the value column at the tab stop after the widest
    // label.
    SIStyledText generateDescriptionForInfoDict(const QVariantMap& dict) const;
    // The value column for the widest label, and the tabs a label of width w needs to reach it.
    static double valueColumnStart(double widestLabel, int tabWidth);
    static int tabsForLabel(double labelWidth, double valueColumn, int tabWidth);
    int getMaxWidthForColumn(const QString& identifier, const QVariantList& records) const;

    // The access code and the cipher of saved profile descriptions.
    QByteArray encryptData(const QByteArray& plain) const;
    // Empty when the data does not open with the current key.
    QByteArray decryptData(const QByteArray& data) const;
    void setKeyData(const QString& code);
    void clearKeyData() { m_keyData.fill(0); }
    bool isValidKeyData() const;
    // The default code: the environment variable, else the owner-only file, else the product's
    // setting; empty when none is there.
    static QString defaultAccessCode();

    QString getCVLVersion() const;
    QString getSupportInfoTitle() const;
    QString getSupportInfoTitle(const QVariantMap& cvlInfo) const;
    // The two recipients (support report address, support desk address).
    static QStringList supportAddresses();
    // Hands the archive to the mail program (xdg-email; a mailto: address when it cannot be run).
    // False when the mail could not be handed over.
    bool sendByMailSupportInfoFile(const QString& archivePath, const QStringList& to,
                                   const QString& description) const;

    int tabWidth() const { return m_tabWidth; }
    QFont smallFont() const { return m_sysSmallFont; }
    QFont smallBoldFont() const { return m_sysSmallBoldFont; }

    // Tests give fixed kernel modules.
    void setKextCollectorFactory(std::function<std::unique_ptr<QXKextCollector>()> factory)
    {
        m_kextFactory = std::move(factory);
    }

private:
    static QVariant text(const QString& s) { return s.isNull() ? QVariant() : QVariant(s); }
    // The link's IPv4 address as the system has it now; "Not available" without one.
    static QString interfaceAddress(const QString& ifName);
    // The kind of link of the session's row, with the profile's protocol.
    static QString connectionTypeText(QXNetDataRef data, const QString& protocol);
    QVariantList profileRecords(ProfileDetails details);

    int m_tabWidth = 28;
    QFont m_sysSmallFont;
    QFont m_sysSmallBoldFont;
    bool m_auth = false;
    std::array<std::uint8_t, 17> m_keyData{};
    QXCrashReporterFactory m_crashReporterFactory;
    std::function<std::unique_ptr<QXKextCollector>()> m_kextFactory;
};

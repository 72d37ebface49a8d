// The configurator's connection profile: the 23 values from which the main application makes its
// own profile, collected from what the phases left behind and handed over through the proxy tool.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace cvl {

class CVLProfile {
public:
    enum class HandOver {
        Sent,       // the tool ended with 0: the main application took the profile
        Failed,     // no tool, no service, a refusal or a failed call
        Cancelled,  // the dial data dialog was closed; nothing was sent
    };

    // Shows the wait window, builds the packet-data commands, fills the values, runs the proxy
    // tool with the values on its standard input, waits for it and closes the wait window.
    HandOver sendProfile();
    // The entries of ProtocollEntries joined by "/".
    QString getProtocollName() const;

    // Fills the values from the session record, the device object, the operators and the
    // current SIM's record; false when the dial data dialog was closed.
    bool loadValues();
    // The 23 values in hand-over order.
    QStringList serialize() const;

    // Runs `tool` with the one argument "sendProfile" (no shell) and writes the values to its
    // standard input, each ended by a NUL byte; true when it ended normally with status 0.
    static bool runProxyTool(const QString& tool, const QStringList& values);
    // The proxy tool: CORVILO_CONFIG_PROXY_TOOL when set; else the first executable file of the
    // places where the build tree and the installed layout put it relative to programDir (the
    // configurator's own folder); else the installed path under the root.
    static QString proxyToolPath(const QString& programDir);

    QString ProfileName;
    QString ProviderName;
    QString BSDDeviceName;
    QStringList ProtocollEntries;
    QString UserName;
    QString Password;
    QString DNSAdresses;
    QString DialNumber;
    QString ReadSpeed;
    QString WriteSpeed;
    QString DeviceName;
    QString GroundInitSequence;
    QString ConnectInitSequence;
    std::int32_t DeviceNumber = 0;
    QString APNCommand;
    QString OperatorID;
    QString homeProviderName;
    QString homeOperatorID;
    QString RoamingSituation;
    QString pinNr;
    QString ManualSelectedNetwork;
    QString imsinumber;
    QString imeinumber;

private:
    // "AT" in front unless the command starts with it, then "\13" behind unless it ends with it.
    static QString FormatScriptSyntax(const QString& command);
    void setSelfDNSAddresses();
};

// The profile's placeholders.
inline const QString kEmptyPlaceholder = QStringLiteral("__EMptY__String__");
inline const QString kPlaceholderImsi = QStringLiteral("12345678901245");

// A name as the profile carries it: its UTF-8 bytes as upper-case hex digits.
QString profileHex(const QString& name);

// The connect buttons' action: a fresh profile handed over. Sent means the caller quits; on a
// failure the user sees text 1100; a closed dial data dialog shows nothing.
CVLProfile::HandOver connectWithNewProfile();

}  // namespace cvl

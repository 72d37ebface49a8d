// The newest crash record of each of the system's programs: the crash watch's record in the
// user's crash folder, or its systemd-coredump journal entry (message with the stack trace) when
// that is newer, else the crash lines naming it in the daemon's log and the user's journal.
#pragma once

#include <QFileInfo>
#include <QString>
#include <QVariantMap>

class QXCrashReporterFactory {
public:
    // Roles ("application", "device_observer", "menu_extra", "net_server_name", "configurator")
    // to program names, from "crash_reporter_names.plist".
    QXCrashReporterFactory();

    // The newest record of a program: a coredump whose program name begins with `program` (so
    // names sharing a prefix are candidates of the shorter one), else the daemon's crash lines.
    static QString getCrashReportForApplication(const QString& program);

    // The user's folder of crash records ("<program>_<time>_<pid>.crash.log"), and the newest
    // record there of a program (none when there is none).
    static QString crashLogFolder();
    static QFileInfo newestCrashLog(const QString& folder, const QString& program);

    QString cvlCrashLog() const { return forRole(QStringLiteral("application")); }
    QString cvlDeviceObserverCrashLog() const { return forRole(QStringLiteral("device_observer")); }
    QString cvlMenuExtraCrashLog() const { return forRole(QStringLiteral("menu_extra")); }
    QString qxnetmgrCrashLog() const { return forRole(QStringLiteral("net_server_name")); }
    QString cvlConfiguratorCrashLog() const { return forRole(QStringLiteral("configurator")); }

    QVariantMap crashReporterNames() const { return m_crashReporterNames; }

private:
    QString forRole(const QString& role) const;
    QVariantMap m_crashReporterNames;
};

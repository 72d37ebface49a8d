// The pppd backend's pieces that can be checked without PPP kernel support: the command it
// runs, the secrets file, and the ip-up/ip-down notifications that our event helper forwards.
#pragma once

#include "corvilo/sysconfig/pppcontroller.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <sys/types.h>

namespace corvilo::sysconfig {

// The fixed texts of the pppd backend.
QString pppdProgram();       // /usr/sbin/pppd (under the path helper's root)
QString pppRunDir();         // /run/corvilo/ppp: secrets files and the event socket, mode 0700
QString pppEventSocket();    // <run dir>/events
QString pppDialerProgram();  // our dialer, the text of pppd's connect option
QString pppUpProgram();      // our ip-up and ip-down helpers
QString pppDownProgram();
// The link's interface name, "cvl" and the device name's letters and digits (15 characters at
// most): other network managers leave interfaces named so alone.
QString pppInterfaceName(const QString& device);

// What pppd is started with. The password never appears here: it is in the secrets file.
struct PppdCommand {
    QStringList arguments;        // after the program name
    QByteArray secretsFile;       // contents of the 0600 file named by "file <path>"
    QStringList environment;      // NAME=value pairs added for the dialer
};

// Builds the command for a start request; nullopt (with error) when the device, the dial
// number, the speed or the script is not valid.
std::optional<PppdCommand> buildPppdCommand(const PppStartRequest& request, const QString& secretsPath,
                                            QString* error = nullptr);
// A word of pppd's option-file syntax: quoted, with backslash, quote and control characters escaped.
QByteArray pppdQuote(const QByteArray& word);

// One notification of pppd's ip-up or ip-down step, as the event helper sends it: lines of
// "name=value" with the names event (ip-up, ip-down), interface, tty, speed, local, remote,
// ipparam, dns1, dns2.
struct PppdEvent {
    bool up = false;
    QString interfaceName;
    QString tty;
    QString localAddress;
    QString remoteAddress;
    QString serviceId;  // pppd's ipparam
    QStringList dns;
};
std::optional<PppdEvent> parsePppdEvent(const QByteArray& datagram, QString* error = nullptr);
QByteArray formatPppdEvent(const PppdEvent& event);

// Makes the run folder (root's own, mode 0700), ends every pppd that an earlier daemon left
// running (each named in *ended as "<device> (pid <n>)") and removes the secrets files of its
// links; false (with the reason) when the folder cannot be had.
bool preparePppRunDir(QString* reason = nullptr, QStringList* ended = nullptr);
// The pppd that an earlier daemon left running on a device (from the pid file the backend keeps
// for each running pppd, checked against the process's command line and owner); 0 when there is
// none.
pid_t stalePppd(const QString& device);
// Ends that pppd (SIGTERM, then SIGKILL) and removes its pid file; false when it stays.
bool endStalePppd(const QString& device);

// Why pppd ended, from its exit code.
PppCause pppdExitCause(int exitCode, bool stopped);

// The pppd backend; the event socket is opened on the first start. Links are found by the
// service id that pppd carries as ipparam.
class PppdFactory : public PppBackendFactory {
public:
    PppdFactory();
    ~PppdFactory() override;
    std::unique_ptr<PppLinkBackend> create(PppController& controller, const QString& serviceId) override;
    QString name() const override { return QStringLiteral("pppd"); }

    // Handles one notification as if it came from the event socket (also used by tests).
    void deliver(const PppdEvent& event);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

}  // namespace corvilo::sysconfig

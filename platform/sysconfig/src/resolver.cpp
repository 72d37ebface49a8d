#include "corvilo/sysconfig/resolver.h"

#include "corvilo/sysconfig/interfaces.h"

#include "corvilo/ipaddress.h"
#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace corvilo::sysconfig {

std::shared_ptr<ResolverBackend> ResolverBackend::fromEnvironment()
{
    if (qEnvironmentVariable("CORVILO_RESOLVER") == QLatin1String("recorded"))
        return std::make_shared<RecordedResolver>(RecordedResolver::defaultFile());
    return std::make_shared<SystemResolver>();
}

bool ResolverBackend::validServers(const QStringList& servers)
{
    for (const QString& s : servers) {
        if (s.trimmed() != s || !IpAddress::fromText(s))
            return false;
    }
    return true;
}

SystemResolver::SystemResolver(QString resolvectl, QString resolvconf)
    : m_resolvectl(std::move(resolvectl)), m_resolvconf(std::move(resolvconf))
{
    if (m_resolvectl.isEmpty() && QFileInfo::exists(QStringLiteral("/run/systemd/resolve")))
        m_resolvectl = QStandardPaths::findExecutable(QStringLiteral("resolvectl"));
    if (m_resolvconf.isEmpty())
        m_resolvconf = QStandardPaths::findExecutable(QStringLiteral("resolvconf"),
                                                      {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
}

bool SystemResolver::run(const QString& program, const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForStarted(5000)) {
        m_error = QStringLiteral("cannot start %1").arg(program);
        return false;
    }
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        m_error = QStringLiteral("%1 did not finish").arg(program);
        return false;
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAll()).trimmed());
        return false;
    }
    return true;
}

namespace {

// A name that can stand as a program argument.
bool usableName(const QString& name)
{
    return isValidInterfaceName(name.toUtf8()) && !name.startsWith(u'-');
}

}  // namespace

bool SystemResolver::setServers(const QString& serviceId, const QString& interfaceName, const QStringList& servers)
{
    if (!usableName(interfaceName) || !validServers(servers)) {
        m_error = QStringLiteral("invalid interface name or server address");
        return false;
    }
    if (servers.isEmpty())
        return clearServers(serviceId, interfaceName);
    if (!m_resolvectl.isEmpty())
        return run(m_resolvectl, QStringList{QStringLiteral("dns"), interfaceName} + servers, {});
    if (!m_resolvconf.isEmpty()) {
        QByteArray conf;
        for (const QString& s : servers)
            conf += "nameserver " + s.toLatin1() + '\n';
        return run(m_resolvconf, {QStringLiteral("-a"), interfaceName + QStringLiteral(".corvilo")}, conf);
    }
    m_error = QStringLiteral("neither resolvectl nor resolvconf is available");
    return false;
}

bool SystemResolver::clearServers(const QString& serviceId, const QString& interfaceName)
{
    Q_UNUSED(serviceId);
    if (!usableName(interfaceName)) {
        m_error = QStringLiteral("invalid interface name");
        return false;
    }
    if (!m_resolvectl.isEmpty())
        return run(m_resolvectl, {QStringLiteral("revert"), interfaceName}, {});
    if (!m_resolvconf.isEmpty())
        return run(m_resolvconf, {QStringLiteral("-d"), interfaceName + QStringLiteral(".corvilo")}, {});
    m_error = QStringLiteral("neither resolvectl nor resolvconf is available");
    return false;
}

RecordedResolver::RecordedResolver(QString file) : m_file(std::move(file)) {}

QString RecordedResolver::defaultFile()
{
    return paths::sysconfigDir() + QStringLiteral("/resolver-recorded.plist");
}

bool RecordedResolver::setServers(const QString& serviceId, const QString& interfaceName, const QStringList& servers)
{
    if (m_failing || !validServers(servers)) {
        m_error = QStringLiteral("servers refused");
        return false;
    }
    m_calls.push_back({true, serviceId, interfaceName, servers});
    m_current.insert(serviceId, servers);
    save();
    return true;
}

bool RecordedResolver::clearServers(const QString& serviceId, const QString& interfaceName)
{
    if (m_failing) {
        m_error = QStringLiteral("servers refused");
        return false;
    }
    m_calls.push_back({false, serviceId, interfaceName, {}});
    m_current.remove(serviceId);
    save();
    return true;
}

void RecordedResolver::save()
{
    if (m_file.isEmpty())
        return;
    QVariantMap map;
    for (auto it = m_current.cbegin(); it != m_current.cend(); ++it)
        map.insert(it.key(), it.value());
    paths::makeDirectory(QFileInfo(m_file).path());
    plist::writeFile(m_file, map, 0644);
}

}  // namespace corvilo::sysconfig

/*
 * Gathers a description of the machine once, in the constructor: system, model, processor, memory
 * and start-up volume. The helpers read a text file and pick a value out of its lines, and an
 * unreadable file simply gives an empty string. Where a field has a second source or a default,
 * that empty result leads to it, so no step reports an error.
 */
#include "QXRegistrationCore/QXHardware.h"

#include "corvilo/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

QString readText(const QString& absolutePath)
{
    QFile f(corvilo::paths::system(absolutePath));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.read(1 << 20));
}

QString unquote(QString v)
{
    v = v.trimmed();
    // Strips one matching pair only; the size test keeps a lone quote, whose front and back are
    // the same character.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

QString keyValue(const QString& text, const QString& key, QChar separator)
{
    for (const QString& line : text.split('\n')) {
        // Splits at the first separator, so a value may hold more of them; at > 0 drops lines
        // without one (-1) or with nothing before it (0). The first matching line wins.
        const int at = line.indexOf(separator);
        if (at > 0 && line.left(at).trimmed() == key)
            return unquote(line.mid(at + 1));
    }
    return QString();
}

}  // namespace

QXHardware::QXHardware()
{
    utsname uts{};
    const bool haveUname = ::uname(&uts) == 0;

    const QString osRelease = readText(QStringLiteral("/etc/os-release"));
    m_osVersion = keyValue(osRelease, QStringLiteral("PRETTY_NAME"), '=');
    m_osVersionId = keyValue(osRelease, QStringLiteral("VERSION_ID"), '=');
    if (m_osVersion.isEmpty() && haveUname)
        m_osVersion = QStringLiteral("%1 %2").arg(QString::fromUtf8(uts.sysname), QString::fromUtf8(uts.release));

    const QString vendor = readText(QStringLiteral("/sys/class/dmi/id/sys_vendor")).trimmed();
    const QString product = readText(QStringLiteral("/sys/class/dmi/id/product_name")).trimmed();
    m_model = (vendor + ' ' + product).trimmed();
    if (m_model.isEmpty())
        m_model = QStringLiteral("Unknown");

    const QString cpuinfo = readText(QStringLiteral("/proc/cpuinfo"));
    for (const char* key : {"model name", "Processor", "cpu model"}) {
        m_cpuType = keyValue(cpuinfo, QString::fromLatin1(key), ':');
        if (!m_cpuType.isEmpty())
            break;
    }
    if (m_cpuType.isEmpty() && haveUname)
        m_cpuType = QString::fromUtf8(uts.machine);

    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    m_cpuCount = online > 0 ? int(online) : 1;

    bool ok = false;
    const double khz =
        readText(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq")).trimmed().toDouble(&ok);
    if (ok && khz > 0) {
        m_cpuSpeed = khz * 1000.0;
    } else {
        const double mhz = keyValue(cpuinfo, QStringLiteral("cpu MHz"), ':').toDouble(&ok);
        if (ok && mhz > 0)
            m_cpuSpeed = mhz * 1e6;
    }

    struct sysinfo info{};
    // totalram counts units of mem_unit bytes; casting first keeps the product 64 bits wide even
    // where long has 32.
    if (::sysinfo(&info) == 0)
        m_memory = std::uint64_t(info.totalram) * info.mem_unit;

    // The root file system's device from mountinfo, then its label from /dev/disk/by-label.
    const QString mountinfo = readText(QStringLiteral("/proc/self/mountinfo"));
    QString device;
    for (const QString& line : mountinfo.split('\n')) {
        const QStringList f = line.split(' ');
        const int dash = int(f.indexOf(QStringLiteral("-")));
        // Optional fields vary in number, so the device is counted from the "-": in "25 1 8:2 / /
        // rw shared:1 - ext4 /dev/sda2 rw" dash is 7 and f[9] is /dev/sda2. Without a break the
        // last mount on "/" wins.
        if (f.size() > 4 && f[4] == QLatin1String("/") && dash > 0 && dash + 2 < f.size())
            device = f[dash + 2];
    }
    const QDir labels(corvilo::paths::system(QStringLiteral("/dev/disk/by-label")));
    for (const QFileInfo& link : labels.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        // Compares file names only, since the link target and the mounted device may spell their
        // folders differently.
        if (!device.isEmpty() && QFileInfo(link.symLinkTarget()).fileName() == QFileInfo(device).fileName()) {
            // Labels are stored with "\x20" for blanks.
            m_startupVolume = link.fileName().replace(QStringLiteral("\\x20"), QStringLiteral(" "));
            break;
        }
    }
    if (m_startupVolume.isEmpty())
        m_startupVolume = device.isEmpty() ? QStringLiteral("/") : device;
}

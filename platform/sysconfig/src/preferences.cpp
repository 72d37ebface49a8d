/*
 * Keeps network settings as nested dictionaries in a property list file, edited by path under a
 * lock and mirrored into a live store. lock() reads the committed file into memory; the edits then
 * change that copy, commit() writes it out, and unlock() drops it. A dictionary may be a link to
 * another path, and paths are resolved through such links before each read or change. For the
 * store, the current set is flattened into one key for each service and for each dictionary inside
 * it.
 */
#include "corvilo/sysconfig/preferences.h"

#include "corvilo/sysconfig/keys.h"
#include "corvilo/sysconfig/livestore.h"

#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvilo::sysconfig {
namespace {

constexpr int kMaxLinks = 16;

// Gives the parts of an absolute path: "/Sets//0/" becomes Sets and 0, and "/" an empty list.
// nullopt means a relative path or one with "." or "..".
std::optional<QStringList> split(const QString& path)
{
    if (!path.startsWith(u'/'))
        return std::nullopt;
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    for (const QString& p : parts) {
        if (p == QLatin1String(".") || p == QLatin1String(".."))
            return std::nullopt;
    }
    return parts;
}

// The pointer leads into the map itself and is valid until that map changes.
const QVariant* child(const QVariantMap& map, const QString& key)
{
    auto it = map.constFind(key);
    return it == map.cend() ? nullptr : &it.value();
}

// Expands links along a path; with followLast also a link at the path itself.
std::optional<QStringList> resolve(const QVariantMap& root, QStringList parts, bool followLast)
{
    // Each pass starts again from the root, as a link's target may run through further links. Up
    // to 16 expansions are followed; a path that still meets a link on the seventeenth pass is
    // given up.
    for (int hops = 0; hops <= kMaxLinks; ++hops) {
        const QVariantMap* cur = &root;
        bool relinked = false;
        for (int i = 0; i < parts.size(); ++i) {
            const QVariant* v = child(*cur, parts[i]);
            if (!v || v->typeId() != QMetaType::QVariantMap)
                return parts;  // the rest does not exist yet
            const QVariantMap* m = static_cast<const QVariantMap*>(v->constData());
            const bool last = i == parts.size() - 1;
            if (m->contains(QLatin1String(keys::Link)) && (!last || followLast)) {
                auto target = split(m->value(QLatin1String(keys::Link)).toString());
                if (!target)
                    return std::nullopt;
                // The target replaces the path up to and including the link. If /a/b links to /x,
                // then /a/b/c becomes /x/c.
                parts = *target + parts.mid(i + 1);
                relinked = true;
                break;
            }
            cur = m;
        }
        if (!relinked)
            return parts;
    }
    return std::nullopt;  // a loop of links
}

// Does not follow links, so callers pass a resolved path. An empty list gives the root, and a path
// that ends at anything but a dictionary gives nullopt.
std::optional<QVariantMap> getAt(const QVariantMap& root, const QStringList& parts)
{
    const QVariantMap* cur = &root;
    for (const QString& p : parts) {
        const QVariant* v = child(*cur, p);
        if (!v || v->typeId() != QMetaType::QVariantMap)
            return std::nullopt;
        cur = static_cast<const QVariantMap*>(v->constData());
    }
    return *cur;
}

// Sets the dictionary at the path, or removes the entry when value is empty. The list must hold at
// least one part, which the callers check. An existing dictionary is replaced as a whole, not
// merged.
bool setAt(QVariantMap& map, const QStringList& parts, int i, const std::optional<QVariantMap>& value)
{
    if (i == parts.size() - 1) {
        if (value)
            map.insert(parts[i], *value);
        else
            return map.remove(parts[i]) > 0;
        return true;
    }
    QVariant& slot = map[parts[i]];
    if (slot.typeId() != QMetaType::QVariantMap) {
        if (!value)
            return false;
        // When setting, missing levels are created on the way, and a value of another type in the
        // way gives place to a dictionary.
        slot = QVariantMap();
    }
    // A QVariant holds its map by value, so the inner map is copied out, changed and stored back
    // at each level.
    QVariantMap inner = slot.toMap();
    const bool ok = setAt(inner, parts, i + 1, value);
    slot = inner;
    return ok;
}

}  // namespace

Preferences::Preferences(QString file) : m_fixedFile(std::move(file)) {}

Preferences::~Preferences()
{
    unlock();
}

QString Preferences::defaultFile()
{
    return paths::sysconfigDir() + QStringLiteral("/preferences.plist");
}

// A fixed file wins; otherwise the path chosen by the last lock() stays in use, even if the
// default has changed since.
QString Preferences::file() const
{
    if (!m_fixedFile.isEmpty())
        return m_fixedFile;
    return m_file.isEmpty() ? defaultFile() : m_file;
}

QString Preferences::lockFile() const
{
    return file() + QStringLiteral(".lock");
}

// The content assumed when no file exists yet: one set, selected as current, without services.
QVariantMap Preferences::seed()
{
    QVariantMap global{{QLatin1String(keys::IPv4), QVariantMap{{QLatin1String(keys::ServiceOrder), QVariantList()}}}};
    QVariantMap network{{QLatin1String(keys::Global), global}, {QLatin1String(keys::Service), QVariantMap()}};
    QVariantMap set0{{QLatin1String(keys::Network), network},
                     {QLatin1String(keys::UserDefinedName), QStringLiteral("Automatic")}};
    return QVariantMap{{QLatin1String(keys::CurrentSet), QStringLiteral("/Sets/0")},
                       {QLatin1String(keys::NetworkServices), QVariantMap()},
                       {QLatin1String(keys::Sets), QVariantMap{{QStringLiteral("0"), set0}}}};
}

std::optional<QVariantMap> Preferences::readCommitted(const QString& fileName, QString* error)
{
    const QString f = fileName.isEmpty() ? defaultFile() : fileName;
    // Never follows a link and never waits on a FIFO or device put in the file's place.
    const int fd = ::open(QFile::encodeName(f).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    // Only a missing file counts as a fresh start. Any other failure is reported, so that a later
    // commit does not replace unreadable settings with the seed.
    if (fd < 0 && errno == ENOENT)
        return seed();
    QString why;
    std::optional<QVariantMap> content;
    struct stat st {};
    if (fd < 0) {
        why = QString::fromLocal8Bit(std::strerror(errno));
    } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = QStringLiteral("not a regular file");
    } else if (QString owner; !paths::isOwnedClosedFile(fd, &owner)) {
        // Another user's file is never taken for root's settings, whatever it holds.
        if (error)
            *error = QStringLiteral("the preferences file %1 is refused: %2").arg(f, owner);
        ::close(fd);
        return std::nullopt;
    } else {
        QFile file;
        // A QFile opened on a descriptor does not close it by default, hence the close below.
        if (file.open(fd, QIODevice::ReadOnly))
            content = parseContent(file.readAll(), &why);
        else
            why = file.errorString();
    }
    if (fd >= 0)
        ::close(fd);
    if (!content && error)
        *error = QStringLiteral("the preferences file %1 is damaged: %2").arg(f, why);
    return content;
}

std::optional<QVariantMap> Preferences::parseContent(const QByteArray& bytes, QString* error)
{
    auto fail = [error](const QString& why) -> std::optional<QVariantMap> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (bytes.startsWith("bplist"))
        return fail(QStringLiteral("not an XML property list"));
    if (bytes.contains('\0'))
        return fail(QStringLiteral("malformed property list"));
    QString why;
    auto v = plist::parse(bytes, &why);
    if (!v)
        return fail(why);
    if (v->typeId() != QMetaType::QVariantMap)
        return fail(QStringLiteral("not a dictionary"));
    return v->toMap();
}

// Calling it again while locked keeps the edits in memory and does not read the file anew. With
// wait false, a lock held elsewhere fails at once with Failure::Lock; other errors give
// Failure::Access. An flock belongs to the open file, so two objects in one process exclude each
// other as well.
bool Preferences::lock(bool wait)
{
    if (isLocked())
        return true;
    m_failure = Failure::Access;
    m_file = m_fixedFile.isEmpty() ? defaultFile() : m_fixedFile;
    const QString dir = QFileInfo(m_file).path();
    QString why;
    if (!paths::makeOwnedClosedDirectory(dir, 0755, &why)) {
        m_error = QStringLiteral("the folder %1 is refused: %2").arg(dir, why);
        return false;
    }
    const QByteArray lockPath = QFile::encodeName(lockFile());
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
        m_error = QStringLiteral("cannot open the lock file: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    struct stat lockStat {};
    if (::fstat(fd, &lockStat) != 0 || !S_ISREG(lockStat.st_mode)) {
        m_error = QStringLiteral("the lock file is not a regular file");
        ::close(fd);
        return false;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        m_failure = Failure::Lock;
        m_error = QStringLiteral("cannot lock the preferences: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return false;
    }
    // Read after the lock is taken, so the copy includes whatever the previous holder committed.
    auto content = readCommitted(m_file, &m_error);
    if (!content) {
        ::close(fd);
        return false;
    }
    // Set once nothing can fail any more, so an unsuccessful call leaves the object unlocked and
    // without new content.
    m_lockFd = fd;
    m_content = *content;
    m_failure = Failure::None;
    return true;
}

// Edits that were not committed are lost here, as the copy in memory is cleared.
bool Preferences::unlock()
{
    if (!isLocked())
        return false;
    ::flock(m_lockFd, LOCK_UN);
    const bool ok = ::close(m_lockFd) == 0;
    m_lockFd = -1;
    m_content.clear();
    return ok;
}

bool Preferences::needLock()
{
    if (isLocked())
        return true;
    m_error = QStringLiteral("the preferences are not locked");
    return false;
}

std::optional<QVariantMap> Preferences::value(const QString& path) const
{
    auto parts = split(path);
    if (!parts)
        return std::nullopt;
    auto real = resolve(m_content, *parts, true);
    if (!real)
        return std::nullopt;
    return getAt(m_content, *real);
}

// Follows a link at the path's end, so the dictionary it points to is replaced and the link stays.
// The root cannot be set.
bool Preferences::setValue(const QString& path, const QVariantMap& value)
{
    if (!needLock())
        return false;
    auto parts = split(path);
    auto real = parts ? resolve(m_content, *parts, true) : std::nullopt;
    if (!real || real->isEmpty()) {
        m_error = QStringLiteral("invalid preferences path %1").arg(path);
        return false;
    }
    return setAt(m_content, *real, 0, value);
}

// The last part is not followed, so an existing link is replaced itself. The target is checked for
// its form alone and need not exist yet.
bool Preferences::setLink(const QString& path, const QString& target)
{
    if (!needLock())
        return false;
    auto parts = split(path);
    auto real = parts ? resolve(m_content, *parts, false) : std::nullopt;
    if (!real || real->isEmpty() || !split(target)) {
        m_error = QStringLiteral("invalid preferences path %1").arg(path);
        return false;
    }
    return setAt(m_content, *real, 0, QVariantMap{{QLatin1String(keys::Link), target}});
}

// Removes a link itself, not what it points to. False also when nothing was there.
bool Preferences::remove(const QString& path)
{
    if (!needLock())
        return false;
    auto parts = split(path);
    auto real = parts ? resolve(m_content, *parts, false) : std::nullopt;
    if (!real || real->isEmpty())
        return false;
    return setAt(m_content, *real, 0, std::nullopt);
}

QString Preferences::currentSet() const
{
    return m_content.value(QLatin1String(keys::CurrentSet)).toString();
}

// The lock and the copy in memory stay, so more edits and commits may follow; after a failed write
// it can be tried again.
bool Preferences::commit()
{
    if (!needLock())
        return false;
    QString why;
    if (!plist::writeFile(m_file, m_content, 0600, &why)) {
        m_error = QStringLiteral("cannot write the preferences: %1").arg(why);
        return false;
    }
    return true;
}

QVariantMap Preferences::setupKeys(const QVariantMap& content)
{
    QVariantMap out;
    auto parts = split(content.value(QLatin1String(keys::CurrentSet)).toString());
    if (!parts || parts->isEmpty())
        return out;
    auto setPath = resolve(content, *parts, true);
    auto set = setPath ? getAt(content, *setPath) : std::nullopt;
    if (!set)
        return out;
    const QVariantMap network = set->value(QLatin1String(keys::Network)).toMap();
    const QVariant ipv4 = network.value(QLatin1String(keys::Global)).toMap().value(QLatin1String(keys::IPv4));
    if (ipv4.typeId() == QMetaType::QVariantMap)
        out.insert(QLatin1String(keys::SetupGlobalIPv4), ipv4);
    const QVariantMap services = network.value(QLatin1String(keys::Service)).toMap();
    for (auto it = services.cbegin(); it != services.cend(); ++it) {
        // The slash separates the service from its parts in the store's keys, so a name that holds
        // one would be ambiguous.
        if (it.key().contains(u'/'))
            continue;
        auto real = resolve(content, *setPath + QStringList{QLatin1String(keys::Network), QLatin1String(keys::Service), it.key()}, true);
        auto service = real ? getAt(content, *real) : std::nullopt;
        if (!service)
            continue;
        const QString base = QLatin1String(keys::SetupServicePrefix) + it.key();
        QVariantMap top;
        for (auto e = service->cbegin(); e != service->cend(); ++e) {
            // A service A with a name and an IPv4 dictionary gives two keys after the prefix:
            // "A/IPv4" with that dictionary, and "A" with the name.
            if (e.value().typeId() == QMetaType::QVariantMap)
                out.insert(base + u'/' + e.key(), e.value());
            else
                top.insert(e.key(), e.value());
        }
        // Inserted even when empty, so a service without plain values still has its own key.
        out.insert(base, top);
    }
    return out;
}

namespace {

void mirror(LiveStore& store, const QVariantMap& content)
{
    const QVariantMap setup = Preferences::setupKeys(content);
    QStringList stale;
    // Setup keys that the new content no longer has are removed in the same update; keys without
    // that prefix are left alone.
    for (const QString& key : store.keys()) {
        if (key.startsWith(QLatin1String("Setup:")) && !setup.contains(key))
            stale.append(key);
    }
    // A new setup is always announced on the global key, as the daemon rebuilds from it.
    store.update(setup, stale, {QLatin1String(keys::SetupGlobalIPv4)});
}

}  // namespace

// Mirrors the copy in memory, including edits that have not been committed.
bool Preferences::apply(LiveStore& store)
{
    if (!needLock())
        return false;
    mirror(store, m_content);
    return true;
}

// Takes no lock. A missing file mirrors the seed, while a damaged or refused one leaves the store
// as it was.
bool Preferences::mirrorCommitted(LiveStore& store, const QString& file)
{
    auto content = readCommitted(file);
    if (!content)
        return false;
    mirror(store, *content);
    return true;
}

}  // namespace corvilo::sysconfig

/*
 * Describes the login session this process runs in and reports when it becomes active or inactive.
 * A QXLoginSession takes a snapshot at construction, from a replaceable source or from the
 * kernel's audit id and systemd-logind, and its getters only read that snapshot. Live changes come
 * separately: adding a listener creates a SessionWatcher, which asks logind over D-Bus for the
 * session's object path, subscribes to its property changes and forwards the "Active" value.
 */
#include "QXNetWorker/QXLoginSession.h"

#include "SessionWatcher.h"

#include "corvilo/error.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFile>

#include <systemd/sd-login.h>

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace qxnetworker {

namespace {

// Guards g_source, which setSource() may replace while another thread constructs a session.
std::mutex g_sourceMutex;
QXLoginSession::Source g_source;

QString userName(uid_t uid)
{
    struct passwd pw {};
    struct passwd* result = nullptr;
    char buffer[4096];
    // getpwuid_r also returns 0 when the user has no entry, leaving result null, so both are
    // tested. An entry too big for the buffer gives an empty name.
    if (::getpwuid_r(uid, &pw, buffer, sizeof buffer, &result) == 0 && result)
        return QString::fromLocal8Bit(pw.pw_name);
    return {};
}

std::optional<std::uint32_t> parseSessionNumber(const QByteArray& text)
{
    bool ok = false;
    // Parsed as 64 bits so that overflow shows: 4294967295 is accepted, 4294967296 is rejected.
    // Text such as "c2" is no number and also gives nothing.
    const qulonglong v = text.trimmed().toULongLong(&ok);
    if (!ok || v > 0xFFFFFFFFull)
        return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

}  // namespace

QXLoginSessionListener::~QXLoginSessionListener() = default;

// Its inner pointer stays null when there is no logind session to watch; the object then only
// marks that a listener was added.
class QXLoginSession::Watcher {
public:
    std::unique_ptr<SessionWatcher> watcher;
};

QXLoginSessionInfo QXLoginSession::readSystemSession()
{
    QXLoginSessionInfo info;

    // The audit session id; 4294967295 (unset) is a valid answer, and so is a kernel without
    // audit sessions. Only a file that cannot be read is a failure.
    bool haveId = false;
    QFile file(QStringLiteral("/proc/self/sessionid"));
    if (file.exists()) {
        // Failure is assumed once the file exists and is withdrawn only after a number was parsed.
        // Without the file the initial status stays.
        info.status = -1;
        if (file.open(QIODevice::ReadOnly)) {
            if (const auto id = parseSessionNumber(file.readAll())) {
                info.sessionId = *id;
                info.status = 0;
                haveId = true;
            }
        }
    }

    char* session = nullptr;
    // Pid 0 means the calling process. The string is allocated for the caller and freed at the end
    // of this block, as are type and tty below.
    if (::sd_pid_get_session(0, &session) >= 0 && session) {
        info.logindSession = QString::fromUtf8(session);
        // The logind name stands in for the audit id only if that is unknown and the name is
        // numeric; it then also clears an earlier failure status.
        if (!haveId) {
            if (const auto id = parseSessionNumber(session)) {
                info.sessionId = *id;
                info.status = 0;
            }
        }
        uid_t uid = 0;
        // The dictionary is filled only here. Without a logind session or its user it stays unset,
        // and the key getters throw.
        if (::sd_session_get_uid(session, &uid) >= 0) {
            QVariantMap dict;
            dict.insert(QString::fromLatin1(kUserIDKey), static_cast<int>(uid));
            dict.insert(QString::fromLatin1(kUserNameKey), userName(uid));
            // A negative error code counts as not active, the same as 0.
            dict.insert(QString::fromLatin1(kOnConsoleKey), ::sd_session_is_active(session) > 0);
            info.dictionary = dict;
            if (uid == 0)
                info.attributes |= RootSession;
        }
        char* type = nullptr;
        if (::sd_session_get_type(session, &type) >= 0 && type) {
            const QByteArray t(type);
            if (t == "x11" || t == "wayland" || t == "mir")
                info.attributes |= GraphicAccess;
            std::free(type);
        }
        char* tty = nullptr;
        if (::sd_session_get_tty(session, &tty) >= 0 && tty) {
            info.attributes |= TTYAvailable;
            std::free(tty);
        }
        if (::sd_session_is_remote(session) > 0)
            info.attributes |= RemoteSession;
        std::free(session);
    }
    // The process can run as root inside another user's session, so its effective user is checked
    // as well as the session's owner.
    if (::geteuid() == 0)
        info.attributes |= RootSession;
    // Covers a terminal on standard input even when logind knows no session or no tty.
    if (::isatty(STDIN_FILENO))
        info.attributes |= TTYAvailable;
    return info;
}

// Affects sessions constructed later; existing ones keep their snapshot. An empty source brings
// back readSystemSession().
void QXLoginSession::setSource(Source source)
{
    std::lock_guard lock(g_sourceMutex);
    g_source = std::move(source);
}

QXLoginSession::QXLoginSession()
{
    Source source;
    {
        std::lock_guard lock(g_sourceMutex);
        // Copied under the lock but called outside it, so a source that itself calls setSource()
        // does not deadlock on this non-recursive mutex.
        source = g_source;
    }
    m_info = source ? source() : readSystemSession();
}

QXLoginSession::QXLoginSession(QXLoginSessionInfo info) : m_info(std::move(info)) {}

QXLoginSession::~QXLoginSession() = default;

QVariant QXLoginSession::getSessionInfoByKey(const QString& key) const
{
    if (!m_info.dictionary)
        QX_THROW("Session info not available");
    // An unknown key gives an invalid value, which the typed getters turn into 0, an empty string
    // or false.
    return m_info.dictionary->value(key);
}

std::int32_t QXLoginSession::getUserUID() const
{
    return getSessionInfoByKey(QString::fromLatin1(kUserIDKey)).toInt();
}

QString QXLoginSession::getSessionUserName() const
{
    return getSessionInfoByKey(QString::fromLatin1(kUserNameKey)).toString();
}

bool QXLoginSession::isSessionOnConsole() const
{
    return getSessionInfoByKey(QString::fromLatin1(kOnConsoleKey)).toBool();
}

void QXLoginSession::addSessionListener(QXLoginSessionListener* listener)
{
    // One object takes one listener of either kind; further calls are ignored without notice.
    if (m_watcher || !listener)
        return;
    // The raw pointer is kept in the callback, so the listener must live as long as this session
    // object can report changes.
    watch([listener](bool active) {
        if (active)
            listener->sessionActivated();
        else
            listener->sessionDeactivated();
    });
}

void QXLoginSession::addSessionListener(Handler handler, void* context)
{
    if (m_watcher || !handler)
        return;
    watch([handler, context](bool active) { handler(active, context); });
}

void QXLoginSession::watch(std::function<void(bool)> onChange)
{
    // Set even when there is no logind session, so later listeners are refused in that case too.
    m_watcher = std::make_unique<Watcher>();
    if (!m_info.logindSession.isEmpty())
        m_watcher->watcher = std::make_unique<SessionWatcher>(m_info.logindSession, std::move(onChange));
}

// ---- SessionWatcher ----

namespace {
const QString kLogindService = QStringLiteral("org.freedesktop.login1");
const QString kLogindSessionInterface = QStringLiteral("org.freedesktop.login1.Session");
}  // namespace

SessionWatcher::SessionWatcher(const QString& logindSession, std::function<void(bool)> onChange)
    : m_onChange(std::move(onChange))
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(kLogindService, QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("GetSession"));
    call << logindSession;
    // The call is asynchronous, so it needs a running event loop, and changes before the reply
    // arrives are not reported. Being a child of this object, the pending watcher goes away with
    // it.
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (!reply.isError())
            subscribe(reply.value().path());
        // Deleted later because this code runs inside a signal of that very object.
        w->deleteLater();
    });
}

void SessionWatcher::subscribe(const QString& path)
{
    // The slot is found by its text at run time, so renaming propertiesChanged or changing its
    // parameter breaks the subscription without a compile error.
    QDBusConnection::systemBus().connect(kLogindService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                         QStringLiteral("PropertiesChanged"), this,
                                         SLOT(propertiesChanged(QDBusMessage)));
}

void SessionWatcher::propertiesChanged(const QDBusMessage& message)
{
    const QList<QVariant> args = message.arguments();
    // The signal covers all interfaces of the object and names the changed one first; only the
    // session interface matters here.
    if (args.size() < 2 || args.at(0).toString() != kLogindSessionInterface)
        return;
    // The nested map arrives as a packed D-Bus argument, which qdbus_cast unpacks.
    const QVariantMap changed = qdbus_cast<QVariantMap>(args.at(1));
    const auto it = changed.find(QStringLiteral("Active"));
    // Changes to other properties arrive without "Active" and must not trigger a report.
    if (it != changed.end() && m_onChange)
        m_onChange(it.value().toBool());
}

}  // namespace qxnetworker

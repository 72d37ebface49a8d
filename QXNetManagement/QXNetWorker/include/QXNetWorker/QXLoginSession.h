// Who is asking the daemon: the login session of the calling process and its user.
#pragma once

#include "QXNetWorker/QXNetWorkerExport.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qxnetworker {

// Told when the user's session becomes the active one and when it stops being active.
class QXNETWORKER_EXPORT QXLoginSessionListener {
public:
    virtual ~QXLoginSessionListener();
    virtual void sessionActivated() = 0;
    virtual void sessionDeactivated() = 0;
};

// What a session source reports.
struct QXLoginSessionInfo {
    int status = 0;                            // 0 when the session id was read
    std::uint32_t sessionId = 0xFFFFFFFFu;     // 4294967295: no audit session (still valid)
    std::uint32_t attributes = 0;              // QXLoginSession::Attributes
    std::optional<QVariantMap> dictionary;     // the user's session, none without logind
    QString logindSession;                     // logind's session name, empty without logind
};

class QXNETWORKER_EXPORT QXLoginSession {
public:
    // Keys of the session dictionary.
    static constexpr const char kUserIDKey[] = "UserID";       // int
    static constexpr const char kUserNameKey[] = "UserName";   // text
    static constexpr const char kOnConsoleKey[] = "OnConsole"; // bool: the session is the active one

    enum Attributes : std::uint32_t {
        RootSession = 1u << 0,
        GraphicAccess = 1u << 4,
        TTYAvailable = 1u << 5,
        RemoteSession = 1u << 12,
    };

    // Reads the calling process's session once (from the source set by setSource, else the system).
    QXLoginSession();
    explicit QXLoginSession(QXLoginSessionInfo info);
    ~QXLoginSession();
    QXLoginSession(const QXLoginSession&) = delete;
    QXLoginSession& operator=(const QXLoginSession&) = delete;

    int getStatus() const { return m_info.status; }
    std::uint32_t getSessionID() const { return m_info.sessionId; }
    bool isRootSession() const { return m_info.attributes & RootSession; }
    bool hasGraphicAccess() const { return m_info.attributes & GraphicAccess; }
    bool isTTYAvailable() const { return m_info.attributes & TTYAvailable; }
    bool isRemoteSession() const { return m_info.attributes & RemoteSession; }

    bool isSessionInfoAvailable() const { return m_info.dictionary.has_value(); }
    // The dictionary's entry; throws "Session info not available" without a dictionary.
    QVariant getSessionInfoByKey(const QString& key) const;
    std::int32_t getUserUID() const;
    QString getSessionUserName() const;
    bool isSessionOnConsole() const;
    bool isLoginDone() const { return isSessionOnConsole(); }

    // Only the first call has an effect: watches the logind session's "Active" property on the
    // system bus and calls the listener (not owned) on the thread that called this, through its
    // event loop. Without logind nothing is ever called.
    void addSessionListener(QXLoginSessionListener* listener);
    // Lower-level form: handler(active, context).
    using Handler = void (*)(bool active, void* context);
    void addSessionListener(Handler handler, void* context);

    // Session source for this process; an empty function selects the system (logind and
    // /proc/self/sessionid).
    using Source = std::function<QXLoginSessionInfo()>;
    static void setSource(Source source);
    static QXLoginSessionInfo readSystemSession();

private:
    class Watcher;
    void watch(std::function<void(bool)> onChange);

    QXLoginSessionInfo m_info;
    std::unique_ptr<Watcher> m_watcher;
};

}  // namespace qxnetworker

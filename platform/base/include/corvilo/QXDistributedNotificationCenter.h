// Notifications between the system's processes: one D-Bus signal,
// org.corvilo.DistributedNotification.Post(s name, s object, a{sv} userInfo), emitted on the path
// /org/corvilo/DistributedNotification of the session bus. Receivers filter by name, and by object
// where they registered with one.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <vector>

class QXDistributedNotificationCenter : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kInterface = "org.corvilo.DistributedNotification";
    static constexpr const char* kPath = "/org/corvilo/DistributedNotification";
    static constexpr const char* kSignal = "Post";

    using Handler = std::function<void(const QString& name, const QString& object, const QVariantMap& userInfo)>;

    // A centre on `bus`; observers are called on this object's thread.
    explicit QXDistributedNotificationCenter(const QDBusConnection& bus, QObject* parent = nullptr);
    ~QXDistributedNotificationCenter() override;

    // The centre of the process on the session bus, made on first use.
    static QXDistributedNotificationCenter& defaultCenter();

    // Emits the notification; false (logged) when the bus is not connected or the send failed.
    bool post(const QString& name, const QString& object = QString(), const QVariantMap& userInfo = {});

    // Calls `handler` for notifications named `name` (every name when empty) whose object is
    // `object` (any object when empty).
    void addObserver(const void* observer, const QString& name, const QString& object, Handler handler);
    // Removes the observer's registrations (of one name, or all when `name` is empty).
    void removeObserver(const void* observer, const QString& name = QString());

    bool isConnected() const { return m_bus.isConnected(); }

private Q_SLOTS:
    void onPost(const QString& name, const QString& object, const QVariantMap& userInfo);

private:
    struct Entry {
        const void* observer;
        QString name;
        QString object;
        Handler handler;
    };
    QDBusConnection m_bus;
    bool m_listening = false;
    std::vector<Entry> m_entries;
};

// The process's local notification centre: named notifications with a sender and a user-info
// dictionary, delivered synchronously on the posting thread to every matching observer.
#pragma once

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct QXNotification {
    QString name;
    const void* sender = nullptr;
    QVariantMap userInfo;
};

class QXNotificationCenter {
public:
    using Handler = std::function<void(const QXNotification&)>;

    QXNotificationCenter() = default;
    QXNotificationCenter(const QXNotificationCenter&) = delete;
    QXNotificationCenter& operator=(const QXNotificationCenter&) = delete;

    // The centre of the process.
    static QXNotificationCenter& defaultCenter();

    // Calls `handler` for notifications named `name` (every name when empty) from `sender`
    // (any sender when null). The handler runs on the thread that posts.
    void addObserver(const void* observer, const QString& name, const void* sender, Handler handler);
    // Removes the observer's registrations (of one name, or all when `name` is empty). A post
    // already running on another thread may still be inside one of its handlers.
    void removeObserver(const void* observer, const QString& name = QString());

    void post(const QString& name, const void* sender = nullptr, const QVariantMap& userInfo = {});

private:
    struct Entry {
        const void* observer;
        QString name;
        const void* sender;
        Handler handler;
        std::atomic<bool> active{true};
    };

    std::mutex m_mutex;
    std::vector<std::shared_ptr<Entry>> m_entries;
};

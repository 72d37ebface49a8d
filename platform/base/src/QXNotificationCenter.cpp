/*
 * Delivers notifications inside the process, synchronously and on the posting thread. post()
 * gathers the matching entries under the mutex but calls their handlers after releasing it, so a
 * handler may add or remove observers, or post again, without a deadlock.
 */
#include "corvilo/QXNotificationCenter.h"

#include <algorithm>

QXNotificationCenter& QXNotificationCenter::defaultCenter()
{
    static QXNotificationCenter center;
    return center;
}

void QXNotificationCenter::addObserver(const void* observer, const QString& name, const void* sender,
                                       Handler handler)
{
    auto entry = std::make_shared<Entry>();
    entry->observer = observer;
    entry->name = name;
    entry->sender = sender;
    entry->handler = std::move(handler);
    std::lock_guard lock(m_mutex);
    m_entries.push_back(std::move(entry));
}

void QXNotificationCenter::removeObserver(const void* observer, const QString& name)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const std::shared_ptr<Entry>& e) {
        if (e->observer != observer || (!name.isEmpty() && e->name != name))
            return false;
        // A post() under way may hold this entry in its own list; the flag tells it to pass over
        // the entry.
        e->active = false;
        return true;
    });
}

void QXNotificationCenter::post(const QString& name, const void* sender, const QVariantMap& userInfo)
{
    std::vector<std::shared_ptr<Entry>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& e : m_entries) {
            // An empty name or a null sender in the entry fits any notification.
            if ((e->name.isEmpty() || e->name == name) && (!e->sender || e->sender == sender))
                matching.push_back(e);
        }
    }
    if (matching.empty())
        return;
    const QXNotification note{name, sender, userInfo};
    for (const auto& e : matching) {
        if (e->active)
            e->handler(note);
    }
}

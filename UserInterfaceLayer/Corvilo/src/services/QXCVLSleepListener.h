// The computer's sleep and wake as logind announces them (PrepareForSleep on the system bus), and
// a "delay" inhibitor lock that holds the sleep back until the application has done its work.
#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <functional>

namespace cvl {

class QXCVLSleepListener : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.login1";
    static constexpr const char* kPath = "/org/freedesktop/login1";
    static constexpr const char* kInterface = "org.freedesktop.login1.Manager";

    // Calls onSleep(true) before the computer sleeps and onSleep(false) after it woke.
    QXCVLSleepListener(const QDBusConnection& systemBus, std::function<void(bool sleeping)> onSleep,
                       QObject* parent = nullptr);
    ~QXCVLSleepListener() override;

    bool isListening() const { return m_listening; }
    // Takes the delay lock for sleep; false (logged) when logind refused it.
    bool takeDelayLock();
    // Lets the sleep go on.
    void releaseDelayLock();
    bool holdsDelayLock() const { return m_lock.isValid(); }

private Q_SLOTS:
    void prepareForSleep(bool start);

private:
    QDBusConnection m_bus;
    std::function<void(bool)> m_onSleep;
    QDBusUnixFileDescriptor m_lock;
    bool m_listening = false;
};

}  // namespace cvl

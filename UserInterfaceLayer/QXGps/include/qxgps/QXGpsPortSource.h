// Where the GPS port's name comes from: the current device's record (device detection) or a
// configured list. Names are kernel tty names ("ttyUSB2", "ttyACM1", "pts/3"); the device path
// of a name is "/dev/<name>".
#pragma once

#include <QString>
#include <QStringList>

#include <mutex>

class QXGpsPortSource {
public:
    virtual ~QXGpsPortSource() = default;
    // Candidate port names, best first. Called from the reader thread about every 100 ms while
    // no port is open, and from the main thread: it must be cheap and thread-safe.
    virtual QStringList gpsPortNames() const = 0;
};

// A fixed list of port names, tried in order.
class QXConfiguredGpsPorts : public QXGpsPortSource {
public:
    explicit QXConfiguredGpsPorts(QStringList names = {}) : m_names(std::move(names)) {}

    QStringList gpsPortNames() const override
    {
        std::lock_guard lock(m_mutex);
        return m_names;
    }
    void setNames(const QStringList& names)
    {
        std::lock_guard lock(m_mutex);
        m_names = names;
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_names;
};

// The device path of a port name ("/dev/<name>", under CORVILO_ROOT), or an empty text for a
// name that is not a plain device name below /dev.
QString gpsPortDevicePath(const QString& name);

// Holds a preferences session open for a scope: open() on construction, close() on
// destruction or on an explicit close(), so that every path out of a change, thrown ones
// included, releases the system-wide preferences lock.
#pragma once

class QXSystemConfiguration;

namespace corvilo::sysconfig {
class Preferences;
}

class QXPrefsSession {
public:
    // Opens (nested when a session is already open); throws like QXSystemConfiguration::open().
    explicit QXPrefsSession(QXSystemConfiguration* sc = nullptr);
    ~QXPrefsSession();
    QXPrefsSession(const QXPrefsSession&) = delete;
    QXPrefsSession& operator=(const QXPrefsSession&) = delete;

    // Closes now (once); returns the new depth.
    int close();
    QXSystemConfiguration* configuration() const { return m_sc; }
    corvilo::sysconfig::Preferences* preferences() const { return m_prefs; }

private:
    QXSystemConfiguration* m_sc;
    corvilo::sysconfig::Preferences* m_prefs = nullptr;
    bool m_open = false;
};

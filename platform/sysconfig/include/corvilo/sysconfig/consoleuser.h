// The user logged in at the console: the active session of a seat (logind).
#pragma once

#include <QString>

#include <memory>
#include <optional>

#include <sys/types.h>

namespace corvilo::sysconfig {

struct ConsoleUser {
    QString name;
    uid_t uid = 0;
    gid_t gid = 0;
};

class ConsoleUserSource {
public:
    virtual ~ConsoleUserSource() = default;
    // nullopt when nobody is logged in at a seat.
    virtual std::optional<ConsoleUser> consoleUser() = 0;

    // CORVILO_CONSOLE_USER set (tests, the demo): that user ("" for nobody); else logind.
    static std::unique_ptr<ConsoleUserSource> fromEnvironment();
};

// The active session of the first seat that has one; none without a seat.
class LogindConsoleUser : public ConsoleUserSource {
public:
    std::optional<ConsoleUser> consoleUser() override;
};

// A fixed answer.
class FixedConsoleUser : public ConsoleUserSource {
public:
    explicit FixedConsoleUser(std::optional<ConsoleUser> user) : m_user(std::move(user)) {}
    std::optional<ConsoleUser> consoleUser() override { return m_user; }

private:
    std::optional<ConsoleUser> m_user;
};

}  // namespace corvilo::sysconfig

/*
 * Finds the user who sits at the machine. fromEnvironment() picks the source: without
 * CORVILO_CONSOLE_USER it asks logind for the active session of the seats, otherwise it builds a
 * fixed answer from the variable. An empty optional means that no console user could be
 * determined.
 */
#include "corvilo/sysconfig/consoleuser.h"

#include <cstdlib>
#include <vector>

#include <pwd.h>
#include <systemd/sd-login.h>
#include <unistd.h>

namespace corvilo::sysconfig {
namespace {

std::optional<ConsoleUser> userById(uid_t uid)
{
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* res = nullptr;
    if (::getpwuid_r(uid, &pw, buf.data(), buf.size(), &res) != 0 || !res)
        return std::nullopt;
    return ConsoleUser{QString::fromLocal8Bit(res->pw_name), res->pw_uid, res->pw_gid};
}

}  // namespace

std::unique_ptr<ConsoleUserSource> ConsoleUserSource::fromEnvironment()
{
    if (!qEnvironmentVariableIsSet("CORVILO_CONSOLE_USER"))
        return std::make_unique<LogindConsoleUser>();
    const QString name = qEnvironmentVariable("CORVILO_CONSOLE_USER");
    if (name.isEmpty())
        return std::make_unique<FixedConsoleUser>(std::nullopt);
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* res = nullptr;
    const QByteArray n = name.toLocal8Bit();
    if (::getpwnam_r(n.constData(), &pw, buf.data(), buf.size(), &res) == 0 && res)
        return std::make_unique<FixedConsoleUser>(ConsoleUser{name, res->pw_uid, res->pw_gid});
    // A name without an account entry still yields a user, with the ids of the running process.
    return std::make_unique<FixedConsoleUser>(ConsoleUser{name, ::getuid(), ::getgid()});
}

std::optional<ConsoleUser> LogindConsoleUser::consoleUser()
{
    char** seats = nullptr;
    const int n = ::sd_get_seats(&seats);
    if (n <= 0 || !seats)
        return std::nullopt;
    std::optional<ConsoleUser> found;
    for (int i = 0; i < n; ++i) {
        // The first seat with a resolvable active user wins; the loop goes on so that the
        // remaining seat strings are freed too.
        if (!found) {
            char* session = nullptr;
            uid_t uid = 0;
            if (::sd_seat_get_active(seats[i], &session, &uid) >= 0 && session)
                found = userById(uid);
            std::free(session);
        }
        std::free(seats[i]);
    }
    std::free(seats);
    return found;
}

}  // namespace corvilo::sysconfig

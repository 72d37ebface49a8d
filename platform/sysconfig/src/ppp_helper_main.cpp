// The two small programs of the pppd backend, built from this file:
//   corvilo-dialer     pppd's connect step: plays the modem dialogue (CORVILO_CONNECT_SCRIPT,
//                      empty for the default one, with CORVILO_DIAL_NUMBER) on standard input
//                      and output, which pppd connects to the tty. Exit 0 once connected.
//   corvilo-ppp-up, corvilo-ppp-down
//                      pppd's ip-up and ip-down scripts: forward the link's details to the
//                      controller's event socket.
#include "corvilo/sysconfig/pppd.h"
#include "corvilo/sysconfig/pppscript.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include "corvilo/cmdline.h"

using namespace corvilo::sysconfig;

namespace {

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

[[maybe_unused]] int dial()
{
    const QByteArray text = qgetenv("CORVILO_CONNECT_SCRIPT");
    QString error;
    std::optional<ModemScript> script =
        text.isEmpty() ? std::optional<ModemScript>(ModemScript::defaultScript()) : ModemScript::parse(text, &error);
    if (!script) {
        std::fprintf(stderr, "corvilo-dialer: invalid connect script: %s\n", qPrintable(error));
        return 2;
    }
    QByteArray number = qgetenv("CORVILO_DIAL_NUMBER");
    if (number.isEmpty())
        number = "*99#";
    if (!isValidDialNumber(QString::fromLatin1(number))) {
        std::fprintf(stderr, "corvilo-dialer: invalid dial number\n");
        return 2;
    }
    ModemDialogue dialogue(std::move(*script), number);
    const auto now = [] { return QDeadlineTimer::current().deadline(); };
    if (!writeAll(STDOUT_FILENO, dialogue.begin(now())))
        return 3;
    while (dialogue.result() == ModemDialogue::Result::Running) {
        const qint64 deadline = dialogue.deadline();
        const int wait = deadline < 0 ? 1000 : static_cast<int>(std::max<qint64>(0, deadline - now()));
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int r = ::poll(&p, 1, wait);
        if (r < 0 && errno != EINTR)
            return 3;
        if (r > 0) {
            char buffer[512];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                std::fprintf(stderr, "corvilo-dialer: the line was lost\n");
                return 3;
            }
            if (n > 0 && !writeAll(STDOUT_FILENO, dialogue.feed(QByteArray(buffer, static_cast<qsizetype>(n)), now())))
                return 3;
        }
        dialogue.tick(now());
    }
    if (dialogue.result() != ModemDialogue::Result::Connected) {
        std::fprintf(stderr, "corvilo-dialer: %s: %s\n", pppCauseText(dialogue.cause()), qPrintable(dialogue.failure()));
        return 1;
    }
    return 0;
}

[[maybe_unused]] int notify(bool up, int argc, char** argv)
{
    // pppd: <interface> <tty> <speed> <local> <remote> <ipparam>; DNS1 and DNS2 in the environment.
    if (argc < 7)
        return 2;
    PppdEvent e;
    e.up = up;
    e.interfaceName = QString::fromLocal8Bit(argv[1]);
    e.tty = QString::fromLocal8Bit(argv[2]);
    e.localAddress = QString::fromLocal8Bit(argv[4]);
    e.remoteAddress = QString::fromLocal8Bit(argv[5]);
    e.serviceId = QString::fromLocal8Bit(argv[6]);
    for (const char* name : {"DNS1", "DNS2"}) {
        const QByteArray v = qgetenv(name);
        if (!v.isEmpty())
            e.dns << QString::fromLatin1(v);
    }
    const QByteArray datagram = formatPppdEvent(e);
    const QByteArray path = QFile::encodeName(pppEventSocket());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (static_cast<size_t>(path.size()) >= sizeof addr.sun_path)
        return 3;
    std::memcpy(addr.sun_path, path.constData(), static_cast<size_t>(path.size()));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 3;
    const ssize_t n = ::sendto(fd, datagram.constData(), static_cast<size_t>(datagram.size()), 0,
                               reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::close(fd);
    return n == datagram.size() ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const int code = corvilo::answerStandardOptions(argc, argv,
#if defined(CORVILO_PPP_UP_HELPER) || defined(CORVILO_PPP_DOWN_HELPER)
            "Usage: %s INTERFACE TTY SPEED LOCAL-IP REMOTE-IP IPPARAM\n"
            "Run by pppd when a Corvilo link goes up or down; tells the connection daemon.\n");
#else
            "Usage: %s\n"
            "Run by pppd as the connect step of a Corvilo link: dials the modem on standard input.\n");
#endif
        code >= 0)
        return code;
#if defined(CORVILO_PPP_UP_HELPER)
    return notify(true, argc, argv);
#elif defined(CORVILO_PPP_DOWN_HELPER)
    return notify(false, argc, argv);
#else
    (void)argc;
    (void)argv;
    return dial();
#endif
}

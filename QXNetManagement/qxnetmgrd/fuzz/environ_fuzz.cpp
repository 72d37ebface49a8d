// Arbitrary environment blocks of a crashed process: only well-formed session variables come out.
#include "QXCrashReporter.h"

#include <QByteArray>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

// Feeds the raw input to sessionEnvironment() as one environment block and aborts when an entry
// breaks the rules for names or values.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray block(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QStringList names{"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"};
    const QStringList out = qxnetmgr::sessionEnvironment(block);
    // More entries than the four names would mean that a duplicate or a foreign variable got
    // through.
    if (out.size() > names.size())
        std::abort();
    for (const QString& entry : out) {
        const qsizetype eq = entry.indexOf(u'=');
        // eq is -1 without a sign and 0 with an empty name; both abort, as does FOO=1.
        if (eq <= 0 || !names.contains(entry.left(eq)))
            std::abort();
        // An empty value passes, a space does not.
        for (const QChar c : entry.mid(eq + 1))
            if (c.unicode() < 0x21 || c.unicode() > 0x7e || c == u'$' || c == u'`' || c == u'\'' || c == u'"')
                std::abort();
    }
    return 0;
}

// Connect scripts, modem replies and pppd event datagrams from outside: parsing and playing
// them must neither crash nor hang.
#include "corvilo/sysconfig/pppd.h"
#include "corvilo/sysconfig/pppscript.h"

#include <cstddef>
#include <cstdint>

using namespace corvilo::sysconfig;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    parsePppdEvent(bytes);
    // The first half is the script, the rest the modem's replies.
    const qsizetype half = bytes.size() / 2;
    if (auto script = ModemScript::parse(bytes.left(half))) {
        ModemDialogue d(std::move(*script), "*99#");
        d.begin(0);
        d.feed(bytes.mid(half), 10);
        d.tick(1000000);
    }
    ModemDialogue d(ModemScript::defaultScript(), "*99#");
    d.begin(0);
    d.feed(bytes, 1);
    return 0;
}

// The one-pass XML reader and writer against libplist on arbitrary bytes: what the reader takes,
// libplist reads as the same value; what the writer writes, libplist writes alike.
#include "../src/plist_xml.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace corvilo::plist::detail;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto theirs = parseThroughLibplist(bytes);
    if (const auto ours = readPlainXml(bytes)) {
        if (!theirs || !sameValue(*ours, *theirs))
            __builtin_trap();
    }
    if (theirs) {
        QByteArray plain;
        if (writePlainXml(*theirs, &plain) && plain != toXmlThroughLibplist(*theirs))
            __builtin_trap();
    }
    return 0;
}

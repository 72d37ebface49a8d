// Serial bytes through the line framer, fed in pieces the first byte chooses.
#include "corvilo/serial/framer.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // A first byte of 0 gives pieces of one byte, 63 gives pieces of 64, and 64 wraps to one
    // again, so line ends fall inside pieces and on their borders.
    const qsizetype step = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype total = qsizetype(size - 1);
    corvilo::serial::LineFramer framer;
    qsizetype fed = 0;
    for (qsizetype at = 0; at < total; at += step) {
        const qsizetype n = std::min(step, total - at);
        for (const QByteArray& line : framer.feed(QByteArrayView(bytes + at, n))) {
            if (line.isEmpty() || line.contains('\r') || line.contains('\n'))
                __builtin_trap();
            fed += line.size();
        }
    }
    // Line ends are not kept, so lines and tail together never exceed the bytes fed.
    if (framer.pending().contains('\r') || framer.pending().contains('\n') || fed + framer.pending().size() > total)
        __builtin_trap();
    return 0;
}

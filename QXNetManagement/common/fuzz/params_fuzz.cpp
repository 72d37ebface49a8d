// Feeds arbitrary bytes to the daemon's parameter walk, the string-array unpack, the reply reader
// and the stream reader.
#include "qxnetmgr/QXNetMessages.h"

#include <cstddef>
#include <cstdint>

using namespace qxnetmgr_command;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // As a request payload.
    const QXNetParamMap map = QXNetParamMap::walk(data, size);
    for (std::uint32_t id = 0; id < 32; ++id) {
        if (const QXNetParam* p = map.find(id)) {
            (void)unpackStringArray(p);
            (void)map.string(id);
            (void)map.data(id);
        }
    }
    // As a string array with a count taken from the input.
    const std::uint32_t count = size ? data[0] % 8 : 0;
    (void)unpackStringArray(data, size, count);
    // As a reply payload.
    if (const QXNetParam* p = replyRecord(data, size))
        (void)paramDataLength(p);
    // As a stream: header, then payload.
    QXNetMessageReader reader;
    std::size_t used = 0;
    while (used < size && reader.state() != QXNetMessageReader::State::Complete
           && reader.state() != QXNetMessageReader::State::Refused) {
        const std::size_t n = reader.feed(data + used, size - used);
        if (n == 0)
            break;
        used += n;
    }
    if (reader.state() == QXNetMessageReader::State::Complete)
        (void)QXNetParamMap::walk(reader.payload());
    return 0;
}

// Message header and parameter records of the daemon socket.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

namespace qxnetmgr::wire {

constexpr uint32_t kHeaderSize = 20;
constexpr uint32_t kParamHeadSize = 16;
constexpr uint32_t kParamOverhead = 20;  // head + four zero bytes

struct Header {
    uint16_t properties = 0;
    uint16_t type = 0;
    uint32_t status = 0;
    uint32_t extendedCode = 0;
    uint32_t secondValue = 0;
    uint32_t payloadLength = 0;
};

inline uint16_t rd16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t rd32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void wr16(uint8_t* p, uint16_t v) { p[0] = v & 0xff; p[1] = v >> 8; }
inline void wr32(uint8_t* p, uint32_t v)
{
    p[0] = v & 0xff; p[1] = (v >> 8) & 0xff; p[2] = (v >> 16) & 0xff; p[3] = v >> 24;
}

inline Header parseHeader(const uint8_t* p)
{
    return Header{rd16(p), rd16(p + 2), rd32(p + 4), rd32(p + 8), rd32(p + 12), rd32(p + 16)};
}

inline void writeHeader(uint8_t* p, const Header& h)
{
    wr16(p, h.properties); wr16(p + 2, h.type); wr32(p + 4, h.status);
    wr32(p + 8, h.extendedCode); wr32(p + 12, h.secondValue); wr32(p + 16, h.payloadLength);
}

// One record inside a message buffer (not copied).
struct ParamView {
    uint32_t id = 0;
    uint32_t dataLength = 0;
    uint32_t number = 0;
    const uint8_t* data = nullptr;
};

// Walks the payload; the first record of an id wins; a record that does not fit ends the walk.
inline std::map<uint32_t, ParamView> walkParams(const uint8_t* payload, uint32_t length)
{
    std::map<uint32_t, ParamView> out;
    uint64_t pos = 0;
    while (pos + kParamOverhead <= length) {
        const uint8_t* r = payload + pos;
        const uint32_t dataLength = rd32(r + 4);
        const uint32_t total = rd32(r + 12);
        if (total < kParamOverhead || pos + total > length || dataLength > total - kParamOverhead)
            break;
        out.emplace(rd32(r), ParamView{rd32(r), dataLength, rd32(r + 8), r + kParamHeadSize});
        pos += total;
    }
    return out;
}

}  // namespace qxnetmgr::wire

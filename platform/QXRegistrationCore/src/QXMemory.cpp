/*
 * Copies strings and memory into blocks that the caller releases with qxFree, converts between
 * QString, UTF-8, UTF-16 and UTF-32, and adds an exact-length read and a byte hash. The copying
 * functions allocate through qxMalloc and return null for null input or a failed allocation; an
 * empty string still gives a block with a terminator. Where a length is reported, it leaves out
 * the terminator and is zeroed first, so it holds 0 on failure.
 */
#include "QXRegistrationCore/QXMemory.h"

#include <QList>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

void* qxMalloc(size_t size)
{
    return std::malloc(size);
}

void qxFree(void* block)
{
    std::free(block);
}

char* copyStr(const char* text)
{
    if (!text)
        return nullptr;
    const size_t n = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(qxMalloc(n));
    if (copy)
        std::memcpy(copy, text, n);
    return copy;
}

void* copyMem(const void* block, size_t n)
{
    if (!block)
        return nullptr;
    // A zero-size copy still gets a one-byte block, so null means missing input or no memory and
    // not an empty block.
    void* copy = qxMalloc(n ? n : 1);
    if (copy && n)
        std::memcpy(copy, block, n);
    return copy;
}

char* getStrBytes(const QString& string, size_t* length)
{
    if (length)
        *length = 0;
    if (string.isNull())
        return nullptr;
    const QByteArray utf8 = string.toUtf8();
    auto* out = static_cast<char*>(qxMalloc(static_cast<size_t>(utf8.size()) + 1));
    if (!out)
        return nullptr;
    // QByteArray keeps a NUL after its data, so the extra byte copied is the terminator.
    std::memcpy(out, utf8.constData(), static_cast<size_t>(utf8.size()) + 1);
    if (length)
        *length = static_cast<size_t>(utf8.size());
    return out;
}

char* getUTF8Str(const QString& string)
{
    return getStrBytes(string, nullptr);
}

char32_t* getStrWChars(const QString& string, size_t* length)
{
    if (length)
        *length = 0;
    if (string.isNull())
        return nullptr;
    const QList<uint> ucs4 = string.toUcs4();
    const auto n = static_cast<size_t>(ucs4.size());
    auto* out = static_cast<char32_t*>(qxMalloc((n + 1) * sizeof(char32_t)));
    if (!out)
        return nullptr;
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char32_t>(ucs4[static_cast<qsizetype>(i)]);
    out[n] = 0;
    if (length)
        *length = n;
    return out;
}

char16_t* wcs_to_unichar(const char32_t* text, size_t maxChars, size_t* length)
{
    if (length)
        *length = 0;
    if (!text)
        return nullptr;
    size_t chars = 0;
    size_t units = 0;
    while (chars < maxChars && text[chars] != 0) {
        // This count must agree with the writing loop below, or out overflows: 2 units for 0x10000
        // to 0x10FFFF, 1 for the rest, including values that become 0xFFFD.
        units += (text[chars] > 0xFFFF && text[chars] <= 0x10FFFF) ? 2 : 1;
        ++chars;
    }
    auto* out = static_cast<char16_t*>(qxMalloc((units + 1) * sizeof(char16_t)));
    if (!out)
        return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < chars; ++i) {
        char32_t c = text[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c > 0xFFFF) {
            // For 0x1F600, c becomes 0xF600; its upper bits 0x3D give 0xD83D and its low ten bits
            // 0x200 give 0xDE00.
            c -= 0x10000;
            out[o++] = static_cast<char16_t>(0xD800 + (c >> 10));
            out[o++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out[o++] = static_cast<char16_t>(c);
        }
    }
    out[o] = 0;
    if (length)
        *length = o;
    return out;
}

std::string getStdStr(const QString& string)
{
    return string.toStdString();
}

QString getCFStrFromBytes(const char* text, qsizetype length)
{
    if (!text)
        return QString();
    return QString::fromUtf8(text, length < 0 ? static_cast<qsizetype>(std::strlen(text)) : length);
}

QByteArray getCFDataFromCFStr(const QString& string)
{
    return string.toUtf8();
}

// Reads until n bytes have arrived, so a short count means end of file. An error returns -1 even
// when part of the data is already in buffer.
ssize_t readNBuff(int fd, void* buffer, size_t n)
{
    if (n > 0 && !buffer) {
        errno = EINVAL;
        return -1;
    }
    auto* p = static_cast<char*>(buffer);
    size_t got = 0;
    while (got < n) {
        const ssize_t r = ::read(fd, p + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(got);
}

// Xors a byte in before multiplying; swapping the two steps would change the results. The product
// wraps at 32 bits, and null or empty input returns the starting value.
uint32_t qx_hash(const void* bytes, size_t length)
{
    uint32_t h = 2166136261u;
    const auto* p = static_cast<const unsigned char*>(bytes);
    if (!p)
        length = 0;
    for (size_t i = 0; i < length; ++i) {
        h ^= p[i];
        h *= 16777619u;
    }
    return h;
}

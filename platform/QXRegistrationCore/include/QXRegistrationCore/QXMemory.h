// Memory and text helpers of the core library.
//
// Every block or text that this library (and the libraries built on it) hands out as "owned"
// is allocated with qxMalloc and must be freed with qxFree. qxMalloc and qxFree are exactly
// malloc and free, so blocks from either side may be mixed.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

// malloc(size); none when the memory is exhausted.
void* qxMalloc(size_t size);
// free(block); none is allowed.
void qxFree(void* block);

// An owned copy of a zero-terminated text; none for none.
char* copyStr(const char* text);
// An owned copy of n bytes; none for a none block. A copy of 0 bytes is a valid 1-byte block.
void* copyMem(const void* block, size_t n);

// Owned zero-terminated UTF-8 text of a string; none for a null QString.
// getStrBytes also gives the number of bytes (without the terminator).
char* getUTF8Str(const QString& string);
char* getStrBytes(const QString& string, size_t* length = nullptr);

// Owned zero-terminated 32-bit character (UTF-32) string; none for a null QString.
// length (optional) receives the number of characters without the terminator.
char32_t* getStrWChars(const QString& string, size_t* length = nullptr);

// Owned zero-terminated UTF-16 copy of a 32-bit character string, read up to its first 0 or
// maxChars characters, whichever comes first (so fixed-width fields without a terminator are
// safe). Characters that are not valid code points become U+FFFD. None for none.
// length (optional) receives the number of UTF-16 units without the terminator.
char16_t* wcs_to_unichar(const char32_t* text, size_t maxChars = SIZE_MAX, size_t* length = nullptr);

// The string as a standard UTF-8 string.
std::string getStdStr(const QString& string);

// A string from UTF-8 bytes (zero-terminated, or the first length bytes); null for none.
QString getCFStrFromBytes(const char* text, qsizetype length = -1);
// The UTF-8 bytes of a string.
QByteArray getCFDataFromCFStr(const QString& string);

// Reads exactly n bytes unless the end of the input comes first: loops over short reads and
// interrupted calls. Returns the count read (below n only at the end of the input), -1 on error.
ssize_t readNBuff(int fd, void* buffer, size_t n);

// A 32-bit hash of bytes (FNV-1a). Stable across runs, builds and machines: stored values
// depend on it.
uint32_t qx_hash(const void* bytes, size_t length);

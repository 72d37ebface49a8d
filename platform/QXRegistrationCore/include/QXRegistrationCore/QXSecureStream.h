// Secure streams over memory buffers: AES-256-GCM with a key derived from a 16-byte code by
// PBKDF2-HMAC-SHA256 and a fresh salt per blob. A blob is
//   "QXS1" | salt (16) | nonce (12) | cipher text | tag (16),
// so it is 48 bytes longer than its plain text. A wrong code or a changed byte fails the tag:
// the read stream does not open.
#pragma once

#include <cstddef>
#include <cstdint>

struct QXAdvancedStream;
using QXAdvancedStreamRef = QXAdvancedStream*;

constexpr std::size_t kQXSecureCodeLength = 16;

// The blob size for a plain text of that length.
std::size_t qxAdvancedWriteStreamGetSize(std::size_t plainLength);

// A stream that enciphers what is written into `buffer` (of `size` bytes, not owned). None for
// a none buffer or code.
QXAdvancedStreamRef qxSecureWriteStreamCreateWithBuff(void* buffer, std::size_t size, const std::uint8_t* code);
// A stream that reads the plain text of the blob in `buffer` (not owned).
QXAdvancedStreamRef qxSecureReadStreamCreateWithBuff(const void* buffer, std::size_t size, const std::uint8_t* code);

// Opens the stream; for a read stream this checks the blob (false for a wrong code, a changed
// or short blob).
bool qxAdvancedStreamOpen(QXAdvancedStreamRef stream);
// Bytes written, or -1 when the stream is not open or the buffer would overflow.
long qxAdvancedWriteStreamWrite(QXAdvancedStreamRef stream, const void* data, std::size_t length);
// Bytes read (0 at the end), or -1 when the stream is not open.
long qxAdvancedReadStreamRead(QXAdvancedStreamRef stream, void* data, std::size_t length);
// Closes the stream; a write stream then writes its header and tag. False when that failed.
bool qxAdvancedStreamClose(QXAdvancedStreamRef stream);
// Frees the stream (none is allowed).
void qxAdvancedStreamRelease(QXAdvancedStreamRef stream);

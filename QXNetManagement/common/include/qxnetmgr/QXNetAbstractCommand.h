// The parameter codec shared by the daemon and the client library.
#pragma once

#include "qxnetmgr/QXNetProtocol.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qxnetmgr_command {

// Frees a record made by the codec. Records come from std::malloc; the core library's qxFree is
// free() and may be used in their place.
struct QXNetParamFree {
    void operator()(QXNetParam* p) const;
};
using QXNetParamPtr = std::unique_ptr<QXNetParam, QXNetParamFree>;

// Base of every command object on either side of the socket. Each operation returns a new record
// or value owned by the caller. New records have id 0 (the caller sets it) and total size 0 (set
// when a request is packed). An allocation failure throws "Fatal error. Error allocate memory".
class QXNetAbstractCommand {
public:
    virtual ~QXNetAbstractCommand();

    // Record holding the text without its terminating NUL; number 0.
    static QXNetParam* string2Param(const char* text);
    static QXNetParam* string2Param(const QByteArray& utf8);
    static QXNetParam* string2Param(const QString& text);
    // Record holding a copy of the bytes; number 0.
    static QXNetParam* data2Param(const void* data, std::size_t length);
    static QXNetParam* data2Param(const QByteArray& data);
    // 20-byte record with the value in its number field and no data.
    static QXNetParam* number2Param(std::uint32_t value);
    // Record holding items joined by "," ":" or ";", with the item count in its number field.
    static QXNetParam* stringArray2Param(const char* joined, std::uint32_t count);
    static QXNetParam* stringArray2Param(const QString& joined, std::uint32_t count);

    // New NUL-terminated copy of the data (std::malloc; free with qxFree or std::free).
    static char* param2String(const QXNetParam* p);
    static std::uint32_t param2Number(const QXNetParam* p);
    static QByteArray param2Data(const QXNetParam* p);
    // The data read as UTF-8.
    static QString param2StringRef(const QXNetParam* p);
    // The number field read as a signed 32-bit value.
    static std::int32_t param2NumberRef(const QXNetParam* p);
};

}  // namespace qxnetmgr_command

// Stored texts of an operator database file through the cipher's decoder, and rows through the
// field reader: any bytes must give a result, never a crash.
#include "cvl/dbcrypt.h"
#include "cvl/tokenizer.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static cvl::Crypt crypt;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    crypt.cryptString(1, bytes);
    crypt.cryptString(2, bytes);
    const QString text = QString::fromUtf8(bytes);
    const QString plain = crypt.decrypt(text);
    if (crypt.decrypt(crypt.encrypt(text)) != text)
        __builtin_trap();
    (void)plain;

    cvl::Tokenizer tokens(text, QStringLiteral("#"));
    const int count = tokens.getTokenNum();
    for (int i = 0; i <= count; ++i)
        tokens.getNextToken();
    cvl::Tokenizer comma(text, QStringLiteral(","));
    comma.getNextToken();
    comma.getNextToken();
    return 0;
}

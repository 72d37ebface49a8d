// The key-path store's file reader on arbitrary bytes. The first byte picks the reading:
// even: an enciphered file under the fuzz key; odd: a plain property list (no key), which is
// also the reader that deciphered content goes through. Whatever decodes is walked and
// written again.
#include "QXRegistrationCore/QXRegistry.h"

#include <cstddef>
#include <cstdint>

namespace {
const QByteArray kFuzzKey = "fuzzkeyfuzzkey16";

void exercise(const QVariantMap& tree)
{
    for (auto it = tree.cbegin(); it != tree.cend(); ++it) {
        if (it.value().typeId() == QMetaType::QVariantMap)
            exercise(it.value().toMap());
    }
    QVariantMap back;
    const QByteArray again = qxRegistryEncode(tree, kFuzzKey);
    if (!again.isEmpty())
        qxRegistryDecode(again, kFuzzKey, &back);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!data || size < 1 || size > 1 << 20)
        return 0;
    const QByteArray body(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    QVariantMap tree;
    int rc = -1;
    if (data[0] % 2 == 0)
        rc = qxRegistryDecode(body, kFuzzKey, &tree);
    else
        rc = qxRegistryDecode(body, QByteArray(), &tree);
    if (rc == 0)
        exercise(tree);
    return 0;
}

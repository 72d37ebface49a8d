// Operator list and set answers through the reply handling, with every device variant.
#include "cvl/operatorreplies.h"

#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

class Lookup : public cvl::OperatorLookup {
public:
    std::optional<cvl::OperatorNames> find(const QString& id) const override
    {
        if (id.size() != 5)
            return std::nullopt;
        return cvl::OperatorNames {QStringLiteral("C"), id};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace cvl;
    if (size < 1)
        return 0;
    static const int families[] = {0, 6, 13, 15, 17, 29};
    ListReplyDevice device;
    device.modemTyp = families[data[0] % std::size(families)];
    device.modemId = (data[0] & 0x80) ? 1901 : 0;
    device.sendeString = QStringLiteral("AT+cops=?");
    const QString reply = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const PopupTexts texts {QStringLiteral("wait"), QStringLiteral("list"), QStringLiteral("auto entry"),
                            QStringLiteral("Network"), QStringLiteral("refresh"), QStringLiteral("automatic"),
                            QStringLiteral("heading")};
    const PopupRows before {{QStringLiteral("wait"), QStringLiteral("[Network] C 00101 * [ID: 00101]"), QStringLiteral("list")}, 1};
    const Lookup lookup;
    const ListReplyOutcome list = handleListReply(reply, before, device, lookup, texts);
    const SetReplyOutcome set = handleSetReply(reply, list.popup, QStringLiteral("<StateToSet>00101"), lookup, texts);
    for (const QString& row : set.popup.rows)
        (void)operatorIdFromRow(row);
    return 0;
}

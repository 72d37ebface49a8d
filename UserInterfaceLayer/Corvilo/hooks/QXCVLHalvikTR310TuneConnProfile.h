// Tunes new profiles for the TR310 data card: the default profile's MTU becomes 1498.
#pragma once

#include "QXCVLHooksFactory.h"

namespace cvl {

class QXCVLHalvikTR310TuneConnProfile : public QXCVLAbstractHook {
public:
    static constexpr std::uint32_t kMTU = 1498;
    using QXCVLAbstractHook::QXCVLAbstractHook;
    QVariant exec(const QVariant& argument) override;
};

}  // namespace cvl

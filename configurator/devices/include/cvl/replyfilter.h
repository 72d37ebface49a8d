// Reply filters: remove a device family's unsolicited codes from a reply before it is matched.
// The installed filter is GlobalsAndUtils::recvStrFilter.
#pragma once

#include <QString>

namespace cvl {

class ReceiveStrFilter {
public:
    virtual ~ReceiveStrFilter() = default;
    // The text unchanged.
    virtual QString filterGarbage(const QString& text);
};

class ReceiveStrFilterHalvik : public ReceiveStrFilter {
public:
    // The text without its first message-waiting indication and its first PACSP code.
    QString filterGarbage(const QString& text) override;
};

}  // namespace cvl

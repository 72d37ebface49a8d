// What the interface sessions read of the system: the network services with the live
// interfaces they run on, and the user at the console. The daemon reads the network core's
// registry; tests give interfaces of their own.
#pragma once

#include "corvilo/sysconfig/consoleuser.h"

#include <QString>
#include <QStringList>

#include <optional>

class QXIfNet;

namespace qxnetmgr {

class QXIfSource {
public:
    virtual ~QXIfSource() = default;
    // Re-reads the services and binds them to fresh interface objects; interface pointers
    // handed out before are invalid afterwards. False when the services could not be read.
    virtual bool updateServices() = 0;
    // The service ids in the registry's order.
    virtual QStringList serviceIds() = 0;
    // The live interface of a service, or none.
    virtual QXIfNet* interfaceOf(const QString& serviceId) = 0;
    // The user logged in at the console, or none.
    virtual std::optional<corvilo::sysconfig::ConsoleUser> consoleUser() = 0;
};

// The network core's registry of services (QXNetPrefs) and the system configuration's
// console user.
class QXNetPrefsIfSource final : public QXIfSource {
public:
    bool updateServices() override;
    QStringList serviceIds() override;
    QXIfNet* interfaceOf(const QString& serviceId) override;
    std::optional<corvilo::sysconfig::ConsoleUser> consoleUser() override;
};

}  // namespace qxnetmgr

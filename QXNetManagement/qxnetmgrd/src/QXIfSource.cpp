/*
 * Answers the sessions' questions about services, interfaces and the console user by asking the
 * network core's shared instances on each call, keeping no copy of its own.
 */
#include "QXIfSource.h"

#include "QXNetCore/QXNetPrefs.h"
#include "QXNetCore/QXSystemConfiguration.h"

namespace qxnetmgr {

bool QXNetPrefsIfSource::updateServices()
{
    return QXNetPrefs::getInstance()->updateServices();
}

QStringList QXNetPrefsIfSource::serviceIds()
{
    QStringList ids;
    auto* it = QXNetPrefs::getInstance()->iterator();
    while (it->hasNext())
        ids.append(it->next()->getUUID());
    return ids;
}

QXIfNet* QXNetPrefsIfSource::interfaceOf(const QString& serviceId)
{
    QXNetService* service = (*QXNetPrefs::getInstance())[serviceId];
    // Null means either an unknown service or one without an interface.
    return service ? service->getNetInterface() : nullptr;
}

std::optional<corvilo::sysconfig::ConsoleUser> QXNetPrefsIfSource::consoleUser()
{
    corvilo::sysconfig::ConsoleUser user;
    // The call fills in both ids; they are passed on only when the name is not empty.
    user.name = QXSystemConfiguration::getInstance()->copyConsoleUsernameRefFromDynamicStore(&user.uid, &user.gid);
    if (user.name.isEmpty())
        return std::nullopt;
    return user;
}

}  // namespace qxnetmgr

#include "QXCVLHooksFactory.h"

#include "QXCVLHalvikTR310TuneConnProfile.h"
#include "core/QXCVLException.h"

#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"

namespace cvl {

const std::map<QString, QXCVLAbstractHook::Factory>& QXCVLAbstractHook::hookClasses()
{
    static const std::map<QString, Factory> classes{
        {QStringLiteral("QXCVLAbstractHook"),
         [](const QVariant& p) { return std::make_unique<QXCVLAbstractHook>(p); }},
        {QStringLiteral("QXCVLHalvikTR310TuneConnProfile"),
         [](const QVariant& p) { return std::make_unique<QXCVLHalvikTR310TuneConnProfile>(p); }},
    };
    return classes;
}

std::unique_ptr<QXCVLHookProtocol> QXCVLAbstractHook::hookUsingInfo(const QVariantMap& info)
{
    const QString className = info.value(QStringLiteral("ClassName")).toString();
    if (className.isEmpty())
        CVL_RAISE("NSException", "Corrupted hook info. Invalid hook class name.");
    const auto& classes = hookClasses();
    const auto it = classes.find(className);
    if (it == classes.end())
        CVL_RAISE("NSException", QStringLiteral("Error create hook with class '%1'. No class by that name is currently loaded.")
                                     .arg(className)
                                     .toStdString());
    return it->second(info.value(QStringLiteral("InitWithParams")));
}

QXCVLHooksFactory& QXCVLHooksFactory::getInstance()
{
    static QXCVLHooksFactory factory;
    return factory;
}

bool QXCVLHooksFactory::install()
{
    m_hooks = qxnetworker::QXCVLAppRepository().copyHooks();
    return !m_hooks.isEmpty();
}

std::unique_ptr<QXCVLHookProtocol> QXCVLHooksFactory::hookByName(const QString& name) const
{
    if (name.isEmpty())
        return std::make_unique<QXCVLAbstractHook>();
    const auto it = m_hooks.constFind(name);
    if (it == m_hooks.constEnd())
        CVL_RAISE("NSException", "Corrupted hook info.");
    return QXCVLAbstractHook::hookUsingInfo(it->toMap());
}

std::unique_ptr<QXCVLHookProtocol> QXCVLHooksFactory::hookAtPoint(const QString& repositoryKey) const
{
    const QVariant name = qxnetworker::QXCVLAppRepository().copyRepositoryValueForPath(repositoryKey);
    return hookByName(name.typeId() == QMetaType::QString ? name.toString() : QString());
}

QVariant QXCVLHalvikTR310TuneConnProfile::exec(const QVariant&)
{
    qxnetworker::QXCVLProfileHolder profile(qxnetworker::QXCVLProfilesManager::getInstance()->open());
    profile->setMTU(kMTU);
    return QVariant();
}

}  // namespace cvl

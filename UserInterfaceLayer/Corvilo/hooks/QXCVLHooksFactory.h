// Small steps that editions run at fixed points of the application's work. Each point asks the
// application repository for a hook name; the factory builds that hook from the repository's hook
// table ("/corvilo/Hooks": name -> {"ClassName", "InitWithParams"}) out of the hook classes
// compiled into the application. A point without a configured hook gets one that does nothing.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

namespace cvl {

class QXCVLHookProtocol {
public:
    virtual ~QXCVLHookProtocol() = default;
    virtual QVariant exec(const QVariant& argument) = 0;
};

// The hook that does nothing; the base of every hook class.
class QXCVLAbstractHook : public QXCVLHookProtocol {
public:
    explicit QXCVLAbstractHook(const QVariant& params = QVariant()) : m_paramsDict(params) {}
    // A new hook from one entry of the hook table. Throws "Corrupted hook info. Invalid hook class
    // name." without "ClassName", and "Error create hook with class '<name>'. No class by that
    // name is currently loaded." for a class the application does not contain.
    static std::unique_ptr<QXCVLHookProtocol> hookUsingInfo(const QVariantMap& info);
    QVariant exec(const QVariant&) override { return QVariant(); }
    const QVariant& params() const { return m_paramsDict; }

    using Factory = std::function<std::unique_ptr<QXCVLHookProtocol>(const QVariant& params)>;
    // The hook classes of the application by name.
    static const std::map<QString, Factory>& hookClasses();

private:
    QVariant m_paramsDict;
};

class QXCVLHooksFactory {
public:
    static QXCVLHooksFactory& getInstance();

    // Reads the hook table of the application repository; true when there is one.
    bool install();
    // The same from a given table (tests).
    void installHooks(const QVariantMap& hooks) { m_hooks = hooks; }
    // The do-nothing hook for an empty name; otherwise the table's hook of that name. Throws
    // "Corrupted hook info." for a name the table lacks.
    std::unique_ptr<QXCVLHookProtocol> hookByName(const QString& name) const;
    // The hook configured at a point: the hook named by the application repository's string at
    // that key ("/corvilo/Activities/Connect/After/Hook" ...); a missing or empty key gives the
    // do-nothing hook.
    std::unique_ptr<QXCVLHookProtocol> hookAtPoint(const QString& repositoryKey) const;

private:
    QVariantMap m_hooks;
};

}  // namespace cvl

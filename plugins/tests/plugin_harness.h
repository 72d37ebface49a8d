// Loads the info plug-ins from the build's plug-in folder once per process, as the host does.
#pragma once

#include "QXNetWorker/QXCVLAbstractPlugin.h"

#include "corvilo/clock.h"

#include <QDir>
#include <QLabel>
#include <QMap>
#include <QPixmap>
#include <QPluginLoader>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace harness {

using Plugin = qxnetworker::QXCVLAbstractPlugin;

// Every plug-in of the folder by class name.
inline const QMap<QString, Plugin*>& plugins()
{
    static const QMap<QString, Plugin*> loaded = [] {
        QMap<QString, Plugin*> map;
        const QDir dir(QStringLiteral(INFO_PLUGIN_DIR));
        for (const QString& file : dir.entryList(QDir::Files)) {
            static std::vector<std::unique_ptr<QPluginLoader>> loaders;  // the plug-ins live with the process
            QPluginLoader* loader = loaders.emplace_back(std::make_unique<QPluginLoader>(dir.filePath(file))).get();
            if (auto* p = qobject_cast<Plugin*>(loader->instance()))
                map.insert(QString::fromLatin1(p->metaObject()->className()), p);
        }
        return map;
    }();
    return loaded;
}

inline Plugin* plugin(const char* className)
{
    return plugins().value(QString::fromLatin1(className));
}

// On the plug-ins that run timers.
inline void setClock(Plugin* p, corvilo::Clock* clock)
{
    if (p->metaObject()->indexOfMethod("setClock(quintptr)") < 0)
        return;
    EXPECT_TRUE(QMetaObject::invokeMethod(p, "setClock", Q_ARG(quintptr, reinterpret_cast<quintptr>(clock))));
}

inline bool ask(Plugin* p, const char* method)
{
    bool value = false;
    EXPECT_TRUE(QMetaObject::invokeMethod(p, method, Qt::DirectConnection, Q_RETURN_ARG(bool, value))) << method;
    return value;
}

inline QList<double> askList(Plugin* p, const char* method)
{
    QList<double> value;
    EXPECT_TRUE(QMetaObject::invokeMethod(p, method, Qt::DirectConnection, Q_RETURN_ARG(QList<double>, value)))
        << method;
    return value;
}

inline QString text(Plugin* p, const char* field)
{
    QLabel* label = p->getMainView()->findChild<QLabel*>(QString::fromLatin1(field));
    EXPECT_NE(label, nullptr) << field;
    return label ? label->text() : QStringLiteral("<none>");
}

// Hidden or shown as its own flag says (the view itself is never shown in these tests).
inline bool titleShown(Plugin* p, const char* field)
{
    QWidget* w = p->getMainView()->findChild<QWidget*>(QString::fromLatin1(field));
    EXPECT_NE(w, nullptr) << field;
    return w && !w->isHidden();
}

inline void screenshot(Plugin* p, const QString& name)
{
    const QString dir = QStringLiteral(CORVILO_TEST_ARTIFACTS);
    QDir().mkpath(dir);
    EXPECT_TRUE(p->getMainView()->grab().save(dir + u'/' + name + QStringLiteral(".png"))) << name.toStdString();
}

}  // namespace harness

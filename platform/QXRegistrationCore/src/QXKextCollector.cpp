/*
 * Takes a snapshot of the loaded kernel modules through libkmod and hands it to a new collector.
 * createDefaultCollector walks the loaded list, and describe turns an entry into a QXKext from the
 * module's state, its info records, its file and its dependencies. Small guards own the context
 * and the lists and release them at the end of their scope. A failed context or list yields an
 * empty collector rather than an error.
 */
#include "QXRegistrationCore/QXKextCollector.h"

#include <QFileInfo>

#include <libkmod.h>

namespace {

struct KmodContext {
    kmod_ctx* ctx = kmod_new(nullptr, nullptr);
    KmodContext()
    {
        // A machine without /proc/modules simply has no list; libkmod need not say so.
        if (ctx)
            kmod_set_log_priority(ctx, 0);
    }
    ~KmodContext() { kmod_unref(ctx); }
};

struct KmodList {
    kmod_list* list = nullptr;
    ~KmodList() { kmod_module_unref_list(list); }
};

QXKext describe(kmod_module* mod)
{
    QXKext k;
    k.name = QString::fromUtf8(kmod_module_get_name(mod));
    if (const char* path = kmod_module_get_path(mod))
        k.path = QString::fromUtf8(path);
    k.active = kmod_module_get_initstate(mod) == KMOD_MODULE_LIVE;

    KmodList info;
    if (kmod_module_get_info(mod, &info.list) >= 0) {
        k.valid = true;
        kmod_list* item;
        kmod_list_foreach(item, info.list)
        {
            const QString key = QString::fromUtf8(kmod_module_info_get_key(item));
            const QString value = QString::fromUtf8(kmod_module_info_get_value(item));
            if (key == QLatin1String("version"))
                k.version = value;
            else if (key == QLatin1String("srcversion"))
                k.srcVersion = value;
            else if (key == QLatin1String("description"))
                k.description = value;
        }
    }
    if (!k.path.isEmpty())
        k.lastModified = QFileInfo(k.path).lastModified();

    KmodList deps;
    deps.list = kmod_module_get_dependencies(mod);
    kmod_list* item;
    kmod_list_foreach(item, deps.list)
    {
        // This call returns a new reference, which has to be dropped in the same round.
        kmod_module* dep = kmod_module_get_module(item);
        const int state = kmod_module_get_initstate(dep);
        // Built-in modules have a state of their own, so both states count as present; one
        // dependency in another state clears the flag for the whole module.
        if (state != KMOD_MODULE_LIVE && state != KMOD_MODULE_BUILTIN)
            k.dependenciesSatisfied = false;
        kmod_module_unref(dep);
    }
    return k;
}

}  // namespace

std::unique_ptr<QXKextCollector> QXKextCollector::createDefaultCollector()
{
    std::vector<QXKext> kexts;
    KmodContext ctx;
    // Declared after ctx, so it is destroyed first, while the context still exists.
    KmodList loaded;
    if (ctx.ctx && kmod_module_new_from_loaded(ctx.ctx, &loaded.list) >= 0) {
        kmod_list* item;
        kmod_list_foreach(item, loaded.list)
        {
            kmod_module* mod = kmod_module_get_module(item);
            kexts.push_back(describe(mod));
            kmod_module_unref(mod);
        }
    }
    return std::make_unique<QXKextCollector>(std::move(kexts));
}

/*
 * Loads the network module when it is first needed and starts transfers through its single entry
 * point. start() asks module() for that entry point and hands over the request and handlers;
 * secureOrLoopback() is a separate test for URLs.
 */
#include "corvilo/http.h"

#include "corvilo/ipaddress.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace corvilo::http {

namespace {

const char kAnchor = 0;  // an address inside this library

struct Module {
    CorviloHttpStart start = nullptr;
    QString error;
};

const Module& module()
{
    // Runs once. A failure is kept as well, so later calls report the same error without another
    // try.
    static const Module loaded = [] {
        Module m;
        // The module lies in this library's own folder, in the build tree as installed.
        Dl_info info{};
        // dladdr() finds the shared object that holds the anchor's address, and so its path.
        if (::dladdr(&kAnchor, &info) == 0 || !info.dli_fname) {
            m.error = QStringLiteral("cannot find the folder of the network module");
            return m;
        }
        const QString path = QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath()
                             + QStringLiteral("/libcorvilo_http.so");
        // The handle is not closed, because m.start points into the module.
        void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            m.error = QStringLiteral("cannot load the network module: %1").arg(QString::fromLocal8Bit(::dlerror()));
            return m;
        }
        m.start = reinterpret_cast<CorviloHttpStart>(::dlsym(handle, "corvilo_http_start"));
        if (!m.start)
            m.error = QStringLiteral("the network module %1 has no entry point").arg(path);
        return m;
    }();
    return loaded;
}

}  // namespace

bool secureOrLoopback(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

std::unique_ptr<Transfer> start(const Request& request, Handlers handlers, QString* error)
{
    const Module& m = module();
    if (!m.start) {
        if (error)
            *error = m.error;
        return nullptr;
    }
    return std::unique_ptr<Transfer>(m.start(request, std::move(handlers)));
}

}  // namespace corvilo::http

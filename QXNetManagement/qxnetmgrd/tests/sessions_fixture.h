// Interfaces, services and a console user given by the test, on a fake clock, with a temporary
// CORVILO_ROOT for the statistics files.
#pragma once

#include "QXIfSource.h"
#include "QXNetStorage.h"

#include "QXNetCore/QXIfsNetContainer.h"
#include "QXNetCore/QXPPPIfNet.h"
#include "QXRegistrationCore/tessaro_db.h"
#include "corvilo/clock.h"
#include "corvilo/error.h"
#include "corvilo/paths.h"
#include "corvilo/sysconfig/interfaces.h"
#include "corvilo/sysconfig/ppplink.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if_arp.h>
#include <map>
#include <net/if.h>
#include <pwd.h>
#include <unistd.h>

namespace qxtest {

using corvilo::sysconfig::InterfaceInfo;

inline in_addr ip(const char* text)
{
    // Zeroed first because the result of inet_pton is not looked at: text that does not parse
    // gives 0.0.0.0.
    in_addr a{};
    ::inet_pton(AF_INET, text, &a);
    return a;
}

// An interface that is up, running and addressed.
inline InterfaceInfo liveInterface(const char* name, unsigned index, int linkType, bool pointToPoint = false)
{
    InterfaceInfo i;
    i.name = name;
    i.index = index;
    // With Linux's values this is 0x41 for a plain interface and 0x51 for a point-to-point one.
    i.flags = IFF_UP | IFF_RUNNING | (pointToPoint ? IFF_POINTOPOINT : 0);
    i.linkType = linkType;
    i.address = ip("10.64.1.2");
    i.netmask = ip("255.255.255.255");
    i.hasCounters = true;
    return i;
}

// An interface source driven by the test: it edits list and services, and the container takes over
// the edits when updateServices() runs. Until then interfaceOf() answers from the container's
// previous state.
class FakeIfSource final : public qxnetmgr::QXIfSource {
public:
    explicit FakeIfSource(corvilo::Clock& clock)
        : list(std::make_shared<corvilo::sysconfig::FixedInterfaceSource>()), container(list, &clock)
    {
    }

    bool updateServices() override
    {
        container.updateNetworkIfs();
        for (const auto& [id, s] : services) {
            // The cast gives null for a name the container does not know as well as for an
            // interface that is not PPP, so both are passed over; only PPP objects carry a service
            // ID and a device name.
            if (auto* ppp = dynamic_cast<QXPPPIfNet*>(container[s.interfaceName])) {
                ppp->setServiceID(id);
                ppp->setPPPDeviceName(s.device.toUtf8().constData());
            }
        }
        ++updates;
        return true;
    }
    QStringList serviceIds() override
    {
        QStringList ids;
        for (const auto& [id, s] : services)
            ids.append(id);
        return ids;
    }
    QXIfNet* interfaceOf(const QString& serviceId) override
    {
        auto it = services.find(serviceId);
        // Null has two causes: an unknown service, or a known one whose interface is not in the
        // container.
        return it == services.end() ? nullptr : container[it->second.interfaceName];
    }
    std::optional<corvilo::sysconfig::ConsoleUser> consoleUser() override { return console; }

    // The pointer goes into list->interfaces, so do not keep it across adding or removing an
    // interface.
    InterfaceInfo* find(const char* name)
    {
        for (auto& i : list->interfaces) {
            if (i.name == name)
                return &i;
        }
        return nullptr;
    }
    void setCounters(const char* name, uint32_t in, uint32_t out)
    {
        InterfaceInfo* i = find(name);
        // A fatal assertion returns from this helper only: an unknown name is reported and not
        // dereferenced, but the calling test goes on.
        ASSERT_TRUE(i);
        i->bytesIn = in;
        i->bytesOut = out;
    }
    void remove(const char* name)
    {
        // The entry in services stays, so a service can outlive its interface, as when a link
        // drops.
        std::erase_if(list->interfaces, [name](const InterfaceInfo& i) { return i.name == name; });
    }

    struct Service {
        QString interfaceName;
        QString device;
    };
    // Must stay declared before container, which is built from it; members are initialised in the
    // order of declaration.
    std::shared_ptr<corvilo::sysconfig::FixedInterfaceSource> list;
    QXIfsNetContainer container;
    std::map<QString, Service> services;
    std::optional<corvilo::sysconfig::ConsoleUser> console;
    int updates = 0;
};

// A temporary root for the daemon's files.
class TempRoot {
public:
    TempRoot()
    {
        // EXPECT rather than ASSERT, since a fatal assertion returns and cannot be used in a
        // constructor.
        EXPECT_TRUE(m_dir.isValid());
        ::setenv("CORVILO_ROOT", m_dir.path().toLocal8Bit().constData(), 1);
        // The variable is set before this call so that the data directory is made under the
        // temporary root. It holds for the whole process, so only one TempRoot should live at a
        // time.
        corvilo::paths::makeDirectory(corvilo::paths::daemonDataDir(), 0755);
    }
    ~TempRoot() { ::unsetenv("CORVILO_ROOT"); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

inline std::string userStore(const QString& name, uid_t uid)
{
    return qxnetmgr::QXNetStorageProvider::storagePath(name, uid);
}

// Opens a store file with the wrapper (read-write: a killed writer may leave a journal to roll back).
inline std::unique_ptr<tessaro_db::SQLiteConnection> openDb(const std::string& path)
{
    auto c = std::make_unique<tessaro_db::SQLiteConnection>();
    c->open(path, std::string(), tessaro_db::SQLiteConnection::ReadWrite);
    return c;
}

inline int rowCount(const std::string& path)
{
    // Keeps a store that was never made (-1) apart from one that has no rows yet (0).
    if (::access(path.c_str(), F_OK) != 0)
        return -1;
    // The connection is a temporary and is gone at the end of this statement, so none stays open
    // between two counts.
    return openDb(path)->executeInt32("SELECT count(*) FROM SESSIONTABLE;");
}

// An account other than root that exists on Debian.
inline std::optional<std::pair<QString, uid_t>> otherAccount()
{
    // The name is copied out because getpwnam returns storage that a later lookup may overwrite.
    if (const passwd* p = ::getpwnam("nobody"))
        return std::make_pair(QString::fromUtf8(p->pw_name), p->pw_uid);
    return std::nullopt;
}

}  // namespace qxtest

// Finds the main application for the programs around it: where it is installed, whether it runs,
// its version and edition type, and its service on the session bus.
//
// The main application is an installed executable. Its identifier is its desktop entry id and the
// name it owns on the session bus ("CVL_ID" replaces the built-in one). Its resources lie in
// <prefix>/share/corvilo beside <prefix>/bin, where its version ("Info.plist", "CFBundleVersion")
// and its application repository are read.
#pragma once

#include "QXNetWorker/QXNetWorkerExport.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QDBusInterface;

namespace qxnetworker {

// What the main application serves to the programs around it (session bus interface
// "org.corvilo.QXCVLExternalCommProtocol").
class QXNETWORKER_EXPORT QXCVLExternalCommProtocol {
public:
    virtual ~QXCVLExternalCommProtocol() = default;
    // Connects or disconnects, as the main application's state allows.
    virtual void invokeProcess() = 0;
    virtual bool cvlIsBusy() = 0;
    virtual bool cvlIsReadyForInvocation() = 0;
    // Opens the active-configuration dialog; does not wait for an answer.
    virtual void invokeConfiguration() = 0;
};

// The main application's service reached over the session bus. A failed call is logged and
// answers false.
class QXNETWORKER_EXPORT QXCVLExternalCommProxy : public QXCVLExternalCommProtocol {
public:
    QXCVLExternalCommProxy();
    ~QXCVLExternalCommProxy() override;
    void invokeProcess() override;
    bool cvlIsBusy() override;
    bool cvlIsReadyForInvocation() override;
    void invokeConfiguration() override;

private:
    bool callBool(const char* method);
    std::unique_ptr<QDBusInterface> m_interface;
};

class QXNETWORKER_EXPORT QXCVLFinder {
public:
    // The main application's built-in identifier.
    static constexpr const char kMainAppId[] = "org.corvilo.Corvilo";
    static constexpr const char kIdEnvironment[] = "CVL_ID";
    // Its service on the session bus.
    static constexpr const char kServiceName[] = "org.corvilo.QXCVLProfileModulName_sorvelat";
    static constexpr const char kServicePath[] = "/org/corvilo/QXCVLProfileModulName_sorvelat";
    static constexpr const char kExternalCommInterface[] = "org.corvilo.QXCVLExternalCommProtocol";
    // Beside the application repository in the resources folder.
    static constexpr const char kInfoFile[] = "Info.plist";
    static constexpr const char kVersionKey[] = "CFBundleVersion";

    static std::unique_ptr<QXCVLFinder> cvlFinder();

    // "CVL_ID" when set, else kMainAppId; logs "cvlId(<id>)".
    static QString cvlMainAppBundleId();
    // The executable named by the identifier's desktop entry when it exists, else the search of
    // the applications folder; a null string when nothing is found.
    QString getPathForCVL() const;
    // Walks the folder's entries in the order the file system lists them. An entry counts when its
    // name, leading white space skipped, begins with "CVL" or "corvilo" (any case). A counting
    // executable file is the result; a counting folder (not a link) is searched in turn.
    QString findCVLApplicationInPath(const QString& folder) const;
    // The executable that the desktop entry "<id>.desktop" names (TryExec, else Exec's program),
    // when it exists; a null string otherwise.
    static QString pathForDesktopEntry(const QString& id);
    // The resources folder of an installed executable: <dir>/../share/corvilo.
    static QString resourcesPathFor(const QString& executable);

    // The identifier's name is owned on the session bus.
    static bool isCVLLaunched();

    using Sleeper = std::function<void(std::chrono::milliseconds)>;
    // Until now + seconds: the proxy when the service is on the session bus; otherwise sleeps one
    // second and gives up once the deadline lies in the past (none).
    static std::unique_ptr<QXCVLExternalCommProtocol> getCVLProxyWithTimeout(double seconds);
    // The same with the sleeping done by sleeper (tests).
    static std::unique_ptr<QXCVLExternalCommProtocol> getCVLProxyWithTimeout(double seconds, const Sleeper& sleeper);

    // The main application's "CFBundleVersion", or a null string.
    QString getVersion() const;
    // The application type of its application repository; -1 when there is none. Without an
    // installed application it throws the repository's bundle error.
    int getAppType() const;
};

}  // namespace qxnetworker

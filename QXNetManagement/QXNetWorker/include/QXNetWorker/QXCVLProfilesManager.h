// The process-wide owner of the connection profiles, kept in the user's encrypted store
// "corvilo.rep" (the key-path store of the core library) beside the user repository values.
//
// Tree inside the store:
//   "/Connection Profiles/<name>/<section>/<key>"  a profile's values
//   "/Connection Profiles/Default/_LINK_"          the default profile's name
//   "/Application Info/..."                        user repository values
//
// Failures of the store are thrown as its integer error code (catch (int)); the reason text is
// getErrorMessage(). Other failures are thrown as corvilo::QXException with the texts below.
// One manager per process, used from one thread.
#pragma once

#include "QXNetWorker/QXNetWorkerExport.h"

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

struct QXRegistry;
using QXRegistryRef = QXRegistry*;

namespace qxnetworker {

class QXCVLProfile;

class QXNETWORKER_EXPORT QXCVLProfilesManager {
public:
    static constexpr const char kProfilesPath[] = "/Connection Profiles";
    static constexpr const char kDefaultLinkPath[] = "/Connection Profiles/Default/_LINK_";
    static constexpr const char kDefaultEntry[] = "Default";
    // The built-in cipher key of the store; a setting overrides it (repositoryKey()).
    static constexpr const char kDefaultStoreKey[] = "qobtemdarfipwuhz";
    // Environment variable and owner-only file ($XDG_CONFIG_HOME/corvilo/<name>) that set the key.
    static constexpr const char kStoreKeyEnvironment[] = "CORVILO_REPOSITORY_KEY";
    static constexpr const char kStoreKeyFileName[] = "repository.key";

    // The singleton, created on first use.
    static QXCVLProfilesManager* getInstance();
    // Destroys the singleton (closing what it holds) when given it.
    static void release(QXCVLProfilesManager* manager);

    // The store's cipher key: the environment variable, else the key file when it is a regular
    // file of the user not readable by others (an unsafe file is refused: empty key), else the
    // built-in default.
    static QByteArray repositoryKey();

    // One more store reference (the handle is created on the first); throws the store's code.
    QXRegistryRef openRepository();
    // Gives back one reference of the manager's own handle: 0 when it was the last one, 8 when
    // references remain; anything else throws "Fatal error!!! Error close repository".
    int closeRepository(QXRegistryRef handle);

    bool isRepositoryExists() const;
    // The file exists and holds a default profile name.
    bool isProfileExists();
    // The file exists and holds a profile of that name.
    bool isProfileExists(const QString& name);
    QString getErrorMessage() const;
    // "/Connection Profiles/<name>/<key>" (an empty key: the profile's subtree, ending in "/").
    QString getPath(const QString& name, const QString& key);

    // The profile of that name (created when it is not stored yet); the caller owns one
    // reference and closes it. A null, empty name, "Default" or a name with "/" throws
    // "Profile name not valid".
    QXCVLProfile* open(const QString& name);
    // The default profile; throws "Default profile does not exists" without one.
    QXCVLProfile* open();
    // Called by QXCVLProfile::close: deletes the object when its count reached 0.
    void profileClosed(QXCVLProfile* profile);

    // The default profile's name, or a null string.
    QString copyDefaultProfileName();
    bool isDefault(const QString& name);
    bool isDefault(const QXCVLProfile* profile);
    // Makes an open profile the default (writes the link unless it is the default already).
    void setDefault(QXCVLProfile* profile);
    // Makes the named profile the default: true when it is the open default already or the link
    // was written.
    virtual bool changeDefault(const QString& name);

    // The first profile (in the store's order) whose values equal every entry of filter
    // ("Device/Device Name" -> "ttyUSB0"), or a null string.
    QString find(const QVariantMap& filter);
    // The names of every matching profile; every profile name without a filter. Never "Default".
    QStringList findAndCopyAll(const QVariantMap& filter);
    QStringList findAndCopyAll();

    bool remove(QXCVLProfile* profile);
    // Removes every profile; held profiles become invalid. True when something was removed.
    bool removeAll();

    QXCVLProfilesManager(const QXCVLProfilesManager&) = delete;
    QXCVLProfilesManager& operator=(const QXCVLProfilesManager&) = delete;

protected:
    QXCVLProfilesManager();
    virtual ~QXCVLProfilesManager();

private:
    QStringList matching(const QVariantMap* filter, bool firstOnly);

    QXRegistryRef m_handle = nullptr;
    QHash<QString, QXCVLProfile*> m_open;
    QXCVLProfile* m_default = nullptr;
    QHash<QPair<QString, QString>, QString> m_paths;
};

}  // namespace qxnetworker

// The application repository (the read-only settings an edition ships with, a property list in
// the resources folder) and the user repository (per-user values shared by the programs, kept in
// the encrypted profile store). Both address values by "/"-separated key paths; the leading "/"
// is optional.
//
// Failures are thrown as corvilo::QXException with the texts below; store errors inside the
// session-GUID operations pass through as the store's integer codes.
#pragma once

#include "QXNetWorker/QXNetWorkerExport.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

struct QXRegistry;
using QXRegistryRef = QXRegistry*;

namespace qxnetworker {

class QXNETWORKER_EXPORT QXCVLAppRepository {
public:
    static constexpr const char kEditionFile[] = "corvilo_app_repository.plist";
    static constexpr const char kGenericFile[] = "app_repository.plist";

    // The main application's resources (the share folder). Throws
    // "Fatal error! CVL app local repository not available" when the file cannot be opened.
    QXCVLAppRepository();
    // The resources folder at a path; a path that is no folder throws
    // "Fatal error! Ivalid bundle. CVL app local repository not available".
    explicit QXCVLAppRepository(const QString& resourcesPath);
    virtual ~QXCVLAppRepository();
    QXCVLAppRepository(const QXCVLAppRepository&) = delete;
    QXCVLAppRepository& operator=(const QXCVLAppRepository&) = delete;

    static std::unique_ptr<QXCVLAppRepository> repository();
    static std::unique_ptr<QXCVLAppRepository> repositoryFromBundleWithPath(const QString& resourcesPath);

    // The value at path; when there is none, once more with every "." replaced by "/".
    virtual QVariant getRepositoryValueForPath(const QString& path) const;
    // The value at path, without the retry.
    virtual QVariant copyRepositoryValueForPath(const QString& path) const;
    virtual QVariantMap copyHooks() const;

    int getAppType() const;
    QString getHookNameAfterStartedConnect() const;
    QString getHookNameAfterGetNetworkInfo() const;
    QString getHookNameTuneMainMenu() const;
    QString getHookNameTuneConnectionProfile() const;
    QString getConfiguratorAppName() const;
    QString copyLocalizableTableName() const;
    bool isSingleKonfigEdition() const;

    QString repositoryPath() const { return m_path; }

protected:
    struct InvalidBundleText {
        const char* text;
    };
    QXCVLAppRepository(const QString& resourcesPath, InvalidBundleText invalidBundle);

private:
    void openIn(const QString& resourcesPath, const char* invalidBundle);

    QString m_path;
    QXRegistryRef m_handle = nullptr;
};

// Reads "app_repository.plist" of the resources folder itself when it is an XML property list
// holding a dictionary; otherwise it behaves as QXCVLAppRepository.
class QXNETWORKER_EXPORT QXAppRepository : public QXCVLAppRepository {
public:
    // Bundle error text: "Fatal error! Ivalid bundle. Application repository not available".
    QXAppRepository();
    explicit QXAppRepository(const QString& resourcesPath);

    static std::unique_ptr<QXAppRepository> repository();

    QVariant getRepositoryValueForPath(const QString& path) const override;
    QVariant copyRepositoryValueForPath(const QString& path) const override;
    QVariantMap copyHooks() const override;

private:
    void readDictionary(const QString& resourcesPath);
    std::optional<QVariantMap> m_dictionary;
};

class QXNETWORKER_EXPORT QXCVLUserRepository {
public:
    static constexpr const char kApplicationInfo[] = "/Application Info";
    static constexpr const char kNetworkInfo[] = "/Application Info/GSM Network Info";
    static constexpr const char kSimNumber[] = "/Application Info/GSM Network Info/SimNumber";

    QXCVLUserRepository() = default;
    ~QXCVLUserRepository();  // ends an open session
    QXCVLUserRepository(const QXCVLUserRepository&) = delete;
    QXCVLUserRepository& operator=(const QXCVLUserRepository&) = delete;

    static std::unique_ptr<QXCVLUserRepository> sharedUserRepository();
    // Deletes the store file (every profile and every per-user value); true when deleted.
    static bool removeSharedUserRepository();

    // With a store file: takes one store reference and answers true; false without a file.
    bool beginSession();
    // Gives the session's reference back; true when the file exists and a session was open.
    bool endSession();
    bool isSessionOpen() const { return m_sessions > 0; }

    // The value at path (invalid when none). Without a session throws
    // "Failed to get value for path. Repository session not opened".
    QVariant valueForPath(const QString& path) const;
    // Throws "Failed to store value for path. Repository session not opened" without a session,
    // "Failed to store value for path. <reason>. Error code = <code>" when the write failed.
    void setValue(const QVariant& value, const QString& path);
    // setValue for every entry at path + "/" + key.
    void setDictionary(const QVariantMap& dictionary, const QString& path);
    // Removes the key at path when the store holds it (in a session of its own when none is open).
    void removeValueForPath(const QString& path);

    // With a default profile: stores guid as its current session GUID and, when the profile has
    // an IMSI, under "/Application Info/<IMSI>".
    void updateCurrSessionGUID(const QString& guid);
    // With a default profile: syncs its last session GUID and stores it under
    // "/Application Info/<IMSI>".
    void updateLastSessionGUID();
    // The GUID under "/Application Info/<IMSI>" of the default profile (a session must be open).
    QString lastSessionGUID() const;

private:
    void storeForImsi(const QString& imsi, const QString& guid);

    QXRegistryRef m_handle = nullptr;
    int m_sessions = 0;
};

}  // namespace qxnetworker

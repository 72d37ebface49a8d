// The update framework: reads the appcast the update service named, offers only a newer
// version, downloads its package into a private cache folder, checks it (length, SHA-256,
// Ed25519 signature, package name) and has the root helper install it through the privileged
// launcher. Reports go to the controller and, as notifications, to the local centre.
#pragma once

#include "QXUpdateFramework/QXAppcast.h"
#include "QXUpdateFramework/QXUpdateFramework.h"

#include <corvilo/QXNotificationCenter.h>
#include <corvilo/http.h>

#include <QObject>

#include <functional>
#include <memory>

class QXAppcastUpdater : public QXUpdateFramework {
public:
    static constexpr qint64 kMaxAppcastBytes = 1024 * 1024;
    static constexpr qint64 kMaxPackageBytes = 512LL * 1024 * 1024;
    static constexpr const char kLauncherEnvironment[] = "CORVILO_PRIVILEGED_LAUNCHER";
    static constexpr const char kDefaultLauncher[] = "/usr/bin/pkexec";

    // `currentVersion`: the installed version; `application`: the sender of the notifications.
    QXAppcastUpdater(QString currentVersion, const void* application,
                     QXNotificationCenter& center = QXNotificationCenter::defaultCenter());
    ~QXAppcastUpdater() override;

    void resetToDefaults() override;
    void setUpdateController(UpdateController* controller) override { m_controller = controller; }
    void startManualCheckForUpdates() override;
    void startAutomaticCheckForUpdates() override;
    bool updateInProgress() const override { return m_inProgress; }
    void abandonUpdateWithSWUploadFailedError() override;
    void continueCheckForUpdatesWithURL(const QUrl& appcast, int updateType, bool restartAppAfterInstallerFinished,
                                        const QString& copyDownloadsIntoFolder,
                                        const QString& installerBundleName) override;

    // The folder downloads go to: "$XDG_CACHE_HOME/corvilo/updates", mode 0700.
    static QString downloadFolder();
    // The root helper: "<libexecdir>/corvilo/qxupdate-install" (CORVILO_UPDATE_HELPER overrides).
    static QString installHelperPath();

    // The user's choice for automatic checks: whether they run, and the seconds between two.
    struct AutomaticChecks {
        bool enabled = true;
        qint64 intervalSeconds = 30 * 86400;
    };
    // Where the choice is read at each automatic check (on, every 30 days, when none is set).
    void setAutomaticChecks(std::function<AutomaticChecks()> settings) { m_automaticChecks = std::move(settings); }
    // An automatic check runs only when on and the interval has passed since the last check that
    // read the appcast; a manual check always runs.
    bool automaticCheckDue() const;
    // The time of the last check that read the appcast: "UpdateLastCheck.plist" in the user's
    // application-support folder.
    static QString lastCheckFilename();

    // The outcome of the last check: empty while running or after an install, else the reason.
    QString lastError() const { return m_lastError; }
    bool installed() const { return m_installed; }
    // The last check's package failed its checks (length, digest, signature, name).
    bool packageRefused() const { return m_refused; }
    // Called when a check has finished, whatever the outcome (tests and the UI).
    void setFinishedHandler(std::function<void()> handler) { m_finished = std::move(handler); }

private:
    void startCheck();
    void fetch(const QUrl& url, qint64 limit, std::function<void(const QByteArray&)> done);
    void onAppcast(const QByteArray& xml);
    void onPackage(const QByteArray& bytes);
    void install(const QString& path);
    void fail(const QString& reason);
    void end();

    QString m_currentVersion;
    const void* m_application;
    QXNotificationCenter& m_center;
    UpdateController* m_controller = nullptr;
    std::unique_ptr<corvilo::http::Transfer> m_transfer;
    bool m_inProgress = false;
    bool m_installed = false;
    bool m_refused = false;
    bool m_restart = false;
    QString m_packageName;
    QString m_copyFolder;
    std::optional<QXAppcastItem> m_item;
    QString m_lastError;
    std::function<void()> m_finished;
    std::function<AutomaticChecks()> m_automaticChecks;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

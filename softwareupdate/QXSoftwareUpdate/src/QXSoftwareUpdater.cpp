/*
 * Takes an update check from its trigger to its outcome and records the progress in a small state
 * file. startCheck registers this object with the framework; checkForUpdatesTriggered then writes
 * state 2 and starts an SDUploadAction. Its answer comes back through endWithDataDictionary, which
 * continues or abandons the check, or through errorOccured, which abandons it and may schedule a
 * retry. In the state file 1 stands for an abandoned update, 2 for a check that has begun and 3
 * for one carried past a restart or the application's end.
 */
#include "QXSoftwareUpdate/QXSoftwareUpdater.h"

#include <QXNetWorker/QXCVLRepository.h>
#include <corvilo/paths.h>
#include <corvilo/plist.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// What getInstance builds the process's updater from. The three pointers are borrowed and must
// outlive the updater; only the updater itself is owned.
struct Shared {
    QXUpdateFramework* framework = nullptr;
    const void* application = nullptr;
    corvilo::Clock* clock = nullptr;
    QXNotificationCenter* center = nullptr;
    std::unique_ptr<QXSoftwareUpdater> updater;
};

Shared& shared()
{
    // The holder is never deleted, so static destruction at exit does not destroy the updater;
    // resetInstance does.
    static Shared* s = new Shared;
    return *s;
}

const QString kUpdateState = QStringLiteral("UpdateState");

void log(const QString& message, int type)
{
    SDUploadAction::updaterLog(message, type);
}

}  // namespace

QXSoftwareUpdater& QXSoftwareUpdater::getInstance()
{
    Shared& s = shared();
    if (!s.updater) {
        if (!s.framework)
            throw std::logic_error("QXSoftwareUpdater: no update framework");
        // A null clock or center falls back to the system's clock or the default center. The
        // framework has no fallback, hence the throw above.
        s.updater = std::make_unique<QXSoftwareUpdater>(
            *s.framework, s.application, s.clock ? *s.clock : corvilo::Clock::system(),
            s.center ? *s.center : QXNotificationCenter::defaultCenter());
    }
    return *s.updater;
}

void QXSoftwareUpdater::setSharedFramework(QXUpdateFramework* framework, const void* application,
                                           corvilo::Clock* clock, QXNotificationCenter* center)
{
    // Only stores the values. An updater that already exists keeps the ones it was built with
    // until resetInstance drops it.
    Shared& s = shared();
    s.framework = framework;
    s.application = application;
    s.clock = clock;
    s.center = center;
}

void QXSoftwareUpdater::resetInstance()
{
    shared().updater.reset();
}

QXUpdateDeviceManager* QXSoftwareUpdater::sharedDeviceManager()
{
    // Unlike getInstance, this does not create an updater, so it also works before a framework is
    // set.
    return shared().updater ? shared().updater->getDeviceManager() : nullptr;
}

QXSoftwareUpdater::QXSoftwareUpdater(QXUpdateFramework& framework, const void* application, corvilo::Clock& clock,
                                     QXNotificationCenter& center)
    : m_updaterExt(&framework), m_clock(clock), m_center(center)
{
    m_terminate = [] {
        if (QCoreApplication::instance())
            QCoreApplication::quit();
    };
    m_center.addObserver(this, QString::fromLatin1(kQXApplicationReachedUpdateCondition), application,
                         [this](const QXNotification&) { applicationReachedUpdateCondition(); });
    // Before a restart the progress is recorded as after an installed update.
    m_center.addObserver(this, QString::fromLatin1(QXUpdateFramework::kWillRestartNotification), application,
                         [this](const QXNotification&) { updateStateFile(); });
    m_center.addObserver(this, QString::fromLatin1(QXUpdateFramework::kUpdateAbandonedNotification), application,
                         [this](const QXNotification&) { updateAbandoned(); });
}

QXSoftwareUpdater::~QXSoftwareUpdater()
{
    // The registered callbacks capture this, so they have to go before the object does.
    m_center.removeObserver(this);
}

void QXSoftwareUpdater::startCheck(bool automatic)
{
    // Without a stored state no earlier update is in progress, so the framework starts from its
    // defaults; with one, its settings are kept.
    if (!lookupUpdateStateFile())
        m_updaterExt->resetToDefaults();
    // Set before the check starts, because the framework reports back through this controller.
    m_updaterExt->setUpdateController(this);
    if (automatic)
        m_updaterExt->startAutomaticCheckForUpdates();
    else
        m_updaterExt->startManualCheckForUpdates();
}

void QXSoftwareUpdater::checkForUpdates()
{
    startCheck(false);
}

void QXSoftwareUpdater::applicationReachedUpdateCondition()
{
    startCheck(true);
    // Allows up to nine retries: errorOccured schedules one for each count from 10 down to 2.
    // Retries call the framework directly, so they do not refill the count.
    m_retries = 10;
}

void QXSoftwareUpdater::checkForUpdateIfFirstStart()
{
    const std::optional<int> state = lookupUpdateStateFile();
    // Goes on when there is no state or the last update was abandoned (1); with 2 or 3 it does
    // nothing.
    if (state && *state != 1)
        return;
    m_updaterExt->resetToDefaults();
    m_updaterExt->setUpdateController(this);
    m_updaterExt->startAutomaticCheckForUpdates();
    // A count of 1 means no retry, since errorOccured needs at least 2.
    m_retries = 1;
}

bool QXSoftwareUpdater::updateFeatureActivated() const
{
    try {
        const auto repository = qxnetworker::QXCVLAppRepository::repository();
        // A missing repository, a missing value or an exception all count as not activated.
        return repository && repository->getRepositoryValueForPath(QStringLiteral("corvilo/UpdateFeatureActivated")).toBool();
    } catch (...) {
        return false;
    }
}

void QXSoftwareUpdater::checkForUpdatesTriggered()
{
    // Written before the upload starts, so that an abandonment during the upload can replace it
    // with 1 instead of being overwritten.
    writeUpdateStateFile(2);
    uploadSoftwareDetails();
}

void QXSoftwareUpdater::uploadSoftwareDetails()
{
    const QVariantMap info = mainBundleInfo();
    const QVariant host = info.value(QString::fromLatin1(kQXUpdateScriptHost));
    const QVariant path = info.value(QString::fromLatin1(kQXUpdateScriptPath));
    // A key missing from the dictionary stays none instead of becoming empty text; beginAction
    // refuses either one.
    std::optional<QString> hostText;
    std::optional<QString> pathText;
    if (host.isValid())
        hostText = host.toString();
    if (path.isValid())
        pathText = path.toString();
    auto action = std::make_shared<SDUploadAction>(hostText, pathText);
    m_action = action;
    // The delegate must be in place before beginAction, as the result is reported only through it.
    action->setDelegate(this);
    try {
        action->beginAction();
    } catch (const SDUploadException& e) {
        SDUploadAction::systemLog(e.reason, SDUploadAction::LogError);
        // A request that could not be built never reaches errorOccured, so this path abandons the
        // check without a retry.
        m_updaterExt->abandonUpdateWithSWUploadFailedError();
    }
}

void QXSoftwareUpdater::endWithDataDictionary(const std::optional<QVariantMap>& reply)
{
    if (!reply) {
        log(QStringLiteral("Server response is null"), SDUploadAction::LogError);
        m_updaterExt->abandonUpdateWithSWUploadFailedError();
        return;
    }
    const QVariant cast = reply->value(QStringLiteral("updateApplCastURL"));
    const QVariant type = reply->value(QStringLiteral("updateType"));
    // The text "true" is 0 as an integer but true as a bool, so it asks for a restart; "0" or a
    // missing key gives false in both tests.
    const bool restart = reply->value(QStringLiteral("restartAppAfterInstallerFinished")).toInt() != 0
                         || reply->value(QStringLiteral("restartAppAfterInstallerFinished")).toBool();
    const QString bundleName = reply->value(QStringLiteral("installerBundleName")).toString();
    // Stays 0 when the reply has no type. That is only a warning, and the 0 is passed on; the
    // check depends on the cast URL alone.
    int updateType = 0;
    if (type.isValid()) {
        updateType = type.toInt();
        if (updateType == 1)
            log(QStringLiteral("Server responds that a mandatory update is available..."), SDUploadAction::LogInfo);
        else if (updateType == 2)
            log(QStringLiteral("Server responds that a standard update is available..."), SDUploadAction::LogInfo);
    } else {
        log(QStringLiteral("Can't determine update type"), SDUploadAction::LogWarning);
    }
    if (cast.isValid()) {
        const QUrl url(cast.toString());
        log(QStringLiteral("Continue update with application's cast url: %1").arg(cast.toString()),
            SDUploadAction::LogInfo);
        m_updaterExt->continueCheckForUpdatesWithURL(url, updateType, restart, QString(), bundleName);
    } else {
        log(QStringLiteral("Can't find app cast url string in server response"), SDUploadAction::LogError);
        m_updaterExt->abandonUpdateWithSWUploadFailedError();
    }
}

void QXSoftwareUpdater::errorOccured()
{
    log(QStringLiteral("Can't upload software details"), SDUploadAction::LogError);
    m_updaterExt->abandonUpdateWithSWUploadFailedError();
    // The value before the decrement decides: 2 schedules a last retry and leaves 1, and the next
    // failure schedules none.
    const int before = m_retries--;
    if (before >= 2) {
        auto timer = m_clock.createTimer();
        QXUpdateFramework* framework = m_updaterExt;
        timer->setCallback([framework] { framework->startManualCheckForUpdates(); });
        timer->start(corvilo::Millis(2000), false);
        // The list keeps the timer alive past this scope; destroyed here, it could not fire after
        // its 2000 ms.
        m_retryTimers.push_back(std::move(timer));
    }
    // Comes after the abandon call, which may have led updateAbandoned to write 1. With no file
    // left, the next startCheck resets the framework to its defaults.
    removeUpdateStateFile();
}

void QXSoftwareUpdater::updateAbandoned()
{
    writeUpdateStateFile(1);
}

void QXSoftwareUpdater::updateDone()
{
    updateStateFile();
}

void QXSoftwareUpdater::applicationWillTerminate()
{
    updateStateFile();
}

QString QXSoftwareUpdater::updateControlDirectory()
{
    return corvilo::paths::applicationSupportDir();
}

QString QXSoftwareUpdater::updateStateFilename()
{
    return updateControlDirectory() + QStringLiteral("/UpdateState.plist");
}

QString QXSoftwareUpdater::sharedUpdateStateFilename()
{
    return corvilo::paths::sharedSupportDir() + QStringLiteral("/UpdateState.plist");
}

namespace {

constexpr qint64 kMaxStateFileBytes = 4096;

std::optional<int> stateIn(const std::optional<QVariant>& value)
{
    if (!value)
        return std::nullopt;
    // A value that is not a map converts to an empty one and a missing key to 0, so both end as
    // none.
    const int state = value->toMap().value(kUpdateState).toInt();
    return state == 0 ? std::nullopt : std::optional<int>(state);
}

}  // namespace

std::optional<int> QXSoftwareUpdater::lookupUpdateStateFile()
{
    QString error;
    const auto own = corvilo::plist::readSharedFile(updateStateFilename(), kMaxStateFileBytes, &error);
    // A file that exists but can't be read still counts as the user's own and yields none. The
    // link test catches a dangling link, for which exists() is false.
    if (own || QFileInfo::exists(updateStateFilename()) || QFileInfo(updateStateFilename()).isSymLink())
        return stateIn(own);
    // An older version kept the state in the folder shared by all users: read only a file of this
    // user or of root there, and move it home.
    const auto shared = corvilo::plist::readSharedFile(sharedUpdateStateFilename(), kMaxStateFileBytes);
    const std::optional<int> state = stateIn(shared);
    // The shared copy is removed only once the new file is written, so a failed write loses
    // nothing.
    if (state && writeUpdateStateFile(*state))
        QFile::remove(sharedUpdateStateFilename());
    return state;
}

bool QXSoftwareUpdater::writeUpdateStateFile(int state)
{
    // The modes 0700 and 0600 keep the folder and the file to their owner.
    if (!corvilo::paths::makeDirectory(updateControlDirectory(), 0700))
        return false;
    QString error;
    if (!corvilo::plist::writeFile(updateStateFilename(), QVariantMap{{kUpdateState, state}}, 0600, &error)) {
        log(QStringLiteral("Can't write the update state file: %1").arg(error), SDUploadAction::LogError);
        return false;
    }
    return true;
}

void QXSoftwareUpdater::removeUpdateStateFile()
{
    QFile::remove(updateStateFilename());
    // A state of this user left in the shared folder by an older version goes too (the folder's
    // sticky bit keeps other users' files).
    const QString shared = sharedUpdateStateFilename();
    QFileInfo legacy(shared);
    if (legacy.exists() && !legacy.isSymLink() && legacy.ownerId() == ::geteuid())
        QFile::remove(shared);
}

void QXSoftwareUpdater::updateStateFile()
{
    const std::optional<int> state = lookupUpdateStateFile();
    // An empty optional equals neither number, so no state, like 3, leaves the file alone. After 1
    // the next first-start check runs again; after 2 it finds 3 and does nothing.
    if (state == 1)
        removeUpdateStateFile();
    else if (state == 2)
        writeUpdateStateFile(3);
    // Runs whatever the state was; an empty function set through setTerminate is skipped.
    if (m_terminate)
        m_terminate();
}

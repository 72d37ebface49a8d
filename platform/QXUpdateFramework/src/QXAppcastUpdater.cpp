/*
 * Runs one update check at a time as a chain of asynchronous steps. A start call asks the
 * controller, whose answer either abandons the check or brings the appcast address; then the
 * appcast is fetched, an item chosen, its package fetched, stored, verified and handed to the root
 * helper. m_item and the values stored from the controller's answer carry the state between steps.
 * Failures go through fail(), and both outcomes meet in end(), which frees the object for the next
 * check.
 */
#include "QXUpdateFramework/QXAppcastUpdater.h"

#include "QXUpdateFramework/QXPackageVerifier.h"

#include <corvilo/paths.h>
#include <corvilo/plist.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

#ifndef CORVILO_UPDATE_HELPER_DIR
#define CORVILO_UPDATE_HELPER_DIR "/usr/libexec/corvilo"
#endif

namespace {

// https everywhere; plain http only to this machine.
bool allowedUrl(const QUrl& url)
{
    return corvilo::http::secureOrLoopback(url);
}

}  // namespace

QXAppcastUpdater::QXAppcastUpdater(QString currentVersion, const void* application, QXNotificationCenter& center)
    : m_currentVersion(std::move(currentVersion)), m_application(application), m_center(center)
{
}

// The installer process is not owned by this object and may outlive it; its handlers look at this
// flag before they touch any member.
QXAppcastUpdater::~QXAppcastUpdater()
{
    *m_alive = false;
}

QString QXAppcastUpdater::downloadFolder()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/corvilo/updates");
}

QString QXAppcastUpdater::installHelperPath()
{
    const QString overridden = qEnvironmentVariable("CORVILO_UPDATE_HELPER");
    if (!overridden.isEmpty())
        return overridden;
    return QStringLiteral(CORVILO_UPDATE_HELPER_DIR "/qxupdate-install");
}

void QXAppcastUpdater::resetToDefaults()
{
    m_item.reset();
    m_lastError.clear();
    m_installed = false;
    m_refused = false;
}

void QXAppcastUpdater::startManualCheckForUpdates()
{
    startCheck();
}

void QXAppcastUpdater::startAutomaticCheckForUpdates()
{
    if (!automaticCheckDue())
        return;
    startCheck();
}

QString QXAppcastUpdater::lastCheckFilename()
{
    return corvilo::paths::applicationSupportDir() + QStringLiteral("/UpdateLastCheck.plist");
}

namespace {

const QString kLastCheck = QStringLiteral("LastCheck");

// A missing file, or a value that is not a number, gives no time, which automaticCheckDue() treats
// as due.
std::optional<qint64> lastCheck()
{
    const auto stored = corvilo::plist::readFile(QXAppcastUpdater::lastCheckFilename());
    if (!stored)
        return std::nullopt;
    bool ok = false;
    const qint64 at = stored->toMap().value(kLastCheck).toLongLong(&ok);
    return ok ? std::optional<qint64>(at) : std::nullopt;
}

void recordCheck()
{
    // Without the folder nothing is recorded, so the next automatic check judges by whatever time
    // was stored before.
    if (!corvilo::paths::makeDirectory(corvilo::paths::applicationSupportDir(), 0700))
        return;
    corvilo::plist::writeFile(QXAppcastUpdater::lastCheckFilename(),
                              QVariantMap{{kLastCheck, QDateTime::currentSecsSinceEpoch()}}, 0600);
}

}  // namespace

bool QXAppcastUpdater::automaticCheckDue() const
{
    // Asked anew at each call, so a changed setting takes effect without a restart. Without a
    // function the defaults apply: on, 30 * 86400 = 2592000 seconds.
    const AutomaticChecks choice = m_automaticChecks ? m_automaticChecks() : AutomaticChecks();
    if (!choice.enabled)
        return false;
    // With a last check at 1000000 and the default interval, a check is due from 3592000 on, that
    // second included.
    const std::optional<qint64> last = lastCheck();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // A time ahead of the clock (the clock was set back) counts as no check.
    return !last || *last > now || now - *last >= choice.intervalSeconds;
}

void QXAppcastUpdater::startCheck()
{
    // A start during a running check is ignored; the running one keeps its state.
    if (m_inProgress)
        return;
    // Set before the controller is called, because it may answer from within that call and the
    // check may even end there.
    m_inProgress = true;
    m_lastError.clear();
    m_installed = false;
    m_refused = false;
    if (m_controller)
        m_controller->checkForUpdatesTriggered();
}

void QXAppcastUpdater::abandonUpdateWithSWUploadFailedError()
{
    fail(QStringLiteral("the software details could not be posted"));
}

void QXAppcastUpdater::continueCheckForUpdatesWithURL(const QUrl& appcast, int, bool restart, const QString& folder,
                                                      const QString& installerBundleName)
{
    // Kept for the steps after the downloads: the name for verification, the folder for the extra
    // copy, the restart flag for the notification after the install.
    m_restart = restart;
    m_copyFolder = folder;
    m_packageName = installerBundleName;
    if (!allowedUrl(appcast)) {
        fail(QStringLiteral("the appcast address %1 is not allowed").arg(appcast.toString()));
        return;
    }
    fetch(appcast, kMaxAppcastBytes, [this](const QByteArray& xml) { onAppcast(xml); });
}

void QXAppcastUpdater::fetch(const QUrl& url, qint64 limit, std::function<void(const QByteArray&)> done)
{
    // Shared by both handlers, which run after fetch() has returned.
    auto body = std::make_shared<QByteArray>();
    corvilo::http::Handlers handlers;
    handlers.received = [this, body, limit](const QByteArray& bytes) {
        *body += bytes;
        // Checked as the bytes arrive, so an oversized body is cut off early. With a limit of
        // 1000, 1000 bytes pass and 1001 fail.
        if (body->size() > limit) {
            m_transfer.reset();
            fail(QStringLiteral("the download is larger than %1 bytes").arg(limit));
        }
    };
    handlers.finished = [this, body, done](const corvilo::http::Outcome& outcome) {
        // Released before done() runs: for the appcast, done() starts the package download and
        // stores it in m_transfer, which a later reset would drop.
        m_transfer.reset();
        if (outcome.networkError || outcome.status < 200 || outcome.status > 299)
            fail(QStringLiteral("the download of %1 failed: %2").arg(outcome.url.toString(), outcome.errorText));
        else
            done(*body);
    };
    QString why;
    corvilo::http::Request request;
    request.url = url;
    // Every hop of a redirect meets the rule of the first address.
    request.redirectAllowed = allowedUrl;
    m_transfer = corvilo::http::start(request, std::move(handlers), &why);
    if (!m_transfer)
        fail(QStringLiteral("the download of %1 failed: %2").arg(url.toString(), why));
}

void QXAppcastUpdater::onAppcast(const QByteArray& xml)
{
    QString error;
    const auto items = parseAppcast(xml, &error);
    if (!items) {
        fail(QStringLiteral("the appcast is malformed: %1").arg(error));
        return;
    }
    // The service answered: the next automatic check waits for the interval.
    recordCheck();
    // A feed without a newer item is a normal end: no error text and no abandoned notification.
    m_item = newestItemAbove(*items, m_currentVersion);
    if (!m_item) {
        // Nothing newer: the check ends without an update.
        end();
        return;
    }
    // The package address comes from the feed, so it must meet the same rule as the appcast
    // address. The cap is 536870912 bytes.
    if (!allowedUrl(m_item->url) || m_item->length > kMaxPackageBytes) {
        fail(QStringLiteral("the package address or length is not allowed"));
        return;
    }
    // The announced length is the limit, so a longer body stops the download; a shorter one is
    // left to verifyPackage().
    fetch(m_item->url, m_item->length, [this](const QByteArray& bytes) { onPackage(bytes); });
}

void QXAppcastUpdater::onPackage(const QByteArray& bytes)
{
    const QString folder = downloadFolder();
    // mkpath() accepts a folder that already exists, so chmod sets the mode in either case.
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) {
        fail(QStringLiteral("the download folder %1 cannot be made").arg(folder));
        return;
    }
    // An address whose path ends in a slash has no file name.
    const QString name = m_item->url.fileName().isEmpty() ? QStringLiteral("update.deb") : m_item->url.fileName();
    const QString path = folder + u'/' + QFileInfo(name).fileName();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        fail(QStringLiteral("the package cannot be stored in %1").arg(folder));
        return;
    }
    // Closing flushes buffered data; verifyPackage() opens the file by its path and must find all
    // of it.
    file.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    // The values follow the field order of QXPackageExpectation; an empty m_packageName leaves the
    // name unchecked.
    const QString refused = verifyPackage(
        path, {m_item->length, m_item->sha256, m_item->signature, installedUpdateKeyPath(), m_packageName});
    if (!refused.isEmpty()) {
        // Set before fail(), whose finished handler may already ask packageRefused().
        m_refused = true;
        QFile::remove(path);
        fail(QStringLiteral("the package is refused: %1").arg(refused));
        return;
    }
    // The copy is an extra: its failure does not stop the install, and QFile::copy does not
    // replace an existing file.
    if (!m_copyFolder.isEmpty())
        QFile::copy(path, m_copyFolder + u'/' + QFileInfo(path).fileName());
    install(path);
}

void QXAppcastUpdater::install(const QString& path)
{
    QString launcher = qEnvironmentVariable(kLauncherEnvironment);
    if (launcher.isEmpty())
        launcher = QLatin1String(kDefaultLauncher);
    // Argument lists only: no shell sees the path or the signature.
    const QStringList arguments{installHelperPath(), path, QString::fromLatin1(m_item->signature.toBase64())};
    // Has no parent, so each handler that ends the run must delete it, even when the updater is
    // gone.
    auto* run = new QProcess;
    std::weak_ptr<bool> alive = m_alive;
    QObject::connect(run, &QProcess::finished, run, [this, run, alive](int code, QProcess::ExitStatus status) {
        run->deleteLater();
        const auto a = alive.lock();
        if (!a || !*a)
            return;
        if (status != QProcess::NormalExit || code != 0) {
            fail(QStringLiteral("the installer ended with %1").arg(code));
            return;
        }
        // The result is set first, so observers of the notification and the controller can read
        // it; updateInProgress() stays true until end().
        m_installed = true;
        if (m_restart)
            m_center.post(QString::fromLatin1(kWillRestartNotification), m_application);
        if (m_controller)
            m_controller->updateDone();
        end();
    });
    QObject::connect(run, &QProcess::errorOccurred, run, [this, run, alive](QProcess::ProcessError error) {
        // Only a failed start comes without finished(); a crash emits both signals and is reported
        // by the other handler.
        if (error != QProcess::FailedToStart)
            return;
        run->deleteLater();
        const auto a = alive.lock();
        if (a && *a)
            fail(QStringLiteral("the privileged launcher cannot be started"));
    });
    run->start(launcher, arguments);
}

void QXAppcastUpdater::fail(const QString& reason)
{
    // Once a check has ended with a reason, later failures are dropped, so the first reason stays
    // and is announced once.
    if (!m_inProgress && !m_lastError.isEmpty())
        return;
    qWarning("QXAppcastUpdater: %s", qPrintable(reason));
    // Stored before the notification, so its observers can read lastError().
    m_lastError = reason;
    m_center.post(QString::fromLatin1(kUpdateAbandonedNotification), m_application);
    end();
}

void QXAppcastUpdater::end()
{
    // Cleared before the handler is called, so the handler may start a new check.
    m_inProgress = false;
    m_transfer.reset();
    if (m_finished)
        m_finished();
}

// The core's helper programs: the configurator, the support report agent, the help documents, the
// support and update pages, and the profile choice and active configuration windows.
#include "QXCVLManager.h"

#include "core/QXCVLException.h"
#include "core/QXCVLStrings.h"
#include "plugins/QXCVLPluginLocator.h"
#include "windows/QXCVLConfigDialogCtrl.h"
#include "windows/QXCVLController.h"
#include "windows/QXCVLMenuManager.h"
#include "windows/QXCVLSelectProfileWinCtrl.h"
#include "windows/QXCVLSheetsManager.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"
#include "QXGsmKit/QXGsmKit.h"
#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"
#include "QXRegistrationCore/QXProcesses.h"
#include "QXSoftwareUpdate/QXSoftwareUpdater.h"
#include "QXUpdateFramework/QXAppcastUpdater.h"
#include "corvilo/clock.h"
#include "corvilo/paths.h"
#include "cvl/modulutils.h"
#include "cvl/status2.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRect>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <unistd.h>

namespace cvl {
namespace {

using qxnetworker::QXCVLProfileHolder;
using qxnetworker::QXCVLProfilesManager;

// A path in this variable comes before the other places in getCVLConfiguratorExecutablePath().
constexpr char kConfiguratorEnvironment[] = "CORVILO_CONFIGURATOR";
constexpr char kDefaultConfiguratorName[] = "CVL Configurator";
// The frame of the main window, "x,y,width,height": the configurator opens its windows over it.
constexpr char kConfiguratorOwnerEnvironment[] = "CVL_OWNER_WINDOW";
// How long the configurator has to end by itself when the application quits.
constexpr int kConfiguratorEndMs = 5000;
constexpr char kSupportInfoAgent[] = "QXCVLSupportInfoAgent";
constexpr char kHelpFolder[] = "corvilo Help";
constexpr char kUserHelp[] = "corvilo Help";
constexpr char kGPSHelp[] = "corvilo GPS Help";

// A store that cannot be read counts as having no profile. The handler takes everything because
// the store throws plain ints as well as exceptions.
bool profileExists()
{
    try {
        return QXCVLProfilesManager::getInstance()->isProfileExists();
    } catch (...) {
        return false;
    }
}

// Opens a page or a document with the desktop's handler; no shell.
bool openWithDesktop(const QString& target)
{
    // True only says that xdg-open was started, not that it found a program or showed the page.
    // openHelpDocument() runs its own process because it needs that outcome.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {target});
}

// A value that cannot be read gives an empty string, which updatePageUrl() takes to mean that
// there is no update page.
QString editionString(const QString& path)
{
    try {
        return qxnetworker::QXCVLAppRepository().getRepositoryValueForPath(path).toString();
    } catch (const std::exception&) {
        return QString();
    }
}

// Counts the leading characters two names share, ignoring case, up to the first difference or the
// end of the shorter one: "Corvilo" and "corvo" give 4.
int commonPrefixLength(const QString& a, const QString& b)
{
    int n = 0;
    while (n < a.size() && n < b.size() && a.at(n).toCaseFolded() == b.at(n).toCaseFolded())
        ++n;
    return n;
}

}  // namespace

// ---- the configurator ----

void QXCVLManager::cvlChangeProfile()
{
    // The configurator needs the link down: the user says first whether to close it.
    if (isConnected()) {
        if (m_controller)
            m_controller->showMainWindow();
        // Nothing has changed when this returns. The link is closed only if the answer calls
        // _changeProfileAfterDisconnect().
        QXCVLSheetsManager::getInstance().sheetChangeProfileCancel(Selector(), "_changeProfileAfterDisconnect");
        return;
    }
    _tryCVLChangeProfile();
}

void QXCVLManager::_changeProfileAfterDisconnect()
{
    if (isConnected())
        process();  // disconnects
    // process() merely starts the hang-up, so this first try usually finds the link not yet down.
    // It then sets the one-second timer, which repeats the try until the link has ended.
    _tryCVLChangeProfile();
}

void QXCVLManager::_tryCVLChangeProfile()
{
    QWidget* window = m_controller ? m_controller->getMainWindow() : nullptr;
    // The configurator starts only with the link down, the core initialised and the main window
    // visible. Otherwise the timer below asks again every second without giving up. A non-null
    // window implies a controller, which is why m_controller is used in the block without another
    // test.
    if (isDisconnected() && m_isInitialized && window && window->isVisible()) {
        // A retry still pending from an earlier request would otherwise begin the change a second
        // time.
        if (m_changeProfileTimer)
            m_changeProfileTimer->stop();
        try {
            shutDownSMS();
            statusWillChange(CVL_OP_CONFIGURE, nullptr);
            m_controller->getChangeProfileButton()->setEnabled(false);
            m_controller->startProgress();
            setStatus(L("Changing profile..."));
            runCVLConfigurator();
        } catch (const std::exception& e) {
            if (m_controller)
                m_controller->stopProgress();
            const auto* named = dynamic_cast<const QXNamedException*>(&e);
            qWarning().noquote() << QStringLiteral("CVL Configurator: %1: %2")
                                        .arg(named ? QString::fromStdString(named->name()) : QStringLiteral("NSException"),
                                             named ? QString::fromStdString(named->text()) : QString::fromUtf8(e.what()));
        }
        return;
    }
    if (!m_changeProfileTimer) {
        m_changeProfileTimer = m_clock->createTimer();
        m_changeProfileTimer->setCallback([this] { _tryCVLChangeProfile(); });
    }
    // The timer is made once and set for a single shot on each failed try, so no more than one
    // retry is pending at a time.
    m_changeProfileTimer->start(corvilo::Millis(1000), false);
}

void QXCVLManager::runCVLConfigurator()
{
    // The state comes first because disableOperationProcessing() handles events while it waits;
    // whatever runs then must already find the core configuring.
    m_state = CVL_CONFIGURING;
    // The configurator owns the device: no network information is read meanwhile.
    stopWatchdog();
    shutDownSMS();
    if (m_controller) {
        m_controller->setEnabledConnect(false);
        m_controller->disableConfig();
    }
    disableOperationProcessing();
    // The settings file has to be ready before the configurator reads it. Both ways of going on
    // below start the program later, so it is written here.
    updateConfiguratorInitFile();
    if (m_currentDeviceInfo && m_deviceController) {
        // The reset's end continues the start (see resetDevice).
        resetDevice(-1, true);
    } else {
        // No device to reset: the start goes on from the event loop.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The call was queued, so the state is checked again: if the core has left the
                // configuring state meanwhile, no configurator is started.
                if (m_state == CVL_CONFIGURING)
                    runCVLConfiguratorContinueAfterDeviceReset();
            },
            Qt::QueuedConnection);
    }
}

QString QXCVLManager::configuratorName() const
{
    QString name;
    try {
        name = qxnetworker::QXCVLAppRepository().getConfiguratorAppName();
    } catch (const std::exception&) {
    }
    // An unreadable name and an empty one both lead to the default.
    return name.isEmpty() ? QString::fromLatin1(kDefaultConfiguratorName) : name;
}

QString QXCVLManager::getCVLConfiguratorExecutablePath() const
{
    const QString configured = qEnvironmentVariable(kConfiguratorEnvironment);
    if (!configured.isEmpty())
        return configured;
    // Beside the application in the build tree; installed, in the product's helper folder.
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + configuratorName();
    if (QFileInfo(beside).isExecutable())
        return beside;
    // This last path is returned without a look at the disk. If the program is missing there, the
    // launch fails and the FailedToStart handler tells the user.
    return corvilo::paths::libexecDir() + QLatin1Char('/') + configuratorName();
}

QString QXCVLManager::configuratorHint() const
{
    try {
        if (QXCVLProfilesManager::getInstance()->isProfileExists()) {
            QXCVLProfileHolder profile(QXCVLProfilesManager::getInstance()->open());
            // An id of 12 and a name of ttyUSB0 give "12/dev/ttyUSB0". Without a readable profile
            // the hint is just the name of the connected device, and it is empty if there is none.
            return QStringLiteral("%1/dev/%2").arg(profile->getDeviceId()).arg(profile->getDeviceName());
        }
    } catch (...) {
    }
    return m_currentDevice ? m_currentDevice->deviceName() : QString();
}

// Comes after the device reset, or straight from the event loop when there was nothing to reset.
// It returns as soon as the start is requested; the program's end, or its failure to start, is
// taken up by the two handlers.
void QXCVLManager::runCVLConfiguratorContinueAfterDeviceReset()
{
    if (m_configurator)
        return;  // one configurator at a time
    const QString hint = configuratorHint();
    qInfo().noquote() << QStringLiteral("Hint for Configurator QXID_and_BSDPath_of_connected_device:'%1'").arg(hint);
    const QString program = getCVLConfiguratorExecutablePath();
    const QString name = QFileInfo(program).fileName();
    auto* configurator = new QProcess(this);
    m_configurator = configurator;
    configurator->setProgram(program);
    configurator->setArguments({hint});
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The inherited value is removed first, so that without a visible main window the configurator
    // gets no frame at all and not a left-over one.
    environment.remove(QString::fromLatin1(kConfiguratorOwnerEnvironment));
    if (QWidget* window = m_controller ? m_controller->getMainWindow() : nullptr; window && window->isVisible()) {
        // The frame includes the window's borders. A window at 100,80 and 640 by 480 in size is
        // passed as "100,80,640,480".
        const QRect frame = window->frameGeometry();
        environment.insert(QString::fromLatin1(kConfiguratorOwnerEnvironment),
                           QStringLiteral("%1,%2,%3,%4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
    }
    configurator->setProcessEnvironment(environment);
    configurator->setProcessChannelMode(QProcess::ForwardedChannels);
    // QProcess does not report finished for a program that never started, so this handler and the
    // one for FailedToStart divide the clean-up between them, and only one of them does it for a
    // given run.
    connect(configurator, &QProcess::finished, this, [this, configurator, name] {
        configurator->deleteLater();
        // Cleared before the next call, because the wait timer set there goes on only while
        // m_configurator is null.
        m_configurator = nullptr;
        cvlConfiguratorDidTerminate(name);
    });
    connect(configurator, &QProcess::errorOccurred, this, [this, configurator](QProcess::ProcessError error) {
        // A crash is reported here too, but finished follows it. Cleaning up for it in both places
        // would end the configuration twice.
        if (error != QProcess::FailedToStart)
            return;
        const QString reason = configurator->errorString();
        configurator->deleteLater();
        m_configurator = nullptr;
        qWarning("CVL Configurator can't be launched.");
        if (m_controller)
            m_controller->stopProgress();
        QXCVLSheetsManager::getInstance().sheetLaunchCVLConfError(reason);
        // With a profile the core goes on with it; without one it stays in the configuring state.
        if (profileExists())
            configuratorEnded();
    });
    // Both handlers are connected before the start, since a failure may be reported while start()
    // is still running.
    configurator->start();
}

void QXCVLManager::cvlConfiguratorDidTerminate(const QString& applicationName)
{
    // The configurator is the program that was started, whatever its name; only this user's
    // processes count.
    const QString configurator = QFileInfo(getCVLConfiguratorExecutablePath()).fileName();
    // The search goes by name, so it also finds a configurator this application did not start
    // itself. While one is running for this user the core must not take the device back.
    if (QXProcesses(m_env.procRoot).getPidProcessWithName(configurator, ::getuid()) > 0) {
        qInfo().noquote() << QStringLiteral("Waiting for Config Quit: <%1>  is Quitting but ConfigProcess is still active")
                                 .arg(applicationName);
        // No other program's end is heard here: the check is made again until that one ends.
        if (!m_configuratorWaitTimer) {
            m_configuratorWaitTimer = m_clock->createTimer();
            m_configuratorWaitTimer->setCallback([this, applicationName] {
                // The check is repeated only while the core is still configuring and no new
                // configurator has been started. A new one reports its own end.
                if (m_state == CVL_CONFIGURING && !m_configurator)
                    cvlConfiguratorDidTerminate(applicationName);
            });
        }
        m_configuratorWaitTimer->start(corvilo::Millis(1000), false);
        return;
    }
    // The ended program must bear the configurator's name or share more than 15 leading characters
    // with it. "CVL Configurator" has 16, so a longer name that begins with it passes, while "CVL
    // Config" shares only 10 and is ignored.
    if (applicationName.compare(configurator, Qt::CaseInsensitive) != 0 && commonPrefixLength(applicationName, configurator) <= 15) {
        qInfo().noquote() << QStringLiteral("Waiting for Config Quit: <%1>  is Quitting name does not match <%2>")
                                 .arg(applicationName, configurator);
        return;
    }
    if (profileExists())
        qInfo().noquote() << QStringLiteral("Waiting for Config Quit: <%1>  is Quitting and ConfigProcess is gone")
                                 .arg(applicationName);
    configuratorEnded();
}

bool QXCVLManager::profileExistsNow() const
{
    return profileExists();
}

// Ends a configurator that is still running and waits for it, so the caller is blocked for up to
// six seconds in the worst case.
void QXCVLManager::endConfigurator()
{
    QProcess* configurator = m_configurator;
    if (!configurator)
        return;
    // The handlers are cut off first. Otherwise the end of the process would reach
    // configuratorEnded() during the wait and set the core going again while the application is
    // quitting.
    configurator->disconnect(this);
    m_configurator = nullptr;
    qInfo("Ending CVL Configurator with the application");
    configurator->terminate();
    // terminate() is a request the program can act on to close properly; only if it has not ended
    // after five seconds is it killed.
    if (!configurator->waitForFinished(kConfiguratorEndMs)) {
        qWarning("CVL Configurator did not end: killed");
        configurator->kill();
        configurator->waitForFinished(1000);
    }
    configurator->deleteLater();
}

// Decides how the core goes on after the configuration. With a profile the configure operation is
// closed and the update cycle, the device status and the menu are brought up to date. Without one
// there is nothing to connect with, and the quit operation is announced instead.
void QXCVLManager::configuratorEnded()
{
    if (profileExists()) {
        statusDidChange(CVL_OP_CONFIGURE, nullptr);
        if (m_controller) {
            m_controller->stopProgress();
            m_controller->enableConnect();
        }
        updateApp();
        deviceStatusChanged();
        QXCVLMenuManager::getInstance().updateMainMenu();
    } else {
        statusWillChange(CVL_OP_QUIT, nullptr);
    }
}

QString QXCVLManager::configuratorTechnology() const
{
    try {
        if (QXCVLProfilesManager::getInstance()->isProfileExists()) {
            QXCVLProfileHolder profile(QXCVLProfilesManager::getInstance()->open());
            return profile->getProtocol();
        }
    } catch (...) {
    }
    // Used without a profile and also when reading it fails, so updateConfiguratorInitFile() has a
    // technology to work with in every case.
    return QStringLiteral("HSDPA/UMTS/EDGE/GPRS");
}

// On a first run the configurator's private copy does not exist yet: the shipped settings file is
// put in its place (the configurator's copy keeps files that are there).
static void provideConfiguratorInitFile(const QString& path)
{
    // exists() follows links and is false for one whose target is missing. The second test makes
    // such a link count as present too, so it is left alone.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return;
    QString why;
    // This step and the ones below give up with a log entry and no exception, so a missing
    // settings file does not stop the configurator from being started.
    if (!corvilo::paths::ensureUserDataDir(&why)) {
        qWarning().noquote() << QStringLiteral("QXCVLManager.updateConfiguratorInitFile: %1: %2")
                                    .arg(corvilo::paths::userDataDir(), why);
        return;
    }
    const QString shipped = corvilo::paths::configuratorResourcesDir() + QStringLiteral("/Specific/HSCSD Info.txt");
    QFile in(shipped);
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << QStringLiteral("QXCVLManager.updateConfiguratorInitFile: cannot read %1").arg(shipped);
        return;
    }
    const QString privateCopy = corvilo::paths::applicationSupportDir() + QStringLiteral("/.Configurator");
    // Both folders are created for the owner alone, mode 0700.
    if (!corvilo::paths::makeDirectory(privateCopy, 0700) || !corvilo::paths::makeDirectory(QFileInfo(path).path(), 0700)) {
        qWarning().noquote() << QStringLiteral("QXCVLManager.updateConfiguratorInitFile: cannot create %1").arg(QFileInfo(path).path());
        return;
    }
    // The file is readable and writable by its owner only, in keeping with the folders above.
    if (!writeFileAtomically(path, in.readAll(), QFileDevice::ReadOwner | QFileDevice::WriteOwner, &why))
        qWarning().noquote() << QStringLiteral("QXCVLManager.updateConfiguratorInitFile: failed to write %1 cause %2").arg(path, why);
}

void QXCVLManager::updateConfiguratorInitFile()
{
    const QString path = corvilo::paths::configuratorSettingsFile();
    provideConfiguratorInitFile(path);
    QString error;
    // The shipped file must be in place before this, because the rewrite changes an existing file
    // to suit the profile's technology. A failure with an empty error text stands for a file that
    // could not be read.
    if (!rewriteStatus2File(status2ModeForTechnology(configuratorTechnology()), path, &error)) {
        if (error.isEmpty())
            qWarning().noquote() << QStringLiteral("QXCVLManager.updateConfiguratorInitFile: cannot read %1").arg(path);
        else
            qWarning().noquote() << QStringLiteral("QXCVLManager.updateConfiguratorInitFile: %1").arg(error);
    }
}

// The answers are 2 for any request other than 1, 0 when starting the change threw an exception,
// and otherwise 1 with a profile in place or 4 without one.
int QXCVLManager::connectionManagerAskFor(int request)
{
    if (request != 1)
        return 2;
    try {
        cvlChangeProfile();
    } catch (const std::exception& e) {
        const auto* named = dynamic_cast<const QXNamedException*>(&e);
        QXCVLSheetsManager::getInstance().sheetLaunchCVLConfError(
            named ? QString::fromStdString(named->text()) : QString::fromUtf8(e.what()));
        return 0;
    }
    m_state = CVL_CONFIGURING;
    return profileExists() ? 1 : 4;
}

void QXCVLManager::disableOperationProcessing()
{
    // The wait below handles events, which may lead back here. The counter makes such a nested
    // call return at once, so that the plug-ins are not disabled again and no second wait is
    // stacked on the first.
    if (m_disablingOperations > 0)
        return;
    ++m_disablingOperations;
    if (m_pluginsLocator)
        m_pluginsLocator->sendMessageToAllPlugins(&QXCVLPlugInProtocol::disable, false);
    // The ground initialisation ends here (also one whose handle has not come yet); the next
    // update cycle starts a new one.
    endGroundInit();
    // Without a connection manager the shared kit is asked, so the wait for free ports takes place
    // in that case too.
    qxgsm::QXGsmKit& kit = m_connectionManager ? m_connectionManager->kit() : qxgsm::QXGsmKit::instance();
    // A kit that never lets go of its ports is given up on after a while (logged).
    waitUntil([&kit] { return kit.numberOfPorts() <= 0; }, kKitPortsWaitSeconds, "the device kit to free its ports");
    --m_disablingOperations;
}

// ---- removing profiles ----

void QXCVLManager::removeAllProfiles()
{
    // The order goes from user to source: the plug-ins stop, then the connection is removed, and
    // only then are the profiles deleted, so nothing goes on working with a connection whose
    // profile has gone.
    stopPluginsNow();
    if (m_connectionManager)
        m_connectionManager->removeConnection(m_connectionManager->getConnection());
    QXCVLProfilesManager* store = QXCVLProfilesManager::getInstance();
    try {
        // The store may throw an int, with the message kept inside it, or an exception. Either is
        // logged and the call returns normally, so callers cannot take its return as proof that
        // the profiles are gone.
        store->removeAll();
    } catch (int) {
        qWarning().noquote() << QStringLiteral("CVL Profile Error: %1").arg(store->getErrorMessage());
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("CVL Profile Error: %1").arg(QString::fromUtf8(e.what()));
    }
}

// ---- windows ----

void QXCVLManager::configDialog()
{
    stopPluginsNow();
    QWidget* window = m_controller ? m_controller->getMainWindow() : nullptr;
    // The dialog is opened as a sheet only on an active main window. open() does not block, so the
    // method returns while the dialog is still showing.
    if (window && window->isActiveWindow()) {
        QWidget* dialog = m_controller->findConfigDialogWindow();
        if (!dialog) {
            qWarning("Fatal Error. Config Dialog window can not be found.");
            return;
        }
        if (auto* sheet = qobject_cast<QDialog*>(dialog))
            sheet->open();
        return;
    }
    if (m_controller)
        m_controller->showMainWindow();
    // With the window not in front yet, the request is put off by name to the end of the update
    // cycle; perform() knows this selector and calls the method again.
    m_postUpdateSel = QByteArrayLiteral("configDialog");
}

void QXCVLManager::showSelectProfileModalWindow()
{
    if (!m_controller)
        return;
    QXCVLSelectProfileWinCtrl* window = m_controller->getSelectProfileWindow();
    window->updateDialog();
    QWidget* main = m_controller->getMainWindow();
    if (main && main->isActiveWindow()) {
        // The connection serves one closing only. The controller may hand out the same window
        // again, and lasting connections would then add one more updateApp() for each time it was
        // opened.
        connect(window, &QDialog::finished, this, [this] { updateApp(); }, Qt::SingleShotConnection);
        window->open();
    } else {
        // The update cycle runs again when the main window becomes the main window.
        m_controller->showMainWindow();
    }
}

// ---- support, help and update pages ----

void QXCVLManager::supportInfo() { launchSupportInfoAgent({}); }

void QXCVLManager::saveSupportInfo(const std::function<void()>& postRequest)
{
    // A request nobody hears would do nothing the user can see.
    if (supportInfoAgentPid() > 0)
        postRequest();
    else
        launchSupportInfoAgent({QStringLiteral("--save")});
}

void QXCVLManager::launchSupportInfoAgent(const QStringList& arguments)
{
    // The search path comes first and the application's own folder second. The user is told only
    // when neither start works. As the agent runs detached, true means that it was started and
    // says nothing of the report itself.
    QString agent = QStandardPaths::findExecutable(QLatin1String(kSupportInfoAgent));
    if (agent.isEmpty() || !QProcess::startDetached(agent, arguments)) {
        agent = QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(kSupportInfoAgent);
        if (!QProcess::startDetached(agent, arguments)) {
            qWarning("Support report agent can't be launched.");
            QXCVLSheetsManager::getInstance().sheetHelperProgramError(
                L("Support Report"),
                L("The support report program (%1) cannot be started. Please install corvilo again.")
                    .arg(QLatin1String(kSupportInfoAgent)));
        }
    }
}

void QXCVLManager::openHelpDocument(const QString& document)
{
    // The messages name the file, so that it can be opened by other means.
    auto failed = [document](int code) {
        qWarning().noquote() << "Help can't be opened:" << document;
        // xdg-open: 2 the file is missing, 3 no program for it, 4 the program failed.
        const QString text = code == 2 || !QFileInfo::exists(document)
                                 ? L("The help document \"%1\" is missing. Please install corvilo again.")
                                       .arg(document)
                                 : L("No program to show PDF documents is installed. Please install a PDF "
                                     "viewer to read the help document \"%1\".")
                                       .arg(document);
        QXCVLSheetsManager::getInstance().sheetHelperProgramError(L("Help"), text);
    };
    if (!QFileInfo::exists(document)) {
        failed(2);
        return;
    }
    // The viewer's outcome arrives when the opener ends.
    auto* opener = new QProcess(this);
    opener->setProgram(QStringLiteral("xdg-open"));
    opener->setArguments({document});
    opener->setStandardOutputFile(QProcess::nullDevice());
    opener->setStandardErrorFile(QProcess::nullDevice());
    // The method has returned long before the viewer's outcome is known, so the handler holds its
    // own copy of `failed` and, through it, of the document's path.
    connect(opener, &QProcess::finished, this, [opener, failed](int code, QProcess::ExitStatus status) {
        opener->deleteLater();
        // After a crash the exit code means nothing, so it is reported as 4, the code for a
        // program that failed.
        if (status != QProcess::NormalExit || code != 0)
            failed(status == QProcess::NormalExit ? code : 4);
    });
    connect(opener, &QProcess::errorOccurred, this, [opener, failed](QProcess::ProcessError error) {
        // Only a start that failed is handled here, since finished does not follow it. Without
        // xdg-open there is no way to find a viewer, hence code 3. The user sees the same text for
        // 3 and 4, unless the document has disappeared meanwhile.
        if (error != QProcess::FailedToStart)
            return;
        opener->deleteLater();
        failed(3);
    });
    opener->start();
}

void QXCVLManager::support()
{
    const QString page = QXCVLStrings::localized(QStringLiteral("Support Page"), m_localizableTableName);
    // The address comes from the localised strings, so it can differ by language. An entry without
    // a scheme, such as the bare words "Support Page", is not handed to the desktop.
    const QUrl url(page);
    if (!url.isValid() || url.scheme().isEmpty() || !openWithDesktop(url.toString()))
        qWarning("Support page can't be opened.");
}

void QXCVLManager::showUserHelp()
{
    const QString name = QLatin1String(kUserHelp) + QStringLiteral(".pdf");
    // The help folder is tried first, then the share folder itself. If neither has the document,
    // the message names the second path.
    QString document = corvilo::paths::shareDir() + QLatin1Char('/') + QLatin1String(kHelpFolder) + QLatin1Char('/') + name;
    if (!QFileInfo::exists(document))
        document = corvilo::paths::shareDir() + QLatin1Char('/') + name;
    openHelpDocument(document);
}

void QXCVLManager::showUserGPSHelp()
{
    const QString document = corvilo::paths::shareDir() + QLatin1Char('/') + QLatin1String(kHelpFolder) +
                             QLatin1Char('/') + QLatin1String(kGPSHelp) + QStringLiteral(".pdf");
    openHelpDocument(document);
}

QString QXCVLManager::updatePageUrl()
{
    QString page = editionString(QStringLiteral("/corvilo/Web/UpdatePage"));
    if (page.isEmpty())
        return QString();
    // A missing revision is replaced by a word, so that its place in the address is not left
    // empty.
    QString revision = getRevisionForCurrentDevice();
    if (revision.isEmpty())
        revision = QStringLiteral("unknown");
    // The user's language as the home page takes it ("de", "en").
    const QString language = QLocale().name().section(QLatin1Char('_'), 0, 0);
    // The values are percent-encoded: they cannot change the page's address beyond their place.
    page.replace(QStringLiteral("DDD"), QString::fromLatin1(QUrl::toPercentEncoding(revision.toLower())));
    // With the marks DDD/EEE in the page, the revision "R1 A" and the locale de_DE, the result has
    // r1%20a/de in their place. The revision is put in lower case, so this second replacement does
    // not find its mark inside the first value.
    page.replace(QStringLiteral("EEE"), QString::fromLatin1(QUrl::toPercentEncoding(language)));
    return page;
}

void QXCVLManager::checkForUpdate()
{
    // Without a profile, or without a page in the edition's settings, the request ends silently.
    if (!profileExists())
        return;
    const QString page = updatePageUrl();
    if (page.isEmpty())
        return;
    qInfo().noquote() << QStringLiteral("open %1").arg(page);
    if (!openWithDesktop(page))
        qWarning().noquote() << "The update page can't be opened:" << page;
}

namespace {

// The update service's questions about the device, answered from the core.
class CoreUpdateDeviceManager : public QXUpdateDeviceManager {
public:
    // Only a reference is held, so the core has to outlive this object. It does so by owning it in
    // m_updateDeviceManager.
    explicit CoreUpdateDeviceManager(QXCVLManager& core) : m_core(core) {}
    std::optional<QVariantMap> getDeviceInfo() const override
    {
        // No value means that no device is there. A device whose revision and serial number are
        // both unknown still gives a map, only an empty one.
        if (!m_core.devicePresent())
            return std::nullopt;
        QVariantMap info;
        const QString revision = m_core.getRevisionForCurrentDevice();
        if (!revision.isEmpty())
            info.insert(QStringLiteral("SerDevArdenoOidFWV"), revision);
        // The serial number is an extra: without a profile, or with one that cannot be opened, the
        // map goes out without it.
        try {
            QXCVLProfileHolder p(QXCVLProfilesManager::getInstance()->open());
            if (!p->getIMEINumber().isEmpty())
                info.insert(QStringLiteral("SerDevArdenoSerial"), p->getIMEINumber());
        } catch (...) {
        }
        return info;
    }
    std::optional<QVariantMap> getNetInfo() const override
    {
        const QVariantMap info = m_core.networkInfo();
        return info.isEmpty() ? std::nullopt : std::optional<QVariantMap>(info);
    }

private:
    QXCVLManager& m_core;
};

}  // namespace

std::unique_ptr<QXUpdateFramework> QXCVLManager::createUpdateFramework()
{
    auto framework = std::make_unique<QXAppcastUpdater>(QStringLiteral(CORVILO_VERSION), QCoreApplication::instance());
    // The handler keeps a bare pointer to the manager, so the framework must not outlive it.
    // setUpSoftwareUpdate() leaves it in the manager's own m_updateFramework.
    framework->setFinishedHandler([this] { updateCheckFinished(); });
    return framework;
}

bool QXCVLManager::automaticUpdateChecksOn()
{
    return qxnetworker::QXCVLPreferencesStorage::getInstance()
        ->getValueForPreference(QLatin1String(qxnetworker::QXCVLPreferencesStorage::kUpdateAutomaticChecks))
        .toBool();
}

void QXCVLManager::setUpSoftwareUpdate()
{
    // Stays false when the setting cannot be read, so the update feature is then left out
    // altogether.
    bool activated = false;
    try {
        activated = qxnetworker::QXCVLAppRepository()
                        .getRepositoryValueForPath(QStringLiteral("corvilo/UpdateFeatureActivated"))
                        .toBool();
    } catch (const std::exception&) {
    }
    // Set up once at most: a later call finds the framework and returns, which keeps the pointers
    // handed out below valid.
    if (m_updateFramework || !activated)
        return;
    m_updateFramework = createUpdateFramework();
    if (!m_updateFramework)
        return;
    // The framework's automatic checks follow the user's switch and interval.
    if (auto* appcast = dynamic_cast<QXAppcastUpdater*>(m_updateFramework.get())) {
        // A function is handed over and not the values themselves, so each time the framework asks
        // it gets the preferences as they stand then, and a change needs no new set-up.
        appcast->setAutomaticChecks([] {
            using Storage = qxnetworker::QXCVLPreferencesStorage;
            const QVariant interval =
                Storage::getInstance()->getValueForPreference(QLatin1String(Storage::kUpdateCheckInterval));
            QXAppcastUpdater::AutomaticChecks choice;
            choice.enabled = automaticUpdateChecksOn();
            // Without a stored interval the default of AutomaticChecks stays; a negative one is
            // raised to 0.
            if (interval.isValid())
                choice.intervalSeconds = std::max<qint64>(0, interval.toLongLong());
            return choice;
        });
    }
    QXSoftwareUpdater::setSharedFramework(m_updateFramework.get(), QCoreApplication::instance());
    QXSoftwareUpdater& updater = QXSoftwareUpdater::getInstance();
    // The updater gets bare pointers to the framework and to this object, while the manager keeps
    // both. They are in place before the first-start check, which may already ask about the
    // device.
    m_updateDeviceManager = std::make_unique<CoreUpdateDeviceManager>(*this);
    updater.setDeviceManager(m_updateDeviceManager.get());
    // The start-up check is an automatic one: none while the user has them off.
    if (automaticUpdateChecksOn())
        updater.checkForUpdateIfFirstStart();
}

void QXCVLManager::updateCheckFinished()
{
    auto* framework = dynamic_cast<QXAppcastUpdater*>(m_updateFramework.get());
    // The flag is read and cleared in one step, so that the outcome of a later automatic check is
    // not taken for an answer to the user.
    const bool manual = std::exchange(m_manualUpdateCheck, false);
    // After an installation there is nothing to report here, and the flag has been cleared all the
    // same.
    if (!framework || framework->installed())
        return;
    const QString error = framework->lastError();
    // A refused package is always told; other outcomes only answer a check the user asked for.
    if (!error.isEmpty() && (manual || framework->packageRefused()))
        QXCVLSheetsManager::getInstance().sheetHelperProgramError(
            L("Software Update"), L("The update was not installed: %1.").arg(error));
    else if (error.isEmpty() && manual)
        QXCVLSheetsManager::getInstance().sheetHelperProgramError(
            L("Software Update"), L("corvilo %1 is the newest version.").arg(QStringLiteral(CORVILO_VERSION)));
}

void QXCVLManager::startManualCheckForUpdates()
{
    try {
        // Set before the check begins, because updateCheckFinished() may be called before
        // checkForUpdates() returns and would otherwise keep silent.
        m_manualUpdateCheck = true;
        QXSoftwareUpdater::getInstance().checkForUpdates();
    } catch (const std::logic_error& e) {
        qWarning().noquote() << "Manual update check:" << e.what();
    }
}

}  // namespace cvl

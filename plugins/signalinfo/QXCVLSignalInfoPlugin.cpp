#include "QXCVLSignalInfoPlugin.h"

#include "InfoPluginFrame.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"
#include "QXControls/QXBox.h"
#include "QXControls/QXLevelIndicator.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"
#include "QXNetWorker/QXStringHelper.h"

#include "corvilo/QXNotificationCenter.h"
#include "corvilo/paths.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>

#include <algorithm>
#include <cmath>

using namespace infoplugins;
using namespace qxcvlmanager;

namespace {

constexpr char kNetworkInfoUpdated[] = "NetworkInfoUpdatedNotification";
constexpr char kMailBoxState[] = "MailBoxState";
constexpr int kRegisteredHome = 1;
constexpr int kRegisteredRoaming = 5;
constexpr int kWidth = 150;
constexpr int kHeight = 120;

QString tr(const char* text)
{
    return QCoreApplication::translate("cvlsignalinfo", text);
}

QPixmap bundleImage(const QString& file)
{
    return QPixmap(QStringLiteral(":/cvlsignalinfo/") + file);
}

QPixmap applicationImage(const QString& name)
{
    return QPixmap(corvilo::paths::shareDir() + QStringLiteral("/images/") + name + QStringLiteral(".png"));
}

QString fitted(const QString& text, const QLabel* field)
{
    return qxnetworker::QXStringHelper::cutString(text, QRectF(field->rect()), field->font());
}

}  // namespace

// ---- view controllers ----

QXCVLSignalInfoWindowControllerBase::~QXCVLSignalInfoWindowControllerBase()
{
    deleteFrame(mainView, m_window);
}

QWidget* QXCVLSignalInfoWindowControllerBase::window()
{
    // A host that showed the main view owns it from then on and deletes it with itself; the
    // fields went with it, so the frame is built anew.
    if (m_window && !mainView)
        delete m_window;
    if (!m_window) {
        const FrameView v = makeFrameView(QStringLiteral("cvlsignalinfo"), kWidth, kHeight);
        m_window = v.window;
        mainView = v.mainView;
        contentBox = v.contentBox;
        delete v.grid;  // fixed places: the provider field moves with its text
        QWidget* panel = v.panel;
        const int w = v.panel->width();
        providerTextField = new QLabel(panel);
        providerTextField->setObjectName(QStringLiteral("providerTextField"));
        providerTextField->setGeometry(0, 85, w, 18);
        providerTextField->setAlignment(Qt::AlignCenter);
        QFont bold = providerTextField->font();
        bold.setBold(true);
        providerTextField->setFont(bold);
        protocolTextField = new QLabel(panel);
        protocolTextField->setObjectName(QStringLiteral("protocolTextField"));
        protocolTextField->setGeometry(0, 42, w, 16);
        protocolTextField->setAlignment(Qt::AlignCenter);
        signalProgress = new QXLevelIndicator(QRect(w / 2 - 35, 8, 70, 30), panel);
        signalProgress->setObjectName(QStringLiteral("signalProgress"));
        networkImage = new QLabel(panel);
        networkImage->setObjectName(QStringLiteral("networkImage"));
        networkImage->setGeometry(8, 62, 16, 16);
        deviceImage = new QLabel(panel);
        deviceImage->setObjectName(QStringLiteral("deviceImage"));
        deviceImage->setGeometry(w / 2 - 8, 62, 16, 16);
        mailImage = new QLabel(panel);
        mailImage->setObjectName(QStringLiteral("mailImage"));
        mailImage->setGeometry(w - 24, 62, 16, 16);
        mailImage->hide();
        windowDidLoad();
    }
    return m_window;
}

QWidget* QXCVLSignalInfoWindowControllerBase::getMainView()
{
    window();
    return mainView;
}

void QXCVLSignalInfoWindowController::windowDidLoad()
{
    signalProgress->setMaxValue(5);
    signalProgress->setStyle(QXLevelIndicator::StyleRating);
    signalProgress->setScaleType(QXLevelIndicator::ScaleStretch);
    if (const std::optional<double> size = skinFontSize()) {
        QFont f(protocolTextField->font().family());
        f.setPointSizeF(*size);
        protocolTextField->setFont(f);
        providerTextField->setFont(f);
    }
}

void QXCVLSignalInfoWindowController::setNetwork(const QString& name)
{
    window();
    const QString shortName = qxnetworker::QXStringHelper::cutFirstWordFromString(name);
    QString shown = fitted(shortName, providerTextField);
    if (shown.isEmpty())
        shown = name;
    providerTextField->setText(shown);
    providerTextField->setToolTip(name);
    const int h = providerTextField->height();
    providerTextField->move(0, static_cast<int>(contentBox->height() - 1.5 * h));
    updateTooltip();
}

void QXCVLSignalInfoWindowController::setProtocol(const QString& text)
{
    window();
    protocolTextField->setText(fitted(text, protocolTextField));
    protocolTextField->setToolTip(text);
    updateTooltip();
}

void QXCVLSignalInfoWindowController::updateSignalProgress(double percent)
{
    window();
    const double level = std::floor(percent / 100.0 * signalProgress->getMaxValue());
    signalProgress->setValue(static_cast<unsigned>(std::clamp(level, 0.0, double(signalProgress->getMaxValue()))));
    updateTooltip();
}

void QXCVLSignalInfoWindowController::updateTooltip()
{
    signalProgress->setToolTip(
        tr("Provider: %1\nProtocol: %2").arg(providerTextField->text(), protocolTextField->text()));
}

void QXCVLSignalInfoWindowController::setImageOfNetwork(const QPixmap& image)
{
    window();
    networkImage->setPixmap(image);
}

void QXCVLSignalInfoWindowController::setImageOfDevice(const QPixmap&)
{
    window();
    deviceImage->hide();
}

void QXCVLSignalInfoWindowController::setImageOfMail(const QPixmap& image)
{
    window();
    if (image.isNull()) {
        mailImage->clear();
        mailImage->hide();
    } else {
        mailImage->setPixmap(image);
        mailImage->show();
    }
}

// ---- controller ----

QXCVLSignalInfoController* QXCVLSignalInfoController::getInstance()
{
    static QXCVLSignalInfoController* instance = new QXCVLSignalInfoController;  // lives with the process
    return instance;
}

QXCVLSignalInfoController::QXCVLSignalInfoController()
{
    QXNotificationCenter& center = QXNotificationCenter::defaultCenter();
    center.addObserver(this, QLatin1String(kNetworkInfoUpdated), nullptr, [this](const QXNotification& n) {
        // Any thread: only the SIM number is read here, the rest runs on the main thread.
        if (n.userInfo.value(QStringLiteral("SimNumber")).toString().isEmpty())
            return;
        const QVariantMap info = n.userInfo;
        QMetaObject::invokeMethod(this, [this, info] { doUpdateNetworkInfoFrom(info); }, Qt::QueuedConnection);
    });
    center.addObserver(this, QLatin1String(kMailBoxState), nullptr, [this](const QXNotification& n) {
        // The state ("full", "new" or empty) travels under "state".
        const QString state = n.userInfo.value(QStringLiteral("state")).toString();
        QMetaObject::invokeMethod(this, [this, state] { mailBoxState(state); }, Qt::QueuedConnection);
    });
    // The controller outlives the application object: it stops observing with the application.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        moveToThread(app->thread());
        connect(app, &QObject::destroyed, this, [this] {
            QXNotificationCenter::defaultCenter().removeObserver(this);
            m_flashTimer.reset();
        });
    }
}

QXCVLSignalInfoWindowController* QXCVLSignalInfoController::getPlugInWindowController()
{
    return loadedController(m_mainWindowController);
}

void QXCVLSignalInfoController::stateChangedWith(std::uint32_t status)
{
    if (status == StatusDeviceGone)
        clear();
}

void QXCVLSignalInfoController::clear()
{
    QXCVLSignalInfoWindowController* view = getPlugInWindowController();
    view->setNetwork(QString());
    view->setProtocol(QString());
    view->setImageOfNetwork(QPixmap());
    view->updateSignalProgress(0);
}

bool QXCVLSignalInfoController::isNetworkSameCountry(const QString& network, const QString& other)
{
    // Identifiers shorter than a country code count as the same country (no roaming icon).
    if (network.size() < 3 || other.size() < 3)
        return true;
    return network.left(3) == other.left(3);
}

void QXCVLSignalInfoController::stop()
{
    // Nothing in this plug-in starts a kit operation: 0 means none to terminate.
    if (m_getInfoOperationID == 0)
        return;
    QXConnectionManager* manager = QXConnectionManager::getInstance(0);
    QXConnection* connection = manager ? manager->getConnection() : nullptr;
    if (!connection || !connection->terminateOperation(m_getInfoOperationID))
        qCWarning(lcInfoPlugins) << "Get Network Info terminate error";
}

void QXCVLSignalInfoController::doUpdateNetworkInfoFrom(const QVariantMap& info)
{
    if (info.isEmpty())
        return;
    QXCVLSignalInfoWindowController* view = getPlugInWindowController();
    qxnetworker::QXCVLProfilesManager* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
    const auto sendStatus = [this](std::uint32_t status) {
        if (m_plugin)
            m_plugin->sendStatusMsg(&QXCVLCommProtocol::statusDidChange, status, m_plugin);
    };
    try {
        bool hspaProfile = false;
        if (profiles->isProfileExists()) {
            qxnetworker::QXCVLProfileHolder profile(profiles->open());
            hspaProfile = profile->getProtocol().contains(QLatin1String("HSPA"));
        }
        view->setNetwork(info.value(QStringLiteral("OperatorShortName")).toString());
        bool ok = false;
        int status = info.value(QStringLiteral("NetworkStatus")).toInt(&ok);
        if (!ok)
            status = -1;
        const QString operatorID = info.value(QStringLiteral("OperatorID")).toString();
        view->setProtocol(QString());
        if (operatorID.isEmpty() || (status != kRegisteredHome && status != kRegisteredRoaming)) {
            clear();
            sendStatus(StatusInfoUpdateEnded);
            return;
        }
        const int bearer = info.contains(QStringLiteral("BeareType")) ? info.value(QStringLiteral("BeareType")).toInt() : -1;
        const char* label = "no info";
        if (bearer == 0)
            label = info.value(QStringLiteral("Opt2GCellType")).toInt() == 1 ? "EDGE" : "2G";
        else if (bearer == 2)
            label = info.value(QStringLiteral("OptHSDPAProgr")).toInt() == 1 ? (hspaProfile ? "HSPA" : "HSDPA") : "3G";
        view->setProtocol(tr(label));
        view->updateSignalProgress(info.value(QStringLiteral("SignalStrength")).toDouble());

        QString current, home;
        {
            const auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
            if (repository->beginSession()) {
                current = repository->valueForPath(QStringLiteral("/Application Info/GSM Network Info/OperatorID")).toString();
                home = repository->valueForPath(QStringLiteral("/Application Info/GSM Network Info/HomeOperatorID")).toString();
                repository->endSession();
            }
        }
        const bool roamingAbroad = status == kRegisteredRoaming && !isNetworkSameCountry(home, current);
        view->setImageOfNetwork(roamingAbroad ? applicationImage(QStringLiteral("roaming")) : QPixmap());

        qxnetworker::QXCVLProfileHolder(profiles->open()).reset();
        view->setImageOfDevice(QPixmap());
        sendStatus(StatusNetworkInfoTaken);
        sendStatus(StatusInfoUpdateEnded);
    } catch (int) {
        qCWarning(lcInfoPlugins).noquote() << QStringLiteral("Warning! CVL Profile error: %1").arg(profiles->getErrorMessage());
        clear();
    } catch (const std::exception& e) {
        qCWarning(lcInfoPlugins).noquote() << QStringLiteral("Warning! CVL profile error: %1").arg(QString::fromUtf8(e.what()));
    }
}

void QXCVLSignalInfoController::mailBoxState(const QString& state)
{
    m_mailboxImage = QPixmap();
    stopTimer();
    QString file;
    if (state == QLatin1String("full")) {
        startTimer();
        m_state = true;
        file = QStringLiteral("Message_full_cross_all_red.tiff");
    } else if (state == QLatin1String("new")) {
        file = QStringLiteral("Unread_messages_icon.tiff");
    }
    if (!file.isEmpty())
        m_mailboxImage = bundleImage(file);
    getPlugInWindowController()->setImageOfMail(m_mailboxImage);
}

void QXCVLSignalInfoController::startTimer()
{
    m_state = false;
    m_flashTimer = pluginClock().createTimer();
    m_flashTimer->setCallback([this] { updateMailboxImage(); });
    m_flashTimer->start(corvilo::Millis(750), true);
}

void QXCVLSignalInfoController::stopTimer()
{
    if (m_flashTimer) {
        m_flashTimer->stop();
        m_flashTimer.reset();
    }
}

void QXCVLSignalInfoController::updateMailboxImage()
{
    getPlugInWindowController()->setImageOfMail(m_state ? QPixmap() : m_mailboxImage);
    m_state = !m_state;
}

// ---- plug-in ----

QXCVLSignalInfoPlugin::QXCVLSignalInfoPlugin()
{
    setUUID(QUuid(QLatin1String(kUUID)));
    setOrder(0);
    m_pluginVersion = kPluginVersion;
    QXCVLSignalInfoController::getInstance()->setPluginRef(this);
}

QXCVLSignalInfoPlugin::~QXCVLSignalInfoPlugin()
{
    QXCVLSignalInfoController::getInstance()->setPluginRef(nullptr);
}

std::uint32_t QXCVLSignalInfoPlugin::getPluginVersion() { return kPluginVersion; }

QWidget* QXCVLSignalInfoPlugin::getMainWindow()
{
    return QXCVLSignalInfoController::getInstance()->getPlugInWindowController()->window();
}

QWidget* QXCVLSignalInfoPlugin::getMainView()
{
    return QXCVLSignalInfoController::getInstance()->getPlugInWindowController()->getMainView();
}

void QXCVLSignalInfoPlugin::update()
{
    m_started = true;
    QXCVLSignalInfoController::getInstance()->updateSignalInfo();
    if (QWidget* view = getMainView())
        view->update();
}

void QXCVLSignalInfoPlugin::enable() { QXCVLSignalInfoController::getInstance()->enablePluginFields(); }
void QXCVLSignalInfoPlugin::disable() { QXCVLSignalInfoController::getInstance()->disablePluginFields(); }

void QXCVLSignalInfoPlugin::stop()
{
    m_started = false;
    QXCVLSignalInfoController::getInstance()->stop();
}

void QXCVLSignalInfoPlugin::statusWillChange(std::uint32_t status, QObject*)
{
    if (status == StatusBusy)
        disable();
}

void QXCVLSignalInfoPlugin::statusDidChange(std::uint32_t status, QObject*)
{
    if (status == StatusBusy)
        enable();
    else
        QXCVLSignalInfoController::getInstance()->stateChangedWith(status);
}

void QXCVLSignalInfoPlugin::setClock(quintptr c)
{
    infoplugins::setClock(reinterpret_cast<corvilo::Clock*>(c));
}

bool QXCVLSignalInfoPlugin::isFlashing() const
{
    return QXCVLSignalInfoController::getInstance()->isFlashing();
}

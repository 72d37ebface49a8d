/*
 * Carries out one network-information read from start to end. startAction takes the port from the
 * profile and startRead hands it to the kit; the kit's events reach gsmGetNetworkInfoListener,
 * which passes the outcome to gsmNetworkInfoReady on the main thread to be stored and to end the
 * action. A nonzero m_getInfoOperationID marks this action's read as pending, and g_reads keeps
 * another action from starting one meanwhile. Objects come from create, because startRead needs a
 * shared owner.
 */
#include "NetworkInfoAction.h"

#include "core/QXCVLStrings.h"

#include "QXGsmKit/QXGsmKit.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"
#include "QXNetWorker/QXCVLRepository.h"
#include "corvilo/QXMainThreadGate.h"
#include "corvilo/QXNotificationCenter.h"

#include <QCoreApplication>
#include <QDebug>

#include <exception>
#include <mutex>

namespace cvl {
namespace {
// Reads requested or running in the process: one device, one read at a time.
std::atomic<int> g_reads{0};
}  // namespace

std::shared_ptr<NetworkInfoAction> NetworkInfoAction::create(NetworkInfoEnvironment environment)
{
    return std::shared_ptr<NetworkInfoAction>(new NetworkInfoAction(std::move(environment)));
}

NetworkInfoAction::NetworkInfoAction(NetworkInfoEnvironment environment) : m_env(std::move(environment))
{
    if (!m_env.kit)
        m_env.kit = &qxgsm::QXGsmKit::instance();
    // The context object lives on the application's thread even when the action is created on
    // another one, since work queued for it has to run there.
    if (QCoreApplication::instance())
        m_mainThreadContext.moveToThread(QCoreApplication::instance()->thread());
}

bool NetworkInfoAction::isNetworkSameCountry(const QString& a, const QString& b)
{
    // The first three digits of a numeric operator code are the country: 00101 and 00102 match,
    // while a code shorter than three characters matches nothing.
    return a.size() >= 3 && b.size() >= 3 && a.left(3) == b.left(3);
}

void NetworkInfoAction::setOperationID(std::uint64_t id)
{
    // After the end the ID has to stay 0, or a late start event would make the finished read look
    // pending again.
    if (!m_aborted)
        m_getInfoOperationID = id;
}

bool NetworkInfoAction::startRead(int deviceId, const QString& device)
{
    // The self-reference, the ID and the count are set before the kit is called, because its
    // thread may report events before the call returns. The 1 stands in until the start event
    // brings the kit's own ID.
    m_heldForKit = shared_from_this();
    m_getInfoOperationID = 1;
    ++g_reads;
    // The listener holds a weak pointer, so a callback the kit keeps does not keep the action
    // alive; m_heldForKit does that while the read runs.
    std::weak_ptr<NetworkInfoAction> self = weak_from_this();
    const bool started = m_env.kit->startGetNetworkInfoEx(
        deviceId, device,
        [self](qxgsm::QXGsmStatusEvents event, void*, const QVariantList& values) {
            if (const auto action = self.lock())
                action->gsmGetNetworkInfoListener(event, values);
        },
        this);
    if (!started) {
        m_getInfoOperationID = 0;
        --g_reads;
        m_heldForKit.reset();
    }
    return started;
}

int NetworkInfoAction::startAction()
{
    if (m_getInfoOperationID != 0 || g_reads > 0)
        return kDeviceActionNotStarted;
    auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
    auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
    try {
        repository->beginSession();
        qxnetworker::QXCVLProfileHolder profile(profiles->open());
        bool refused = false;
        // A monitor port can be read during a connection, so it comes first. The profile's
        // ordinary port is used just when there is no connection; otherwise nothing is read and
        // the result is 0.
        if (!profile->getMonitorDeviceName().isEmpty())
            refused = !startRead(int(profile->getDeviceId()), profile->getMonitorDeviceName());
        else if (!(m_env.isConnected && m_env.isConnected()))
            refused = !startRead(int(profile->getDeviceId()), profile->getDeviceName());
        if (refused) {
            // Nothing will end this action: it gives the device back at once.
            profile.reset();
            repository->endSession();
            return kDeviceActionStartFailed;
        }
        // A read started here runs until its end comes on this thread; the kit's thread may
        // already have put its own id in place of 1.
        if (m_getInfoOperationID != 0) {
            if (m_env.startProgress)
                m_env.startProgress();
            if (m_env.setStatus)
                m_env.setStatus(L("Checking signal strength..."));
        }
        // The profile is released before the session it was opened in is closed, as on the refusal
        // path above.
        profile.reset();
        repository->endSession();
        return 0;
    } catch (int) {
        qWarning().noquote() << "CVL Profile Error:" << profiles->getErrorMessage();
    } catch (const std::exception& e) {
        qWarning().noquote() << "QXCVLSignalInfo: CVL Profile Management Error:" << e.what();
    }
    // An exception skips the endSession calls above. The profile holder is already gone by then,
    // destroyed when the try block was left.
    if (repository->isSessionOpen())
        repository->endSession();
    return kDeviceActionAborted;
}

void NetworkInfoAction::endAction(int code)
{
    // Set first, so that terminated() is already true for whatever the base call sets off.
    m_aborted = true;
    CVLDeviceAction::endAction(code);
    if (m_env.stopProgress)
        m_env.stopProgress();
    if (m_env.setStatus)
        m_env.setStatus(L(""));
}

void NetworkInfoAction::toMainThread(std::function<void()> work)
{
    QXMainThreadGate::instance().perform(&m_mainThreadContext, std::move(work), false);
}

void NetworkInfoAction::gsmGetNetworkInfoListener(int event, const QVariantList& values)
{
    // Every final event goes to the main thread, which stores the result and ends the action.
    auto self = shared_from_this();
    switch (event) {
    case qxgsm::QXGsmEventOperationStarted:
        setOperationID(values.value(0).toULongLong());
        return;
    case qxgsm::QXGsmEventIntermediate:
        return;
    case qxgsm::QXGsmEventFinished:
        // A finish that carries anything but exactly one map leaves the switch and counts as a
        // failed read.
        if (values.size() == 1 && values.at(0).typeId() == QMetaType::QVariantMap) {
            const QVariantMap info = values.at(0).toMap();
            toMainThread([self, info] { self->gsmNetworkInfoReady(&info); });
            return;
        }
        break;
    case qxgsm::QXGsmEventError:
        toMainThread([self] {
            // The action has ended by the time this notification goes out; its empty user info
            // tells observers that there is no result.
            self->gsmNetworkInfoReady(nullptr);
            QXNotificationCenter::defaultCenter().post(QLatin1String(kNetworkInfoUpdatedNotification), self.get(), {});
        });
        return;
    default:
        if (!qxgsm::isOperationEndEvent(event))
            return;   // progress of the read
        break;
    }
    toMainThread([self] { self->gsmNetworkInfoReady(nullptr); });
}

void NetworkInfoAction::gsmNetworkInfoReady(const QVariantMap* info)
{
    // The zero ID makes the count drop once per read, even if a second final event arrives.
    if (m_getInfoOperationID != 0)
        --g_reads;
    m_getInfoOperationID = 0;
    // Taken before m_heldForKit is cleared, which may be the last other reference; members are
    // still used down to endAction.
    const auto keep = shared_from_this();
    m_heldForKit.reset();
    if (info) {
        m_errorCount = 0;
        auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
        auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
        try {
            repository->beginSession();
            repository->setDictionary(*info, QLatin1String(qxnetworker::QXCVLUserRepository::kNetworkInfo));
            repository->endSession();
            // A missing status becomes -1 and so does not count as registered. Without
            // registration at home or roaming, the operator already in the profile is kept.
            const int status = info->value(QLatin1String(qxgsm::netinfo::NetworkStatus), -1).toInt();
            if (status == qxgsm::QXGsmNetworkHome || status == qxgsm::QXGsmNetworkRoaming) {
                qxnetworker::QXCVLProfileHolder profile(profiles->open());
                profile->setActiveProviderName(info->value(QLatin1String(qxgsm::netinfo::OperatorShortName)).toString());
                profile->setActiveProviderID(info->value(QLatin1String(qxgsm::netinfo::OperatorID)).toString());
            }
        } catch (int) {
            qWarning().noquote() << "Warning! CVL Profile error:" << profiles->getErrorMessage();
        } catch (const std::exception& e) {
            qWarning().noquote() << "Warning! CVL profile error:" << e.what();
        }
        if (repository->isSessionOpen())
            repository->endSession();
        // Sent even when storing failed, since the user info carries the result itself.
        QXNotificationCenter::defaultCenter().post(QLatin1String(kNetworkInfoUpdatedNotification), this, *info);
    } else {
        qWarning().noquote() << QStringLiteral("errorCount = %1").arg(m_errorCount);
        // The count of failures in a row stops at 3, and a successful read sets it back to 0.
        if (m_errorCount < 3)
            ++m_errorCount;
    }
    endAction(0);
}

int getCVLNetworkTimeout()
{
    static std::once_flag once;
    static int seconds = 120;
    std::call_once(once, [] {
        // Caught inside the lambda: an exception leaving it would make call_once count as not done
        // and pass the error to the caller.
        try {
            const QVariant v = qxnetworker::QXCVLAppRepository().getRepositoryValueForPath(QStringLiteral("corvilo/NetworkTimeout"));
            if (v.isValid())
                seconds = v.toInt();
        } catch (const std::exception&) {
            // No edition repository: the default.
        }
    });
    return seconds;
}

}  // namespace cvl

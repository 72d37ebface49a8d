/*
 * Holds the singleton and builds the current connection from the default profile. init() makes
 * sure a profile exists, through the helper if need be, replaces the old connection, passes the
 * PIN to the kit and then asks whether the device is ready. The kit is kept by reference and
 * shared with the connection, so it has to outlive both.
 */
#include "QXConnectionManager/QXConnectionManager.h"

#include "QXConnectionManager/QXConnection.h"

#include "QXGsmKit/QXGsmKit.h"
#include "QXNetWorker/QXCVLProfile.h"
#include "QXNetWorker/QXCVLProfilesManager.h"

#include "corvilo/error.h"

namespace qxcvlmanager {
namespace {

QXConnectionManager* g_instance = nullptr;

}  // namespace

QXConnectionManager::QXConnectionManager(int applicationType, qxgsm::QXGsmKit& kit)
    : m_softType(applicationType), m_kit(kit)
{
}

QXConnectionManager::~QXConnectionManager()
{
    removeReachabilityListener();
    m_connection.reset();
}

QXConnectionManager* QXConnectionManager::getInstance(int applicationType, qxgsm::QXGsmKit* kit)
{
    // Type and kit count at creation: with a manager of type 5 in place, a call with 9 returns
    // that one unchanged.
    if (!g_instance && applicationType > 0)
        g_instance = new QXConnectionManager(applicationType, kit ? *kit : qxgsm::QXGsmKit::instance());
    return g_instance;
}

void QXConnectionManager::resetInstance() { g_instance = nullptr; }

void QXConnectionManager::release(QXConnectionManager* manager)
{
    // A manager that was forgotten or already replaced does not match and is left to its owner.
    if (manager && manager == g_instance) {
        delete g_instance;
        g_instance = nullptr;
    }
}

int QXConnectionManager::init(const QXInitHelper& helper, void* context)
{
    qxnetworker::QXCVLProfilesManager* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
    if (!profiles->isProfileExists()) {
        if (!helper)
            QX_THROW("Profile does not exists. Undefined initialization helper");
        int out = 0;
        // What the helper writes to out is not read; its return value alone decides.
        const int answer = helper(1, &out, context);
        if (answer == Waiting)
            return Waiting;
        if (answer != 1)
            QX_THROW("Initialization error. Profile does not exists.");
    }
    // The old connection goes first, closing its profile before the default one is opened.
    // Pointers obtained from getConnection() are invalid from here on.
    m_connection.reset();
    qxnetworker::QXCVLProfileHolder profile(profiles->open());
    // Read before profile.release() below, which hands the reference to the connection and empties
    // the holder.
    const QString pin = profile->getPinNumber();
    m_connection.reset(new QXConnection(profile.release(), m_kit));

    // The PIN travels as the profile's text, leading zeros and all; the kit refuses anything but
    // 4 to 8 digits.
    if (!pin.isEmpty()) {
        if (!m_kit.setPin(pin))
            QX_REPORT_ERROR("The profile's PIN is not 4 to 8 digits; no PIN is used");
    } else {
        // Clears a PIN that an earlier profile may have left in the kit.
        m_kit.setPin(std::nullopt);
    }
    // May throw for a profile without a device name; the new connection is then already the
    // current one.
    return m_connection->isConnectable() ? DeviceReady : DeviceNotReady;
}

int QXConnectionManager::removeConnection(QXConnection*)
{
    m_connection.reset();
    return 1;
}

QXNetListenerRef QXConnectionManager::addReachabilityListener(QXNetBaseListener* listener, const QString& host)
{
    if (m_reachability)
        return m_reachability;
    // Kept in a local so that the pointer passed below stays valid during the call.
    const QByteArray name = host.toUtf8();
    m_reachability = ::addReachabilityListener(listener, host.isEmpty() ? nullptr : name.constData());
    if (!m_reachability)
        QX_THROW("Error add reachability listener for corvilo");
    return m_reachability;
}

void QXConnectionManager::removeReachabilityListener()
{
    if (m_reachability) {
        ::removeReachabilityListener(m_reachability);
        m_reachability = nullptr;
    }
}

std::uint32_t QXConnectionManager::getReachability(const QString& host) const
{
    const QByteArray name = host.toUtf8();
    return getReachabilityState(host.isEmpty() ? nullptr : name.constData());
}

}  // namespace qxcvlmanager

#include "QXCVLSessionInfoPlugin.h"

#include "InfoPluginFrame.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"
#include "QXNetWorker/QXCVLRepository.h"
#include "QXNetWorker/QXNetStatistics.h"

#include <QCoreApplication>
#include <QLabel>

using namespace infoplugins;
using namespace qxcvlmanager;

// ---- view controller ----

QXCVLSessionInfoWindowController::~QXCVLSessionInfoWindowController()
{
    deleteFrame(m_mainView, m_window);
}

QWidget* QXCVLSessionInfoWindowController::window()
{
    if (!m_window) {
        const FrameView v = makeFrameView(QStringLiteral("cvl_session_info"), 190, 120);
        m_window = v.window;
        m_mainView = v.mainView;
        const auto tr = [](const char* text) { return QCoreApplication::translate("cvl_session_info", text); };
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        addLabel(v, QStringLiteral("sessionTitle"), tr("Last session:"), 0, 0);
        m_sessionTime = addLabel(v, QStringLiteral("sessionTime"), QString(), 0, 1, right);
        m_upTitle = addLabel(v, QStringLiteral("upTitle"), tr("Sent:"), 1, 0);
        m_sessionUp = addLabel(v, QStringLiteral("sessionUp"), QString(), 1, 1, right);
        m_downTitle = addLabel(v, QStringLiteral("downTitle"), tr("Received:"), 2, 0);
        m_sessionDown = addLabel(v, QStringLiteral("sessionDown"), QString(), 2, 1, right);
        m_totalTitle = addLabel(v, QStringLiteral("totalTitle"), tr("Total:"), 3, 0);
        m_sessionTotal = addLabel(v, QStringLiteral("sessionTotal"), QString(), 3, 1, right);
        clearFields();
        applySkinFontSize(v.contentBox, m_totalTitle);
    }
    return m_window;
}

QWidget* QXCVLSessionInfoWindowController::getMainView()
{
    window();
    return m_mainView;
}

void QXCVLSessionInfoWindowController::clearFields()
{
    setSessionTimeString(QString());
    setSessionUpString(QString());
    setSessionDownString(QString());
    setSessionTotalString(QString());
}

void QXCVLSessionInfoWindowController::setSessionTimeString(const QString& text)
{
    setFieldText(m_sessionTime, text);
}

void QXCVLSessionInfoWindowController::setSessionUpString(const QString& text) { setValue(m_sessionUp, m_upTitle, text); }
void QXCVLSessionInfoWindowController::setSessionDownString(const QString& text) { setValue(m_sessionDown, m_downTitle, text); }
void QXCVLSessionInfoWindowController::setSessionTotalString(const QString& text) { setValue(m_sessionTotal, m_totalTitle, text); }
void QXCVLSessionInfoWindowController::updateUpTitle(const QString& text) { setValue(nullptr, m_upTitle, text); }
void QXCVLSessionInfoWindowController::updateDownTitle(const QString& text) { setValue(nullptr, m_downTitle, text); }
void QXCVLSessionInfoWindowController::updateTotalTitle(const QString& text) { setValue(nullptr, m_totalTitle, text); }

// ---- plug-in ----

QXCVLSessionInfoPlugin::QXCVLSessionInfoPlugin()
    : m_sessionInfoWinController(std::make_unique<QXCVLSessionInfoWindowController>())
{
    setUUID(QUuid(QStringLiteral("F5350BA8-FD1A-11DA-AB18-000A95C7CBF8")));
    setOrder(100);
    m_pluginVersion = kPluginVersion;
}

QXCVLSessionInfoPlugin::~QXCVLSessionInfoPlugin() = default;

std::uint32_t QXCVLSessionInfoPlugin::getPluginVersion() { return kPluginVersion; }

QWidget* QXCVLSessionInfoPlugin::getMainWindow() { return m_sessionInfoWinController->window(); }
QWidget* QXCVLSessionInfoPlugin::getMainView() { return m_sessionInfoWinController->getMainView(); }

void QXCVLSessionInfoPlugin::update()
{
    QXConnectionManager* manager = QXConnectionManager::getInstance(0);
    if (!manager || !manager->getConnection())
        return;
    updateSessionData();
    if (QWidget* view = getMainView())
        view->update();
}

void QXCVLSessionInfoPlugin::updateSessionData()
{
    QXCVLSessionInfoWindowController* view = m_sessionInfoWinController.get();
    view->window();
    try {
        QXConnectionManager* manager = QXConnectionManager::getInstance(0);
        QXConnection* connection = manager ? manager->getConnection() : nullptr;
        if (!connection)
            return;
        const QString device = connection->getDeviceName();
        QString guid;
        {
            const auto repository = qxnetworker::QXCVLUserRepository::sharedUserRepository();
            if (repository->beginSession()) {
                try {
                    guid = repository->lastSessionGUID();
                } catch (...) {
                    repository->endSession();
                    throw;
                }
                repository->endSession();
            }
        }
        if (guid.isEmpty())
            guid = connection->getLastSessionGUID();
        // The SIM's GUID is recorded when its connection comes up: while that session runs, the
        // last ended one is the profile's, and a running session is never the last one.
        if (const QString running = connection->getSessionGUID(); !running.isEmpty() && guid == running) {
            guid = connection->getLastSessionGUID();
            if (guid == running)
                guid.clear();
        }
        bool hasImsi = false;
        const QString tags = connection->copyConnectionTags(&hasImsi);
        view->clearFields();
        if (device.isEmpty() || guid.isEmpty())
            return;
        const QByteArray tagBytes = tags.toUtf8();
        QXNetDataRef data = readSessionStaticsticsShapshot(device.toUtf8().constData(), guid.toUtf8().constData(),
                                                           hasImsi ? tagBytes.constData() : nullptr);
        if (!data)
            return;
        const double duration = readStopSessionTime(data) - readStartSessionTime(data);
        const std::uint64_t out = readTotalOut(data), in = readTotalIn(data);
        releaseDataHandler(data);
        view->setSessionTimeString(timeText(duration));
        view->setSessionUpString(bytesText(static_cast<double>(out)));
        view->setSessionDownString(bytesText(static_cast<double>(in)));
        view->setSessionTotalString(bytesText(static_cast<double>(out + in)));
    } catch (const std::exception& e) {
        logFatal(e);
    } catch (int code) {
        logFatal(code);
    }
}

#include "QXCVLPeriodsInfoPlugin.h"

#include "InfoPluginFrame.h"

#include "QXConnectionManager/QXConnection.h"
#include "QXConnectionManager/QXConnectionManager.h"
#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "QXNetWorker/QXNetStatistics.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QStyle>

using namespace infoplugins;
using namespace qxcvlmanager;

namespace {

QFont boldSystemFont(double size)
{
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPointSizeF(size);
    return f;
}

// The device name and the tags to send (none when the profile has no IMSI); no device: empty.
struct Target {
    QString device;
    QByteArray tags;
    bool hasTags = false;
};

Target targetOf(QXConnection* connection)
{
    Target t;
    if (!connection)
        return t;
    bool hasImsi = false;
    const QString tags = connection->copyConnectionTags(&hasImsi);
    t.device = connection->getDeviceName();
    t.tags = tags.toUtf8();
    t.hasTags = hasImsi;
    return t;
}

QXConnection* currentConnection()
{
    QXConnectionManager* manager = QXConnectionManager::getInstance(0);
    return manager ? manager->getConnection() : nullptr;
}

}  // namespace

// ---- view controller ----

QXCVLPeriodsWindowController::~QXCVLPeriodsWindowController()
{
    deleteFrame(m_mainView, m_window);
}

QWidget* QXCVLPeriodsWindowController::window()
{
    if (!m_window) {
        const FrameView v = makeFrameView(QStringLiteral("cvl_periods_info"), 250, 150);
        m_window = v.window;
        m_mainView = v.mainView;
        const auto tr = [](const char* text) { return QCoreApplication::translate("cvl_periods_info", text); };
        const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
        // The heading has its row to itself: it spans the three columns.
        m_periodTitle = addLabel(v, QStringLiteral("periodTitle"), tr("Billing period"), 0, 0,
                                 Qt::AlignLeft | Qt::AlignVCenter, 3);
        addLabel(v, QStringLiteral("currentTitle"), tr("Current"), 1, 1, right);
        m_lastTitle = addLabel(v, QStringLiteral("lastTitle"), tr("Previous"), 1, 2, right);
        // Shown once a previous period exists: without one its column heads nothing.
        m_lastTitle->hide();
        addLabel(v, QStringLiteral("timeTitle"), tr("Time:"), 2, 0);
        m_current.time = addLabel(v, QStringLiteral("currentPeriodTime"), QString(), 2, 1, right);
        m_last.time = addLabel(v, QStringLiteral("lastPeriodTime"), QString(), 2, 2, right);
        // One row per figure, the current period's value under "Current", the previous one's under
        // "Previous". Each value field has its own title, hidden while the field is empty; both
        // periods' titles of a row sit in its first cell, so the row is named while either has a value.
        const auto row = [&](int r, const char* what, QPointer<QLabel> Fields::*field, QPointer<QLabel> Fields::*title,
                             const QString& titleText) {
            const QString name = QString::fromLatin1(what);
            m_current.*title = addLabel(v, QStringLiteral("current%1Title").arg(name), titleText, r, 0);
            m_last.*title = addLabel(v, QStringLiteral("last%1Title").arg(name), titleText, r, 0);
            m_current.*field = addLabel(v, QStringLiteral("currentPeriod%1").arg(name), QString(), r, 1, right);
            m_last.*field = addLabel(v, QStringLiteral("lastPeriod%1").arg(name), QString(), r, 2, right);
        };
        row(3, "Up", &Fields::up, &Fields::upTitle, tr("Sent:"));
        row(4, "Down", &Fields::down, &Fields::downTitle, tr("Received:"));
        row(5, "Total", &Fields::total, &Fields::totalTitle, tr("Total:"));
        clearFields();
        if (applySkinFontSize(v.contentBox, m_periodTitle))
            m_periodTitle->setFont(boldSystemFont(*skinFontSize()));
        else
            m_periodTitle->setFont(boldSystemFont(QApplication::font().pointSizeF() - 2));
    }
    return m_window;
}

QWidget* QXCVLPeriodsWindowController::getMainView()
{
    window();
    return m_mainView;
}

void QXCVLPeriodsWindowController::clearFields()
{
    for (int period : {0, 1}) {
        setTimeString(period, QString());
        setUpString(period, QString());
        setDownString(period, QString());
        setTotalString(period, QString());
    }
}

void QXCVLPeriodsWindowController::setPreviousPeriodShown(bool shown)
{
    window();
    if (m_lastTitle)
        m_lastTitle->setVisible(shown);
}

void QXCVLPeriodsWindowController::setTimeString(int period, const QString& text)
{
    setFieldText(fields(period).time, text);
}

void QXCVLPeriodsWindowController::setUpString(int period, const QString& text)
{
    setValue(fields(period).up, fields(period).upTitle, text);
    drawOneTitlePerRow();
}

void QXCVLPeriodsWindowController::setDownString(int period, const QString& text)
{
    setValue(fields(period).down, fields(period).downTitle, text);
    drawOneTitlePerRow();
}

void QXCVLPeriodsWindowController::setTotalString(int period, const QString& text)
{
    setValue(fields(period).total, fields(period).totalTitle, text);
    drawOneTitlePerRow();
}

void QXCVLPeriodsWindowController::drawOneTitlePerRow()
{
    for (const auto title : {&Fields::upTitle, &Fields::downTitle, &Fields::totalTitle}) {
        QLabel* current = m_current.*title;
        QLabel* last = m_last.*title;
        if (!current || !last)
            continue;
        QPalette palette = last->palette();
        QColor text = current->palette().color(QPalette::WindowText);
        if (!current->isHidden())
            text.setAlpha(0);
        palette.setColor(QPalette::WindowText, text);
        last->setPalette(palette);
    }
}

// ---- plug-in ----

QXCVLPeriodsInfoPlugin::QXCVLPeriodsInfoPlugin()
    : m_periodsWindowController(std::make_unique<QXCVLPeriodsWindowController>())
{
    setUUID(QUuid(QStringLiteral("9E2B86C0-FC70-11DA-820C-000A95C7CBF8")));
    setOrder(50);
    m_pluginVersion = kPluginVersion;
}

QXCVLPeriodsInfoPlugin::~QXCVLPeriodsInfoPlugin() = default;

std::uint32_t QXCVLPeriodsInfoPlugin::getPluginVersion() { return kPluginVersion; }

QWidget* QXCVLPeriodsInfoPlugin::getMainWindow() { return m_periodsWindowController->window(); }
QWidget* QXCVLPeriodsInfoPlugin::getMainView() { return m_periodsWindowController->getMainView(); }

void QXCVLPeriodsInfoPlugin::update()
{
    updatePeriodsData();
    if (QWidget* view = getMainView())
        view->update();
}

void QXCVLPeriodsInfoPlugin::statusDidChange(std::uint32_t status, QObject*)
{
    if (status == StatusConnected) {
        startStatsUpdate();
    } else if (status == StatusDisconnected) {
        stopStatsUpdate();
        updateCurrentPeriod();
    }
}

void QXCVLPeriodsInfoPlugin::startStatsUpdate()
{
    stopStatsUpdate();
    m_updateStatsTimer = pluginClock().createTimer();
    m_updateStatsTimer->setCallback([this] { updateCurrentPeriod(); });
    m_updateStatsTimer->start(corvilo::Millis(2000), true);
}

void QXCVLPeriodsInfoPlugin::stopStatsUpdate()
{
    if (m_updateStatsTimer) {
        m_updateStatsTimer->stop();
        m_updateStatsTimer.reset();
    }
}

void QXCVLPeriodsInfoPlugin::updatePeriodsData()
{
    m_periodsWindowController->window();
    try {
        QXConnection* connection = currentConnection();
        if (!connection) {
            stopStatsUpdate();
            return;
        }
        const Target t = targetOf(connection);
        if (t.device.isEmpty())
            return;
        m_currentStartInterval = m_currentEndInterval = m_lastStartInterval = m_lastEndInterval = 0;
        // A failed computation leaves the bounds 0 and the fields as they were.
        const PeriodBounds b = computePeriodBounds(
            [](const QString& key) {
                return qxnetworker::QXCVLPreferencesStorage::getInstance()->getValueForPreference(key);
            },
            pluginClock().now());
        m_currentStartInterval = b.currentStart;
        m_currentEndInterval = b.currentEnd;
        m_lastStartInterval = b.lastStart;
        m_lastEndInterval = b.lastEnd;
        m_periodsWindowController->clearFields();
        m_periodsWindowController->setPreviousPeriodShown(m_lastStartInterval > 0 && m_lastEndInterval > 0);

        const QByteArray device = t.device.toUtf8();
        const char* tags = t.hasTags ? t.tags.constData() : nullptr;
        showCurrentPeriod(device.constData(), tags);
        if (m_lastStartInterval > 0 && m_lastEndInterval > 0) {
            QXNetDataRef last =
                readStaticsticsShapshotForPeriod(device.constData(), m_lastStartInterval, m_lastEndInterval, tags);
            if (last) {
                updateWithData(last, 1);
                releaseDataHandler(last);
            }
        }
    } catch (const PeriodError& e) {
        qCWarning(lcInfoPlugins).noquote() << e.what();
    } catch (const std::exception& e) {
        logFatal(e);
    } catch (int code) {
        logFatal(code);
    }
}

void QXCVLPeriodsInfoPlugin::updateCurrentPeriod()
{
    try {
        const Target t = targetOf(currentConnection());
        if (t.device.isEmpty() || (m_currentStartInterval == 0 && m_currentEndInterval == 0)) {
            qCWarning(lcInfoPlugins) << "Warning!!! Invalid parameters. Impossible to update current period";
            return;
        }
        const QByteArray device = t.device.toUtf8();
        const char* tags = t.hasTags ? t.tags.constData() : nullptr;
        showCurrentPeriod(device.constData(), tags);
    } catch (const std::exception& e) {
        logFatal(e);
    } catch (int code) {
        logFatal(code);
    }
}

void QXCVLPeriodsInfoPlugin::showCurrentPeriod(const char* device, const char* tags)
{
    QXNetDataRef current = (m_currentStartInterval > 0 && m_currentEndInterval > 0)
        ? readStaticsticsShapshotForPeriod(device, m_currentStartInterval, m_currentEndInterval, tags)
        : readStaticsticsShapshotBeforeDate(device, m_currentEndInterval, tags);
    if (current) {
        updateWithData(current, 0);
        releaseDataHandler(current);
    }
}

void QXCVLPeriodsInfoPlugin::updateWithData(QXNetDataRef data, int period)
{
    const double duration = readStopSessionTime(data) - readStartSessionTime(data);
    const std::uint64_t out = readTotalOut(data), in = readTotalIn(data);
    QXCVLPeriodsWindowController* view = m_periodsWindowController.get();
    view->setTimeString(period, timeText(duration));
    view->setUpString(period, bytesText(static_cast<double>(out)));
    view->setDownString(period, bytesText(static_cast<double>(in)));
    view->setTotalString(period, bytesText(static_cast<double>(out + in)));
}

void QXCVLPeriodsInfoPlugin::setClock(quintptr c)
{
    infoplugins::setClock(reinterpret_cast<corvilo::Clock*>(c));
}

QList<double> QXCVLPeriodsInfoPlugin::bounds() const
{
    return {m_currentStartInterval, m_currentEndInterval, m_lastStartInterval, m_lastEndInterval};
}

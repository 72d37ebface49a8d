#include "QXCVLMenuExtra.h"

#include <QXControls/QXStatusWindow.h>
#include <QXNetWorker/QXCVLFinder.h>
#include <QXNetWorker/QXCVLPreferencesStorage.h>
#include <QXNetWorker/QXCVLProfilesManager.h>
#include <QXNetWorker/QXNetStatistics.h>
#include <corvilo/QXNotificationCenter.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <QSystemTrayIcon>

#include <cstdio>

using qxnetworker::QXCVLPreferencesStorage;

namespace {

constexpr char kShowTime[] = "MenuExtraShowConnectionTime";
constexpr char kShowStatus[] = "MenuExtraShowConnectionStatus";
constexpr char kShowStatusWindow[] = "MenuExtraShowConnectionStatusWindow";
constexpr char kShowInMenuBar[] = "ShowCVLStatusInMenuBar";

void logLine(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

bool preference(const char* key)
{
    return QXCVLPreferencesStorage::getInstance()->getValueForPreference(QLatin1String(key)).toBool();
}

// The bundle's image "cvl_status_item", scaled to 16 x 16.
QPixmap makeIcon()
{
    return QPixmap(QStringLiteral(":/menuextra/cvl_status_item.png"))
        .scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

}  // namespace

// ---- view ----

QXCVLMenuExtraView::QXCVLMenuExtraView(QXCVLMenuExtra* extra)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint), m_extra(extra)
{
    setObjectName(QStringLiteral("cvl_menu_extra_view"));
    resize(QXCVLMenuExtra::kIconWidth, QXCVLMenuExtra::kHeight);
}

void QXCVLMenuExtraView::paintEvent(QPaintEvent*)
{
    const QImage picture = m_extra->image();
    if (picture.isNull()) {
        logLine(QStringLiteral("Menu Extra image is invalid"));
        return;
    }
    QPainter p(this);
    const int dx = qMax(0, (width() - picture.width()) / 2);
    const int dy = qMax(0, (height() - picture.height()) / 2);
    // A panel of its own: without a compositor a see-through window shows black behind the text.
    p.fillRect(rect(), palette().color(m_extra->isMenuVisible() ? QPalette::Highlight : QPalette::Window));
    p.drawImage(dx, dy, picture);
}

void QXCVLMenuExtraView::mousePressEvent(QMouseEvent*)
{
    m_extra->cvlMenu();
}

// ---- extra ----

QXCVLMenuExtra::QXCVLMenuExtra(QXCVLMobileConnector::Dependencies deps) : m_deps(std::move(deps))
{
    m_statusAnimationTimer.setInterval(30);
    connect(&m_statusAnimationTimer, &QTimer::timeout, this, &QXCVLMenuExtra::renderExtraView);
    m_resizeTimer.setSingleShot(true);
    connect(&m_resizeTimer, &QTimer::timeout, this, &QXCVLMenuExtra::resizeStep);
    m_stopTimer.setSingleShot(true);
    m_stopTimer.setInterval(4000);
    connect(&m_stopTimer, &QTimer::timeout, this, &QXCVLMenuExtra::stopStatusAnimation);
    m_connectionTimer.setInterval(1000);
    connect(&m_connectionTimer, &QTimer::timeout, this, &QXCVLMenuExtra::fireConnectionTimeUpdate);
    coreInit();
}

QXCVLMenuExtra::~QXCVLMenuExtra()
{
    removeCVLMenuExtra();
    m_connector.reset();
}

void QXCVLMenuExtra::coreInit()
{
    qxcvlmanager::QXConnectionManager::resetInstance();
    m_font = QApplication::font();
    m_menu = std::make_unique<QMenu>();
    m_menu->setObjectName(QStringLiteral("cvl_menu_extra"));
    struct Item {
        int tag;
        const char* title;
        void (QXCVLMenuExtra::*action)();
        bool checkable;
    } items[] = {
        {TagProcess, "Connect...", &QXCVLMenuExtra::cvlProcess, false},
        {0, "Open Corvilo", &QXCVLMenuExtra::cvlOpen, false},
        {TagConfigure, "Configure...", &QXCVLMenuExtra::cvlConfigure, false},
        {TagShowTime, "Show Connection Time", &QXCVLMenuExtra::cvlShowTime, true},
        {TagShowStatus, "Show Connection Status", &QXCVLMenuExtra::cvlShowStatus, true},
        {TagShowStatusWindow, "Show Status Window", &QXCVLMenuExtra::cvlShowStatusWindow, true},
    };
    for (const Item& item : items) {
        if (item.tag == TagShowTime)
            m_menu->addSeparator();
        QAction* action = m_menu->addAction(QLatin1String(item.title));
        action->setProperty("tag", item.tag);
        action->setCheckable(item.checkable);
        connect(action, &QAction::triggered, this, [this, fn = item.action] { (this->*fn)(); });
    }
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        beginExtraMenu();
        for (QAction* a : m_menu->actions())
            if (!a->isSeparator())
                cvlValidateMenuItem(a);
    });
    connect(m_menu.get(), &QMenu::aboutToHide, this, &QXCVLMenuExtra::endExtraMenu);

    m_statusWindowCtrl = std::make_unique<QXStatusWindowController>();
    m_statusWindowCtrl->setDelegate(this);
    m_cvlIcon = makeIcon();
    m_extraView = std::make_unique<QXCVLMenuExtraView>(this);
    m_isExtraMenuVisible = false;
    m_statusString.clear();
    m_statusStringImage = QImage();
    m_windowOffset = 0;
    m_targetWidth = kIconWidth;
    m_connector = std::make_unique<QXCVLMobileConnector>(this, m_deps);
}

bool QXCVLMenuExtra::loadCVLMenuExtra()
{
    if (isCVLMenuExtraLoaded())
        return true;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        logLine(QStringLiteral("QXCVLMenuExtra: no system tray; the menu-bar item is not shown."));
        return false;
    }
    m_statusItem = new QSystemTrayIcon(QIcon(m_cvlIcon), this);
    m_statusItem->setContextMenu(m_menu.get());
    connect(m_statusItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            cvlMenu();
    });
    updateToolTip();
    m_statusItem->show();
    return true;
}

void QXCVLMenuExtra::removeCVLMenuExtra()
{
    if (m_statusItem) {
        m_statusItem->hide();
        delete m_statusItem;
        m_statusItem = nullptr;
    }
    if (m_extraView)
        m_extraView->hide();
}

bool QXCVLMenuExtra::isCVLMenuExtraLoaded() const
{
    return m_statusItem != nullptr;
}

void QXCVLMenuExtra::cvlProcess()
{
    m_connector->process();
}

void QXCVLMenuExtra::cvlOpen()
{
    QXNotificationCenter::defaultCenter().post(QStringLiteral("QXCVL_OpenMainApplication"));
}

void QXCVLMenuExtra::cvlConfigure()
{
    cvlOpen();
    auto proxy = qxnetworker::QXCVLFinder::getCVLProxyWithTimeout(5.0);
    if (proxy && proxy->cvlIsReadyForInvocation())
        proxy->invokeConfiguration();
}

bool QXCVLMenuExtra::updatePreference(const char* key, QAction* item)
{
    const bool on = !preference(key);
    if (item)
        item->setChecked(on);
    auto* prefs = QXCVLPreferencesStorage::getInstance();
    prefs->setValue(on, QLatin1String(key));
    try {
        prefs->store();
    } catch (const std::exception& e) {
        logLine(QString::fromLocal8Bit(e.what()));
    }
    return on;
}

namespace {
QAction* actionWithTag(QMenu* menu, int tag)
{
    for (QAction* a : menu->actions())
        if (a->property("tag").toInt() == tag && !a->isSeparator())
            return a;
    return nullptr;
}
}  // namespace

void QXCVLMenuExtra::cvlShowTime()
{
    QAction* item = actionWithTag(m_menu.get(), TagShowTime);
    const bool on = updatePreference(kShowTime, item);
    if (m_connector->isConnected()) {
        if (on) {
            startConnectionTimer();
        } else {
            stopConnectionTimer();
            updateStatus(QString());
            resizeExtraViewWithWidth(kIconWidth);
        }
    }
}

void QXCVLMenuExtra::cvlShowStatus()
{
    QAction* item = actionWithTag(m_menu.get(), TagShowStatus);
    updatePreference(kShowStatus, item);
}

void QXCVLMenuExtra::cvlShowStatusWindow()
{
    QAction* item = actionWithTag(m_menu.get(), TagShowStatusWindow);
    updatePreference(kShowStatusWindow, item);
}

void QXCVLMenuExtra::cvlValidateMenuItem(QAction* item)
{
    switch (item->property("tag").toInt()) {
    case TagProcess: {
        auto* profiles = qxnetworker::QXCVLProfilesManager::getInstance();
        const bool haveProfile = profiles && profiles->isProfileExists();
        if (m_connector->isBusy() || !haveProfile) {
            item->setEnabled(false);
        } else if (m_cvlLaunched && !m_isConnected) {
            // The running application connects: ready when it is set up and has nothing under way.
            item->setText(QStringLiteral("Connect..."));
            item->setEnabled(m_cvlReady && !m_cvlIsBusy);
        } else if (!m_isConnected) {
            item->setText(QStringLiteral("Connect..."));
            item->setEnabled(m_connector->update() && !m_cvlIsBusy);
        } else {
            item->setText(QStringLiteral("Disconnect..."));
            item->setEnabled(true);
        }
        return;
    }
    case TagShowTime: item->setChecked(preference(kShowTime)); item->setEnabled(true); return;
    case TagShowStatus: item->setChecked(preference(kShowStatus)); item->setEnabled(true); return;
    case TagShowStatusWindow: item->setChecked(preference(kShowStatusWindow)); item->setEnabled(true); return;
    case TagConfigure: item->setEnabled(!m_connector->isBusy() && !m_cvlIsBusy && !m_isConnected); return;
    default: item->setEnabled(true); return;
    }
}

void QXCVLMenuExtra::cvlMenu()
{
    if (m_connector->isBusy()) {
        showStatusWindowOrCloseIfVisible(true);
        return;
    }
    const QPoint at = m_statusItem ? m_statusItem->geometry().bottomLeft() : m_extraView->mapToGlobal(QPoint(0, kHeight));
    m_menu->popup(at);
}

void QXCVLMenuExtra::beginExtraMenu()
{
    m_isExtraMenuVisible = true;
    m_extraView->update();
    QXCVLPreferencesStorage::getInstance()->load(QLatin1String(QXCVLPreferencesStorage::kSharedPreferencesFile));
    m_isConnected = m_connector->isConnected();
    m_cvlIsBusy = false;
    m_cvlReady = false;
    m_cvlLaunched = m_deps.isCVLLaunched ? m_deps.isCVLLaunched() : qxnetworker::QXCVLFinder::isCVLLaunched();
    if (m_cvlLaunched) {
        auto proxy = m_deps.cvlProxy ? m_deps.cvlProxy(2.0) : qxnetworker::QXCVLFinder::getCVLProxyWithTimeout(2.0);
        if (proxy) {
            m_cvlIsBusy = proxy->cvlIsBusy();
            m_cvlReady = proxy->cvlIsReadyForInvocation();
        }
    }
}

void QXCVLMenuExtra::endExtraMenu()
{
    m_isExtraMenuVisible = false;
    m_extraView->update();
}

bool QXCVLMenuExtra::isMenuVisible() const
{
    return m_isExtraMenuVisible || (m_statusWindowCtrl->window() && m_statusWindowCtrl->window()->isVisible());
}

void QXCVLMenuExtra::statusWindowWillClose(QXStatusWindowController*)
{
    endExtraMenu();
}

QPoint QXCVLMenuExtra::positionInScreen(const QRect& item, const QSize& size, const QRect& screen)
{
    int x = item.left();
    int y = item.bottom() + 1;
    if (y + size.height() > screen.bottom() + 1)
        y = item.top() - size.height();  // a tray at the bottom: the window stands above it
    x = std::max(screen.left(), std::min(x, screen.right() + 1 - size.width()));
    y = std::max(screen.top(), std::min(y, screen.bottom() + 1 - size.height()));
    return QPoint(x, y);
}

QPoint QXCVLMenuExtra::getPositionForWindow(const QSize& windowSize, const QSize& maxSize) const
{
    const QRect item = m_statusItem && m_statusItem->geometry().isValid()
                           ? m_statusItem->geometry()
                           : QRect(m_extraView->mapToGlobal(QPoint(0, 0)), QSize(m_extraView->width(), kHeight));
    // The screen that holds the tray.
    const QScreen* screen = QGuiApplication::screenAt(item.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return item.bottomLeft();
    return positionInScreen(item, windowSize.expandedTo(maxSize), screen->geometry());
}

void QXCVLMenuExtra::showStatusWindowOrCloseIfVisible(bool closeIfVisible)
{
    QXStatusWindow* window = m_statusWindowCtrl->window();
    if (!window)
        return;
    if (!window->isVisible()) {
        window->move(getPositionForWindow(window->size(), window->maxSize()));
        m_statusWindowCtrl->showWindow();
    } else if (closeIfVisible) {
        m_statusWindowCtrl->close();
    }
}

// ---- connector reports ----

void QXCVLMenuExtra::statusDidChange(const QString& text)
{
    startStatusAnimation();
    updateStatus(text);
}

void QXCVLMenuExtra::statusDidChangeEx(const QString& text)
{
    m_statusWindowCtrl->updateStatusWith(text);
}

void QXCVLMenuExtra::operationProgress(float fraction)
{
    m_statusWindowCtrl->updateProgress(fraction);
}

void QXCVLMenuExtra::operationDidStart(int)
{
    m_linkUp = false;
    updateToolTip();
    startStatusAnimation();
    m_statusWindowCtrl->updateProgress(0);
    if (preference(kShowStatusWindow) && preference(kShowInMenuBar))
        showStatusWindowOrCloseIfVisible(false);
}

void QXCVLMenuExtra::operationDidFinish(int code)
{
    m_statusWindowCtrl->close();
    stopStatusAnimation();
    m_linkUp = code == QXCVLMobileConnector::Connected;
    updateToolTip();
    if (code == QXCVLMobileConnector::Connected) {
        if (preference(kShowTime))
            startConnectionTimer();
        else
            updateStatus(QString());
    } else if (code == QXCVLMobileConnector::NotConnected) {
        stopConnectionTimer();
        updateStatus(QString());
    }
}

void QXCVLMenuExtra::operationDidFinishWithError(int)
{
    m_linkUp = false;
    updateToolTip();
    m_statusWindowCtrl->close();
    m_stopTimer.start();
}

// ---- text, width, drawing ----

void QXCVLMenuExtra::updateStatus(const QString& text)
{
    if (text == m_statusString && text.isNull() == m_statusString.isNull())
        return;
    m_statusStringImage = QImage();
    m_statusString = text;
    updateToolTip();
}

QString QXCVLMenuExtra::stateText() const
{
    // While connected the text beside the icon is the connection time.
    if (m_linkUp)
        return m_statusString.isEmpty() ? QStringLiteral("Connected") : QStringLiteral("Connected ") + m_statusString;
    return m_statusString.isEmpty() ? QStringLiteral("Corvilo") : m_statusString;
}

void QXCVLMenuExtra::updateToolTip()
{
    const QString text = stateText();
    if (m_statusItem)
        m_statusItem->setToolTip(text);
    if (m_extraView)
        m_extraView->setAccessibleName(text);
}

void QXCVLMenuExtra::startStatusAnimation()
{
    m_stopTimer.stop();
    stopConnectionTimer();
    if (!preference(kShowStatus) || m_statusAnimationTimer.isActive())
        return;
    m_statusAnimationTimer.start();
    m_windowOffset = 0;
    resizeExtraViewWithWidth(kScrollWidth);
}

void QXCVLMenuExtra::stopStatusAnimation()
{
    m_statusAnimationTimer.stop();
    m_stopTimer.stop();
    resizeExtraViewWithWidth(kIconWidth);
}

void QXCVLMenuExtra::showStatus()
{
    stopStatusAnimation();
    m_windowOffset = 0;
    const int textWidth = m_statusString.isEmpty() ? 0 : QFontMetrics(m_font).horizontalAdvance(m_statusString);
    resizeExtraViewWithWidth(textWidth + kIconWidth);
    m_extraView->update();
}

void QXCVLMenuExtra::resizeExtraViewWithWidth(int width)
{
    m_resizeTimer.stop();
    m_targetWidth = width;
    m_resizeTimer.start(100);
}

int QXCVLMenuExtra::viewWidth() const
{
    return m_extraView->width();
}

void QXCVLMenuExtra::resizeStep()
{
    const int current = m_extraView->width();
    const int delta = m_targetWidth - current;
    const int next = qAbs(delta) <= 3 ? m_targetWidth : current + (delta > 0 ? 3 : -3);
    m_extraView->resize(next, kHeight);
    placeView();
    m_extraView->update();
    if (next != m_targetWidth)
        m_resizeTimer.start(30);
    QXStatusWindow* window = m_statusWindowCtrl->window();
    if (window && window->isVisible())
        window->move(getPositionForWindow(window->size(), window->maxSize()));
}

void QXCVLMenuExtra::placeView()
{
    // The panel shows only while wider than the icon, at the tray icon.
    if (m_extraView->width() <= kIconWidth) {
        m_extraView->hide();
        return;
    }
    if (m_statusItem && m_statusItem->geometry().isValid()) {
        // At the icon, moved left as far as it takes to stay on the screen that holds the tray.
        const QRect item = m_statusItem->geometry();
        QPoint at = item.topLeft();
        if (const QScreen* screen = QGuiApplication::screenAt(item.center()))
            at.setX(std::max(screen->geometry().left(),
                             std::min(at.x(), screen->geometry().right() + 1 - m_extraView->width())));
        m_extraView->move(at);
    }
    if (m_statusItem)
        m_extraView->show();
}

void QXCVLMenuExtra::renderExtraView()
{
    ++m_windowOffset;
    m_extraView->update();
}

int QXCVLMenuExtra::wrappedOffset(int offset, int textWidth)
{
    return offset >= textWidth + kTextGap ? offset - (textWidth + kTextGap) : offset;
}

QImage QXCVLMenuExtra::image()
{
    if (m_extraView->width() == kIconWidth)
        return m_cvlIcon.toImage();
    m_renderedImage = renderExtraImage();
    return m_renderedImage;
}

QImage QXCVLMenuExtra::renderExtraImage()
{
    QImage out(kScrollWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.drawPixmap(0, qMax(0, (kHeight - m_cvlIcon.height()) / 2), m_cvlIcon);
    if (m_statusStringImage.isNull() && !m_statusString.isEmpty()) {
        const QFontMetrics metrics(m_font);
        m_statusStringImage = QImage(qMax(1, metrics.horizontalAdvance(m_statusString)), metrics.height(),
                                     QImage::Format_ARGB32_Premultiplied);
        m_statusStringImage.fill(Qt::transparent);
        QPainter tp(&m_statusStringImage);
        tp.setFont(m_font);
        tp.setPen(Qt::black);
        tp.drawText(0, metrics.ascent(), m_statusString);
    }
    if (m_statusStringImage.isNull())
        return out;
    const int tw = m_statusStringImage.width();
    const int th = m_statusStringImage.height();
    m_windowOffset = wrappedOffset(m_windowOffset, tw);
    const int g = m_windowOffset;
    const int y = (kHeight - th) / 2;
    if (tw > g) {
        p.drawImage(QPoint(kIconWidth, y), m_statusStringImage, QRect(g, 0, tw - g, th));
        const int m = tw + kTextGap - g;
        if (m < kScrollWidth - kIconWidth)
            p.drawImage(QPoint(m + kIconWidth, y), m_statusStringImage);
    } else {
        p.drawImage(QPoint(kTextGap - (g - tw) + kIconWidth, y), m_statusStringImage);
    }
    return out;
}

void QXCVLMenuExtra::startConnectionTimer()
{
    m_connectionTimer.stop();
    m_connectionTimer.start();
    fireConnectionTimeUpdate();
}

void QXCVLMenuExtra::stopConnectionTimer()
{
    m_connectionTimer.stop();
}

void QXCVLMenuExtra::fireConnectionTimeUpdate()
{
    if (!m_connectionTimer.isActive())
        return;
    if (!preference(kShowTime)) {
        updateStatus(QString());
        return;
    }
    updateStatus(qxnetworker::copyReadableTimeIntervalString(m_connector->getConnectionInterval()));
    showStatus();
}

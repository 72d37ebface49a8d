/*
 * Builds the main window from its generated form, connects its buttons and menu actions to short
 * methods that mostly forward to the core, and looks after the window's status line, title,
 * opacity and saved position. The window calls back into the controller through a plain pointer
 * when it is about to close or becomes active, and by signals when a modal dialog opens or ends.
 * Status texts pass through setStatus into a queue and reach the label in fireStatusUpdate.
 * Construction sets up the widgets at once, but the core is started later, in
 * applicationDidFinishLaunching, and may be null.
 */
#include "QXCVLController.h"

#include "ui_QXCVLMainWindow.h"

#include "QXCVLConfigDialogCtrl.h"
#include "QXCVLSelectProfileWinCtrl.h"
#include "QXCVLWindowsCore.h"
#include "QXCVLMenuManager.h"
#include "QXCVLSkinProvider.h"
#include "QXDockIconManager.h"
#include "core/QXCVLStrings.h"
#include "device/QXCVLDeviceController.h"
#include "plugins/QXCVLPluginsContainer.h"

#include "QXNetWorker/QXCVLPreferencesStorage.h"
#include "QXControls/QXWindowPlacement.h"
#include "QXNetWorker/QXCVLRepository.h"
#include "QXNetWorker/QXStatusQueue.h"
#include "corvilo/clock.h"
#include "corvilo/paths.h"
#include "corvilo/plist.h"

#include <QAction>
#include <QCloseEvent>
#include <QDebug>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include <exception>

namespace cvl {
namespace {

constexpr char kWindowFramesFile[] = "window-frames.plist";

// A repository that throws gives an invalid QVariant, so callers see false from toBool and a null
// string from toString. setTitle depends on that null to choose its default prefix.
QVariant editionValue(const char* path)
{
    try {
        return qxnetworker::QXCVLAppRepository().getRepositoryValueForPath(QLatin1String(path));
    } catch (const std::exception&) {
        return QVariant();
    }
}

// The same rule for the table name: a throwing repository gives an empty name and the exception
// goes no further.
QString editionTable()
{
    try {
        return qxnetworker::QXCVLAppRepository().copyLocalizableTableName();
    } catch (const std::exception&) {
        return QString();
    }
}

QString framesFile() { return corvilo::paths::userConfigDir() + QLatin1Char('/') + QLatin1String(kWindowFramesFile); }

}  // namespace

// ---- main window ----

QXCVLMainWindow::QXCVLMainWindow(QWidget* parent) : QXCVLWindow(parent) {}

void QXCVLMainWindow::closeEvent(QCloseEvent* event)
{
    // The order of the tests matters: m_closeAllowed comes first so that closeMainWindowNow gets
    // through without the core being asked. A window that has no controller closes freely. The
    // position is saved only when the close is accepted, so a refused close writes nothing.
    if (m_closeAllowed || !m_controller || m_controller->windowShouldClose()) {
        if (m_controller)
            m_controller->saveFrame();
        event->accept();
    } else {
        event->ignore();
    }
}

void QXCVLMainWindow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // ActivationChange is sent both when the window gains and when it loses activation;
    // isActiveWindow lets only the gain through.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_controller)
        m_controller->windowDidBecomeMain();
}

void QXCVLMainWindow::childEvent(QChildEvent* event)
{
    QWidget::childEvent(event);
    // When a child is added, its constructor may still be running, so at this point it can be
    // relied on only as a QWidget and a cast to QDialog could fail. The filter is therefore put on
    // every widget child, and eventFilter decides later which of them are dialogs.
    if (event->added() && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
}

bool QXCVLMainWindow::eventFilter(QObject* watched, QEvent* event)
{
    auto* dialog = qobject_cast<QDialog*>(watched);
    // Only modal dialogs count as sheets, and the modality is read at the moment of the event. The
    // filter just observes: the event goes on to the base class and is not swallowed here.
    if (dialog && dialog->windowModality() != Qt::NonModal) {
        if (event->type() == QEvent::Show)
            Q_EMIT sheetWillBegin();
        else if (event->type() == QEvent::Hide)
            Q_EMIT sheetDidEnd();
    }
    return QWidget::eventFilter(watched, event);
}

void QXAlphaWindowAnimation::setCurrentProgress(double progress)
{
    QXAnimation::setCurrentProgress(progress);
    // Goes linearly from 1.0 down to the limit: with a limit of 0.4, progress 0.5 gives 1 - 0.6 *
    // 0.5 = 0.7 and progress 1 gives 0.4. The cast is unchecked, so the delegate has to be the
    // widget to fade.
    if (auto* window = static_cast<QWidget*>(delegate()))
        window->setWindowOpacity(1.0 - (1.0 - m_alphaLimit) * progress);
}

// ---- controller ----

namespace {

// The rotation hint: a circular arrow in the window's text colour.
QPixmap rotationHintImage(QSize size, qreal ratio, const QColor& colour)
{
    // The pixmap is allocated in device pixels but painted in logical ones: a 20 by 20 hint at
    // ratio 2 gets 40 by 40 pixels, while the coordinates below still run from 0 to 20. It must be
    // filled with transparency before painting, since a new pixmap's contents are undefined.
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset of 3 keeps the round pen and the arrow head, which reaches past the ring, inside
    // the pixmap.
    const QRectF ring = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(3, 3, -3, -3);
    painter.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. The arc
    // starts at 60 degrees and spans 300, which leaves a gap between 0 and 60 degrees. The factors
    // 0.5 and 0.866 below are the cosine and sine of 60 degrees; y is subtracted because it grows
    // downwards.
    painter.drawArc(ring, 60 * 16, 300 * 16);
    // The arrow head at the arc's end (its start angle, 60 degrees), pointing along the turn.
    const QPointF tip(ring.center().x() + ring.width() / 2 * 0.5, ring.center().y() - ring.height() / 2 * 0.866);
    QPolygonF head;
    head << tip + QPointF(-3.2, -1.6) << tip + QPointF(1.4, -2.6) << tip + QPointF(0.2, 2.2);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(head);
    return pixmap;
}

}  // namespace

// A null clock selects the system clock, which the status queue made in awakeFromNib then uses.
// The core pointer is only stored here and is not owned.
QXCVLController::QXCVLController(QXCVLControllerCore* core, corvilo::Clock* clock)
    : m_core(core), m_clock(clock ? clock : &corvilo::Clock::system()),
      m_mainWindow(std::make_unique<QXCVLMainWindow>()), ui(std::make_unique<Ui::QXCVLMainWindow>()),
      m_dockMenu(std::make_unique<QMenu>())
{
    ui->setupUi(m_mainWindow.get());
    ui->rotateIcon->setPixmap(rotationHintImage(ui->rotateIcon->size(), m_mainWindow->devicePixelRatioF(),
                                                m_mainWindow->palette().color(QPalette::WindowText)));
    m_mainWindow->m_controller = this;
    connect(m_mainWindow.get(), &QXCVLMainWindow::sheetWillBegin, this, &QXCVLController::windowWillBeginSheet);
    connect(m_mainWindow.get(), &QXCVLMainWindow::sheetDidEnd, this, &QXCVLController::windowDidEndSheet);
    connect(ui->connectButton, &QPushButton::clicked, this, &QXCVLController::cvlConnect);
    connect(ui->changeProfileButton, &QPushButton::clicked, this, &QXCVLController::cvlChangeProfile);
    // The lamp has no text: assistive technologies read this name and its tool tip.
    ui->reachableLabel->setAccessibleName(L("Internet reachability"));
    m_mainWindow->setConnectHandler([this] { cvlConnect(); });
    // The menus of the window file; without a menu bar of the desktop's own the window makes room
    // for it above its controls.
    if (!ui->mainMenu->isNativeMenuBar()) {
        const int height = ui->mainMenu->height();
        // Only direct children are moved, because nested widgets travel with their parent and
        // would otherwise be shifted twice.
        for (QWidget* child : m_mainWindow->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child != ui->mainMenu)
                child->move(child->x(), child->y() + height);
        }
        m_mainWindow->resize(m_mainWindow->width(), m_mainWindow->height() + height);
    }
    // The controls sit where the window file puts them: the window offers no resizing.
    m_mainWindow->setFixedSize(m_mainWindow->size());
    connect(ui->actionQuit, &QAction::triggered, this, [] {
        if (auto* app = QXCVLApplicationCore::instance())
            app->terminate();
    });
    connect(ui->actionPreferences, &QAction::triggered, this, &QXCVLController::cvlPreferences);
    connect(ui->actionCheckForUpdates, &QAction::triggered, this, &QXCVLController::cvlStartManualCheckForUpdates);
    connect(ui->actionChangeProfile, &QAction::triggered, this, &QXCVLController::cvlChangeProfile);
    connect(ui->actionHelp, &QAction::triggered, this, &QXCVLController::cvlHelp);
    connect(ui->actionAbout, &QAction::triggered, this, &QXCVLController::cvlAbout);
    connect(ui->actionSupportPage, &QAction::triggered, this, &QXCVLController::cvlSupport);
    connect(ui->actionSupportInfo, &QAction::triggered, this, &QXCVLController::cvlSupportInfo);
    connect(ui->actionUpdatePage, &QAction::triggered, this, [this] {
        if (m_core)
            m_core->checkForUpdate();
    });
    // The callback keeps a plain pointer to the window, so the core must not run it after the
    // window is gone. Without a core the notification is sent at once.
    connect(ui->actionSaveSupportReport, &QAction::triggered, this, [this] {
        QXCVLWindow* window = m_mainWindow.get();
        if (m_core)
            m_core->saveSupportInfo([window] { window->sendSaveNotification(); });
        else
            window->sendSaveNotification();
    });
    m_dockMenu->addAction(ui->actionDockConnect);
    connect(ui->actionDockConnect, &QAction::triggered, this, &QXCVLController::cvlConnect);
    // Must come last: awakeFromNib may call setupToolbar, which replaces the fixed size set above
    // and expects the children to have been moved below an in-window menu bar already.
    awakeFromNib();
}

QXCVLController::~QXCVLController()
{
    // The dialogs go first; their last hiding reports to nobody.
    disconnect(m_mainWindow.get(), nullptr, this, nullptr);
    m_selectProfileWindow.reset();
    m_configDialog.reset();
    // The window is destroyed only after this body has run. With the pointer cleared, a late close
    // or activation event cannot reach a controller that is being torn down.
    m_mainWindow->m_controller = nullptr;
}

void QXCVLController::awakeFromNib()
{
    m_resizeFactorWidth = 1.0f;
    m_resizeFactorHeight = 1.0f;
    m_statusQueue = std::make_unique<qxnetworker::QXStatusQueue>(1.0, *m_clock);
    m_statusQueue->setDelegate(this);
    // The callback is given by name, so renaming fireStatusUpdate would still compile and leave
    // this string stale. The method is marked Q_INVOKABLE in the header for the same reason.
    m_statusQueue->setAction("fireStatusUpdate");
    ui->cvlLogoImageView->setPixmap(applicationNamedImage(QStringLiteral("cvl_dock_icon_frame1")));
    m_logoManager = std::make_unique<QXIconViewManager>(ui->cvlLogoImageView);
    QXCVLSkinProvider::defaultProvider().setupSkin(this);
    // Both buttons start disabled and nothing in the set-up enables them again; that is left to
    // later calls of enableConnect and enableConfig.
    disableConnect();
    disableConfig();
    // The toolbar edition returns here, so the frame sequence below is not set for it.
    if (editionValue("/corvilo/Skin/MainWindow/HasToolbar").toBool()) {
        setupToolbar();
        return;
    }
    // The sequence climbs from frame 1 to 5 and comes back down to 2. Repeated from the start, it
    // goes on with frame 1 and shows neither end frame twice in a row.
    m_logoManager->setFrames({QStringLiteral("cvl_dock_icon_frame1"), QStringLiteral("cvl_dock_icon_frame2"),
                              QStringLiteral("cvl_dock_icon_frame3"), QStringLiteral("cvl_dock_icon_frame4"),
                              QStringLiteral("cvl_dock_icon_frame5"), QStringLiteral("cvl_dock_icon_frame4"),
                              QStringLiteral("cvl_dock_icon_frame3"), QStringLiteral("cvl_dock_icon_frame2")},
                             0);
}

void QXCVLController::applicationDidFinishLaunching()
{
    if (!m_core || !m_core->initApp(this)) {
        // Set before termination is requested, so that startFailed already answers true while the
        // application shuts down. Without an application object the event loop is left directly
        // with exit code 1.
        m_startFailed = true;
        if (auto* app = QXCVLApplicationCore::instance())
            app->terminate();
        else
            QCoreApplication::exit(1);
        return;
    }
    // The window is not shown here: it is brought to the front only if it is already visible once
    // initApp has returned.
    if (m_mainWindow->isVisible()) {
        m_mainWindow->raise();
        m_mainWindow->activateWindow();
    }
    // The tray icon stands for the dock icon: its menu is the dock menu, its click a reopen.
    if (QXDockIconManager* dock = m_core->dockIconManager())
        dock->attachTray([this] { return applicationDockMenu(); },
                         [this] { applicationShouldHandleReopen(m_mainWindow->isVisible()); });
}

TerminateReply QXCVLController::applicationShouldTerminate()
{
    // Without a core there is nothing to wait for, so the application may end at once.
    return m_core ? m_core->terminate() : TerminateReply::Now;
}

void QXCVLController::applicationDidBecomeActive()
{
    if (m_core)
        m_core->stopInactiveMode();
}

void QXCVLController::applicationWillResignActive()
{
    if (m_core)
        m_core->startInactiveMode();
}

bool QXCVLController::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    // With the window already visible a reopen changes nothing, so a tray click does not raise it
    // from here. The answer is true either way.
    if (!hasVisibleWindows)
        showMainWindow();
    return true;
}

QMenu* QXCVLController::applicationDockMenu() { return QXCVLMenuManager::getInstance().updateDockMenu(m_dockMenu.get()); }

bool QXCVLController::windowShouldClose() { return m_core ? m_core->closeMainWindow() : true; }

void QXCVLController::windowDidBecomeMain() { m_mainWindow->setWindowOpacity(1.0); }

void QXCVLController::windowWillBeginSheet()
{
    // The core's state is read afresh at the beginning and at the end of a sheet, so the menus are
    // given the state reached while the dialog was open and not a remembered one. Without a core
    // the state is 0.
    QXCVLMenuManager::getInstance().changeMenuStatusForStartedOperation(0, m_core ? m_core->currentState() : 0);
}

void QXCVLController::windowDidEndSheet()
{
    QXCVLMenuManager::getInstance().changeMenuStatusForTerminatedOperation(0, m_core ? m_core->currentState() : 0);
}

void QXCVLController::cvlConnect()
{
    // Has to precede process: while an old link result is held, setStatus would answer the idle
    // statuses of the new attempt with that result.
    userActed();
    if (!m_core)
        return;
    // The reset comes before process, so each click starts from a reset core.
    m_core->reset();
    m_core->process();
}

void QXCVLController::cvlPreferences()
{
    if (m_core)
        m_core->preferences();
}
void QXCVLController::cvlSupport()
{
    if (m_core)
        m_core->support();
}
void QXCVLController::cvlAbout()
{
    // m_aboutPanel is a QPointer and the box deletes itself on closing, so the pointer turns null
    // by itself. A second call therefore raises the open panel, and a call after closing builds a
    // new one.
    if (m_aboutPanel) {
        m_aboutPanel->raise();
        m_aboutPanel->activateWindow();
        return;
    }
    auto* box = new QMessageBox(m_mainWindow.get());
    box->setObjectName(QStringLiteral("aboutPanel"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(L("About corvilo"));
    box->setIconPixmap(QXDockIconManager::productIcon().pixmap(64, 64));
    box->setTextFormat(Qt::PlainText);
    box->setText(QStringLiteral("corvilo"));
    box->setInformativeText(L("Version %1").arg(QStringLiteral(CORVILO_VERSION)) + QStringLiteral("\n\n")
                            + L("A connection manager for mobile-broadband modems.") + QStringLiteral("\n\n")
                            + L("Licence: GNU General Public License, version 2 or later (GPL-2.0-or-later)"));
    box->setStandardButtons(QMessageBox::Ok);
    m_aboutPanel = box;
    // open returns at once and makes the box window-modal, so the main window's event filter
    // reports it as a sheet.
    box->open();
}

void QXCVLController::cvlSupportInfo()
{
    if (m_core)
        m_core->supportInfo();
}
void QXCVLController::cvlConfigure()
{
    userActed();
    if (m_core)
        m_core->configDialog();
}
void QXCVLController::cvlHelp()
{
    if (m_core)
        m_core->showUserHelp();
}
void QXCVLController::cvlStartManualCheckForUpdates()
{
    if (m_core)
        m_core->startManualCheckForUpdates();
}

void QXCVLController::cvlAlphaChanged(float alpha)
{
    m_mainWindow->raise();
    // The value lasts until the window next becomes active, when windowDidBecomeMain sets the
    // opacity back to 1.0.
    m_mainWindow->setWindowOpacity(alpha);
}

void QXCVLController::openSMS(QObject* sender) { QXCVLMenuManager::getInstance().smsAction(sender); }

void QXCVLController::openGPS(QObject* sender) { QXCVLMenuManager::getInstance().gpsAction(sender); }

QString QXCVLController::homePageUrl() const
{
    // The user's preference wins; the edition's page is used only when the preference is empty.
    QString page = qxnetworker::QXCVLPreferencesStorage::getInstance()
                       ->getValueForPreference(QStringLiteral("OpenHomePage"))
                       .toString();
    if (page.isEmpty())
        page = editionValue("/corvilo/Web/HomePage").toString();
    // This word stays in the address when there is no core, no device or an empty revision, so the
    // placeholder is filled in every case.
    QString revision = QStringLiteral("unknown");
    if (m_core && m_core->devicePresent()) {
        const QString r = m_core->getRevisionForCurrentDevice();
        if (!r.isEmpty())
            revision = r;
    }
    // Lower case also keeps the revision from containing the EEE marker, which is replaced after
    // it.
    revision = revision.toLower();
    // Keeps the part of the locale name before the underscore: "de_DE" gives "de".
    const QString language = QLocale().name().section(QLatin1Char('_'), 0, 0);
    // The values are percent-encoded: they cannot change the page's address beyond their place.
    page.replace(QStringLiteral("DDD"), QString::fromLatin1(QUrl::toPercentEncoding(revision)));
    page.replace(QStringLiteral("EEE"), QString::fromLatin1(QUrl::toPercentEncoding(language)));
    if (page.isEmpty())
        return QStringLiteral("about:blank");
    if (!page.startsWith(QLatin1String("http://")) && !page.startsWith(QLatin1String("https://")))
        page.prepend(QStringLiteral("http://"));
    return page;
}

// The started process is not waited for, so only a failure to launch it is logged; whether the
// page opened is not known here.
void QXCVLController::openBrowser()
{
    const QString url = homePageUrl();
    qInfo().noquote() << "open" << url;
    // The user's default browser, through xdg-open; no shell.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {url}))
        qWarning().noquote() << "xdg-open could not be started for" << url;
}

void QXCVLController::setEnabledConnect(bool enabled)
{
    // The condition is asked only when enabling; disabling needs no permission, and without a
    // condition set enabling goes through. Nothing asks again when the answer changes, so the
    // caller has to call this once more.
    ui->connectButton->setEnabled(enabled && (!m_connectAllowed || m_connectAllowed()));
}

void QXCVLController::setEnabledConfig(bool enabled) { ui->changeProfileButton->setEnabled(enabled); }

void QXCVLController::setEnabledContainer(bool enabled)
{
    setEnabledConnect(enabled);
    setEnabledConfig(enabled);
}

void QXCVLController::changeConnectionTitle(const QString& title) { ui->connectButton->setText(title); }

// Like a spinning indicator, the bar is seen only while it runs.
void QXCVLController::startProgress()
{
    ui->connectProgress->setRange(0, 0);  // busy
    ui->connectProgress->show();
}

void QXCVLController::stopProgress()
{
    // A range of 0 to 0 is what makes the bar run as busy; any other range ends that, so it is set
    // back before the bar is hidden.
    ui->connectProgress->setRange(0, 1);
    ui->connectProgress->setValue(0);
    ui->connectProgress->hide();
}

namespace {

// What a status line tells. A link result ends what the user started (or what the link did by
// itself); an idle status only repeats that nothing is going on (the device's initialisation after
// a hang-up, the ready state); the signal check passes. Every other text (the link's phases, the
// device coming or going, an error of the device) tells a change.
enum class StatusKind { LinkResult, Idle, Passing, Change };

// The kinds are told apart by comparing displayed texts, so senders must use the same localized
// strings as here. A text that matches nothing counts as a change and releases a held link result.
StatusKind statusKind(const QString& text)
{
    if (text.isEmpty())
        return StatusKind::Idle;
    if (QStringList{L("Connected"), L("Disconnected"), L("Invalid Connection"), L("Disconnected: data limit reached"),
                    L("Disconnected: time limit reached"), L("Disconnected: idle time reached")}
            .contains(text))
        return StatusKind::LinkResult;
    if (text == L("Checking signal strength..."))
        return StatusKind::Passing;
    const QStringList idle{L("Ready"),   L("Initializing device..."), L("Antenna is on"), L("Accessing SIM Card..."),
                           L("At home"), L("In roaming"),             L("Initialization is finished")};
    // Compared by its beginning, so the search status is still recognised when something follows
    // the dots.
    if (idle.contains(text) || text.startsWith(L("Searching network...")))
        return StatusKind::Idle;
    return StatusKind::Change;
}

}  // namespace

void QXCVLController::setStatus(const QString& status)
{
    // A link result stays in the status line until the user acts or the device or the link
    // changes. The idle statuses after it are not queued (the queue shows only its newest status,
    // so they would replace the result within a tick); one of them brings the result back after
    // a passing status.
    const StatusKind kind = statusKind(status);
    // For "Connected", then "Checking signal strength...", then "Ready", the queue receives
    // "Connected", the signal check and "Connected" again: the idle text is swapped for the held
    // result. The passing text is shown without giving up the hold.
    if (!m_heldStatus.isEmpty()) {
        if (kind == StatusKind::Idle) {
            m_statusQueue->addStatus(m_heldStatus);
            return;
        }
        if (kind == StatusKind::Passing) {
            m_statusQueue->addStatus(status);
            return;
        }
    }
    // A new link result takes the place of the held one, while a change clears it. An idle or
    // passing text gets this far only when nothing is held, so it leaves the hold empty.
    m_heldStatus = kind == StatusKind::LinkResult ? status : QString();
    m_statusQueue->addStatus(status);
}

void QXCVLController::userActed() { m_heldStatus.clear(); }

// Takes the text from the queue at the moment of the call, so setStatus does not write to the
// label itself.
void QXCVLController::fireStatusUpdate() { ui->statusTextField->setText(m_statusQueue->status().toString()); }

void QXCVLController::changeReachableButton(const QIcon& image) { ui->reachableLabel->setIcon(image); }

void QXCVLController::setHiddenRotationTooltip(bool hidden) { ui->rotateIcon->setHidden(hidden); }

void QXCVLController::setTitle(const QString& title)
{
    QString prefix = editionValue("/corvilo/Skin/MainWindow/Title").toString();
    // Tests for null, not for empty: a missing entry gives "corvilo" as prefix, while an entry
    // that is an empty but non-null string means no prefix. In that case trimmed removes the space
    // left in front of the title.
    if (prefix.isNull())
        prefix = QStringLiteral("corvilo");
    const QString text = (prefix + QLatin1Char(' ') + title).trimmed();
    // The joined text is looked up as a whole, not prefix and title separately.
    const QString shown = QXCVLStrings::localized(text, editionTable());
    m_mainWindow->setWindowTitle(shown);
    m_mainWindow->setWindowIconText(shown);
}

void QXCVLController::makeCVLTransparentWithAlpha(float alpha)
{
    // Written as a negation so that NaN is turned away too, along with 1.0 and above, where there
    // is nothing to fade.
    if (!(alpha < 1.0f))
        return;
    // The animation is a local object, so it has to be finished by the time startAnimation
    // returns.
    QXAlphaWindowAnimation animation(1.0, alpha);
    animation.setFrameRate(10.0);
    animation.setDelegate(m_mainWindow.get());
    animation.startAnimation();
}

void QXCVLController::showMainWindow()
{
    m_mainWindow->show();
    m_mainWindow->raise();
    m_mainWindow->activateWindow();
}

void QXCVLController::closeMainWindowNow()
{
    // The permission covers just this one close, whose event is handled before close returns; the
    // next close by the user is put to the core again. closeEvent still saves the position.
    m_mainWindow->m_closeAllowed = true;
    m_mainWindow->close();
    m_mainWindow->m_closeAllowed = false;
}

void QXCVLController::setFrameUsingName(const QString& name)
{
    const auto frames = corvilo::plist::readFile(framesFile());
    if (!frames)
        return;
    // Expects the four numbers that saveFrame writes. An unknown name gives an empty list, and the
    // window then stays where it is.
    const QVariantList r = frames->toMap().value(name).toList();
    if (r.size() != 4)
        return;
    // Its place only: the size is the window's own; a frame kept from another screen comes back on this one.
    m_mainWindow->setGeometry(r[0].toInt(), r[1].toInt(), m_mainWindow->width(), m_mainWindow->height());
    QXWindowPlacement::keepOnScreen(m_mainWindow.get());
}

void QXCVLController::saveFrame()
{
    // Saving is off until setFrameAutosaveName has been given a name.
    if (m_frameName.isEmpty())
        return;
    QVariantMap frames;
    // The existing entries are read first because the whole file is rewritten; positions kept
    // under other names would be lost otherwise.
    if (const auto old = corvilo::plist::readFile(framesFile()))
        frames = old->toMap();
    const QRect g = m_mainWindow->geometry();
    const QVariantList frame{g.x(), g.y(), g.width(), g.height()};
    if (frames.value(m_frameName) == QVariant(frame))
        return;  // unchanged: no write (and no disk sync) at every quit
    frames.insert(m_frameName, frame);
    // The directory is made before the file is written into it; both modes give access to the
    // owner only.
    corvilo::paths::makeDirectory(corvilo::paths::userConfigDir(), 0700);
    corvilo::plist::writeFile(framesFile(), frames, 0600);
}

QWidget* QXCVLController::getMainWindow() const { return m_mainWindow.get(); }
QMenuBar* QXCVLController::getMainMenu() const { return ui->mainMenu; }

QXCVLConfigDialogCtrl* QXCVLController::getConfigDialog()
{
    // Made on the first request and kept for later ones, so repeated calls return the same dialog.
    // The controller owns it and callers must not delete it.
    if (!m_configDialog)
        m_configDialog = std::make_unique<QXCVLConfigDialogCtrl>(m_core, m_mainWindow.get());
    return m_configDialog.get();
}

// Creates the dialog if there is none yet, so a non-null result does not mean that it was open
// before.
QWidget* QXCVLController::findConfigDialogWindow() { return getConfigDialog(); }

QXCVLSelectProfileWinCtrl* QXCVLController::getSelectProfileWindow()
{
    if (!m_selectProfileWindow)
        m_selectProfileWindow = std::make_unique<QXCVLSelectProfileWinCtrl>(m_core, m_mainWindow.get());
    return m_selectProfileWindow.get();
}
QPushButton* QXCVLController::getConnectButton() const { return ui->connectButton; }
QPushButton* QXCVLController::getChangeProfileButton() const { return ui->changeProfileButton; }
QPushButton* QXCVLController::getReachableButton() const { return ui->reachableLabel; }
QXCVLPluginsContainerView* QXCVLController::getContainerView() const { return ui->containerView; }
QWidget* QXCVLController::getToolbarView() const { return ui->toolbarView; }
QLabel* QXCVLController::statusTextField() const { return ui->statusTextField; }
QProgressBar* QXCVLController::connectProgress() const { return ui->connectProgress; }

}  // namespace cvl

#include "cvl/mainwindow.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/devicepicture.h"
#include "cvl/enterpin.h"
#include "cvl/hostwindow.h"
#include "cvl/klphone.h"
#include "cvl/modulutils.h"
#include "cvl/preferences.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/stateengine.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QTimer>

namespace cvl {
namespace {

std::function<void(MainWindow6&)>& binderSlot()
{
    static std::function<void(MainWindow6&)> binder;
    return binder;
}

}  // namespace

void setFenster6Binder(std::function<void(MainWindow6&)> binder)
{
    binderSlot() = std::move(binder);
}

void Fenster6Widget::closeEvent(QCloseEvent* event)
{
    // Never cancelled: the window goes, and the run ends now or at the sequencer's next dispatch.
    m_owner.Event_CancelClose(false);
    event->accept();
}

bool Fenster6Widget::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate)
        m_owner.Event_Activate();
    return handled;
}

MainWindow6::MainWindow6() : RuntimeWindow(WindowRecord{"CVL Configurator", kFenster6Width, kFenster6Height}, fenster6Layout())
{
    // Layout: the menu bar, then the window's own properties.
    m_widget = new Fenster6Widget(*this);
    m_widget->setObjectName(QStringLiteral("Fenster6"));
    m_widget->setMenuBar(Menu());
    m_widget->setWindowTitle(QStringLiteral("CVL Configurator"));
    m_widget->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
    m_widget->setCentralWidget(content());
    m_widget->layout()->setSizeConstraint(QLayout::SetFixedSize);
    // The logo canvas shows the configurator's logo as soon as it exists.
    m_stockLogo = CVLMainLogoMetalBG().toImage();
    control(QStringLiteral("CanvasMainLogo")).setBackdrop(m_stockLogo);
    bindControlHandlers();
    if (binderSlot())
        binderSlot()(*this);
    AddMenuHandlers();
    Event_Open();
}

MainWindow6::~MainWindow6()
{
    teardown();
    // The menu bar goes with the window; the next use of Menu() builds it again.
    delete m_widget;
}

RuntimeControl& MainWindow6::control(const QString& name)
{
    RuntimeControl* c = RuntimeWindowControlByName(name);
    if (!c || (!c->widget() && c->cls() != ControlClass::Timer))
        throw NilObjectException("Fenster6 has no control " + name.toStdString());
    return *c;
}

RuntimeControl& MainWindow6::control(const QString& name, int index)
{
    RuntimeControl* c = RuntimeWindowControlByNameIndex(name, index);
    if (!c || (!c->widget() && c->cls() != ControlClass::Timer))
        throw NilObjectException("Fenster6 has no control " + name.toStdString() + "(" + std::to_string(index) + ")");
    return *c;
}

bool MainWindow6::Visible() const { return m_widget && !m_widget->isHidden(); }

void MainWindow6::setVisible(bool visible)
{
    if (!m_widget)
        return;
    m_widget->setVisible(visible);
    if (visible)
        exOpen();
}

void MainWindow6::Refresh()
{
    if (m_widget)
        m_widget->update();
}

QString MainWindow6::Title() const { return m_widget ? m_widget->windowTitle() : QString(); }

void MainWindow6::setTitle(const QString& title)
{
    if (m_widget)
        m_widget->setWindowTitle(title);
}

void MainWindow6::setWindowWidth(int width)
{
    RuntimeWindow::setWindowWidth(width);
    if (m_widget)
        m_widget->adjustSize();
}

void MainWindow6::setWindowHeight(int height)
{
    RuntimeWindow::setWindowHeight(height);
    if (m_widget)
        m_widget->adjustSize();
}

void MainWindow6::exOpen()
{
    if (Visible())
        control(QStringLiteral("CanvasMainLogo")).setBackdropTransparent(true);
}

void MainWindow6::setDevicePicture(const QString& modemName, int modemTyp)
{
    RuntimeControl& canvas = control(QStringLiteral("CanvasMainLogo"));
    // A distributor's logo stays; a device identified again replaces the previous picture.
    if (canvas.Backdrop().cacheKey() != m_stockLogo.cacheKey() && !m_devicePictureShown)
        return;
    canvas.setBackdrop(devicePicture(deviceKindOf(modemName, modemTyp), QSize(canvas.Width(), canvas.Height())));
    m_devicePictureShown = true;
    canvas.Refresh();
}

void MainWindow6::activate()
{
    try {
        if (control(QStringLiteral("Label_Geraet")).Text().isEmpty())
            setVisible(false);
        AppObject& app = App();
        if (app.quit_immediately < 0)
            return;
        if (!Communication::F_Port_On())
            return;
        if (app.quit_immediately < 0)
            return;
        GlobalsAndUtils::Make_Terminalsettings();
        setMenuCaptions();
        Automatischeingestellt = 1;
        Automatischeingestellt = 0;
        registerDeadlockTimer();
    } catch (const QuitException&) {
        throw;
    } catch (...) {
        ModulUtils::debugmsg(QStringLiteral("Exception in Window.activate"));
    }
}

QAction* MainWindow6::MainMenuFile() const
{
    QMenu* file = Menu()->findChild<QMenu*>(QStringLiteral("MainMenuFile"));
    return file ? file->menuAction() : nullptr;
}

QAction* MainWindow6::AppleAboutHSCSD() const { return cvl::AppleAboutHSCSD(Menu()); }
QAction* MainWindow6::ApplePreferences() const { return Menu()->findChild<QAction*>(QStringLiteral("ApplePreferences")); }
QAction* MainWindow6::FileQuit() const { return Menu()->findChild<QAction*>(QStringLiteral("FileQuit")); }

void MainWindow6::AddMenuHandlers()
{
    // The menu bar's About and Preferences items reach the window's handlers (Menu()).
}

bool MainWindow6::_AppleAboutHSCSD_Action()
{
    control(QStringLiteral("TabPanel1")).setValue(3);
    return false;
}

bool MainWindow6::_ApplePreferences_Action()
{
    control(QStringLiteral("TabPanel1")).setValue(1);
    return false;
}

void MainWindow6::Event_EnableMenuItems()
{
    if (App().quit_immediately < 0)
        return;
    // The File menu stays shown: here it is the only place of the About and Preferences items.
    if (QAction* about = AppleAboutHSCSD())
        about->setEnabled(true);
    if (QAction* prefs = ApplePreferences())
        prefs->setEnabled(true);
}

void MainWindow6::Event_Open()
{
    control(QStringLiteral("PopupMenuActiveNetworkData")).InsertRow(1, GlobalsAndUtils::texte(374));
    exOpen();
}

bool MainWindow6::Event_CancelClose(bool)
{
    if (Communication::GetBefehl() == 0)
        App().hooks().quit(0);
    App().quit_immediately = -100;
    Communication::SetBefehl(0, QStringLiteral("Fenster6.cancelclose"));
    // The dispatch that ends the run comes now, not with a reply or time-out that may never come.
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
        if (App().quit_immediately < 0)
            Communication::Message_Handler();
    });
    return false;
}

bool MainWindow6::Event_MouseDown(int, int)
{
    return false;
}

MainWindow6& mainWindow6()
{
    EngineContext& engine = Engine();
    if (auto* window = dynamic_cast<MainWindow6*>(engine.mainWindow.get()))
        return *window;
    auto window = std::make_unique<MainWindow6>();
    MainWindow6& made = *window;
    engine.mainWindow = std::move(window);
    return made;
}

void GlobalsAndUtils::Make_Terminalsettings()
{
    if (TerminalFenster == 0)
        mainWindow6().control(QStringLiteral("Blindlabel")).setEnabled(false);
}

}  // namespace cvl

#include "cvl/hostwindow.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/enginehooks.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

namespace cvl {

Fenster1Window::Fenster1Window()
{
    // Line settings of the layout: 8 data bits, no parity, 1 stop bit.
    m_serial1.setBaud(12);
    m_serial1.setXON(true);
    m_serial1.setCTS(true);
    m_serial1.setDTR(true);
    m_serial2.setBaud(13);
    m_serial2.setXON(true);
    m_serial2.setCTS(false);
    m_serial2.setDTR(true);
    Timer1.setAction([this] { Timer1_Action(); });
    TimerWrapMessageHandler.setAction([this] { TimerWrapMessageHandler_Action(); });
}

// The engine context, its only owner, forgets the watchdog before it drops the host.
Fenster1Window::~Fenster1Window() = default;

Fenster1Window::Serial1Element* Fenster1Window::Serial1(int index)
{
    switch (index) {
    case 1: return &m_serial1;
    case 2: return &m_serial2;
    default: return nullptr;
    }
}

void Fenster1Window::Timer1_Action()
{
    Timer1.setMode(0);
    // A reply that came while the event loop was held up elsewhere (a busy machine) is taken as
    // the reply it is, not as a time-out.
    klStatedSerial* port = Serial1(GlobalsAndUtils::SER);
    if (port && port->isOpen() && !port->bLock && port->BytesAvailable() > 0) {
        port->exDataAvaible();
        return;
    }
    GlobalsAndUtils::Response = Communication::kTimeout;
    Communication::Message_Handler();
}

void Fenster1Window::TimerWrapMessageHandler_Action()
{
    GlobalsAndUtils::changeMouseCursor(2);
    for (int i = 0; i < 4; ++i)
        MainWindow().ChasingArrows1(i).setVisible(false);
    Communication::SetBefehl(0);
    TimerWrapMessageHandler.setMode(0);
    App().runFailed = true;
    App().hooks().showMessage(GlobalsAndUtils::texte(11));
    engineHooks().F_Quit();
}

bool fenster1Exists()
{
    return Engine().fenster1 != nullptr;
}

Fenster1Window& Fenster1()
{
    EngineContext& engine = Engine();
    if (!engine.fenster1) {
        engine.fenster1 = std::make_unique<Fenster1Window>();
        engineHooks().Open_Main_Window();
    }
    return *engine.fenster1;
}

void registerDeadlockTimer()
{
    Engine().mDeadlockTimer = &Fenster1().TimerWrapMessageHandler;
}

WatchdogPause::WatchdogPause()
{
    if (klTimer* watchdog = Engine().mDeadlockTimer) {
        m_mode = watchdog->Mode();
        watchdog->setMode(0);
    }
}

WatchdogPause::~WatchdogPause()
{
    if (m_mode == 0 || Communication::GetBefehl() == 0)
        return;
    if (klTimer* watchdog = Engine().mDeadlockTimer) {
        watchdog->setMode(m_mode);
        watchdog->Reset();
    }
}

}  // namespace cvl

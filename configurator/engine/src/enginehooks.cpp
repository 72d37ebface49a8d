#include "cvl/enginehooks.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/hostwindow.h"
#include "cvl/modulutils.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

namespace cvl {
namespace {

std::unique_ptr<EngineContext>& contextSlot()
{
    static std::unique_ptr<EngineContext> context;
    return context;
}

}  // namespace

Fenster6::Fenster6() = default;
Fenster6::~Fenster6() = default;

Control& Fenster6::control(const QString& name)
{
    std::unique_ptr<Control>& slot = m_controls[name];
    if (!slot)
        slot = std::make_unique<Control>();
    return *slot;
}

Control& Fenster6::control(const QString& name, int index)
{
    return control(name + u'_' + QString::number(index));
}

Control& Fenster6::ChasingArrows1(int index)
{
    if (index < 0 || index > 3)
        throw NilObjectException("ChasingArrows1(" + std::to_string(index) + ") does not exist");
    return control(QStringLiteral("ChasingArrows1"), index);
}

void Eingabe::PushButtonOK_Action(const QString& typed)
{
    GlobalsAndUtils::Response = Communication::kEingabeOK;
    GlobalsAndUtils::PIN_Store = typed;
    Communication::EmpfString = typed;
    if (klTimer* watchdog = Engine().mDeadlockTimer) {
        watchdog->setMode(1);
        watchdog->Reset();
    }
}

void Eingabe::ButtonAbbruch_Action()
{
    GlobalsAndUtils::Response = Communication::kEingabeAbbruch;
    Communication::EmpfString.clear();
    if (klTimer* watchdog = Engine().mDeadlockTimer) {
        watchdog->setMode(1);
        watchdog->Reset();
    }
}

void EngineHooks::F_Quit()
{
    App().hooks().quit();
}

EngineContext::EngineContext()
    : hooks(std::make_unique<EngineHooks>()),
      mainWindow(std::make_unique<Fenster6>()),
      pinDialog(std::make_unique<NoEingabe>())
{
}

EngineContext::~EngineContext()
{
    mDeadlockTimer = nullptr;
    fenster1.reset();
    appGlobalSignaling.reset();
}

EngineContext& Engine()
{
    auto& slot = contextSlot();
    if (!slot)
        slot = std::make_unique<EngineContext>();
    return *slot;
}

void resetEngine()
{
    contextSlot().reset();
    contextSlot() = std::make_unique<EngineContext>();
    resetDevices();
}

}  // namespace cvl

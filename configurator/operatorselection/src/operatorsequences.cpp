#include "cvl/operatorsequences.h"

#include "cvl/connectioninfo.h"
#include "cvl/country.h"
#include "cvl/dbcommunicator.h"
#include "cvl/devicefamilies.h"
#include "cvl/enginehooks.h"
#include "cvl/hostwindow.h"
#include "cvl/klphone.h"
#include "cvl/modulutils.h"
#include "cvl/networkoperator.h"
#include "cvl/networkservice.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <QTimer>

namespace cvl {

namespace {

using GlobalsAndUtils::texte;

QString waitingMessage(int startText, int seconds)
{
    return texte(startText) + QString::number(seconds) + u' ' + texte(369);
}

// A set or automatic sequence that ran out of time: the popup answers the user again.
class SetTimeoutHandler : public StateControlerTimeoutHook {
public:
    explicit SetTimeoutHandler(QPointer<OperatorSelection> owner) : m_owner(std::move(owner)) {}
    void handleTimeOut() override
    {
        if (!m_owner)
            return;
        m_owner->window().mPopUpMenuRoamingInProgress() = false;
        m_owner->window().setChasingArrowsRoomerVisible(false);
    }

private:
    QPointer<OperatorSelection> m_owner;
};

}  // namespace

std::optional<OperatorNames> DatabaseOperatorLookup::find(const QString& opsId) const
{
    const std::shared_ptr<DBCommunicator> db = GlobalDBProperties::dbComm;
    if (!db)
        return std::nullopt;
    const std::shared_ptr<NetworkOperator> op = db->getRealOperator(opsId);
    if (!op)
        return std::nullopt;
    const std::shared_ptr<Country> country = op->country();
    return OperatorNames {country ? country->countryNameShort() : QString(), op->name()};
}

SetCommandDevice currentSetCommandDevice()
{
    SetCommandDevice device;
    device.modemTyp = GlobalsAndUtils::ModemTyp;
    if (const std::shared_ptr<klPhone>& phone = Devices().mPhone) {
        device.isHalvikTR310 = dynamic_cast<const PhoneHalvikTR310*>(phone.get()) != nullptr;
        if (phone->cvlDev)
            device.isKorvaneMaxEmea = phone->cvlDev->DeviceId == phone->cvlDev->Value("DEVICE_ARDENO_KORVANE_MAX_EMEA");
    }
    return device;
}

ListReplyDevice currentListReplyDevice()
{
    ListReplyDevice device;
    device.modemTyp = GlobalsAndUtils::ModemTyp;
    device.modemName = GlobalsAndUtils::Modem_Name;
    device.sendeString = GlobalsAndUtils::SendeString;
    if (const std::shared_ptr<klPhone>& phone = Devices().mPhone)
        device.modemId = phone->mModemID;
    return device;
}

OperatorSelection::OperatorSelection(OperatorSelectionWindow& window, OperatorSelectionDialogs& dialogs,
                                     std::shared_ptr<OperatorLookup> lookup)
    : m_window(window), m_dialogs(dialogs), m_lookup(std::move(lookup))
{
}

OperatorSelection::~OperatorSelection()
{
    if (m_controller) {
        m_controller->mTimeOutHook.reset();
        m_controller->stopNow();
    }
}

SerialPort* OperatorSelection::port() const
{
    return Fenster1().Serial1(GlobalsAndUtils::SER);
}

void OperatorSelection::stopSequence()
{
    if (!m_controller)
        return;
    m_controller->mTimeOutHook.reset();
    m_controller->stopNow();
}

void OperatorSelection::startController(StateList states, int stopSeconds,
                                        std::shared_ptr<StateControlerTimeoutHook> timeout)
{
    auto controller = std::make_shared<KlStateControlerSerial>();
    controller->initKlStateControlerSerial(states, stopSeconds);
    m_controller = controller;
    if (timeout)
        controller->setTimeOutHook(std::move(timeout));
    controller->start();
}

void OperatorSelection::getReachableNetworks(bool askFirst)
{
    if (askFirst && !m_dialogs.askTryAgain())
        return;
    getReachableNetworks();
}

void OperatorSelection::getReachableNetworks()
{
    stopSequence();
    auto timeout = std::make_shared<klCopsTimeoutHandler>(this);
    const QString message = waitingMessage(370, 300);
    m_dialogs.showPleaseWait(300, message);
    m_window.setChasingArrowsRoomerVisible(true);
    const QString query = GSMNetworks::createCopsQuestionmarkCall(GlobalsAndUtils::ModemTyp, false);

    PopupRows popup = m_window.activeNetworkPopup();
    popup.insert(0, message);
    popup.selected = 0;
    m_window.setActiveNetworkPopup(popup);

    Fenster1Window::Serial1Element* serial = Fenster1().Serial1(GlobalsAndUtils::SER);
    if (serial)
        serial->initStatedSerial();
    m_window.EditFieldTerminaloutput().setText(QString());

    auto first = std::make_shared<KlStateATcommand>(serial, 80, QStringLiteral("AT+cops=0"));
    first->setReplyHook(&m_window.EditFieldTerminaloutput());
    auto second = std::make_shared<KlStateATcommand>(serial, 110, query);
    second->setResultHook(std::make_shared<klCopsReplyHandler>(this));
    second->setReplyHook(&m_window.EditFieldTerminaloutput());
    startController({first, second}, 300, std::move(timeout));
}

void OperatorSelection::setActiveNetwork(const QString& row)
{
    const std::optional<QString> id = operatorIdFromRow(row);
    if (!id)
        return;
    GlobalsAndUtils::OPS_Manually = true;
    GlobalsAndUtils::OPS_Manually_Info = QStringLiteral("1");
    startSet(*id, false);
}

void OperatorSelection::setActiveNetworkToAutomatic()
{
    startSet(QString(), true);
}

void OperatorSelection::startSet(const QString& opsId, bool automatic)
{
    stopSequence();
    m_dialogs.showPleaseWait(100, waitingMessage(automatic ? 371 : 368, 100));
    m_window.mPopUpMenuRoamingInProgress() = true;
    m_window.setChasingArrowsRoomerVisible(true);
    if (!automatic) {
        PopupRows popup = m_window.activeNetworkPopup();
        popup.insert(0, QString());
        m_window.setActiveNetworkPopup(popup);
    }
    const QString command = automatic ? automaticCommand(GlobalsAndUtils::ModemTyp)
                                      : setCommand(currentSetCommandDevice(), opsId);

    Fenster1Window::Serial1Element* serial = Fenster1().Serial1(GlobalsAndUtils::SER);
    if (serial)
        serial->initStatedSerial();
    m_window.EditFieldTerminaloutput().setText(QString());

    auto first = std::make_shared<KlStateATcommand>(serial, 1, setFirstCommand(GlobalsAndUtils::ModemTyp));
    first->setReplyHook(&m_window.EditFieldTerminaloutput());
    auto second = std::make_shared<KlStateATcommand>(serial, 30, command);
    second->setResultHook(std::make_shared<klCopsSetReplyHandler>(this));
    second->setReplyHook(&m_window.EditFieldTerminaloutput());
    startController({first, second}, 84, std::make_shared<SetTimeoutHandler>(this));
}

void OperatorSelection::askToListAgainLater()
{
    if (!m_dialogs.askTryAgain())
        return;
    QTimer::singleShot(0, this, [this] { getReachableNetworks(); });
}

void OperatorSelection::setOperatorLater(const QString& opsId)
{
    QTimer::singleShot(0, this, [this, opsId] {
        GlobalsAndUtils::OPS_Manually = true;
        GlobalsAndUtils::OPS_Manually_Info = QStringLiteral("1");
        startSet(opsId, false);
    });
}

void klCopsReplyHandler::handleStateResult(const QString& reply)
{
    if (!m_owner)
        return;
    OperatorSelection& owner = *m_owner;
    OperatorSelectionWindow& window = owner.window();
    owner.stopSequence();
    window.setChasingArrowsRoomerVisible(false);
    window.mPopUpMenuRoamingInProgress() = true;
    const ListReplyOutcome outcome = handleListReply(reply, window.activeNetworkPopup(), currentListReplyDevice(),
                                                     owner.lookup(), PopupTexts::fromTable());
    window.setActiveNetworkPopup(outcome.popup);
    if (outcome.askAgain)
        owner.askToListAgainLater();
    window.mPopUpMenuRoamingInProgress() = false;
    window.setChasingArrowsRoomerVisible(false);
    owner.dialogs().hidePleaseWait();
}

void klCopsSetReplyHandler::handleStateResult(const QString& reply)
{
    if (!m_owner)
        return;
    OperatorSelection& owner = *m_owner;
    OperatorSelectionWindow& window = owner.window();
    owner.stopSequence();
    const std::shared_ptr<klConnectionInfo> record = window.connectionInfo();
    const std::optional<QString> manual = record ? std::optional<QString>(record->manualSelectedNetwork) : std::nullopt;
    const SetReplyOutcome outcome =
        handleSetReply(reply, window.activeNetworkPopup(), manual, owner.lookup(), PopupTexts::fromTable());
    if (outcome.kind != SetReplyKind::None)
        window.mPopUpMenuRoamingInProgress() = true;
    switch (outcome.kind) {
    case SetReplyKind::ManualSelected:
        if (record) {
            record->manualSelectedNetwork = outcome.manualSelectedNetwork;
            window.insertConnectionInfo(record);
        }
        window.setActiveNetworkPopup(outcome.popup);
        break;
    case SetReplyKind::ManualRefused: {
        const int answer = owner.dialogs().askRetrySet();
        if (answer == 3) {
            window.setCheckBoxRoamingPref(false);
        } else if (answer == 2 && record) {
            const int marker = text::inStr(record->manualSelectedNetwork, kStateToSet);
            const QString id = marker > 0 ? text::mid(record->manualSelectedNetwork, marker + int(kStateToSet.size()))
                                          : record->manualSelectedNetwork;
            if (const std::optional<QString> valid = operatorIdFromRow(QStringLiteral("ID: ") + id + u']'))
                owner.setOperatorLater(*valid);
        }
        break;
    }
    case SetReplyKind::AutomaticSelected:
        window.setActiveNetworkPopup(outcome.popup);
        window.setChasingArrowsRoomerVisible(false);
        break;
    case SetReplyKind::AutomaticWithoutOk:
        ModulUtils::debugmsg(QStringLiteral("Ups1011"));
        break;
    case SetReplyKind::None:
        break;
    }
    window.mPopUpMenuRoamingInProgress() = false;
    window.setChasingArrowsRoomerVisible(false);
    owner.dialogs().hidePleaseWait();
}

void klCopsTimeoutHandler::handleTimeOut()
{
    if (!m_owner)
        return;
    OperatorSelectionWindow& window = m_owner->window();
    PopupRows popup = window.activeNetworkPopup();
    const QString waiting = texte(370);
    for (int i = popup.indexContaining(waiting); i >= 0; i = popup.indexContaining(waiting))
        popup.remove(i);
    window.setActiveNetworkPopup(popup);
    window.setChasingArrowsRoomerVisible(false);
    m_owner->askToListAgainLater();
}

}  // namespace cvl

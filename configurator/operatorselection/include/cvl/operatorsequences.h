// Listing the reachable networks, registering on one by hand and returning to automatic network
// selection: timed two-command sequences on the state engine, their reply and time-out handlers,
// and what the main window and the dialogs offer them.
#pragma once

#include "cvl/operatorreplies.h"
#include "cvl/stateengine.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace cvl {

class Control;
class klConnectionInfo;

// The lookup through the operator database (GlobalDBProperties::dbComm); nothing without one.
class DatabaseOperatorLookup : public OperatorLookup {
public:
    std::optional<OperatorNames> find(const QString& opsId) const override;
};

// The main window as the operator selection uses it.
class OperatorSelectionWindow {
public:
    virtual ~OperatorSelectionWindow() = default;
    // The active-network popup PopupMenuActiveNetworkData. Setting the rows runs no change handler.
    virtual PopupRows activeNetworkPopup() const = 0;
    virtual void setActiveNetworkPopup(const PopupRows& rows) = 0;
    virtual void setChasingArrowsRoomerVisible(bool visible) = 0;
    virtual Control& EditFieldTerminaloutput() = 0;
    // While true the popup's change handler ignores every change.
    virtual bool& mPopUpMenuRoamingInProgress() = 0;
    // Setting CheckBoxRoamingPref runs its own action (stores "ManualRoaming").
    virtual void setCheckBoxRoamingPref(bool on) = 0;
    // The current SIM's record (App.ConnectionInfo), or none; its store.
    virtual std::shared_ptr<klConnectionInfo> connectionInfo() = 0;
    virtual void insertConnectionInfo(const std::shared_ptr<klConnectionInfo>& record) = 0;
};

// The dialogs the sequences show.
class OperatorSelectionDialogs {
public:
    virtual ~OperatorSelectionDialogs() = default;
    // The please-wait window: started with the seconds, the reason, cancel caption text 319, shown
    // without waiting.
    virtual void showPleaseWait(int seconds, const QString& reason) = 0;
    virtual void hidePleaseWait() = 0;
    // The try-again-or-abort question with text 394 and the try-again caption 396, modal; true for
    // Try again.
    virtual bool askTryAgain() = 0;
    // The operator-set retry dialog, modal: 1 abort, 2 try again, 3 automatic, 0 closed.
    virtual int askRetrySet() = 0;
};

// The device facts of the current session record and device object.
SetCommandDevice currentSetCommandDevice();
ListReplyDevice currentListReplyDevice();

// The four operations of the main window and what they start. One object per main window.
class OperatorSelection : public QObject {
    Q_OBJECT
public:
    OperatorSelection(OperatorSelectionWindow& window, OperatorSelectionDialogs& dialogs,
                      std::shared_ptr<OperatorLookup> lookup = std::make_shared<DatabaseOperatorLookup>());
    ~OperatorSelection() override;

    // With true the user is asked first whether to list.
    void getReachableNetworks(bool askFirst);
    void getReachableNetworks();
    // A popup row: registers on the operator named in it; a row without an operator ID does nothing.
    void setActiveNetwork(const QString& row);
    void setActiveNetworkToAutomatic();

    // The controller of the sequence started last.
    const std::shared_ptr<KlStateControlerSerial>& mStateControlerDail() const { return m_controller; }

    // ---- Used by the handlers
    // Stops the sequence started last: timers off, no hook, the port back with the sequencer.
    void stopSequence();
    // Asks whether to list again; a list chosen starts once the current engine step has returned.
    void askToListAgainLater();
    // Registers on the operator again, once the current engine step has returned.
    void setOperatorLater(const QString& opsId);

    OperatorSelectionWindow& window() { return m_window; }
    OperatorSelectionDialogs& dialogs() { return m_dialogs; }
    const OperatorLookup& lookup() const { return *m_lookup; }

private:
    void startSet(const QString& opsId, bool automatic);
    void startController(StateList states, int stopSeconds, std::shared_ptr<StateControlerTimeoutHook> timeout);
    SerialPort* port() const;

    OperatorSelectionWindow& m_window;
    OperatorSelectionDialogs& m_dialogs;
    std::shared_ptr<OperatorLookup> m_lookup;
    std::shared_ptr<KlStateControlerSerial> m_controller;
};

// The list query's result hook.
class klCopsReplyHandler : public StateResultHook {
public:
    explicit klCopsReplyHandler(QPointer<OperatorSelection> owner) : m_owner(std::move(owner)) {}
    void handleStateResult(const QString& reply) override;
    void setNoSateDisplay(bool flag) { bRemoveStatusDisplay = flag; }
    bool bRemoveStatusDisplay = false;

private:
    QPointer<OperatorSelection> m_owner;
};

// The set and automatic commands' result hook.
class klCopsSetReplyHandler : public StateResultHook {
public:
    explicit klCopsSetReplyHandler(QPointer<OperatorSelection> owner) : m_owner(std::move(owner)) {}
    void handleStateResult(const QString& reply) override;

private:
    QPointer<OperatorSelection> m_owner;
};

// The list's stop time passed.
class klCopsTimeoutHandler : public StateControlerTimeoutHook {
public:
    explicit klCopsTimeoutHandler(QPointer<OperatorSelection> owner) : m_owner(std::move(owner)) {}
    void handleTimeOut() override;

private:
    QPointer<OperatorSelection> m_owner;
};

}  // namespace cvl

// The main window as the operator selection sees it, and the handlers of its active-network popup.
#pragma once

#include "cvl/operatorsequences.h"

namespace cvl {

class MainWindow6;
class RuntimeControl;

// Rows, busy indicator, terminal field and check box of the real main window; the SIM's record
// and its store of the application object.
class MainWindowOperatorSelection : public OperatorSelectionWindow {
public:
    explicit MainWindowOperatorSelection(MainWindow6& window) : m_window(window) {}

    PopupRows activeNetworkPopup() const override;
    void setActiveNetworkPopup(const PopupRows& rows) override;
    void setChasingArrowsRoomerVisible(bool visible) override;
    Control& EditFieldTerminaloutput() override;
    bool& mPopUpMenuRoamingInProgress() override;
    void setCheckBoxRoamingPref(bool on) override;
    std::shared_ptr<klConnectionInfo> connectionInfo() override;
    void insertConnectionInfo(const std::shared_ptr<klConnectionInfo>& record) override;

private:
    RuntimeControl& popup() const;
    MainWindow6& m_window;
};

// The operator selection of the window that bindOperatorSelection last bound; none before.
OperatorSelection* programOperatorSelection();

// Gives the window its operator selection (living as long as the window's widget) and binds the
// change handler of its active-network popup.
void bindOperatorSelection(MainWindow6& window);

}  // namespace cvl

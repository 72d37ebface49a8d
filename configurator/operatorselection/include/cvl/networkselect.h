// The operator-selection controller and its hidden network-selection window, whose list
// "ListBox1" holds every operator and dial setting of the database for the manual choice.
#pragma once

#include "cvl/configs.h"
#include "cvl/fetchconfigs.h"
#include "cvl/networkoperator.h"

#include <QHash>
#include <QList>
#include <QPushButton>
#include <QStringList>
#include <QTreeView>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

namespace cvl {

class ctrl_networkselect;

// A small table-driven state machine: state -> (event -> next state).
class CtrlSt {
public:
    virtual ~CtrlSt() = default;
    // One table step: moves to the next state when the current state's row has the event;
    // returns the (possibly unchanged) state.
    virtual int iEvent(int event);
    virtual int getState() const { return myState; }

    int myState = 0;
    QHash<int, QHash<int, int>> TableTransition;
};

// The list box: one shown column with a heading over the rows of a ConfigListModel, and a tag
// per row text for rows added with addRow.
class myListBox : public QTreeView {
public:
    explicit myListBox(QWidget* parent = nullptr);
    ConfigListModel* rows() const { return m_model; }

    // The selected row's tag as text; empty without a selection or without a tag for its text.
    QString getselection() const;
    // Keeps the tag under the text and appends a row with the text.
    void addRow(const QVariant& tag, const QString& text);
    // Forgets every tag, then removes every row.
    void deleteallrows();

    QHash<QString, QVariant> myDictionary;

private:
    ConfigListModel* m_model;
};

class ElementDrops;
class NetworkWindowLayout;

// The hidden "Network" window whose list is the controller's row store, laid out by the layout
// engine when it opens. Its list and close button send events to the controller that owns it.
class vw_networkselectWindow : public QWidget {
public:
    explicit vw_networkselectWindow(ctrl_networkselect* controller, QWidget* parent = nullptr);
    ~vw_networkselectWindow() override;
    myListBox* ListBox1() const { return m_listBox1; }
    QPushButton* PushButtonClose() const { return m_pushButtonClose; }

    // The layout at open: the constraints, the close button's caption and size, then arrange.
    void exOpen();
    // Places the controls again (the window's activation runs it once opened).
    void arrange();

protected:
    bool event(QEvent* e) override;

private:
    void PushButtonClose_Action();
    void ListBox1_Change();

    ctrl_networkselect* m_controller;
    std::unique_ptr<NetworkWindowLayout> m_layout;
    std::unique_ptr<ElementDrops> eldo;
    myListBox* m_listBox1;
    QPushButton* m_pushButtonClose;
};

class ctrl_networkselect : public CtrlSt, public FetchConfigsInterface {
public:
    // Creates the window (hidden) and the transition table; the state is then 2.
    ctrl_networkselect();
    ~ctrl_networkselect() override;

    // Events no longer drive the selection: logs a note and returns 0, the state stays.
    int iEvent(int event) override;
    void fillListView_old() {}
    void activateChanges_old();
    // The main window's connection-settings entry shows the manual or the automatic text.
    void setviewmanually();
    void setviewautomatically();

    // Starts the one lister of this run over GlobalDBProperties' communicator and countries;
    // does nothing once a lister exists. NilObjectException without the window.
    void runFetchConfigsThread();
    // The list is complete.
    void endOfConfigsRead() override;

    // The operator tag of the first row whose operator has the id and network type (any case).
    std::shared_ptr<NetworkOperator> getOperatorFromList(int id, const QString& networkType) const;
    // The setting tag of the first row whose setting has the id and type (any case), as a
    // one-element list; empty when no row has it.
    QList<std::shared_ptr<Config>> getConfigFromList(int id, const QString& configType) const;
    std::shared_ptr<NetworkOperator> getChoosedOperator() const { return m_choosedOperator; }
    std::shared_ptr<Config> getChoosedConfig() const { return m_choosedConfig; }
    QList<std::shared_ptr<Config>> getChoosedConfigs() const;
    // Stores the manual choice, makes its operator the current one, re-runs the operator and
    // setting choice with it and ends the initialisation. Built with the network service
    // (cvl_operator_detection), whose choice it runs; NilObjectException without an operator.
    void activateChangesNewVersion(const std::shared_ptr<NetworkOperator>& op, const std::shared_ptr<Config>& setting);
    // With the user's own setting switched on: its row at the top (inserted once), tagged with a
    // new pseudo operator and the setting.
    void addCustomSettingsToListBox();
    // Removes the own setting's row, when there is one.
    void removeCustomSettingsFromListBox();
    // The row of the own setting, or -1.
    int getIndexOfCustomSettingsEntry() const;

    std::unique_ptr<vw_networkselectWindow> vw_networkselect;
    std::unique_ptr<FetchConfigsThread> fetchConfigDataThread;
    bool listAlreadyFilled = false;
    bool bInitialised = false;

protected:
    std::shared_ptr<NetworkOperator> m_choosedOperator;
    std::shared_ptr<Config> m_choosedConfig;

private:
    ConfigListModel& list() const;
};

// The selection model: the provider list and the forwarding of the own setting's changes to the
// application's controller.
class mdl_networkselect {
public:
    // `appController` gives the application's controller (none: NilObjectException on forwarding).
    explicit mdl_networkselect(std::function<ctrl_networkselect*()> appController = {});

    void addCustomConfig();
    void deleteCustomConfig();
    // The own setting's placeholder record: 13 fields each followed by ";", then a CR.
    QString generateDefaultVPN() const;

    // ";"-separated operator records, the numeric operator ID first.
    QStringList NetArray;

private:
    ctrl_networkselect& controller() const;
    std::function<ctrl_networkselect*()> m_appController;
};

}  // namespace cvl

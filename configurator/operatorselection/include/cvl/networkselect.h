// The operator-selection controller and its hidden network-selection window, whose list
// "ListBox1" holds every operator and dial setting of the database for the manual choice.
#pragma once

#include "cvl/configs.h"
#include "cvl/fetchconfigs.h"
#include "cvl/networkoperator.h"

#include <QList>
#include <QTreeView>
#include <QWidget>

#include <memory>

namespace cvl {

// The list box: one shown column with a heading over the rows of a ConfigListModel.
class myListBox : public QTreeView {
public:
    explicit myListBox(QWidget* parent = nullptr);
    ConfigListModel* rows() const { return m_model; }

private:
    ConfigListModel* m_model;
};

class vw_networkselectWindow : public QWidget {
public:
    explicit vw_networkselectWindow(QWidget* parent = nullptr);
    myListBox* ListBox1() const { return m_listBox1; }

private:
    myListBox* m_listBox1;
};

class ctrl_networkselect : public FetchConfigsInterface {
public:
    // Creates the window (hidden).
    ctrl_networkselect();
    ~ctrl_networkselect() override;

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
    QList<std::shared_ptr<Config>> getChoosedConfigs() const;
    // Stores the manual choice, makes its operator the current one, re-runs the operator and
    // setting choice with it and ends the initialisation. Built with the network service
    // (cvl_operator_detection), whose choice it runs; NilObjectException without an operator.
    void activateChangesNewVersion(const std::shared_ptr<NetworkOperator>& op, const std::shared_ptr<Config>& setting);
    // With the user's own setting switched on: its row at the top (inserted once), tagged with a
    // new pseudo operator and the setting.
    void addCustomSettingsToListBox();

    std::unique_ptr<vw_networkselectWindow> vw_networkselect;
    std::unique_ptr<FetchConfigsThread> fetchConfigDataThread;
    bool listAlreadyFilled = false;

protected:
    std::shared_ptr<NetworkOperator> m_choosedOperator;
    std::shared_ptr<Config> m_choosedConfig;

private:
    ConfigListModel& list() const;
};

}  // namespace cvl

// The modal window in which the user picks, from the operator database, a country, one of its
// operators (a real network, a group of same-name networks or a "+ " virtual operator) and one of
// the operator's dial settings, or asks for custom settings instead; and the runner of the manual
// selection that shows it. The window writes nothing: its caller applies the choice.
#pragma once

#include "cvl/choosecountrywindow.h"  // the metatype of a country row tag
#include "cvl/configs.h"
#include "cvl/country.h"
#include "cvl/manualselection.h"
#include "cvl/networkoperator.h"
#include "cvl/runtimewindow.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

namespace cvl {

class ManualNetworkSelectionWindow : public RuntimeWindow {
public:
    // The window with its eleven controls, hidden; fixed 680 x 355.
    ManualNetworkSelectionWindow();
    ~ManualNetworkSelectionWindow() override;

    QDialog* frame() const { return m_frame; }
    RuntimeControl& control(const char* name) const { return *RuntimeWindowControlByName(QString::fromLatin1(name)); }
    // Shows the window application-modal; returns once it is closed.
    void ShowModal();

    // Texts, the full country list, then the previous choice preselected (either may be none).
    void init(const std::shared_ptr<NetworkOperator>& op, const std::shared_ptr<Config>& config);

    std::shared_ptr<Country> getChoosedCountry() const { return choosedCountry; }
    std::shared_ptr<NetworkOperator> getChoosedOperator() const { return choosedOperator; }
    std::shared_ptr<Config> getChoosedConfig() const { return choosedConfig; }
    // Closed with OK and all three chosen.
    bool isConfigChoosed() const { return configChoosed; }
    // Closed with the custom-settings button.
    bool isCustomSettingsChoosed() const { return customSettingsChoosed; }

    // Event handlers, bound by name to the controls.
    void countryFilterEditField_TextChange();
    void countryListBox_Change();
    void countryListBox_MouseMove(int x, int y);
    void networkOperatorsListBox_Change();
    void networkOperatorsListBox_MouseMove(int x, int y);
    void configsListBox_Change();
    void configsListBox_MouseMove(int x, int y);
    void OKPushButton_Action();
    void CancelPushButton_Action();
    void UseCustomSettingsPushButton_Action();

    void chooseCountryInListBox(const std::shared_ptr<Country>& country);
    void updateNetworkOperatorsList(const std::shared_ptr<Country>& country);
    void fillCountryListBox(const QString& filter);
    void updateConfigsListBox(const std::shared_ptr<NetworkOperator>& op);
    void chooseNetworkOperatorInListBox(const std::shared_ptr<NetworkOperator>& op);
    void chooseConfigInListBox(const std::shared_ptr<Config>& config);
    void initStrings();
    void initMsgBoxesColumnNames();
    void initListBoxesRowHeight();
    static QList<std::shared_ptr<GroupedNetworksOrNetworkOperator>> combineGroupedNetworksWithSameNames(
        QList<std::shared_ptr<REALNO>>& reals)
    {
        return cvl::combineGroupedNetworksWithSameNames(reals);
    }

private:
    // The frame's stored design: title, size, frame buttons, modality.
    void Layout();
    // Binds the controls' events to the handlers of the same name.
    void CreateControls();
    void closeWindow();

    QPointer<QDialog> m_frame;

    std::shared_ptr<Country> choosedCountry;
    std::shared_ptr<NetworkOperator> choosedOperator;
    std::shared_ptr<Config> choosedConfig;
    bool initialized = false;
    bool configChoosed = false;
    QString chooseCountryMsg;
    QString chooseOperatorMsg;
    QString chooseConfigMsg;
    QString countryNameColumnName;
    bool customSettingsChoosed = false;
};

// The program's manual selection: a new window, init with the last choice, shown modally; then
// `afterModal` (the program rethrows a quit that ended the modal loop there).
class WindowManualSelectionRunner : public ManualSelectionRunner {
public:
    explicit WindowManualSelectionRunner(std::function<void()> afterModal = {}) : m_afterModal(std::move(afterModal)) {}
    ManualSelectionResult run(const std::shared_ptr<NetworkOperator>& op, const std::shared_ptr<Config>& config) override;

private:
    std::function<void()> m_afterModal;
};

}  // namespace cvl

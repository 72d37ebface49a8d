#include "cvl/manualselectionwindow.h"

#include "cvl/app.h"
#include "cvl/dbcommunicator.h"
#include "cvl/klphone.h"
#include "cvl/resourcemanager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>

namespace cvl {
namespace {

using namespace ControlFlag;

const ControlRecord kControls[] = {
    {1, "countryFilterEditField", -1, ControlClass::EditField, 70, 313, 146, 22, true, true, "", 0, nullptr, 12, 0, 0,
     "TextChange=countryFilterEditField_TextChange", 0},
    {2, "countryListBox", -1, ControlClass::ListBox, 20, 46, 228, 257, true, true, "178", 0, nullptr, 12,
     Heading | ResizableColumns, 0, "Change=countryListBox_Change;MouseMove=countryListBox_MouseMove", 2},
    {3, "networkOperatorsListBox", -1, ControlClass::ListBox, 260, 46, 208, 257, true, true, nullptr, 0, nullptr, 12,
     ScrollBarVertical, 0, "Change=networkOperatorsListBox_Change;MouseMove=networkOperatorsListBox_MouseMove", 1},
    {4, "configsListBox", -1, ControlClass::ListBox, 480, 46, 180, 257, true, true, nullptr, 0, nullptr, 12,
     ScrollBarVertical, 0, "Change=configsListBox_Change;MouseMove=configsListBox_MouseMove", 1},
    {5, "OKPushButton", -1, ControlClass::PushButton, 580, 314, 80, 20, true, true, "OK", 0, nullptr, 12, Default, 0,
     "Action=OKPushButton_Action", 0},
    {6, "CancelPushButton", -1, ControlClass::PushButton, 488, 314, 80, 20, true, true, "Cancel", 0, nullptr, 12, 0, 0,
     "Action=CancelPushButton_Action", 0},
    {7, "StaticTextCountry", -1, ControlClass::StaticText, 20, 14, 228, 20, true, true, "Country:", 0, nullptr, 12, 0,
     0, nullptr, 0},
    {8, "StaticTextNetworkOperator", -1, ControlClass::StaticText, 260, 14, 180, 20, true, true, "Network Operator:", 0,
     nullptr, 12, 0, 0, nullptr, 0},
    {9, "StaticTextSetting", -1, ControlClass::StaticText, 480, 14, 191, 20, true, true, "Connection Type / Setting:",
     0, nullptr, 12, 0, 0, nullptr, 0},
    {10, "StaticTextFilter", -1, ControlClass::StaticText, 20, 315, 50, 20, true, true, "Filter:", 0, nullptr, 12, 0, 0,
     nullptr, 0},
    {11, "UseCustomSettingsPushButton", -1, ControlClass::PushButton, 253, 313, 223, 20, true, true, "Custom Settings",
     0, nullptr, 12, 0, 0, "Action=UseCustomSettingsPushButton_Action", 0},
};

// A modal sheet: Return presses OK (the default button), Escape presses Cancel.
class SelectionFrame : public QDialog {
public:
    SelectionFrame()
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                               Qt::WindowMinimizeButtonHint)
    {
    }
    QAbstractButton* cancelButton = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && cancelButton) {
            cancelButton->click();
            return;
        }
        QDialog::keyPressEvent(event);
    }
};

QString simImsi()
{
    const auto& phone = Devices().mPhone;
    return phone ? phone->mStrCimiValue : QString();
}

}  // namespace

ManualNetworkSelectionWindow::ManualNetworkSelectionWindow()
    : RuntimeWindow(WindowRecord{"Manual Network Settings Selection", 680, 355}, kControls)
{
    Layout();
    CreateControls();
}

ManualNetworkSelectionWindow::~ManualNetworkSelectionWindow()
{
    teardown();
    delete m_frame;
}

void ManualNetworkSelectionWindow::Layout()
{
    auto* frame = new SelectionFrame;
    m_frame = frame;
    m_frame->setObjectName(QStringLiteral("ManualNetworkSelectionWindow"));
    m_frame->setWindowTitle(QStringLiteral("Manual Network Settings Selection"));
    m_frame->setModal(true);
    content()->setParent(m_frame);
    m_frame->setFixedSize(WindowWidth(), WindowHeight());
    frame->cancelButton = qobject_cast<QAbstractButton*>(control("CancelPushButton").widget());
    // The custom-settings button keeps the toolkit's own font size.
    QWidget* custom = control("UseCustomSettingsPushButton").widget();
    QFont font = custom->font();
    font.setPointSizeF(QApplication::font().pointSizeF());
    custom->setFont(font);
}

void ManualNetworkSelectionWindow::CreateControls()
{
    const auto bind = [this](const char* name, void (ManualNetworkSelectionWindow::*handler)()) {
        bindHandler(QString::fromLatin1(name), [this, handler](RuntimeControl&) { (this->*handler)(); });
    };
    const auto bindPointer = [this](const char* name, void (ManualNetworkSelectionWindow::*handler)(int, int)) {
        bindPointerHandler(QString::fromLatin1(name),
                           [this, handler](RuntimeControl&, int x, int y) { (this->*handler)(x, y); });
    };
    bind("countryFilterEditField_TextChange", &ManualNetworkSelectionWindow::countryFilterEditField_TextChange);
    bind("countryListBox_Change", &ManualNetworkSelectionWindow::countryListBox_Change);
    bindPointer("countryListBox_MouseMove", &ManualNetworkSelectionWindow::countryListBox_MouseMove);
    bind("networkOperatorsListBox_Change", &ManualNetworkSelectionWindow::networkOperatorsListBox_Change);
    bindPointer("networkOperatorsListBox_MouseMove", &ManualNetworkSelectionWindow::networkOperatorsListBox_MouseMove);
    bind("configsListBox_Change", &ManualNetworkSelectionWindow::configsListBox_Change);
    bindPointer("configsListBox_MouseMove", &ManualNetworkSelectionWindow::configsListBox_MouseMove);
    bind("OKPushButton_Action", &ManualNetworkSelectionWindow::OKPushButton_Action);
    bind("CancelPushButton_Action", &ManualNetworkSelectionWindow::CancelPushButton_Action);
    bind("UseCustomSettingsPushButton_Action", &ManualNetworkSelectionWindow::UseCustomSettingsPushButton_Action);
}

void ManualNetworkSelectionWindow::ShowModal()
{
    if (!m_frame)
        return;
    m_frame->setWindowModality(Qt::ApplicationModal);
    m_frame->exec();
}

void ManualNetworkSelectionWindow::closeWindow()
{
    if (m_frame)
        m_frame->done(QDialog::Rejected);
}

void ManualNetworkSelectionWindow::init(const std::shared_ptr<NetworkOperator>& op, const std::shared_ptr<Config>& config)
{
    initialized = false;
    initListBoxesRowHeight();
    initStrings();
    initMsgBoxesColumnNames();
    fillCountryListBox(QString());
    if (op) {
        choosedCountry = op->country();
        choosedOperator = op;
        choosedConfig = config;
        chooseCountryInListBox(choosedCountry);
        chooseNetworkOperatorInListBox(choosedOperator);
        chooseConfigInListBox(choosedConfig);
    }
    initialized = true;
}

void ManualNetworkSelectionWindow::initListBoxesRowHeight()
{
    for (const char* list : {"countryListBox", "networkOperatorsListBox", "configsListBox"})
        control(list).setDefaultRowHeight(17);
}

void ManualNetworkSelectionWindow::initStrings()
{
    using GlobalsAndUtils::texte;
    control("StaticTextCountry").setText(texte(1000));
    control("StaticTextFilter").setText(texte(1001));
    control("StaticTextNetworkOperator").setText(texte(1002));
    control("StaticTextSetting").setText(texte(1003));
    control("CancelPushButton").setText(texte(311));
    control("UseCustomSettingsPushButton").setText(texte(358));
    chooseCountryMsg = texte(1004);
    chooseOperatorMsg = texte(1005);
    chooseConfigMsg = texte(1006);
    countryNameColumnName = texte(1007);
}

void ManualNetworkSelectionWindow::initMsgBoxesColumnNames()
{
    RuntimeControl& countries = control("countryListBox");
    countries.setHeading(0, countryNameColumnName);
    countries.setHeading(1, QStringLiteral(" "));
}

void ManualNetworkSelectionWindow::fillCountryListBox(const QString& filter)
{
    RuntimeControl& list = control("countryListBox");
    list.DeleteAllRows();
    for (const auto& country : GlobalDBProperties::allCountries) {
        if (!country || !countryMatchesFilter(*country, filter))
            continue;
        list.AddRow(country->countryNameLong());
        const int row = list.ListCount() - 1;
        list.setCell(row, 1, country->countryNameShort());
        list.setCellTag(row, 0, QVariant::fromValue(country));
    }
    list.setSortedColumn(0);
    list.Sort();
}

void ManualNetworkSelectionWindow::updateNetworkOperatorsList(const std::shared_ptr<Country>& country)
{
    RuntimeControl& operators = control("networkOperatorsListBox");
    operators.DeleteAllRows();
    control("configsListBox").DeleteAllRows();
    for (const OperatorRow& row : operatorRowsForCountry(country)) {
        operators.AddRow(row.text);
        operators.setCellTag(operators.ListCount() - 1, 0, QVariant::fromValue(row.tag));
    }
}

void ManualNetworkSelectionWindow::updateConfigsListBox(const std::shared_ptr<NetworkOperator>& op)
{
    RuntimeControl& configs = control("configsListBox");
    configs.DeleteAllRows();
    for (const auto& config : configsForOperator(op)) {
        configs.AddRow(config->name());
        configs.setCellTag(configs.ListCount() - 1, 0, QVariant::fromValue(config));
    }
}

void ManualNetworkSelectionWindow::chooseCountryInListBox(const std::shared_ptr<Country>& country)
{
    if (!country)
        return;
    RuntimeControl& countries = control("countryListBox");
    for (int row = 0; row < countries.ListCount(); ++row) {
        const auto tag = countries.CellTag(row, 0).value<std::shared_ptr<Country>>();
        if (tag && tag->isoNumber() == country->isoNumber()) {
            choosedCountry = tag;
            countries.setListIndex(row);
            break;
        }
    }
    control("networkOperatorsListBox").setListIndex(-1);
    control("configsListBox").setListIndex(-1);
    updateNetworkOperatorsList(choosedCountry);
}

void ManualNetworkSelectionWindow::chooseNetworkOperatorInListBox(const std::shared_ptr<NetworkOperator>& op)
{
    RuntimeControl& operators = control("networkOperatorsListBox");
    if (!op) {
        operators.setListIndex(-1);
        return;
    }
    for (int row = 0; row < operators.ListCount(); ++row) {
        const auto tag = std::dynamic_pointer_cast<NetworkOperator>(
            operators.CellTag(row, 0).value<std::shared_ptr<GroupedNetworksOrNetworkOperator>>());
        if (tag && tag->id() == op->id() && tag->networkType().compare(op->networkType(), Qt::CaseInsensitive) == 0) {
            choosedOperator = tag;
            operators.setListIndex(row);
            break;
        }
    }
    control("configsListBox").setListIndex(-1);
    updateConfigsListBox(choosedOperator);
}

void ManualNetworkSelectionWindow::chooseConfigInListBox(const std::shared_ptr<Config>& config)
{
    if (!config)
        return;
    RuntimeControl& configs = control("configsListBox");
    for (int row = 0; row < configs.ListCount(); ++row) {
        const auto tag = configs.CellTag(row, 0).value<std::shared_ptr<Config>>();
        if (tag && tag->id() == config->id() && tag->configType().compare(config->configType(), Qt::CaseInsensitive) == 0) {
            choosedConfig = tag;
            configs.setListIndex(row);
            break;
        }
    }
}

void ManualNetworkSelectionWindow::countryFilterEditField_TextChange()
{
    fillCountryListBox(control("countryFilterEditField").Text());
}

void ManualNetworkSelectionWindow::countryListBox_Change()
{
    if (!initialized)
        return;
    choosedCountry.reset();
    RuntimeControl& countries = control("countryListBox");
    const int row = countries.ListIndex();
    if (row < 0)
        return;
    if (auto country = countries.CellTag(row, 0).value<std::shared_ptr<Country>>()) {
        choosedCountry = country;
        updateNetworkOperatorsList(choosedCountry);
        control("networkOperatorsListBox").setListIndex(-1);
        control("configsListBox").setListIndex(-1);
    }
}

void ManualNetworkSelectionWindow::networkOperatorsListBox_Change()
{
    if (initialized) {
        choosedOperator.reset();
        RuntimeControl& operators = control("networkOperatorsListBox");
        const int row = operators.ListIndex();
        if (row >= 0) {
            const auto entry = operators.CellTag(row, 0).value<std::shared_ptr<GroupedNetworksOrNetworkOperator>>();
            if (auto op = std::dynamic_pointer_cast<NetworkOperator>(entry)) {
                choosedOperator = op;
                control("configsListBox").setListIndex(-1);
            } else if (auto group = std::dynamic_pointer_cast<GroupedREALNOs>(entry)) {
                choosedOperator = groupMemberForSim(*group, choosedCountry, simImsi());
            }
        }
    }
    updateConfigsListBox(choosedOperator);
}

void ManualNetworkSelectionWindow::configsListBox_Change()
{
    if (!initialized)
        return;
    choosedConfig.reset();
    RuntimeControl& configs = control("configsListBox");
    const int row = configs.ListIndex();
    if (row >= 0)
        choosedConfig = configs.CellTag(row, 0).value<std::shared_ptr<Config>>();
}

void ManualNetworkSelectionWindow::countryListBox_MouseMove(int, int y)
{
    RuntimeControl& countries = control("countryListBox");
    // The heading counts as one row.
    const int row = countries.ScrollPosition() + y / countries.DefaultRowHeight() - 1;
    QString tip;
    if (row >= 0 && row < countries.ListCount())
        if (auto country = countries.CellTag(row, 0).value<std::shared_ptr<Country>>())
            tip = country->countryNameLong();
    countries.setHelpTag(tip);
}

void ManualNetworkSelectionWindow::networkOperatorsListBox_MouseMove(int, int y)
{
    RuntimeControl& operators = control("networkOperatorsListBox");
    const int row = operators.ScrollPosition() + y / operators.DefaultRowHeight();
    QString tip;
    if (row >= 0 && row < operators.ListCount()) {
        const auto entry = operators.CellTag(row, 0).value<std::shared_ptr<GroupedNetworksOrNetworkOperator>>();
        if (auto op = std::dynamic_pointer_cast<NetworkOperator>(entry))
            tip = op->getStringRepresentation();
        else if (auto group = std::dynamic_pointer_cast<GroupedREALNOs>(entry))
            tip = group->getStringRepresentation();
    }
    operators.setHelpTag(tip);
}

void ManualNetworkSelectionWindow::configsListBox_MouseMove(int, int) {}

void ManualNetworkSelectionWindow::OKPushButton_Action()
{
    configChoosed = false;
    if (choosedCountry && choosedOperator && choosedConfig) {
        configChoosed = true;
        closeWindow();
        return;
    }
    const QString& message = !choosedCountry ? chooseCountryMsg : !choosedOperator ? chooseOperatorMsg : chooseConfigMsg;
    if (!message.isEmpty())
        App().hooks().showMessage(message, MessageIcon::Caution);
}

void ManualNetworkSelectionWindow::CancelPushButton_Action() { closeWindow(); }

void ManualNetworkSelectionWindow::UseCustomSettingsPushButton_Action()
{
    customSettingsChoosed = true;
    closeWindow();
}

ManualSelectionResult WindowManualSelectionRunner::run(const std::shared_ptr<NetworkOperator>& op,
                                                       const std::shared_ptr<Config>& config)
{
    ManualSelectionResult result;
    {
        ManualNetworkSelectionWindow window;
        window.init(op, config);
        window.ShowModal();
        result.configChoosed = window.isConfigChoosed();
        result.customSettingsChoosed = window.isCustomSettingsChoosed();
        result.country = window.getChoosedCountry();
        result.op = window.getChoosedOperator();
        result.config = window.getChoosedConfig();
    }
    if (m_afterModal)
        m_afterModal();
    return result;
}

}  // namespace cvl

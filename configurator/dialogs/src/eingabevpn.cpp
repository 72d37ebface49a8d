#include "cvl/eingabevpn.h"

#include "cvl/app.h"
#include "cvl/communication.h"
#include "cvl/configs.h"
#include "cvl/customsettingcheck.h"
#include "cvl/dbcommunicator.h"
#include "cvl/differfunktions.h"
#include "cvl/engineclock.h"
#include "cvl/enginehooks.h"
#include "cvl/inifiles.h"
#include "cvl/modulutils.h"
#include "cvl/networkselect.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>

#include <utility>

namespace cvl {
namespace {

const ControlRecord kControls[] = {
    {1, "Edit_VPN_Name", -1, ControlClass::EditField, 137, 16, 180, 22, true, false, "Name", 0, nullptr, 12, 0, 0, nullptr, 0},
    {2, "Edit_VPN_APN", -1, ControlClass::EditField, 137, 45, 180, 22, true, true, "APN", 0, nullptr, 12, 0, 0, nullptr, 0},
    {3, "Edit_VPN_UN", -1, ControlClass::EditField, 137, 74, 180, 22, true, true, "Username", 0, nullptr, 12, 0, 0, nullptr, 0},
    {4, "Edit_VPN_PW", -1, ControlClass::EditField, 137, 103, 180, 22, true, true, "Password", 0, nullptr, 12,
     ControlFlag::Password, 0, nullptr, 0},
    {5, "Edit_VPN_DNS1", -1, ControlClass::EditField, 137, 131, 117, 22, true, true, "DNS1", 0, nullptr, 12, 0, 0, nullptr, 0},
    {6, "Edit_VPN_DNS2", -1, ControlClass::EditField, 137, 160, 117, 21, true, true, "DNS2", 0, nullptr, 12, 0, 0, nullptr, 0},
    {7, "PushButtonSave", -1, ControlClass::PushButton, 42, 203, 91, 20, true, true, "Speichern**", 0, nullptr, 12,
     ControlFlag::Default, 1, "Action=PushButtonSave_Action", 0},
    {8, "PushButtonQuit", -1, ControlClass::PushButton, 211, 203, 91, 20, true, true, "Schlie\xc3\x9f" "en**", 0, nullptr, 12, 0,
     1, "Action=PushButtonQuit_Action", 0},
    {9, "Text_VPN_APN", -1, ControlClass::StaticText, 28, 45, 100, 20, true, true, "APN**:", 0, nullptr, 12, 0, 0, nullptr, 0},
    {10, "Text_VPN_UN", -1, ControlClass::StaticText, 28, 74, 100, 20, true, true, "Username**:", 0, nullptr, 12, 0, 0, nullptr, 0},
    {11, "Text_VPN_PW", -1, ControlClass::StaticText, 28, 103, 100, 20, true, true, "Password**:", 0, nullptr, 12, 0, 0, nullptr, 0},
    {12, "Text_VPN_DNS1", -1, ControlClass::StaticText, 28, 131, 100, 20, true, true, "DNS1:", 0, nullptr, 12, 0, 0, nullptr, 0},
    {13, "Text_VPN_DNS2", -1, ControlClass::StaticText, 28, 160, 100, 20, true, true, "DNS2:", 0, nullptr, 12, 0, 0, nullptr, 0},
    {14, "Text_VPN_SettingName", -1, ControlClass::StaticText, 28, 17, 100, 20, true, true, "Name**:", 0, nullptr, 12, 0, 0,
     nullptr, 0},
};

std::function<mdl_networkselect*()>& networkModel()
{
    static std::function<mdl_networkselect*()> model;
    return model;
}

std::unique_ptr<EingabeVPNWindow>& slot()
{
    static std::unique_ptr<EingabeVPNWindow> window;
    return window;
}

// The sheet replaced last: what follows its Close may open the next one while its own button
// handler still runs.
std::unique_ptr<EingabeVPNWindow>& retired()
{
    static std::unique_ptr<EingabeVPNWindow> window;
    return window;
}

// One period of the sequencer's watchdog, while a phase runs; an idle sequencer has nothing to
// watch, and an armed watchdog would end the run with its time-out message.
void armWatchdog()
{
    if (Communication::GetBefehl() == 0)
        return;
    if (klTimer* watchdog = Engine().mDeadlockTimer)
        watchdog->setMode(1);
}

}  // namespace

EingabeVPNWindow::EingabeVPNWindow() : RuntimeWindow(WindowRecord{"Custom Settings**", 347, 243}, kControls)
{
    auto* frame = new EscapeLessDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                              Qt::WindowMinMaxButtonsHint);
    m_frame = frame;
    m_frame->setObjectName(QStringLiteral("EingabeVPNWindow"));
    m_frame->setWindowTitle(QStringLiteral("Custom Settings**"));
    m_frame->setMinimumSize(64, 64);
    m_frame->setMaximumSize(32000, 32000);
    content()->setParent(m_frame);
    m_frame->resize(WindowWidth(), WindowHeight());
    control("Edit_VPN_Name").setLimitText(25);
    control("Edit_VPN_APN").setLimitText(35);
    control("Edit_VPN_UN").setLimitText(25);
    control("Edit_VPN_PW").setLimitText(25);
    control("Edit_VPN_DNS1").setLimitText(15);
    control("Edit_VPN_DNS2").setLimitText(15);
    bindHandler(QStringLiteral("PushButtonSave_Action"), [this](RuntimeControl&) { PushButtonSave_Action(); });
    bindHandler(QStringLiteral("PushButtonQuit_Action"), [this](RuntimeControl&) { PushButtonQuit_Action(); });
    m_frame->show();
}

EingabeVPNWindow::~EingabeVPNWindow()
{
    teardown();
    delete m_frame;
    if (GlobalsAndUtils::EingabeVPN == this)
        GlobalsAndUtils::EingabeVPN = nullptr;
}

void EingabeVPNWindow::setNetworkModel(std::function<mdl_networkselect*()> model)
{
    networkModel() = std::move(model);
}

void EingabeVPNWindow::init(const std::shared_ptr<Config>& config)
{
    control("PushButtonSave").setText(GlobalsAndUtils::texte(397));
    control("PushButtonQuit").setText(GlobalsAndUtils::texte(398));
    if (m_frame)
        m_frame->setWindowTitle(GlobalsAndUtils::texte(358));
    control("Text_VPN_SettingName").setText(GlobalsAndUtils::texte(339) + u':');
    control("Text_VPN_APN").setText(QStringLiteral("APN:"));
    control("Text_VPN_DNS1").setText(QStringLiteral("DNS1:"));
    control("Text_VPN_DNS2").setText(QStringLiteral("DNS2:"));
    control("Text_VPN_PW").setText(GlobalsAndUtils::texte(400));
    control("Text_VPN_UN").setText(GlobalsAndUtils::texte(401));

    const auto custom = std::dynamic_pointer_cast<ConfigCustomSettings>(config);
    if (!custom)
        throw NilObjectException("EingabeVPNWindow::init: not a custom setting");
    control("Edit_VPN_Name").setText(custom->name());
    control("Edit_VPN_APN").setText(custom->apn());
    control("Edit_VPN_UN").setText(custom->username());
    control("Edit_VPN_PW").setText(custom->password());
    control("Edit_VPN_DNS1").setText(custom->dns1());
    control("Edit_VPN_DNS2").setText(custom->dns2());

    // The placeholders are hints of what belongs in a field, never its value.
    const struct {
        const char* field;
        QString hint;
    } hints[] = {{"Edit_VPN_APN", ConfigCustomSettings::placeholderApn()},
                 {"Edit_VPN_UN", ConfigCustomSettings::placeholderUsername()},
                 {"Edit_VPN_DNS1", ConfigCustomSettings::placeholderDns()},
                 {"Edit_VPN_DNS2", ConfigCustomSettings::placeholderDns()}};
    for (const auto& h : hints)
        if (auto* edit = qobject_cast<QLineEdit*>(control(h.field).widget()))
            edit->setPlaceholderText(h.hint);

    control("Edit_VPN_UN").widget()->setFocus();
    control("Edit_VPN_APN").widget()->setFocus();
}

std::shared_ptr<ConfigCustomSettings> EingabeVPNWindow::createCustomSettingConfigFromGUIData() const
{
    return std::make_shared<ConfigCustomSettings>(control("Edit_VPN_APN").Text(), true, control("Edit_VPN_UN").Text(),
                                                  true, control("Edit_VPN_PW").Text(), false,
                                                  control("Edit_VPN_DNS1").Text(), control("Edit_VPN_DNS2").Text());
}

void EingabeVPNWindow::PushButtonSave_Action()
{
    // The access point name goes into the modem's commands and every field into the ";"-separated
    // record: refuse what would break either, and keep the sheet open for a correction.
    const int refused = refusedCustomSettingText(CustomSettingFields{
        control("Edit_VPN_APN").Text(), control("Edit_VPN_UN").Text(), control("Edit_VPN_PW").Text(),
        control("Edit_VPN_DNS1").Text(), control("Edit_VPN_DNS2").Text()});
    if (refused != 0) {
        App().hooks().showMessage(GlobalsAndUtils::texte(refused));
        return;
    }

    GlobalDBProperties::customSettingsConfig.reset();
    GlobalDBProperties::customSettingsConfig = createCustomSettingConfigFromGUIData();
    const auto& model = networkModel();
    if (mdl_networkselect* mdl = model ? model() : nullptr)
        mdl->addCustomConfig();
    if (GlobalDBProperties::customSettingsActive)
        differFunktions::updateConfigsData(GlobalDBProperties::choosedOperator, GlobalDBProperties::customSettingsConfig);
    GlobalsAndUtils::VPN_CID =
        GlobalsAndUtils::GDCONT_CID.isEmpty() ? QStringLiteral("1") : GlobalsAndUtils::GDCONT_CID;
    GlobalsAndUtils::VPN_Info = GlobalDBProperties::customSettingsConfig->getOldVPNInfo();
    IniFiles::Write_INI();
    const std::function<void()> saved = std::exchange(m_saved, {});
    m_closed = {};
    hideAndClose();
    if (saved)
        saved();
}

void EingabeVPNWindow::PushButtonQuit_Action()
{
    const std::function<void()> closed = std::exchange(m_closed, {});
    m_saved = {};
    hideAndClose();
    if (closed)
        closed();
}

void EingabeVPNWindow::whenDone(std::function<void()> saved, std::function<void()> closed)
{
    m_saved = std::move(saved);
    m_closed = std::move(closed);
}

void EingabeVPNWindow::dismiss()
{
    m_saved = {};
    m_closed = {};
    hideAndClose();
}

void EingabeVPNWindow::hideAndClose()
{
    if (EingabeVPNWindow* sheet = GlobalsAndUtils::EingabeVPN; sheet && sheet->m_frame)
        sheet->m_frame->hide();
    armWatchdog();
    if (m_frame)
        m_frame->close();
}

bool ownCustomSettingExists()
{
    const std::shared_ptr<ConfigCustomSettings>& own = GlobalDBProperties::customSettingsConfig;
    return own && !own->holdsPlaceholders();
}

EingabeVPNWindow& openEingabeVPNSheet(const std::shared_ptr<Config>& plan)
{
    auto& window = slot();
    if (!window || !window->isVisible() || GlobalsAndUtils::EingabeVPN != window.get()) {
        retired() = std::move(window);
        window = std::make_unique<EingabeVPNWindow>();
        GlobalsAndUtils::EingabeVPN = window.get();
    }
    window->whenDone({}, {});
    if (ownCustomSettingExists()) {
        window->init(GlobalDBProperties::customSettingsConfig);
        return *window;
    }
    // Only for the fields: the stored setting stays as it is until Save.
    std::shared_ptr<ConfigCustomSettings> start;
    const auto customPlan = std::dynamic_pointer_cast<ConfigCustomSettings>(plan);
    if (plan && !(customPlan && customPlan->holdsPlaceholders())) {
        const bool ownDns = !plan->dnsAuto();
        start = std::make_shared<ConfigCustomSettings>(differFunktions::getAPN(plan), true, plan->username(), true,
                                                       plan->password(), !ownDns, ownDns ? plan->dns1() : QString(),
                                                       ownDns ? plan->dns2() : QString());
    } else {
        start = std::make_shared<ConfigCustomSettings>(QString(), true, QString(), true, QString(), true, QString(),
                                                       QString());
    }
    window->init(start);
    return *window;
}

void dropEingabeVPN()
{
    slot().reset();
    retired().reset();
    GlobalsAndUtils::EingabeVPN = nullptr;
}

}  // namespace cvl

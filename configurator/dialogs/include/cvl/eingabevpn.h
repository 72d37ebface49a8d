// The custom settings sheet: access point name, user name, password and two DNS servers of the
// user's own dial setting. Modeless and visible from its creation; Save replaces the program's one
// custom setting (refused, with a message, when the fields cannot be stored or sent safely), Close
// leaves everything as it was. Both hide the sheet and re-arm the sequencer's watchdog. An opener
// that takes the setting into use only once it is saved hands over what follows Save and Close.
#pragma once

#include "cvl/runtimewindow.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace cvl {

class Config;
class ConfigCustomSettings;
class mdl_networkselect;

class EingabeVPNWindow : public RuntimeWindow {
public:
    // Creates the sheet with its fourteen controls and shows it.
    EingabeVPNWindow();
    ~EingabeVPNWindow() override;

    QWidget* frame() const { return m_frame; }
    bool isVisible() const { return m_frame && m_frame->isVisible(); }
    QString Title() const { return m_frame ? m_frame->windowTitle() : QString(); }
    RuntimeControl& control(const char* name) const
    {
        return *RuntimeWindowControlByName(QString::fromLatin1(name));
    }

    // Texts, then the fields from `config` (a ConfigCustomSettings), the access point name focused.
    void init(const std::shared_ptr<Config>& config);
    // A new setting from the fields, as Save builds it; stores nothing.
    std::shared_ptr<ConfigCustomSettings> createCustomSettingConfigFromGUIData() const;
    void PushButtonSave_Action();
    void PushButtonQuit_Action();
    // What follows the user's Save and the user's Close of this opening (either may be empty);
    // each opening starts without.
    void whenDone(std::function<void()> saved, std::function<void()> closed);
    // Whether this opening waits for the user's Save or Close (whenDone was given something).
    bool awaitsChoice() const { return m_saved || m_closed; }
    // Closed from outside: as Close, without what follows the user's Close.
    void dismiss();

    // The application's network-selection model (App.mdl_network), reached by Save.
    static void setNetworkModel(std::function<mdl_networkselect*()> model);

private:
    void hideAndClose();

    QPointer<QWidget> m_frame;
    std::function<void()> m_saved;
    std::function<void()> m_closed;
};

// The main window's opener: reuses a visible sheet, else makes a new one (in
// GlobalsAndUtils::EingabeVPN); then init with the user's own setting. While there is none (no
// setting, or only the placeholders) the fields start from `plan`, the dial setting in use
// (empty fields without one), and the placeholders are only the fields' hints; nothing is stored
// until Save.
EingabeVPNWindow& openEingabeVPNSheet(const std::shared_ptr<Config>& plan = nullptr);
// Whether the user's own setting exists: one that holds more than the placeholders.
bool ownCustomSettingExists();
// Drops the sheet (tests and shut-down).
void dropEingabeVPN();

}  // namespace cvl

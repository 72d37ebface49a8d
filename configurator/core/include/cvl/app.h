// The configurator's application object as far as the core needs it, and the links from the
// core to the user interface and to the neighbouring subsystems.
#pragma once

#include <QString>

#include <memory>

namespace cvl {

class Preferences;
class appPreferences;
class klResourceManager;
class LoadXtensions;
class klLoger;

// The quit of the configurator. It never returns to its caller: it is thrown up to the event
// loop, which ends with the code; no handler runs after it. Deliberately no std::exception, so
// that no handler that catches errors can swallow it; a catch-all lets it through
// (`catch (const QuitException&) { throw; }`).
class QuitException {
public:
    explicit QuitException(int code = 0) : code(code) {}
    int code;
};

// The icon of a message box.
enum class MessageIcon { Information, Caution };

// What the core shows, asks or tells outside itself. The defaults keep the main window's check
// boxes as plain values, show messages as modal boxes when a widget application runs (else log
// them), and reach the neighbouring subsystems not at all; the configurator replaces them.
class CoreHooks {
public:
    virtual ~CoreHooks() = default;

    // A modal message box with a single OK button and no title.
    virtual void showMessage(const QString& text, MessageIcon icon = MessageIcon::Information);
    // Quits the application with the exit code: throws QuitException(code).
    virtual void quit(int code = 0);
    // Shows the language window modally; its OK button applies the choice.
    virtual void runLanguageWindow();
    // Sets the language window's texts (the settings reader does this on a "Language=" line).
    virtual void setLanguageWindowTexts();

    // Main window: the check boxes and the compact-form switch used by the settings reader.
    virtual void setCheckBoxOPS_Manually(bool on) { checkBoxOPS_Manually = on; }
    virtual void setCheckBoxVPN(bool on) { checkBoxVPN = on; }
    virtual void setCheckBoxOPS_Manually_Initialized(bool on) { checkBoxOPS_Manually_Initialized = on; }
    virtual void setCheckBoxVPN_initialized(bool on) { checkBoxVPN_initialized = on; }
    virtual void setCheckBoxAutoPIN(bool on) { checkBoxAutoPIN = on; }
    // Closes the disclosure triangle (compact form) and records it as the stored form.
    virtual void closeMinimizeTriangle();
    // Lays the main window out in the form its triangle shows.
    virtual void checkMinimized() {}

    // Custom setting ("VPN=" line): rebuild it from its record and activate or deactivate it.
    virtual void applyCustomSettingRecord(const QString& /*record*/, bool /*active*/) {}
    // The default custom-setting record, scrambled.
    virtual QString defaultCustomSettingRecord() { return {}; }
    // The auto-PIN choice changed: copy or clear the session PIN and rewrite the settings file.
    virtual void autoPinChanged(bool /*on*/) {}

    bool checkBoxOPS_Manually = false;
    bool checkBoxVPN = false;
    bool checkBoxOPS_Manually_Initialized = false;
    bool checkBoxVPN_initialized = false;
    bool checkBoxAutoPIN = false;
};

struct AppObject {
    AppObject();
    ~AppObject();

    // Exit status: 0 normally; negative ends the run at the next dispatch; -100 without saving.
    int quit_immediately = 0;
    // A time-out or an error ends the run: its quit exits with 1 instead of 0.
    bool runFailed = false;
    // Two-letter code of the interface language ("DE", "EN", ...).
    QString Language;

    std::unique_ptr<cvl::Preferences> Preferences;        // "Talvera.ini"
    std::unique_ptr<cvl::appPreferences> appPreferences;  // "HSCSD Info.txt", key "Autopin"
    std::unique_ptr<klResourceManager> mResourceManager;  // numbered texts
    std::unique_ptr<LoadXtensions> Xtension;               // plug-in set
    std::unique_ptr<klLoger> mRoamingLoger;

    // The application's long version text (no CR).
    QString getProgrammVersion() const;

    // Sets Language from a language number (any other number counts as 2) and loads its texts.
    void setlanguage(int number);

    CoreHooks& hooks() { return *m_hooks; }
    void setHooks(std::unique_ptr<CoreHooks> hooks);

private:
    std::unique_ptr<CoreHooks> m_hooks;
};

// The one application object.
AppObject& App();
// Drops the application object (its destructors run) and starts a fresh one; for tests and shut-down.
void resetApp();

}  // namespace cvl

// The configurator's main window `Fenster6`: built from its layout table (81 controls), hidden
// until the device caption is set, opening the modem port when it is activated, ending the run
// when it is closed. Also the configurator's menu bar and logo picture, which the window carries.
#pragma once

#include "cvl/enginehooks.h"
#include "cvl/runtimewindow.h"

#include <QIcon>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <span>

class QAction;
class QMenuBar;
class QPixmap;

namespace cvl {

class KlStateControlerSerial;
class MainWindow6;

// The layout table of the main window, in creation order.
std::span<const ControlRecord> fenster6Layout();
inline constexpr int kFenster6Width = 699;
inline constexpr int kFenster6Height = 560;

// The window's frame: its close button asks Event_CancelClose, its activation runs Event_Activate.
class Fenster6Widget : public QMainWindow {
public:
    explicit Fenster6Widget(MainWindow6& owner) : m_owner(owner) {}

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    MainWindow6& m_owner;
};

class MainWindow6 : public Fenster6, public RuntimeWindow {
public:
    // Layout (menu bar, window properties), the controls, then Event_Open.
    MainWindow6();
    ~MainWindow6() override;

    // A control by name, or element `index` of a control array; NilObjectException when missing
    // (or its widget is gone).
    RuntimeControl& control(const QString& name) override;
    RuntimeControl& control(const QString& name, int index) override;

    bool Visible() const override;
    void setVisible(bool visible) override;
    void Refresh() override;

    QString Title() const;
    void setTitle(const QString& title);
    // The size of the window's content (699 x 560 as laid out).
    int Width() const { return WindowWidth(); }
    int Height() const { return WindowHeight(); }
    void setHeight(int height) { setWindowHeight(height); }
    void setWindowWidth(int width) override;
    void setWindowHeight(int height) override;

    // Properties.
    int Automatischeingestellt = 0;
    std::shared_ptr<KlStateControlerSerial> mStateControlerDail;
    bool mRoomingIsVisible = false;
    bool mPopUpMenuRoamingInProgress = false;
    bool mCheck_NetzdienstDone = false;
    bool CheckBoxOPS_Manually_Initialized = false;
    bool CheckBoxVPN_initialized = false;
    bool CheckBoxVPNIsActivated = true;
    // Set while the window changes the connection-settings pop-up itself.
    bool mConnectionSettingsInProgress = false;

    // While the window is shown, the white of the logo's backdrop shows the window behind it.
    void exOpen();
    // Hides the window while the device caption is empty, opens the modem port, then sets the
    // menu texts and registers the sequencer's watchdog; any error of its own is swallowed.
    void activate();

    // The menu bar's items.
    QAction* MainMenuFile() const;
    QAction* AppleAboutHSCSD() const;
    QAction* ApplePreferences() const;
    QAction* FileQuit() const;
    QAction* UntitledMenu0() const { return nullptr; }
    // About shows the About tab, Preferences the Preferences tab; Quit keeps its own behaviour.
    void AddMenuHandlers();
    bool _AppleAboutHSCSD_Action();
    bool _ApplePreferences_Action();

    // Before the menu opens: enables About and Preferences while the run goes on.
    void Event_EnableMenuItems();
    // Row 1 of the active-network pop-up is text 374; then exOpen.
    void Event_Open();
    void Event_Close() {}
    // Quits at once while the sequencer is idle; else exit status -100 and phase 0, so that the
    // sequencer's next dispatch ends the run. The close is never cancelled (returns false).
    bool Event_CancelClose(bool appQuitting = false);
    void Event_Activate() { activate(); }
    // No point of the window switches the wait accelerator on.
    bool Event_MouseDown(int x, int y);

    // ---- The connection settings: automatic, manual or custom, and how they are shown
    // The roaming state handed over by the operator flow; not used.
    void setRoamingState(int /*state*/) override {}
    // The logo canvas shows the device's kind, unless a distributor's logo took its place.
    void setDevicePicture(const QString& modemName, int modemTyp) override;
    // The current setting's text: in the pop-up (at `row`, selected) while roaming matters (the
    // roaming preference ticked, or the SIM roaming), else in the static text. `flag` is unused.
    void setConnectionSettingsData_Text(const QString& text, int row, bool flag);
    void setConnectionSettingsData_Text(const QString& text) { setConnectionSettingsData_Text(text, 0, false); }
    void setConnectionSettingsData_Text(const QString& text, int row) { setConnectionSettingsData_Text(text, row, false); }
    void setConnectionSettingsData_Visible(bool visible);
    // The roaming view (setting and active network as pop-ups) or the plain view.
    void setRoamingGUIElements_Visible(bool visible);
    // The pop-up's last row offers manual selection (text 374, tag true) or automatic (375, false).
    void updateConnectionSettingsPopupMenuState(bool offerManual);
    // Automatic selection (kept manual on a device without operator queries): phase 5 again.
    void setAutomaticallySelection();
    // true: the manual selection, and what the user chose there; false: leaves manual selection.
    void manualNetworkSelectionAction(bool manual);
    // The controller's last pair again, or the manual selection when it holds none.
    void chooseLastManualConfigOrOpenWindowToChoose();
    void customNetworkSelectionAction(bool custom);
    // The custom settings sheet on the custom setting (a visible sheet is reused).
    void openEingabeVPNSheetWindow();
    // The sheet, starting from the setting in use, for a custom setting that is taken into use
    // only by Save; Close keeps the setting in use (after the manual selection: as its Cancel).
    void chooseCustomSettingOnSheet(bool fromManualSelection);
    // The tag of a pop-up row (invalid when none), and setting it.
    QVariant RowTag(const QString& popup, int row);
    void setRowTag(const QString& popup, int row, const QVariant& tag);

    // ---- Control handlers
    // A transfer-mode button (the element's index is the mode).
    void ButtonUebertragungsart1_Action(int index);
    // Every listed mode's button shown, the circuit-switched ones enabled; the protocol list
    // after the first run.
    void ButtonExpertenModus_Action();
    // The automatic-PIN check box.
    void CheckBoxAutoPIN_Action();
    // "ManualRoaming" in the general settings file; ticked, the roaming decision runs again.
    void CheckBoxRoamingPref_Action();
    // Row 1 (the choice entry) switches between manual and automatic selection.
    void PopupMenuConnectionSettingsData_Change();
    void pushButtonSelectNetwork_Action();
    void CheckBoxOPS_Manually_Action();
    void CheckBoxVPN_Action();
    void ButtonVPNEdit_Action();
    // The IMEI field's whole text selected.
    void staticTextImei_GotFocus();
    bool staticTextImei_KeyDown();
    bool Canvas2_MouseDown(int x, int y);
    // Off, then the sequencer dispatches a "TIMEOUT".
    void Timer1_Action();

    Fenster6Widget* widget() const { return m_widget; }

private:
    // The window's own handlers of its controls' events (the program binds the others).
    void bindControlHandlers();
    // No choice in the manual selection: automatic selection again, or the last pair.
    void manualSelectionCancelled();

    QPointer<Fenster6Widget> m_widget;
    // What the logo canvas showed when the window was built.
    QImage m_stockLogo;
    bool m_devicePictureShown = false;
};

// A function run on every new main window before it opens, to bind the program's handlers;
// an empty one removes it.
void setFenster6Binder(std::function<void(MainWindow6&)> binder);

// The main window's one instance: the engine's main window when it is this window, else a new
// one put in its place.
MainWindow6& mainWindow6();

// The configurator's menu bar, built on first use.
QMenuBar* Menu();
// The About item of a menu bar (the application's when none is given), found by its name.
QAction* AppleAboutHSCSD(QMenuBar* bar = nullptr);
// Sets the menu texts of the current language (About: 155 + " " + 1, Preferences 153, Quit 366).
void setMenuCaptions();
// The logo picture (the emblem of devicepicture.h), drawn once.
const QPixmap& CVLMainLogoMetalBG();

namespace GlobalsAndUtils {
// Disables the raw-reply label when the terminal is off.
void Make_Terminalsettings();
}  // namespace GlobalsAndUtils

}  // namespace cvl

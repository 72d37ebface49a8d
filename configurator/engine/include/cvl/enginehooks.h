// What the modem engine needs outside itself: the main window's controls and the PIN dialog
// (windows of later subsystems) and the neighbouring phase handlers. Each comes with the plain
// behaviour of a generic modem without windows; the configurator (and the tests) put in their own.
#pragma once

#include "cvl/klphone.h"
#include "cvl/replyfilter.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace cvl {

class klTimer;
class GlobalSignaling;
class Fenster1Window;

// A control of a window as the engine and the windows' callers use it: position and size in
// window coordinates, state, text, value and rows. The base keeps the values; a real window
// overrides the accessors to reach its widget.
class Control {
public:
    virtual ~Control() = default;
    virtual QString Text() const { return m_text; }
    virtual void setText(const QString& text) { m_text = text; }
    // A button's or label's caption: the same as its text.
    QString Caption() const { return Text(); }
    void setCaption(const QString& caption) { setText(caption); }
    virtual bool Visible() const { return m_visible; }
    virtual void setVisible(bool visible) { m_visible = visible; }
    virtual int Left() const { return m_left; }
    virtual void setLeft(int left) { m_left = left; }
    virtual int Top() const { return m_top; }
    virtual void setTop(int top) { m_top = top; }
    virtual int Width() const { return m_width; }
    virtual void setWidth(int width) { m_width = width; }
    virtual int Height() const { return m_height; }
    virtual void setHeight(int height) { m_height = height; }
    // A progress bar's value; a check box's value as 0 or 1; a tab panel's tab.
    virtual int Value() const { return m_value; }
    virtual void setValue(int value) { m_value = value; }
    virtual bool Enabled() const { return m_enabled; }
    virtual void setEnabled(bool enabled) { m_enabled = enabled; }

    // Rows of a list or pop-up menu; ListIndex -1 selects none.
    virtual int ListCount() const { return int(m_rows.size()); }
    // The text of a row; empty outside the rows.
    virtual QString List(int row) const { return m_rows.value(row); }
    virtual void AddRow(const QString& text) { m_rows.append(text); }
    // Inserts before `row` (at the end when `row` is past it).
    virtual void InsertRow(int row, const QString& text) { m_rows.insert(qBound(0, row, int(m_rows.size())), text); }
    virtual void RemoveRow(int row)
    {
        if (row >= 0 && row < m_rows.size())
            m_rows.removeAt(row);
    }
    virtual void DeleteAllRows()
    {
        m_rows.clear();
        m_listIndex = -1;
    }
    virtual int ListIndex() const { return m_listIndex; }
    virtual void setListIndex(int index) { m_listIndex = index; }
    // Redraws the control at once.
    virtual void Refresh() {}

private:
    QString m_text;
    bool m_visible = true;
    bool m_enabled = true;
    int m_left = 0;
    int m_top = 0;
    int m_width = 0;
    int m_height = 0;
    int m_value = 0;
    QStringList m_rows;
    int m_listIndex = -1;
};

// The configurator's main window, as far as the modem engine and the identification write to it.
class Fenster6 {
public:
    Fenster6();
    virtual ~Fenster6();

    // A control by name, or element `index` of a control array. Without a window every name has
    // a control that keeps its values; a real window throws NilObjectException for a name it lacks.
    virtual Control& control(const QString& name);
    virtual Control& control(const QString& name, int index);
    // The roaming state the identification hands over; the value is not used.
    virtual void setRoamingState(int /*state*/) {}
    // The identified device, for the window's picture of its kind; nothing without a window.
    virtual void setDevicePicture(const QString& /*modemName*/, int /*modemTyp*/) {}

    virtual bool Visible() const { return m_visible; }
    virtual void setVisible(bool visible) { m_visible = visible; }
    // Raw replies.
    virtual Control& Blindlabel() { return control(QStringLiteral("Blindlabel")); }
    // Busy indicators 0 to 3 (2: signal step, 3: network-service step); another index throws
    // NilObjectException.
    virtual Control& ChasingArrows1(int index);
    virtual Control& StaticTextSendeQualitaet() { return control(QStringLiteral("StaticTextSendeQualitaet")); }
    virtual Control& ProgressBarSignalQuality() { return control(QStringLiteral("ProgressBarSignalQuality")); }
    virtual Control& EditFieldTerminaloutput() { return control(QStringLiteral("EditFieldTerminaloutput")); }
    virtual Control& CheckBoxOPS_Manually() { return control(QStringLiteral("CheckBoxOPS_Manually")); }
    // Redraws the window.
    virtual void Refresh() {}

private:
    bool m_visible = false;
    std::map<QString, std::unique_ptr<Control>> m_controls;
};

// The one-line input dialog, used for the SIM PIN.
class Eingabe {
public:
    virtual ~Eingabe() = default;
    virtual void setTitle(const QString& title) = 0;
    // The prompt, static text "Text1".
    virtual void setText1(const QString& text) = 0;
    // Character limit of the entry field "EditField1".
    virtual void setEditField1LimitText(int limit) = 0;
    // Shows the dialog modally and returns once a button closed it. The buttons call
    // PushButtonOK_Action() and ButtonAbbruch_Action().
    virtual void ShowModal() = 0;

    // OK: "Eingabe OK", the typed text into PIN_Store and EmpfString, watchdog re-armed.
    static void PushButtonOK_Action(const QString& typed);
    // Cancel: "Eingabe Abbruch", EmpfString emptied, watchdog re-armed.
    static void ButtonAbbruch_Action();
};

// Without a window nobody can type: the dialog closes as if cancelled.
class NoEingabe : public Eingabe {
public:
    void setTitle(const QString&) override {}
    void setText1(const QString&) override {}
    void setEditField1LimitText(int) override {}
    void ShowModal() override { ButtonAbbruch_Action(); }
};

// The model word of the Ardeno card names that the reply dispatch tests in Modem_Name.
inline const QString kArdenoModelWord = QStringLiteral("Korvane");

// The neighbouring subsystems as the engine calls them.
class EngineHooks {
public:
    virtual ~EngineHooks() = default;
    // Phase handlers: 1 identify, 3 transmission-mode initialisation, 5 network service.
    virtual void Init_Modem() {}
    virtual void Make_Uebertragungsparameter() {}
    virtual void Check_Netzdienst() {}
    // The captions and fonts of the main window in the current language; phase 1 calls it when it
    // starts.
    virtual void Make_Caption_TextFont() {}
    // The error check of every reply, run before the reply filters (the identification's
    // ProbeModem::Check_ERROR in the configurator); without one a reply passes unchanged.
    virtual void Check_ERROR() {}
    // The configurator's orderly end.
    virtual void F_Quit();
    // The start of the modem session, run when the host window is created.
    virtual void Open_Main_Window() {}
};

// What the engine keeps of the application object.
struct EngineContext {
    EngineContext();
    ~EngineContext();

    std::unique_ptr<EngineHooks> hooks;
    std::unique_ptr<cvl::Fenster6> mainWindow;
    std::unique_ptr<cvl::Eingabe> pinDialog;
    // The sequencer's watchdog once the main window registered it (Fenster1's
    // TimerWrapMessageHandler), else none.
    klTimer* mDeadlockTimer = nullptr;
    std::unique_ptr<GlobalSignaling> appGlobalSignaling;
    std::unique_ptr<Fenster1Window> fenster1;
};

EngineContext& Engine();
// Drops the host window, the sequencer's timers and every replacement, and puts a plain device
// object in Devices().mPhone; for tests and shut-down.
void resetEngine();

inline EngineHooks& engineHooks() { return *Engine().hooks; }
inline Fenster6& MainWindow() { return *Engine().mainWindow; }

}  // namespace cvl

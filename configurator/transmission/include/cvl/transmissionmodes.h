// The transmission modes of the table (0 to 16 circuit-switched, 17 GPRS), the modes the device
// offers in display order, and the protocol list window "Select Protocol" in which the user picks
// one of them. Modes 18 and 19 have no row; only their own main-window buttons choose them.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace cvl {

namespace transmission {

constexpr int kTableModes = 18;

// The caption of a table mode for a device family; empty for a mode without a row.
QString modeCaption(int mode, int family);
// The place of a table mode in the displayed list; -1 for a mode without a row.
int modePosition(int mode);
// The stored row of a table mode: "MM;PP;caption".
QString tableRow(int mode, int family);
// The selectable-mode entries ("PP;MM;caption;") of an index list, in display order.
QStringList selectableModes(const QString& indexList, int family);

}  // namespace transmission

// What the mode list and the transmission-mode phase reach outside themselves: the init-string
// builder, the protocol captions and buttons, and the end of the initialisation.
class TransmissionNeighbours {
public:
    virtual ~TransmissionNeighbours();
    // Builds Anzeige and SendeString for the chosen mode. Until the init-string builder is in
    // place: the device's basic init line, the mode's table caption, the settings file written
    // once the first pass is over.
    virtual void Make_AT_ADD_INIT();
    // The packet-mode buttons of the main window; nothing until they are built.
    virtual void Config_Fenster() {}
    // Shows the caption in the main window's StaticTextProtokoll.
    virtual void setProtokoll(const QString& caption, const QString& modeList);
    // The end of the initialisation (phase 3, then the periodic signal check).
    virtual void Make_Init_fertig();
};

TransmissionNeighbours& transmissionNeighbours();
// Replaces the neighbours; nullptr puts the defaults back.
void setTransmissionNeighbours(std::unique_ptr<TransmissionNeighbours> neighbours);

// The protocol list window "Select Protocol" (one shared instance). The base keeps its rows and
// state as values; a real window overrides the accessors to reach its widgets.
class Fenster7Window {
public:
    Fenster7Window();
    virtual ~Fenster7Window();

    // The mode in force when the window was last activated.
    int mn_UebertragungsparameterIndex = 0;

    // ListBox1
    virtual int ListCount() const { return int(m_rows.size()); }
    virtual void AddRow(const QString& text) { m_rows.append(text); }
    virtual QString Cell(int row) const { return m_rows.value(row); }
    virtual void setHeading(const QString& heading) { m_heading = heading; }
    virtual QString Heading() const { return m_heading; }
    // Makes the list visible and gives it the keyboard focus.
    virtual void focusList() {}
    virtual QString closeCaption() const { return m_closeCaption; }
    virtual void setCloseCaption(const QString& caption) { m_closeCaption = caption; }

    virtual bool Visible() const { return m_visible; }
    virtual void setVisible(bool visible) { m_visible = visible; }

    // Runs once when the instance is made: the close button's caption.
    void Event_Open();
    // Every activation: remembers the mode in force and fills or shows the list. An activation
    // caused by its own showing does nothing more.
    void Event_Activate();
    // The list's selection changed to `row` (-1: none selected): a row makes its mode the one in
    // force and sends its initialisation; the window then closes either way.
    void ListBox1_Change(int row);
    // Hides the window and selects the main window's button of the remembered mode, if it has one.
    void PushButtonClose_Action();
    // Ends the instance; the next accessor call makes a new one.
    void Close();

private:
    QStringList m_rows;
    QString m_heading;
    QString m_closeCaption = QStringLiteral("Close**");
    bool m_visible = false;
    bool m_activating = false;
};

// The shared instance, made (hidden, Event_Open run) on first reference.
Fenster7Window& Fenster7();
// Whether an instance exists now.
bool fenster7Exists();
// What makes a new instance (a window of the program, or the plain values); nullptr: plain values.
void setFenster7Factory(std::function<std::unique_ptr<Fenster7Window>()> factory);
// Drops the instance; for tests and shut-down.
void resetFenster7();

namespace GlobalsAndUtils {

// Builds the 18 table rows (Param_Array) and the selectable modes of the device (Param_Select and
// its copy Param_Select_Shadow) from ModemTyp and index_list.
void Config_Index_List();
// Fills the protocol list when it is empty and shows it; without a selectable mode (or with
// Expert_Selected) runs phase 3 with the mode in force at once.
void Get_Index_List();

}  // namespace GlobalsAndUtils
}  // namespace cvl

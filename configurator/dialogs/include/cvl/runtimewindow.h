// The window layer of the configurator: a window is built from its layout table (class, name,
// index, geometry, start state, design text and events of each control) in creation order; its
// controls are found by name, or by name and index for the elements of a control array, and keep
// the class library's event rules:
// - a check box's value set from code runs its Action like a click; a radio button's does when it
//   becomes set;
// - a pop-up menu's Change runs whenever its selection changes, from code too, also when it is
//   emptied;
// - a list box's Change runs when the user changes its selection, whenever code sets ListIndex
//   (also to none, also to the row already selected) and whenever code empties it.
// Every control widget is a direct child of the window's content, so Left and Top are window
// coordinates also for controls on a tab or inside another control. A control on a tab, or inside
// another control, is shown only while its tab is the panel's current one and its parent is shown.
#pragma once

#include "cvl/enginehooks.h"

#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

class QTimer;

namespace cvl {

enum class ControlClass {
    Canvas,
    ChasingArrows,
    PopupMenu,
    TabPanel,
    StaticText,
    Separator,
    PushButton,
    BevelButton,
    DisclosureTriangle,
    Timer,
    ProgressBar,
    GroupBox,
    RadioButton,
    CheckBox,
    EditField,
    // Rows of one or more columns, single selection. Its record: `value` the column count (0: 1),
    // `design` the column widths in pixels separated by "," (the last column takes the rest).
    ListBox,
};

namespace ControlFlag {
constexpr unsigned Bold = 1u << 0;
constexpr unsigned MultiLine = 1u << 1;
constexpr unsigned Default = 1u << 2;   // push button answering Return
constexpr unsigned ReadOnly = 1u << 3;  // edit field
constexpr unsigned Password = 1u << 4;  // edit field with masked entry
constexpr unsigned NoFocus = 1u << 5;   // takes no keyboard focus
constexpr unsigned Checked = 1u << 6;   // check box, radio button or triangle set at start
constexpr unsigned Heading = 1u << 7;   // list box showing its heading row
constexpr unsigned ResizableColumns = 1u << 8;   // list box whose columns the user can resize
constexpr unsigned ScrollBarVertical = 1u << 9;  // list box with a vertical scroll bar always shown
}  // namespace ControlFlag

// One control of a window's layout table.
struct ControlRecord {
    int order;  // place in the creation order
    const char* name;
    int index;  // element of a control array, -1 for none
    ControlClass cls;
    int left, top, width, height;  // window coordinates
    bool visible;
    bool enabled;
    const char* design;  // Caption, Text or rows (tabs, pop-up rows) separated by "\r"
    int tab;             // 0: on the window; 1 to n: on that tab of the window's tab panel
    const char* parent;  // another control holding it, or nullptr
    int textSize;        // 0: 12
    unsigned flags;      // ControlFlag
    int textAlign;       // 0 left, 1 centre, 2 right
    const char* events;  // "Event=Handler;Event=Handler": Action, Change, MouseDown, MouseMove, GotFocus, KeyDown, TextChange
    int value;           // ListIndex of a pop-up, Value of a tab panel, Maximum of a progress bar, Period of a timer,
                         // column count of a list box
};

struct WindowRecord {
    const char* title;
    int width, height;
};

class RuntimeWindow;

// A control of a runtime window over its widget (a timer has none).
class RuntimeControl : public Control {
public:
    RuntimeControl(RuntimeWindow& window, const ControlRecord& record, QWidget* widget);
    ~RuntimeControl() override;

    const ControlRecord& record() const { return m_record; }
    QString name() const { return QString::fromLatin1(m_record.name); }
    int Index() const { return m_record.index; }
    ControlClass cls() const { return m_record.cls; }
    RuntimeWindow& window() const { return m_window; }
    QWidget* widget() const { return m_widget; }

    QString Text() const override;
    void setText(const QString& text) override;
    bool Visible() const override { return m_visible; }
    void setVisible(bool visible) override;
    int Left() const override;
    void setLeft(int left) override;
    int Top() const override;
    void setTop(int top) override;
    int Width() const override;
    void setWidth(int width) override;
    int Height() const override;
    void setHeight(int height) override;
    int Value() const override;
    void setValue(int value) override;
    bool Enabled() const override { return m_enabled; }
    void setEnabled(bool enabled) override;
    int ListCount() const override;
    QString List(int row) const override;
    void AddRow(const QString& text) override;
    void InsertRow(int row, const QString& text) override;
    void RemoveRow(int row) override;
    void DeleteAllRows() override;
    int ListIndex() const override;
    void setListIndex(int index) override;
    void Refresh() override;

    // List box: the text and the record of a cell (the tag is empty outside the cells); a row's
    // record is usually a std::shared_ptr that the reader tests with a dynamic pointer cast.
    int ColumnCount() const;
    QString Cell(int row, int column) const;
    void setCell(int row, int column, const QString& text);
    QVariant CellTag(int row, int column) const;
    void setCellTag(int row, int column, const QVariant& tag);
    QString Heading(int column) const;
    void setHeading(int column, const QString& text);
    bool HasHeading() const;
    void setHasHeading(bool shown);
    int ColumnWidth(int column) const;
    void setColumnWidth(int column, int width);
    // The height of every row and of the heading row.
    int DefaultRowHeight() const;
    void setDefaultRowHeight(int height);
    // The first row shown.
    int ScrollPosition() const;
    void setScrollPosition(int row);
    // The tool tip of the control.
    QString HelpTag() const;
    void setHelpTag(const QString& text);
    // Sorts the rows (with their records) by SortedColumn's text, ascending; the selection stays on
    // its row and runs no Change.
    int SortedColumn() const { return m_sortedColumn; }
    void setSortedColumn(int column) { m_sortedColumn = column; }
    void Sort();

    // Seen on screen as far as the window decides: shown, its tab current, its parent seen.
    bool isSeen() const;
    int TextSize() const { return m_record.textSize > 0 ? m_record.textSize : 12; }
    bool MultiLine() const { return (m_record.flags & ControlFlag::MultiLine) != 0; }
    // Entry limit of an edit field (0: none).
    void setLimitText(int limit);

    // Canvas: the picture drawn from the top-left corner; transparent makes its white show through.
    void setBackdrop(const QImage& picture);
    QImage Backdrop() const { return m_backdrop; }
    void setBackdropTransparent(bool on);
    bool BackdropTransparent() const { return m_backdropTransparent; }

    // Timer: Mode 0 off, 1 single shot, 2 repeating; Period in milliseconds.
    int Mode() const { return m_mode; }
    void setMode(int mode);
    int Period() const { return m_period; }
    void setPeriod(int period);

private:
    friend class RuntimeWindow;
    void applyShown();
    void listChanged();

    RuntimeWindow& m_window;
    ControlRecord m_record;
    QPointer<QWidget> m_widget;
    bool m_visible;
    bool m_enabled;
    QImage m_backdrop;
    bool m_backdropTransparent = false;
    int m_mode = 0;
    int m_period = 0;
    QTimer* m_timer = nullptr;
    int m_sortedColumn = 0;
};

// A dialog frame on which Escape does nothing; Return still presses the default button.
class EscapeLessDialog : public QDialog {
public:
    using QDialog::QDialog;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A window built from its layout table.
class RuntimeWindow {
public:
    using Handler = std::function<void(RuntimeControl&)>;
    // A pointer event's handler: x and y inside the control (a list box counts from the top of its
    // heading row, inside its border).
    using PointerHandler = std::function<void(RuntimeControl&, int x, int y)>;

    // Builds the content widget (width x height) and every control in creation order.
    RuntimeWindow(const WindowRecord& window, std::span<const ControlRecord> controls);
    virtual ~RuntimeWindow();
    RuntimeWindow(const RuntimeWindow&) = delete;
    RuntimeWindow& operator=(const RuntimeWindow&) = delete;

    // The widget holding the controls; the window's own frame (main window, dialog) holds it.
    QWidget* content() const { return m_content; }

    // The control of that name (the first element of an array), or nullptr.
    RuntimeControl* RuntimeWindowControlByName(const QString& name) const;
    // Element `index` of the array of that name (or the plain control when `index` is -1), or nullptr.
    RuntimeControl* RuntimeWindowControlByNameIndex(const QString& name, int index) const;
    // Every control in creation order.
    const std::vector<std::unique_ptr<RuntimeControl>>& controls() const { return m_controls; }

    // Binds the window's operation of that name; an event whose handler is not bound does nothing.
    void bindHandler(const QString& handler, Handler function);
    void bindPointerHandler(const QString& handler, PointerHandler function);
    // Runs the handler that the control binds to `event`, if any.
    void raiseEvent(RuntimeControl& control, const char* event);
    void raiseEvent(RuntimeControl& control, const char* event, int x, int y);

    int WindowWidth() const;
    int WindowHeight() const;
    // Sets the content's size exactly (the frame follows).
    virtual void setWindowWidth(int width);
    virtual void setWindowHeight(int height);

    // Shows and hides the controls after a visibility, a parent or a tab change.
    void updateShown();

protected:
    // From here on no event reaches a handler and nothing is re-shown: the frame is going.
    void teardown();

private:
    // The handler name that the control binds to `event`, or an empty text.
    QString boundHandler(const RuntimeControl& control, const char* event) const;

    QPointer<QWidget> m_content;
    std::vector<std::unique_ptr<RuntimeControl>> m_controls;
    std::map<QString, Handler> m_handlers;
    std::map<QString, PointerHandler> m_pointerHandlers;
    bool m_building = true;
};

}  // namespace cvl

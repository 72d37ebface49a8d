// The one-line text-input dialog (the SIM PIN): a prompt, a masked entry field, OK and Cancel,
// laid out by the layout-constraint engine when it opens. Its answer goes to the session record:
// Response, PIN_Store and EmpfString. Only OK and Cancel answer; a dialog closed otherwise leaves
// them, and the watchdog, as they were.
#pragma once

#include "cvl/enginehooks.h"
#include "cvl/layoutengine.h"
#include "cvl/runtimewindow.h"

#include <QDialog>
#include <QPointer>

#include <memory>

namespace cvl {

class EingabeWindow : public RuntimeWindow {
public:
    // Creates the dialog with its controls and runs its open handler (texts, then the layout).
    EingabeWindow();
    ~EingabeWindow() override;

    QDialog* dialog() const { return m_dialog; }
    RuntimeControl& Text1() const { return *RuntimeWindowControlByName(QStringLiteral("Text1")); }
    RuntimeControl& EditField1() const { return *RuntimeWindowControlByName(QStringLiteral("EditField1")); }
    RuntimeControl& ButtonOK() const { return *RuntimeWindowControlByName(QStringLiteral("ButtonOK")); }
    RuntimeControl& ButtonAbbruch() const { return *RuntimeWindowControlByName(QStringLiteral("ButtonAbbruch")); }

    QString Title() const;
    void setTitle(const QString& title);
    // Shows the dialog application-modal; returns once it is closed.
    void ShowModal();
    // True once the dialog was closed; the accessor then makes a fresh one.
    bool closed() const { return m_closed; }

    void EditField1_TextChange() {}
    void ButtonOK_Action();
    void ButtonAbbruch_Action();
    void Event_Open();
    void localization();
    void exOpen();
    // The sequencer's watchdog runs again (single shot).
    void exClose();

    void setWindowWidth(int width) override;
    void setWindowHeight(int height) override;

    std::unique_ptr<ElementDrops> ElDo;

private:
    QPointer<QDialog> m_dialog;
    bool m_closed = false;
};

// The dialog that exists, or a new one (made and laid out) when there is none or it was closed.
EingabeWindow& EingabeAccessor();
bool eingabeExists();
// Drops the dialog (tests and shut-down).
void dropEingabe();

// The engine's PIN dialog on the accessor: each request gets a fresh dialog.
class PinDialog : public Eingabe {
public:
    void setTitle(const QString& title) override { EingabeAccessor().setTitle(title); }
    void setText1(const QString& text) override { EingabeAccessor().Text1().setText(text); }
    void setEditField1LimitText(int limit) override { EingabeAccessor().EditField1().setLimitText(limit); }
    void ShowModal() override;
};

}  // namespace cvl

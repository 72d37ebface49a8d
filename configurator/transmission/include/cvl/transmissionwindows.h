// The windows of the mode choice as widgets: the protocol list "Select Protocol" (a tool window
// with the list and a close button) and the band dialog of the Korvane cards (modal, no close
// button). Controls carry their names as objectName.
#pragma once

#include "cvl/transmissionmodes.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;
class QPushButton;

namespace cvl {

// Fenster7 over a tool window: ListBox1 and PushButtonClose.
class Fenster7Widget : public Fenster7Window {
public:
    Fenster7Widget();
    ~Fenster7Widget() override;

    QWidget* widget() const { return m_window; }
    QListWidget* ListBox1() const { return m_list; }
    QPushButton* PushButtonClose() const { return m_close; }

    int ListCount() const override;
    void AddRow(const QString& text) override;
    QString Cell(int row) const override;
    void setHeading(const QString& heading) override;
    void focusList() override;
    QString closeCaption() const override;
    void setCloseCaption(const QString& caption) override;
    bool Visible() const override;
    void setVisible(bool visible) override;

private:
    class Window;
    QPointer<QWidget> m_window;
    QListWidget* m_list = nullptr;
    QPushButton* m_close = nullptr;
};

// Makes the program's protocol list a Fenster7Widget.
void useFenster7Widgets();

// The band dialog: OSBM becomes "5" (1900/900 MHz) or "4" (900/1800 MHz). The default button is
// the one that switches away from the band the modem reported (OSBM_KV); Escape presses the
// 900/1800 button; with no default Return does nothing.
class FensterKVBandDialog : public QDialog {
public:
    FensterKVBandDialog();

    QLabel* StaticTextKVHinweis() const { return m_hint; }
    QPushButton* ButtonKV1900900() const { return m_button1900; }
    QPushButton* ButtonKV9001800() const { return m_button9001800; }

    // Every activation: the texts, the font, and the default mark (never taken away).
    void Event_Activate();
    void ButtonKV1900900_Action();
    void ButtonKV9001800_Action();
    // Modal; returns once a button closed the dialog.
    void ShowModal();

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Escape: the cancel button.
    void reject() override;

private:
    QLabel* m_hint;
    QPushButton* m_button1900;
    QPushButton* m_button9001800;
};

// The shared band dialog, made (hidden) when none exists or the last one closed.
FensterKVBandDialog& FensterKVBand();
bool fensterKVBandExists();
void resetFensterKVBand();

}  // namespace cvl

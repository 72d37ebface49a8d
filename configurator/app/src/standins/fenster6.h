// Stand-in of the configurator's main window until the window itself is built: every control
// the start-up, the modem engine and the port selection reach, by name ("<name>_<index>" for
// control arrays), at their layout geometry; the activation, the close handler, the menu handlers.
#pragma once

#include "cvl/enginehooks.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

class QCloseEvent;

namespace cvl {

// A control of the window as the engine sees it, over its widget.
class WidgetControl : public Control {
public:
    explicit WidgetControl(QWidget* widget) : m_widget(widget) {}
    QString Text() const override;
    void setText(const QString& text) override;
    bool Visible() const override;
    void setVisible(bool visible) override;
    int Left() const override;
    void setLeft(int left) override;
    int Width() const override;
    void setWidth(int width) override;
    int Value() const override;
    void setValue(int value) override;
    bool Enabled() const override;
    void setEnabled(bool enabled) override;
    QWidget* widget() const { return m_widget; }

private:
    QPointer<QWidget> m_widget;
};

class MainWindow6;

// The window's widget; its close button asks the window's Event_CancelClose.
class Fenster6Widget : public QMainWindow {
public:
    explicit Fenster6Widget(MainWindow6& owner) : m_owner(owner) {}

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MainWindow6& m_owner;
};

class MainWindow6 : public Fenster6 {
public:
    MainWindow6();
    ~MainWindow6() override;

    // A control by name, or element `index` of a control array; NilObjectException when missing.
    WidgetControl& control(const QString& name) override;
    WidgetControl& control(const QString& name, int index) override;

    bool Visible() const override;
    void setVisible(bool visible) override;
    Control& Blindlabel() override { return control(QStringLiteral("Blindlabel")); }
    Control& ChasingArrows1(int index) override { return control(QStringLiteral("ChasingArrows1"), index); }
    Control& StaticTextSendeQualitaet() override { return control(QStringLiteral("StaticTextSendeQualitaet")); }
    Control& ProgressBarSignalQuality() override { return control(QStringLiteral("ProgressBarSignalQuality")); }
    Control& EditFieldTerminaloutput() override { return control(QStringLiteral("EditFieldTerminaloutput")); }
    Control& CheckBoxOPS_Manually() override { return control(QStringLiteral("CheckBoxOPS_Manually")); }
    void Refresh() override;

    void setTitle(const QString& title);
    // The height of the window's content (560 as laid out).
    int Height() const;
    void setHeight(int height);

    // The first activation: hides the window while no device is shown, opens the modem port
    // (which starts the modem session), then sets the menu texts and registers the watchdog.
    void activate();
    // The close button: stops a running phase (status -100, the sequencer ends the run), or quits.
    void Event_CancelClose();
    // Before the menu opens: enables About and Preferences while the run goes on.
    void Event_EnableMenuItems();
    void AppleAboutHSCSD_Action();
    void ApplePreferences_Action();
    // The automatic-PIN check box was clicked.
    void CheckBoxAutoPIN_Action(bool on);

    Fenster6Widget* widget() const { return m_widget; }

private:
    void build();

    QPointer<Fenster6Widget> m_widget;
    QHash<QString, std::shared_ptr<WidgetControl>> m_controls;
};

// The program's main window; NilObjectException when the stand-in is not in place.
MainWindow6& mainWindow6();

namespace Editions {
// The edition of this build.
int getEdition();
// The main window's start-up layout: the version label and the title.
void switchTo_3G_EditionSettings();
// The transfer-mode buttons (ButtonUebertragungsart1 0, 5, 6, 17, 18, 19, where 19 stands for
// mode 20) and ButtonExpertenModus from a mode list: the visible set is
// (mask AND visibleAnd) OR visibleOr, the enabled set (mask AND enabledAnd) OR enabledOr.
void CreateSpeedButtons(const QString& list, Fenster6& window, std::int32_t visibleAnd, std::int32_t visibleOr,
                        std::int32_t enabledAnd, std::int32_t enabledOr);
}  // namespace Editions

}  // namespace cvl

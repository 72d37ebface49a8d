// An alert of the product's own design: a bold title and a message in one text view, an icon, up
// to three buttons and an optional check box whose changes are reported at once. Shown as a
// window-modal sheet on a window or as a free-standing window.
//
// End codes: 1 default button (Return), 0 other button (Escape), -1 alternate button.
#pragma once

#include <QDialog>
#include <QIcon>
#include <QString>

#include <functional>
#include <memory>

class QAbstractButton;
class QLabel;
class QPushButton;
class QCheckBox;
class QTextEdit;

namespace Ui {
class QXAlertWindow;
}

class QXAlertWindowController : public QDialog {
    Q_OBJECT
public:
    // Told once at the end with the alert, the end code and the context.
    using DidEndHandler = std::function<void(QXAlertWindowController* alert, int code, void* context)>;
    // Told on every change of the check box with the box and the context.
    using SwitchHandler = std::function<void(QAbstractButton* checkBox, void* context)>;

    // A sheet on window. An empty defaultTitle shows "OK"; alternateTitle goes onto the other
    // button (code 0), otherTitle onto the alternate button (code -1); an empty title leaves its
    // button hidden. The alert deletes itself when it ends.
    static QXAlertWindowController* qxBeginAlertSheetForWindow(
        QWidget* window, const QString& title, const QString& defaultTitle, const QString& alternateTitle,
        const QString& otherTitle, const QString& optionTitle, DidEndHandler didEnd, SwitchHandler optionSelector,
        bool optionState, void* context, const QIcon& icon, const QString& message);
    // The same as a free-standing window with an empty window title, brought to the front.
    static QXAlertWindowController* qxShowAlertWindowWithTitle(
        const QString& title, const QString& defaultTitle, const QString& alternateTitle, const QString& otherTitle,
        const QString& optionTitle, DidEndHandler didEnd, SwitchHandler optionSelector, bool optionState,
        void* context, const QIcon& icon, const QString& message);

    explicit QXAlertWindowController(QWidget* parent = nullptr);
    ~QXAlertWindowController() override;

    // Throws corvilo::QXException "Invalid 'title' and 'message' parameters" without either.
    void setTitle(const QString& title, const QString& message);
    void setIcon(const QIcon& icon);
    void setSwitchSelector(SwitchHandler handler) { m_switchSelector = std::move(handler); }

    void addDefaultButtonWithTitle(const QString& title);
    void addOtherButtonWithTitle(const QString& title);
    void addAlternateButtonWithTitle(const QString& title);
    void addSwitchButtonWithTitle(const QString& title, bool state);

    void beginSheetModalForWindow(QWidget* window, DidEndHandler didEnd, void* context);
    void showAlertWindow(DidEndHandler didEnd, void* context);
    void endWithCode(int code);

    // 0 sheet, 1 free window.
    int alertType() const { return m_alertType; }
    QPushButton* defaultButton() const;
    QPushButton* otherButton() const;
    QPushButton* alternateButton() const;
    QCheckBox* switchButton() const;
    QTextEdit* titleInfoTextField() const;

protected:
    void reject() override;  // Escape: the other button when shown

private:
    void confButton(QPushButton* button, const QString& title);
    void setAlertContentSize(const QSize& size);
    void growContentWidth(int delta);

    std::unique_ptr<Ui::QXAlertWindow> ui;
    DidEndHandler m_didEnd;
    SwitchHandler m_switchSelector;
    void* m_context = nullptr;
    int m_buttonsOffsetW = 0;
    int m_deltaW = 0;
    int m_alertType = 0;
    bool m_ended = false;
};

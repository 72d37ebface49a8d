// The preferences window: a toolbar over one pane container, the four panes with their controls
// (named as the controls' outlets), OK, Cancel and a reset to the defaults.
#pragma once

#include <QDialog>

// Forward declarations are enough here because the header only holds and passes pointers to these
// classes.
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QVBoxLayout;

namespace cvl {

class QXCVLPreferencesManager;

// The controls are public because the manager receives the dialog and works on it from outside.
// They are set once in the constructor and owned by their panes, so outside code may change their
// state but must not delete them.
class QXCVLPreferencesCtrl : public QDialog {
    Q_OBJECT
public:
    // The numeric fields' tags (the property "tag").
    enum Tag {
        // The values must stay distinct, since the property is what marks a field. The thousands
        // do not follow the panes: 3001 is in the advanced pane, like 1000 to 1003.
        kIdleTimeTag = 1000,
        kTimeLimitTag = 1001,
        kBytesLimitTag = 1002,
        kPromptTimeTag = 1003,
        kDayOfMonthTag = 2001,
        kNumberOfDaysTag = 2002,
        kInactiveTimeoutTag = 3001,
    };

    explicit QXCVLPreferencesCtrl(QXCVLPreferencesManager& manager, QWidget* parent = nullptr);
    ~QXCVLPreferencesCtrl() override;

    QWidget* getWindow() { return this; }
    QXCVLPreferencesManager& manager() const { return m_manager; }

    // The text of a numeric field (a line edit or an editable combo box) and its setter.
    static QString fieldText(QWidget* field);
    // Does nothing for a widget that has no line edit.
    static void setFieldText(QWidget* field, const QString& text);
    static QLineEdit* fieldEdit(QWidget* field);

    // Actions.
    void prefsOK();
    void prefsCancel();
    void resetDefaultPrefs();
    void limitBytes();
    void limitTime();
    void onIdleAfter();
    void promptConnection();
    void autoResetOnSelect();
    void otherPeriodSelect();
    void noPeriodSelect();
    // The sender is read without a check, so it must not be null.
    void showCVLWindowOnTopSelect(QCheckBox* sender);
    void makeCVLWinTransparentSelect();
    void enableAutomaticChecksSelect();
    void updateInterval30Select();
    void updateInterval10Select();
    void updateIntervalOtherSelect();
    void onCheckmarkOpenWebPage();
    void onTextOpenWebPage();
    QString applicationStartWhenQuestion() const;

    // Panes and the container holding the visible one.
    QWidget* generalView = nullptr;
    // A pane has no parent until it is placed in a container. Taking it out again must leave it
    // either with a parent or with none, never deleted, because the destructor still looks at it.
    QWidget* advancedView = nullptr;
    QWidget* statisticView = nullptr;
    QWidget* updateView = nullptr;
    QWidget* prefsTabView = nullptr;

    QCheckBox* whenPCCardInserted = nullptr;
    QCheckBox* whenPCCardInAndSystemAwake = nullptr;
    QCheckBox* showMainWinWhenAppStarts = nullptr;
    QCheckBox* warnWhenClosingMainWin = nullptr;
    QCheckBox* warnWhenConnAndRoaming = nullptr;
    QCheckBox* flagOnIdleAfter = nullptr;
    QComboBox* idleTime = nullptr;
    QCheckBox* flagDropConnAfter = nullptr;
    // The member cannot share its object name, which is taken by the method limitTime();
    // limitBytesField differs for the same reason.
    QComboBox* limitTimeField = nullptr;  // objectName "limitTime"
    QCheckBox* flagBytesLimit = nullptr;
    QLineEdit* limitBytesField = nullptr;  // objectName "limitBytes"
    QCheckBox* promptToMaintainConn = nullptr;
    QComboBox* promptTime = nullptr;
    QCheckBox* connectAutomaticaly = nullptr;
    QCheckBox* showCVLWindowOnTop = nullptr;
    QCheckBox* makeCVLWindowTransparent = nullptr;
    QSlider* alphaSlider = nullptr;  // alpha × 100
    QLineEdit* inactiveTimeoutSecs = nullptr;
    QCheckBox* showCVLStatusInMenuBar = nullptr;
    QRadioButton* noPeriod = nullptr;
    QRadioButton* autoResetOn = nullptr;
    QRadioButton* otherPeriod = nullptr;
    QComboBox* dayOfMonth = nullptr;
    QComboBox* numberOfDays = nullptr;
    // Not editable, so fieldText() gives an empty string for it; read its index or current text.
    QComboBox* atomOfPeriod = nullptr;
    QLineEdit* resetDate = nullptr;
    QCheckBox* checkmarkOpenWebPage = nullptr;
    QLineEdit* textOpenWebPage = nullptr;
    QCheckBox* enableAutomaticChecksButton = nullptr;
    QRadioButton* checkIntervalType30Button = nullptr;
    QRadioButton* checkIntervalType10Button = nullptr;
    QRadioButton* checkIntervalTypeOtherButton = nullptr;
    // Takes input only while automatic checks are on and the "every" button is chosen.
    QLineEdit* checkIntervalOtherTextField = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* resetButton = nullptr;

    QVBoxLayout* contentLayout() const { return m_layout; }

    // Overridden so that each way of closing also tells the manager to cancel.
    void done(int result) override;

protected:
    bool event(QEvent* event) override;

private:
    void buildPanes();
    // Sets the tag and sends each user edit of the field to the manager's validation.
    void watchNumericField(QWidget* field, int tag);

    QXCVLPreferencesManager& m_manager;
    QVBoxLayout* m_layout = nullptr;
    // True only while done() runs; it keeps event() from loading values into a closing window.
    bool m_closing = false;
};

}  // namespace cvl

// The windows of the operator selection: the please-wait notice that the long sequences put up,
// the try-again-or-abort question after an empty or timed-out list, and the retry dialog after a
// refused operator set.
#pragma once

#include "cvl/engineclock.h"
#include "cvl/operatorsequences.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace cvl {

// Modeless notice with a progress bar that fills over the caller's duration; hides itself one
// second after it. Its button only hides it.
class FensterTimedPleaseWait : public QWidget {
    Q_OBJECT
public:
    // The shared instance, created (and shown) when none exists.
    static FensterTimedPleaseWait& instance();
    // Whether the shared instance exists.
    static bool exists();

    // The start method: the countdown over `seconds` + 1, the bar from 0 to five steps a second.
    void start(int seconds);

    void PushButtonCancel_Action();
    void TimerCloseAtMaxiumWait_Action();
    void TimerStepProgress_Action();
    // Run on every activation: the please-wait line (text 345), the title without full stops, the
    // cancel caption text 311 unless it shows text 319.
    void Event_Activate();
    // Closes the window and quits the configurator with exit code 0.
    void FileQuit_Action();

    QLabel* StaticTextPleaseWait = nullptr;
    QProgressBar* ChasingArrows1 = nullptr;
    QPushButton* PushButtonCancel = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QLabel* StaticTextReason = nullptr;
    klTimer TimerCloseAtMaxiumWait {1000, 0};
    klTimer TimerStepProgress {1000, 0};

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    FensterTimedPleaseWait();
};

// The generic question: a message, Try again and Abort. Only the buttons choose; the close box
// leaves bTryAgain false.
class WindowTryAgainOrAbort : public QDialog {
    Q_OBJECT
public:
    explicit WindowTryAgainOrAbort(QWidget* parent = nullptr);

    void PushButtonTryAgain_Action();
    void PushButtonAbort_Action();

    bool bTryAgain = false;
    QPushButton* PushButtonTryAgain = nullptr;
    QPushButton* PushButtonAbort = nullptr;
    QLabel* StaticTextTryAgainOrAbortMessage = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Event_Open();
};

// The retry dialog after a refused operator set: nResult 2 try again, 3 automatic, 1 abort. One
// shared instance; its buttons hide it, its close box ends it.
class FensterTrySetOpsOrAutomaticOrCancel : public QDialog {
    Q_OBJECT
public:
    static FensterTrySetOpsOrAutomaticOrCancel& instance();
    static bool exists();

    void PushButtonSetOpsAgain_Action() { choose(2); }
    void PushButtonSetAutoOps_Action() { choose(3); }
    void PushButtonCancel_Action() { choose(1); }

    int nResult = 0;
    QPushButton* PushButtonSetOpsAgain = nullptr;
    QLabel* StaticText1 = nullptr;
    QPushButton* PushButtonSetAutoOps = nullptr;
    QPushButton* PushButtonCancel = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    FensterTrySetOpsOrAutomaticOrCancel();
    void choose(int result);
    // Closed through its close box: the next reference makes a new instance.
    bool m_ended = false;
};

// The dialogs above as the sequences show them.
class WidgetOperatorSelectionDialogs : public OperatorSelectionDialogs {
public:
    void showPleaseWait(int seconds, const QString& reason) override;
    void hidePleaseWait() override;
    bool askTryAgain() override;
    // nResult is 0 before each showing, so that the close box means abort.
    int askRetrySet() override;
};

}  // namespace cvl

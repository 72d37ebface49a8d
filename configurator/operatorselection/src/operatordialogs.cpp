#include "cvl/operatordialogs.h"

#include "cvl/app.h"
#include "cvl/resourcemanager.h"
#include "cvl/textutil.h"

#include <QAction>
#include <QCloseEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace cvl {

namespace {

using GlobalsAndUtils::texte;

QFont systemFont12()
{
    QFont font;
    font.setPointSize(12);
    return font;
}

QPushButton* pushButton(QWidget* parent, const char* name, const QString& caption, QRect geometry)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(geometry);
    button->setFont(systemFont12());
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLabel* label(QWidget* parent, const char* name, const QString& textIn, QRect geometry, bool multiLine)
{
    auto* l = new QLabel(textIn, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    l->setFont(systemFont12());
    l->setWordWrap(multiLine);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

QPointer<FensterTimedPleaseWait>& pleaseWaitSlot()
{
    static QPointer<FensterTimedPleaseWait> instance;
    return instance;
}

QPointer<FensterTrySetOpsOrAutomaticOrCancel>& retrySlot()
{
    static QPointer<FensterTrySetOpsOrAutomaticOrCancel> instance;
    return instance;
}

}  // namespace

// ---- FensterTimedPleaseWait

FensterTimedPleaseWait::FensterTimedPleaseWait() : QWidget(nullptr, Qt::Window)
{
    setObjectName(QStringLiteral("FensterTimedPleaseWait"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Bitte warten**"));
    resize(319, 142);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);

    StaticTextPleaseWait = label(this, "StaticTextPleaseWait", QStringLiteral("Bitte warten...**"), {48, 17, 376, 20}, false);
    ChasingArrows1 = new QProgressBar(this);
    ChasingArrows1->setObjectName(QStringLiteral("ChasingArrows1"));
    ChasingArrows1->setGeometry(20, 18, 16, 16);
    ChasingArrows1->setRange(0, 0);
    ChasingArrows1->setTextVisible(false);
    PushButtonCancel = pushButton(this, "PushButtonCancel", QStringLiteral("Abbrechen**"), {328, 83, 115, 20});
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(20, 97, 276, 12);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    StaticTextReason = label(this, "StaticTextReason", QStringLiteral("Reason**"), {20, 46, 276, 41}, true);

    connect(PushButtonCancel, &QPushButton::clicked, this, &FensterTimedPleaseWait::PushButtonCancel_Action);
    TimerCloseAtMaxiumWait.setAction([this] { TimerCloseAtMaxiumWait_Action(); });
    TimerStepProgress.setAction([this] { TimerStepProgress_Action(); });

    auto* quit = new QAction(this);
    quit->setObjectName(QStringLiteral("FileQuit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::WindowShortcut);
    connect(quit, &QAction::triggered, this, &FensterTimedPleaseWait::FileQuit_Action);
    addAction(quit);
}

FensterTimedPleaseWait& FensterTimedPleaseWait::instance()
{
    QPointer<FensterTimedPleaseWait>& slot = pleaseWaitSlot();
    if (!slot) {
        slot = new FensterTimedPleaseWait();
        slot->show();
    }
    return *slot;
}

bool FensterTimedPleaseWait::exists()
{
    return !pleaseWaitSlot().isNull();
}

void FensterTimedPleaseWait::start(int seconds)
{
    const int n = seconds + 1;
    TimerCloseAtMaxiumWait.setPeriod(n * 1000);
    TimerStepProgress.setPeriod(200);
    ProgressBar1->setValue(0);
    ProgressBar1->setMaximum(n * 5);
    // A second start restarts both countdowns.
    TimerCloseAtMaxiumWait.setMode(0);
    TimerStepProgress.setMode(0);
    TimerCloseAtMaxiumWait.setMode(2);
    TimerStepProgress.setMode(2);
}

void FensterTimedPleaseWait::PushButtonCancel_Action()
{
    hide();
}

void FensterTimedPleaseWait::TimerCloseAtMaxiumWait_Action()
{
    TimerStepProgress.setMode(0);
    TimerCloseAtMaxiumWait.setMode(0);
    hide();
}

void FensterTimedPleaseWait::TimerStepProgress_Action()
{
    // A full bar stays full until the close timer stops the stepping.
    const int next = ProgressBar1->value() + 1;
    if (next <= ProgressBar1->maximum())
        ProgressBar1->setValue(next);
}

void FensterTimedPleaseWait::Event_Activate()
{
    StaticTextPleaseWait->setText(texte(345));
    setWindowTitle(QString(StaticTextPleaseWait->text()).remove(u'.'));
    if (!text::same(PushButtonCancel->text(), texte(319)))
        PushButtonCancel->setText(texte(311));
}

void FensterTimedPleaseWait::FileQuit_Action()
{
    close();
    App().hooks().quit(0);
}

bool FensterTimedPleaseWait::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        Event_Activate();
    return QWidget::event(e);
}

void FensterTimedPleaseWait::closeEvent(QCloseEvent* e)
{
    TimerStepProgress.setMode(0);
    TimerCloseAtMaxiumWait.setMode(0);
    QWidget::closeEvent(e);
}

// ---- WindowTryAgainOrAbort

WindowTryAgainOrAbort::WindowTryAgainOrAbort(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WindowTryAgainOrAbort"));
    setWindowTitle(QStringLiteral("TryAgainOrAbort**"));
    resize(577, 226);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    setSizeGripEnabled(true);
    PushButtonTryAgain = pushButton(this, "PushButtonTryAgain", QStringLiteral("TryAgain**"), {73, 184, 250, 20});
    PushButtonAbort = pushButton(this, "PushButtonAbort", QStringLiteral("Abort**"), {378, 184, 161, 20});
    StaticTextTryAgainOrAbortMessage = label(this, "StaticTextTryAgainOrAbortMessage",
                                             QStringLiteral("Try Again or Abort Message**"), {28, 14, 474, 158}, true);
    connect(PushButtonTryAgain, &QPushButton::clicked, this, &WindowTryAgainOrAbort::PushButtonTryAgain_Action);
    connect(PushButtonAbort, &QPushButton::clicked, this, &WindowTryAgainOrAbort::PushButtonAbort_Action);
    Event_Open();
}

void WindowTryAgainOrAbort::Event_Open()
{
    setWindowTitle(texte(396));
    PushButtonAbort->setText(texte(311));
    PushButtonTryAgain->setText(texte(395));
    StaticTextTryAgainOrAbortMessage->setText(texte(394));
}

void WindowTryAgainOrAbort::PushButtonTryAgain_Action()
{
    bTryAgain = true;
    done(QDialog::Accepted);
}

void WindowTryAgainOrAbort::PushButtonAbort_Action()
{
    bTryAgain = false;
    done(QDialog::Rejected);
}

void WindowTryAgainOrAbort::keyPressEvent(QKeyEvent* e)
{
    // Neither Return nor Escape chooses.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// ---- FensterTrySetOpsOrAutomaticOrCancel

FensterTrySetOpsOrAutomaticOrCancel::FensterTrySetOpsOrAutomaticOrCancel() : QDialog(nullptr)
{
    setObjectName(QStringLiteral("FensterTrySetOpsOrAutomaticOrCancel"));
    setWindowTitle(QStringLiteral("SetOps failed an now ?**"));
    resize(450, 173);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    PushButtonSetOpsAgain = pushButton(this, "PushButtonSetOpsAgain", QStringLiteral("Try again**"), {20, 115, 130, 20});
    StaticText1 = label(this, "StaticText1",
                        QStringLiteral("SetOps failed and now it's you. Often this is due to an bad reseption. You may \"TRY\" it "
                                       "\"AGAIN\" or let the phone find the best choice with \"AUTOMATIC\" or just \"ABORT\" and "
                                       "start over later in the hope that the reseption is better.**"),
                        {20, 19, 410, 84}, true);
    PushButtonSetAutoOps = pushButton(this, "PushButtonSetAutoOps", QStringLiteral("Automatic**"), {163, 115, 130, 20});
    PushButtonCancel = pushButton(this, "PushButtonCancel", QStringLiteral("Abbort**"), {301, 115, 130, 20});
    connect(PushButtonSetOpsAgain, &QPushButton::clicked, this, &FensterTrySetOpsOrAutomaticOrCancel::PushButtonSetOpsAgain_Action);
    connect(PushButtonSetAutoOps, &QPushButton::clicked, this, &FensterTrySetOpsOrAutomaticOrCancel::PushButtonSetAutoOps_Action);
    connect(PushButtonCancel, &QPushButton::clicked, this, &FensterTrySetOpsOrAutomaticOrCancel::PushButtonCancel_Action);
}

FensterTrySetOpsOrAutomaticOrCancel& FensterTrySetOpsOrAutomaticOrCancel::instance()
{
    QPointer<FensterTrySetOpsOrAutomaticOrCancel>& slot = retrySlot();
    if (slot && slot->m_ended) {
        slot->deleteLater();
        slot = nullptr;
    }
    if (!slot)
        slot = new FensterTrySetOpsOrAutomaticOrCancel();
    return *slot;
}

bool FensterTrySetOpsOrAutomaticOrCancel::exists()
{
    const QPointer<FensterTrySetOpsOrAutomaticOrCancel>& slot = retrySlot();
    return slot && !slot->m_ended;
}

void FensterTrySetOpsOrAutomaticOrCancel::closeEvent(QCloseEvent* e)
{
    // Not deleted here: a modal showing still reads nResult once it returns.
    m_ended = true;
    QDialog::closeEvent(e);
}

void FensterTrySetOpsOrAutomaticOrCancel::choose(int result)
{
    nResult = result;
    hide();
}

void FensterTrySetOpsOrAutomaticOrCancel::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// ---- The dialogs as the sequences show them

void WidgetOperatorSelectionDialogs::showPleaseWait(int seconds, const QString& reason)
{
    FensterTimedPleaseWait& window = FensterTimedPleaseWait::instance();
    window.start(seconds);
    window.StaticTextReason->setText(reason);
    window.PushButtonCancel->setText(texte(319));
    window.show();
}

void WidgetOperatorSelectionDialogs::hidePleaseWait()
{
    if (FensterTimedPleaseWait::exists())
        FensterTimedPleaseWait::instance().hide();
}

bool WidgetOperatorSelectionDialogs::askTryAgain()
{
    WindowTryAgainOrAbort dialog;
    dialog.StaticTextTryAgainOrAbortMessage->setText(texte(394));
    dialog.PushButtonTryAgain->setText(texte(396));
    dialog.exec();
    return dialog.bTryAgain;
}

int WidgetOperatorSelectionDialogs::askRetrySet()
{
    QPointer<FensterTrySetOpsOrAutomaticOrCancel> dialog = &FensterTrySetOpsOrAutomaticOrCancel::instance();
    dialog->nResult = 0;
    dialog->exec();
    return dialog ? dialog->nResult : 0;
}

}  // namespace cvl

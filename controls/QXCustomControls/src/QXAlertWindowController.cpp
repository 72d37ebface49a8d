/*
 * Shows an alert as a window-modal sheet or as a free window on top and hands the pressed button's
 * code to a callback. The static functions build the dialog, fill it from their arguments, store
 * the callbacks and show it without blocking. The buttons and reject lead to endWithCode, which
 * hides the dialog, calls the handler and schedules the deletion. Geometry is worked out by hand
 * from the form: long button and check box titles can widen the window, long text makes it taller.
 * The default button has to be added before its neighbour, since its growth pushes that one left.
 */
#include "QXCustomControls/QXAlertWindowController.h"

#include "ui_qx_custom_alert_win.h"

#include "corvilo/error.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPushButton>
#include <QScreen>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QtMath>

namespace {

// Space kept between the alternate button and the button right of it.
constexpr int kAlternateGap = 20;

// The size hint follows the current text, so callers set the title first.
int fittingWidth(QWidget* w)
{
    return w->sizeHint().width();
}

}  // namespace

QXAlertWindowController::QXAlertWindowController(QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::QXAlertWindow>())
{
    ui->setupUi(this);
    // Deletion is left to endWithCode, so closing must not delete the dialog as well.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The user can't resize the alert; later growth has to go through setAlertContentSize, which
    // fixes a new size.
    setFixedSize(size());
    ui->alternateButton->hide();
    ui->otherButton->hide();
    ui->defaultButton->hide();
    ui->switchButton->hide();
    ui->titleInfoTextField->viewport()->setAutoFillBackground(false);
    ui->titleInfoTextField->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    connect(ui->defaultButton, &QPushButton::clicked, this, [this] { endWithCode(1); });
    connect(ui->otherButton, &QPushButton::clicked, this, [this] { endWithCode(0); });
    connect(ui->alternateButton, &QPushButton::clicked, this, [this] { endWithCode(-1); });
    // Selector and context are looked up at each toggle, so both may be set after this connection
    // is made.
    connect(ui->switchButton, &QCheckBox::toggled, this, [this] {
        if (m_switchSelector)
            m_switchSelector(ui->switchButton, m_context);
    });
}

QXAlertWindowController::~QXAlertWindowController() = default;

QPushButton* QXAlertWindowController::defaultButton() const { return ui->defaultButton; }
QPushButton* QXAlertWindowController::otherButton() const { return ui->otherButton; }
QPushButton* QXAlertWindowController::alternateButton() const { return ui->alternateButton; }
QCheckBox* QXAlertWindowController::switchButton() const { return ui->switchButton; }
QTextEdit* QXAlertWindowController::titleInfoTextField() const { return ui->titleInfoTextField; }

namespace {

// Buttons, texts and icon of a new alert; the alert is deleted when one of them throws.
void fillAlert(QXAlertWindowController* alert, const QString& title, const QString& defaultTitle,
               const QString& alternateTitle, const QString& otherTitle, const QString& optionTitle,
               bool optionState, const QIcon& icon, const QString& message)
{
    try {
        if (!optionTitle.isEmpty())
            alert->addSwitchButtonWithTitle(optionTitle, optionState);
        // An alert has at least this button; it precedes the next one because confButton passes
        // its growth on.
        alert->addDefaultButtonWithTitle(defaultTitle.isEmpty() ? QStringLiteral("OK") : defaultTitle);
        // The names cross here: the caller's alternate title goes on otherButton (code 0), the
        // other title on alternateButton (code -1).
        if (!alternateTitle.isEmpty())
            alert->addOtherButtonWithTitle(alternateTitle);
        if (!otherTitle.isEmpty())
            alert->addAlternateButtonWithTitle(otherTitle);
        // The text comes after the titles above, which may still widen the text view. With title
        // and message both empty this throws.
        alert->setTitle(title, message);
        if (!icon.isNull())
            alert->setIcon(icon);
    } catch (...) {
        delete alert;
        throw;
    }
}

}  // namespace

// The returned alert deletes itself after it has ended, so a caller that keeps the pointer needs
// something like a QPointer.
QXAlertWindowController* QXAlertWindowController::qxBeginAlertSheetForWindow(
    QWidget* window, const QString& title, const QString& defaultTitle, const QString& alternateTitle,
    const QString& otherTitle, const QString& optionTitle, DidEndHandler didEnd, SwitchHandler optionSelector,
    bool optionState, void* context, const QIcon& icon, const QString& message)
{
    auto* alert = new QXAlertWindowController(window);
    fillAlert(alert, title, defaultTitle, alternateTitle, otherTitle, optionTitle, optionState, icon, message);
    alert->setSwitchSelector(std::move(optionSelector));
    alert->beginSheetModalForWindow(window, std::move(didEnd), context);
    return alert;
}

QXAlertWindowController* QXAlertWindowController::qxShowAlertWindowWithTitle(
    const QString& title, const QString& defaultTitle, const QString& alternateTitle, const QString& otherTitle,
    const QString& optionTitle, DidEndHandler didEnd, SwitchHandler optionSelector, bool optionState, void* context,
    const QIcon& icon, const QString& message)
{
    auto* alert = new QXAlertWindowController();
    fillAlert(alert, title, defaultTitle, alternateTitle, otherTitle, optionTitle, optionState, icon, message);
    alert->setSwitchSelector(std::move(optionSelector));
    alert->setWindowTitle(QString());
    alert->showAlertWindow(std::move(didEnd), context);
    return alert;
}

void QXAlertWindowController::setTitle(const QString& title, const QString& message)
{
    QString text;
    if (!title.isEmpty() && !message.isEmpty())
        text = title + QStringLiteral("\n\n") + message;
    else if (!title.isEmpty())
        text = title;
    else if (!message.isEmpty())
        text = message;
    else
        throw corvilo::QXException("Invalid 'title' and 'message' parameters", "QXAlertWindowController", 0);

    QTextEdit* view = ui->titleInfoTextField;
    view->clear();
    QTextCursor cursor(view->document());
    QFont regular = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    QFont bold = regular;
    bold.setBold(true);
    QFont small = regular;
    // pointSizeF is -1 for a font sized in pixels, hence the fixed 10; otherwise a 10 point font
    // gives 8.5.
    small.setPointSizeF(regular.pointSizeF() > 0 ? regular.pointSizeF() * 0.85 : 10);
    QTextCharFormat boldFormat;
    boldFormat.setFont(bold);
    QTextCharFormat smallFormat;
    smallFormat.setFont(small);
    QTextCharFormat regularFormat;
    regularFormat.setFont(regular);
    // Plain text only: whatever the caller passes is shown as it stands.
    if (!title.isEmpty() && text.startsWith(title)) {
        // A given title is bold and the rest, beginning with the blank line, small; a message
        // alone is shown in the regular font.
        cursor.insertText(title, boldFormat);
        cursor.insertText(text.mid(title.size()), smallFormat);
    } else {
        cursor.insertText(text, regularFormat);
    }

    // The text view takes the height of its text; the window grows by the change.
    view->document()->setTextWidth(view->viewport()->width());
    // Text 61.2 high with a frame of 1 gives 62 + 2 + 4 = 68; in a view 40 high the change is 28.
    // Shorter text never shrinks the view or the window.
    const int wanted = qCeil(view->document()->size().height()) + 2 * view->frameWidth() + 4;
    const int change = wanted - view->height();
    if (change > 0) {
        view->resize(view->width(), wanted);
        // Hidden buttons move too, so they are in the right row if they are shown later.
        for (QWidget* w : {static_cast<QWidget*>(ui->switchButton), static_cast<QWidget*>(ui->alternateButton),
                           static_cast<QWidget*>(ui->otherButton), static_cast<QWidget*>(ui->defaultButton)})
            w->move(w->x(), w->y() + change);
        setAlertContentSize(QSize(width(), height() + change));
    }
}

void QXAlertWindowController::setIcon(const QIcon& icon)
{
    ui->iconView->setPixmap(icon.pixmap(ui->iconView->size()));
}

void QXAlertWindowController::setAlertContentSize(const QSize& size)
{
    // The earlier fixed size would hold back a plain resize, so the limits are replaced along with
    // the size.
    setFixedSize(size);
    setMinimumSize(size);
}

// The alternate button and the check box keep their x, so the room between the alternate button
// and the right-hand ones grows by delta.
void QXAlertWindowController::growContentWidth(int delta)
{
    // The buttons at the right edge and the text keep their distance to the right edge.
    ui->defaultButton->move(ui->defaultButton->x() + delta, ui->defaultButton->y());
    ui->otherButton->move(ui->otherButton->x() + delta, ui->otherButton->y());
    ui->titleInfoTextField->resize(ui->titleInfoTextField->width() + delta, ui->titleInfoTextField->height());
    setAlertContentSize(QSize(width() + delta, height()));
}

// Grows a button leftwards and shifts it by the growth of the button before it. With no offset
// yet, a default button at x 300, width 100, fit 130 goes to x 270 and leaves an offset of 30; a
// neighbour at x 190 that fits its width then moves to 160.
void QXAlertWindowController::confButton(QPushButton* button, const QString& title)
{
    const QRect old = button->geometry();
    // Read before this button's own growth replaces it for the next one.
    const int offset = m_buttonsOffsetW;
    const int alternateX = ui->alternateButton->x();
    button->setText(title);
    button->show();
    QRect frame = old;
    const int fit = fittingWidth(button);
    if (fit > old.width()) {
        m_buttonsOffsetW = fit - old.width();
        frame.setX(old.x() - m_buttonsOffsetW);  // the right edge stays
        frame.setWidth(fit);
    }
    frame.moveLeft(frame.x() - offset);
    button->setGeometry(frame);
    // The alternate button's x is the left limit even while that button is hidden. A frame at 10
    // with the limit at 20 widens the window by 10. The geometry must be set already, since
    // growContentWidth moves buttons from where they stand.
    if (frame.x() < alternateX) {
        m_deltaW = alternateX - frame.x();
        growContentWidth(m_deltaW);  // moves this button to the alternate's x
    }
}

void QXAlertWindowController::addDefaultButtonWithTitle(const QString& title)
{
    confButton(ui->defaultButton, title);
    // Set after the title, because setText replaces a button's shortcut with the one from its
    // text.
    ui->defaultButton->setShortcut(QKeySequence(Qt::Key_Return));
    ui->defaultButton->setDefault(true);
}

void QXAlertWindowController::addOtherButtonWithTitle(const QString& title)
{
    confButton(ui->otherButton, title);
    ui->otherButton->setShortcut(QKeySequence(Qt::Key_Escape));
}

void QXAlertWindowController::addAlternateButtonWithTitle(const QString& title)
{
    QPushButton* button = ui->alternateButton;
    const int oldWidth = button->width();
    button->setText(title);
    button->show();
    button->resize(fittingWidth(button), button->height());
    // Measured against the other button, which must have its final place by now. From x 20 with
    // width 150 and the other button at 170, the overlap is 20 + 150 + 20 - 170 = 20, and the
    // window widens by that.
    const int overlap = button->x() + button->width() + kAlternateGap - ui->otherButton->x();
    if (overlap > 0) {
        m_deltaW = overlap;
        growContentWidth(m_deltaW);
    } else if (button->width() < oldWidth) {
        button->resize(oldWidth, button->height());
    }
}

void QXAlertWindowController::addSwitchButtonWithTitle(const QString& title, bool state)
{
    QCheckBox* box = ui->switchButton;
    const int oldWidth = box->width();
    box->setText(title);
    box->show();
    {
        // Setting the initial state must not reach the selector as if the user had changed it.
        const QSignalBlocker block(box);
        box->setChecked(state);
    }
    box->resize(fittingWidth(box), box->height());
    if (box->width() > oldWidth) {
        m_deltaW = box->width() - oldWidth;
        growContentWidth(m_deltaW);
    }
}

void QXAlertWindowController::beginSheetModalForWindow(QWidget* window, DidEndHandler didEnd, void* context)
{
    m_didEnd = std::move(didEnd);
    m_context = context;
    m_alertType = 0;
    // setParent without flags would turn the dialog into a child embedded in the window, so its
    // flags are passed on.
    if (window && parentWidget() != window)
        setParent(window, windowFlags());
    setWindowModality(Qt::WindowModal);
    // Returns at once; the result arrives through didEnd.
    open();
}

void QXAlertWindowController::showAlertWindow(DidEndHandler didEnd, void* context)
{
    m_didEnd = std::move(didEnd);
    m_context = context;
    m_alertType = 1;
    // Changing a window flag hides a visible window, so this comes before show.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    raise();
    activateWindow();
}

// Escape and closing the window arrive here. Without a visible other button there is no code for
// cancelling, so the request is ignored and the alert stays open.
void QXAlertWindowController::reject()
{
    if (ui->otherButton->isVisible())
        endWithCode(0);
}

void QXAlertWindowController::endWithCode(int code)
{
    // The dialog lives on until its deferred deletion, so a second end could still arrive; the
    // first code counts.
    if (m_ended)
        return;
    m_ended = true;
    hide();
    DidEndHandler didEnd = std::move(m_didEnd);
    if (didEnd)
        didEnd(this, code, m_context);
    // A button of this dialog may still be emitting clicked, so deleting it directly would destroy
    // the sender in mid-signal.
    deleteLater();
}

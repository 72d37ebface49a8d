/*
 * Shows the application's alerts one at a time over the main window and turns the pressed button
 * into a call on the main observer. Each request becomes a factory handed to present(), which runs
 * it at once or queues it while another sheet is up. The pressed button yields a code for
 * sheetDidEnd(), which closes the sheet and performs the method stored for that code in the
 * sheet's own Context. It is the destruction of a sheet, not the button press, that brings up the
 * next one through finished().
 */
#include "QXCVLSheetsManager.h"

#include "core/QXCVLStrings.h"

#include "QXCustomControls/QXAlertWindowController.h"
#include "QXNetWorker/QXCVLRepository.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDebug>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

#include <exception>
#include <memory>

namespace cvl {
namespace {

enum class Style { Plain, Critical, Informational };

// Rows are filled by position, so the order of the fields has to match the initializers in
// typedSheet(). The texts are lookup keys, translated later in beginSheet().
struct TypedSheet {
    Style style;
    const char* title;
    const char* message;
    const char* defaultTitle;
    const char* alternateTitle;  // null: no button
    const char* otherTitle;      // null: no button
    // The button that Enter presses: 0 the default (code 1), 1 the alternate, 2 the other. Where
    // quitting is not the answer to the message, it is the harmless one.
    int enter = 0;
};

// The typed sheets by type (type 13 is made apart: its texts take the two mode names).
bool typedSheet(int type, TypedSheet* out)
{
    // Static because the row keeps a bare pointer to it after this function has returned.
    static const char kCheck[] = "Please check the device and SIM Card";
    switch (type) {
    // The trailing 1 is the enter field, so Enter presses Update; a row that leaves it out gets 0.
    case 1:
        *out = {Style::Plain, "Connection Profile is not connectable.", "Not_Connectable_Description", "Quit", "Update", nullptr, 1};
        return true;
    case 3:
        *out = {Style::Critical, "Provider not found.", kCheck, "Quit", "Cancel", "Update Profile", 1};
        return true;
    case 4:
        *out = {Style::Critical, "GSM Network error.", "Maybe provider not found. Please check the device and SIM Card",
                "Quit", "Cancel", "Update Profile", 1};
        return true;
    // The two types share their texts but stay apart as sheets: present() stores the caller's
    // number, so dismissing type 5 leaves a sheet of type 8 alone.
    case 5:
    case 8:
        *out = {Style::Critical, "Error device initialization.",
                "Undefined error. Device not responding. Please check the device and SIM Card", "Quit", "Cancel",
                "Update Profile", 1};
        return true;
    case 6:
        *out = {Style::Critical, "Error device initialization.",
                "SIM error. SIM not available. Please check the device and SIM Card", "Quit", nullptr, nullptr};
        return true;
    case 7:
        *out = {Style::Critical, "Ground initialization timeout.", "May be you have problems with device.", "Quit",
                "Update Profile", "Continue", 2};
        return true;
    case 10:
        *out = {Style::Critical, "SIM card not allowed", "SIM not allowed. Please change the SIM Card", "Quit", nullptr, nullptr};
        return true;
    // No enter value is needed: the default button is itself Cancel here.
    case 14:
        *out = {Style::Critical, "Provider not found.",
                "The last active network that you selected cannot be\nfound. Select Automatic to use the preferred mobile operator.",
                "Cancel", "Automatic", nullptr};
        return true;
    // Type 13 ends up here as well, so beginSheet() has to test for it before calling. The
    // caller's row is left untouched.
    default:
        return false;
    }
}

// A repository that cannot be opened gives a null name, the same one beginSheet() passes for the
// types without an edition table, so the sheet still appears.
QString editionTable()
{
    try {
        return qxnetworker::QXCVLAppRepository().copyLocalizableTableName();
    } catch (const std::exception&) {
        return QString();
    }
}

// Puts each argument in place of the next "%@", as text: nothing in an argument is read as a format.
QString fillPlaceholders(const QString& format, const QStringList& args)
{
    QString out;
    qsizetype from = 0;
    // With "x %@ y %@" and the arguments A and B, the first match is at 2, giving "x A" and from =
    // 4; the second is at 7, giving "x A y B" and from = 9. Searching the format and not the
    // result keeps a "%@" inside an argument from being filled. Spare arguments are dropped and
    // spare placeholders stay in the text.
    for (const QString& arg : args) {
        const qsizetype at = format.indexOf(QLatin1String("%@"), from);
        if (at < 0)
            break;
        out += format.mid(from, at - from) + arg;
        from = at + 2;
    }
    return out + format.mid(from);
}

QMessageBox::Icon iconOf(Style style)
{
    switch (style) {
    case Style::Critical:
        return QMessageBox::Critical;
    case Style::Informational:
        return QMessageBox::Information;
    case Style::Plain:
        break;
    }
    return QMessageBox::NoIcon;
}

// A window-modal message box whose buttons end it with the alert codes 1, 0 and -1.
QMessageBox* makeBox(QWidget* parent, Style style, const QString& title, const QString& message,
                     const QString& def, const QString& alt, const QString& oth, std::function<void(int)> ended,
                     int enter = 0)
{
    auto* box = new QMessageBox(parent);
    // Closing must delete the box, because present() waits for its destruction; a box that was
    // merely hidden would hold up the queue.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("alertSheet"));
    box->setIcon(iconOf(style));
    box->setTextFormat(Qt::PlainText);
    box->setText(title);
    box->setInformativeText(message);
    box->setWindowModality(Qt::WindowModal);
    QPushButton* d = box->addButton(def, QMessageBox::AcceptRole);
    d->setObjectName(QStringLiteral("defaultButton"));
    box->setDefaultButton(d);
    QPushButton* a = nullptr;
    QPushButton* o = nullptr;
    // Null, not empty, means that there is no button: a text that is empty but not null would
    // still add one.
    if (!alt.isNull()) {
        a = box->addButton(alt, QMessageBox::RejectRole);
        a->setObjectName(QStringLiteral("alternateButton"));
        box->setEscapeButton(a);
    }
    if (!oth.isNull()) {
        o = box->addButton(oth, QMessageBox::DestructiveRole);
        o->setObjectName(QStringLiteral("otherButton"));
    }
    // If the button asked for was not added, the default button set above keeps Enter.
    if (enter == 1 && a)
        box->setDefaultButton(a);
    else if (enter == 2 && o)
        box->setDefaultButton(o);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box, d, a, o, ended](QAbstractButton* b) {
        // Code 2 stands for a button that is none of the three; sheetDidEnd() logs it and performs
        // nothing.
        const int code = b == d ? 1 : (b == a && a) ? 0 : (b == o && o) ? -1 : 2;
        // Hidden before the callback, so that the observer's method runs with the box off the
        // screen and isShowingAlert() no longer counts it.
        box->hide();
        if (ended)
            ended(code);
    });
    return box;
}

}  // namespace

QXCVLSheetsManager& QXCVLSheetsManager::getInstance()
{
    // Created on first use and never deleted, so no destructor of it runs during static teardown
    // at exit.
    static auto* instance = new QXCVLSheetsManager;
    return *instance;
}

// Type 0 marks a sheet that is not typed. The factory runs only when the sheet's turn comes, so it
// must own copies of everything it needs.
void QXCVLSheetsManager::present(std::function<QWidget*()> make, int type)
{
    if (m_current) {
        m_pending.emplace_back(type, std::move(make));
        return;
    }
    QWidget* sheet = make();
    m_current = sheet;
    if (sheet) {
        sheet->setProperty("sheetType", type);
        // This connection drives the queue: however the sheet goes away, its destruction frees the
        // slot and starts the next one.
        connect(sheet, &QObject::destroyed, this, [this] { finished(); });
        auto* dialog = qobject_cast<QDialog*>(sheet);
        // A factory may hand over a dialog that is already showing; it is not opened a second
        // time.
        if (dialog && !dialog->isVisible())
            dialog->open();
    } else {
        // A factory that made nothing will never emit destroyed, so the queue is moved on by hand.
        finished();
    }
}

void QXCVLSheetsManager::finished()
{
    // Has to be cleared before present() is called below, which would otherwise put the sheet back
    // in the queue.
    m_current = nullptr;
    if (m_pending.empty())
        return;
    // The entry is taken out before it is presented: a factory that returns null leads straight
    // back into this method, which must then find the following entry at the front.
    auto next = std::move(m_pending.front());
    m_pending.pop_front();
    present(std::move(next.second), next.first);
}

void QXCVLSheetsManager::dismissSheetsOfType(int type)
{
    // Sheets that are not typed carry 0, so a call with 0 would drop all of those that are
    // waiting.
    std::erase_if(m_pending, [type](const auto& p) { return p.first == type; });
    if (m_current && m_current->property("sheetType").toInt() == type) {
        qInfo("Sheet of type %d ended: its cause has gone", type);
        // None of its buttons is pressed; once it is gone the next sheet waiting comes up.
        m_current->hide();
        // Deletion is deferred, so the destroyed signal and the next sheet come after this method
        // has returned.
        m_current->deleteLater();
    }
}

// The method is looked up by name at run time, so it has to be a slot or invokable and take no
// arguments. A destroyed observer reads as null here and the press has no effect.
void QXCVLSheetsManager::perform(const Selector& selector)
{
    if (selector.isEmpty() || !m_mainObserver)
        return;
    // A direct call: the method has finished by the time this returns. An unknown name only leaves
    // a warning in the log.
    if (!QMetaObject::invokeMethod(m_mainObserver, selector.constData(), Qt::DirectConnection))
        qWarning("Sheet action %s not performed", selector.constData());
}

void QXCVLSheetsManager::beginSheet(int type, const Selector& defaultSel, const Selector& alternateSel,
                                    const Selector& otherSel, const QString& from, const QString& to)
{
    // The context is copied into the sheet's callback, so a waiting sheet keeps its own methods
    // whatever is requested after it.
    const Context ctx{defaultSel, alternateSel, otherSel, Selector()};
    TypedSheet s{};
    QString title, message, def, alt, oth;
    Style style = Style::Critical;
    int enter = 0;
    // Handled apart because the message takes both mode names, in the order from, to. A
    // translation has to keep that order, as the placeholders are filled from left to right.
    if (type == 13) {
        title = L("Error! Network not found");
        message = fillPlaceholders(L("Your selected configuration is set to\n%@ mode only and no network can be\n"
                                     "found in this mode. Change to %@ mode\nonly or to automatic mode?"),
                                   {from, to});
        def = QXCVLStrings::localized(to);
        alt = L("Cancel");
        oth = L("Automatic");
    } else if (typedSheet(type, &s)) {
        style = s.style;
        // Only type 10 takes its title and message from the edition's table; its button text comes
        // through the ordinary lookup.
        const QString table = type == 10 ? editionTable() : QString();
        title = QXCVLStrings::localized(QLatin1String(s.title), table);
        message = QXCVLStrings::localized(QLatin1String(s.message), table);
        def = L(s.defaultTitle);
        // A null title from the row has to stay a null string, which makeBox() reads as no button.
        alt = s.alternateTitle ? L(s.alternateTitle) : QString();
        oth = s.otherTitle ? L(s.otherTitle) : QString();
        enter = s.enter;
    } else {
        return;
    }
    // Texts are captured by value because this may run long after the call. The main window is
    // read only then, so the sheet gets the window that is set at that moment.
    present([=, this]() -> QWidget* {
        return makeBox(m_mainWin, style, title, message, def, alt, oth, [this, ctx](int code) {
            sheetDidEnd(code, ctx);
        }, enter);
    }, type);
}

void QXCVLSheetsManager::sheetDidEnd(int returnCode, const Context& context)
{
    // For a box from makeBox() this schedules deletion instead of deleting at once, so m_current
    // is still set while the method below runs. A sheet requested by that method is queued and
    // appears once this one is gone.
    if (m_current)
        m_current->close();
    Selector selected;
    switch (returnCode) {
    case 1:
        selected = context.defSel;
        break;
    case 0:
        selected = context.altSel;
        break;
    case -1:
        selected = context.othSel;
        break;
    default:
        qWarning("Unsupported alert return code %d", returnCode);
        return;
    }
    perform(selected);
}

// Called when the check box of an option sheet changes. It leaves the sheet up and performs none
// of the button methods.
void QXCVLSheetsManager::optionChanged(QAbstractButton* checkBox, const Context& context)
{
    if (context.optSel.isEmpty() || !m_mainObserver)
        return;
    // Arguments are matched by type name, so the observer's method must take exactly a
    // QAbstractButton*.
    if (!QMetaObject::invokeMethod(m_mainObserver, context.optSel.constData(), Qt::DirectConnection,
                                   Q_ARG(QAbstractButton*, checkBox)))
        qWarning("Sheet option action %s not performed", context.optSel.constData());
}

void QXCVLSheetsManager::sheetProfileNotConnectableQuit(const Selector& quit, const Selector& update)
{
    beginSheet(1, quit, update, Selector());
}
// Quit performs q, Cancel performs s and Update Profile performs u; Enter presses Cancel. Types 4,
// 5 and 8 are laid out the same way.
void QXCVLSheetsManager::sheetNetworkNotFoundErrorQuit(const Selector& q, const Selector& s, const Selector& u)
{
    beginSheet(3, q, s, u);
}
void QXCVLSheetsManager::sheetGsmNetworkErrorQuit(const Selector& q, const Selector& s, const Selector& u)
{
    beginSheet(4, q, s, u);
}
void QXCVLSheetsManager::sheetGsmFatalErrorQuit(const Selector& q, const Selector& s, const Selector& u)
{
    beginSheet(5, q, s, u);
}
void QXCVLSheetsManager::sheetSIMCardErrorQuit(const Selector& q) { beginSheet(6, q, Selector(), Selector()); }
// Unlike the other three-button errors, the second button is Update Profile and the third
// Continue, which is also the one Enter presses.
void QXCVLSheetsManager::sheetGroudInitTimeoutQuit(const Selector& q, const Selector& u, const Selector& c)
{
    beginSheet(7, q, u, c);
}
void QXCVLSheetsManager::sheetDeviceInitErrorQuit(const Selector& q, const Selector& s, const Selector& u)
{
    beginSheet(8, q, s, u);
}
void QXCVLSheetsManager::sheetSIMCardNotAllowed(const Selector& q) { beginSheet(10, q, Selector(), Selector()); }
void QXCVLSheetsManager::sheetNetworkLost(const Selector& a, const Selector& b, const Selector& c, const QString& from,
                                          const QString& to)
{
    // The order is turned round to fit the buttons: the default one names the mode to switch to
    // and performs c, Cancel performs a, and Automatic performs b.
    beginSheet(13, c, a, b, from, to);
}
void QXCVLSheetsManager::sheetManualNetworkNotFoundErrorQuit(const Selector& q, const Selector& a, const Selector& u)
{
    beginSheet(14, q, a, u);
}

void QXCVLSheetsManager::plainError(const QString& title, const QString& message)
{
    // Without a callback, pressing OK never reaches sheetDidEnd(); the message box closes itself
    // and its deletion lets the next sheet up.
    present([=, this]() -> QWidget* {
        return makeBox(m_mainWin, Style::Critical, title, message, L("OK"), QString(), QString(), nullptr);
    });
}

void QXCVLSheetsManager::sheetProfileError()
{
    plainError(L("CVL Profile Error"), L("Fatal profile error. See system logs for more details"));
}
void QXCVLSheetsManager::sheetCVLInitError()
{
    // The application name is fixed after translation, so it applies to the text in every
    // language.
    plainError(FixAppName(L("Corvilo cat not be initialized.")),
               L("Fatal profile initialization error. See system logs for more details"));
}
void QXCVLSheetsManager::sheetGroundInitError()
{
    plainError(L("Ground initialization failed"), L("Please check the device"));
}
void QXCVLSheetsManager::sheetGeneralConnError()
{
    plainError(L("Error establish new connection"), L("Please check the parameters and try again"));
}
void QXCVLSheetsManager::sheetCloseConnError()
{
    plainError(L("Disconnect error"), L("Connection can not be closed"));
}
void QXCVLSheetsManager::sheetGeneralCloseConnError()
{
    plainError(L("Error check connection"), L("Please check the parameters and try again"));
}
void QXCVLSheetsManager::sheetHelperProgramError(const QString& title, const QString& text)
{
    plainError(title, text);
}
void QXCVLSheetsManager::sheetConnectionLimitReached(const QString& text)
{
    // Not routed through plainError() because that always shows the critical icon, while this is a
    // notice.
    present([=, this]() -> QWidget* {
        return makeBox(m_mainWin, Style::Informational, L("The connection was closed."), text, L("OK"), QString(),
                       QString(), nullptr);
    });
}
void QXCVLSheetsManager::sheetLaunchCVLConfError(const QString& reason)
{
    plainError(L("Error start CVL Configurator"), L("CVL Configurator can not be launched: ") + reason);
}
void QXCVLSheetsManager::sheetGeneralCVLRepositoryError(const QString& text)
{
    plainError(L("QXCVLSheetsManager: CVL Profile Management error"), text);
}
void QXCVLSheetsManager::sheetCVLConfigError(const QString& text)
{
    plainError(L("CVL Profile Configurator error"), L("Error Create/Update new CVL Profile: ") + text);
}

void QXCVLSheetsManager::sheetConnConfirmCancel(const Selector& cancel, const Selector& connect, const QString& title,
                                                const QString& info)
{
    // Cancel is the default button, so code 1 performs cancel and code 0 performs connect;
    // pressing Enter does not connect.
    const Context ctx{cancel, connect, Selector(), Selector()};
    present([=, this]() -> QWidget* {
        return makeBox(m_mainWin, Style::Informational, title, info, L("Cancel"), L("Connect"), QString(),
                       [this, ctx](int code) { sheetDidEnd(code, ctx); });
    });
}

void QXCVLSheetsManager::sheetRoamingCancel(const Selector& cancel, const Selector& cont, const Selector& optionSel,
                                            const QString& title, const QString& info)
{
    // The parameters put cancel first, but Connect is the default button, so the two change
    // places: code 1 performs cont and code 0 performs cancel.
    const Context ctx{cont, cancel, Selector(), optionSel};
    present([=, this]() -> QWidget* {
        auto* alert = QXAlertWindowController::qxBeginAlertSheetForWindow(
            m_mainWin, title, L("Connect"), L("Cancel"), QString(), L("Warn me when connecting in roaming situation"),
            [this, ctx](QXAlertWindowController*, int code, void*) { sheetDidEnd(code, ctx); },
            [this, ctx](QAbstractButton* box, void*) { optionChanged(box, ctx); }, true, nullptr, QIcon(), info);
        return alert;
    });
}

void QXCVLSheetsManager::sheetDisconnect(const Selector& disconnect, const Selector& cancel, const Selector& optionSel,
                                         const QString& title, const QString& info)
{
    // Here the parameters already follow the buttons: Yes performs disconnect and No performs
    // cancel.
    const Context ctx{disconnect, cancel, Selector(), optionSel};
    present([=, this]() -> QWidget* {
        auto* alert = QXAlertWindowController::qxBeginAlertSheetForWindow(
            m_mainWin, title, L("Yes"), L("No"), QString(), L("Warn me when closing main window"),
            [this, ctx](QXAlertWindowController*, int code, void*) { sheetDidEnd(code, ctx); },
            [this, ctx](QAbstractButton* box, void*) { optionChanged(box, ctx); }, true, nullptr, QIcon(), info);
        return alert;
    });
}

void QXCVLSheetsManager::sheetChangeProfileCancel(const Selector& cancel, const Selector& disconnectAndChange)
{
    // As in sheetConnConfirmCancel(), Cancel holds the default place, so Enter keeps the
    // connection.
    const Context ctx{cancel, disconnectAndChange, Selector(), Selector()};
    present([=, this]() -> QWidget* {
        return makeBox(m_mainWin, Style::Informational, L("Change the connection profile?"),
                       L("The connection is closed before the configurator opens."), L("Cancel"), L("Disconnect"),
                       QString(), [this, ctx](int code) { sheetDidEnd(code, ctx); });
    });
}

// Looks at the window's children instead of m_current, so dialogs opened elsewhere count too.
bool QXCVLSheetsManager::isShowingAlert() const
{
    if (!m_mainWin)
        return false;
    // Only direct children are searched: a dialog whose parent is another dialog is not found.
    for (QDialog* d : m_mainWin->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (d->isVisible() && d->windowModality() != Qt::NonModal)
            return true;
    }
    return false;
}

}  // namespace cvl

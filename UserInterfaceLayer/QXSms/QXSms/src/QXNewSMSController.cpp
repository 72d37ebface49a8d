/*
 * Runs the window in which the user writes a text message, and answers the recipients field's
 * questions as its delegate. Recipients live in the field as tokens, and both sending and saving
 * turn them into a list of numbers that goes, with the text, to the main SMS controller. That
 * controller owns the mailboxes and the device traffic; this class keeps a reference to it, so it
 * must outlive the window. The window registers there at the end of construction together with a
 * callback that saves it as a draft, and unregisters on closing. The message being edited, and
 * whether saving may change it, are remembered between calls.
 */
#include "qxsms/QXNewSMSController.h"

#include "qxsms/AddrCollapsibleBox.h"
#include "qxsms/QXSMSController.h"
#include "qxsms/QXStatusNotifyHandler.h"
#include "qxsms/SMSLocalizedString.h"
#include "qxsms/SMSToolbarItem.h"
#include "qxsms/addrpasteboard.h"

#include "QXControls/QXWindowPlacement.h"
#include "corvilo/paths.h"
#include "smskit/SXRMessageInputView.h"
#include "qxsms/QXSMSMessageInputView.h"
#include "ui_NewSMSWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QTextEdit>
#include <QToolBar>

namespace {

// Shared by the compose windows of the process and never lowered here, so a number is not reused
// after its window closes.
int g_titleCounter = 0;

QString programName()
{
    // The executable's own name is used, so renaming the binary changes the window titles; the
    // fixed name steps in when no path is known.
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return name.isEmpty() ? QStringLiteral("Corvilo") : name;
}

}  // namespace

// The desktop entry of the user's address-book program (the default handler of vCards), or "".
QString addressBookDesktopEntry()
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/vcard")});
    // This blocks the calling thread for up to five seconds. A program that cannot be started also
    // ends up here, since waitForFinished then returns false.
    if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return {};
    const QString id = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    // The answer must be a bare file name: a slash would let the joined path below point outside
    // the directory being searched.
    if (id.isEmpty() || id.contains(QLatin1Char('/')) || !id.endsWith(QLatin1String(".desktop")))
        return {};
    // Directories are tried in the order given and the first hit wins, so an entry in an earlier
    // directory hides one of the same name in a later one.
    for (const QString& dir : corvilo::paths::desktopEntryDirs()) {
        const QString path = dir + QLatin1Char('/') + id;
        if (QFile::exists(path))
            return path;
    }
    return {};
}

// The constructor increments after use, so this is the number the next window will get: after
// windows 0 and 1 have been made it returns 2.
int QXNewSMSController::titleCounter()
{
    return g_titleCounter;
}

// Makes an empty compose window and brings it to the front. The window deletes itself on closing,
// so a caller must not keep the returned pointer beyond that.
QXNewSMSController* QXNewSMSController::newSMSWithController(QXSMSController& controller)
{
    auto* window = new QXNewSMSController(controller);
    window->show();
    window->raise();
    window->activateWindow();
    QXNotificationHandler::sharedQXNotificationHandler().clearMessageSMS();
    return window;
}

// Opens a compose window filled from an existing message. A message that lies in Drafts is edited
// in place; for any other one copy-on-write is set, so saving a changed received message makes a
// new draft and leaves the original as it was.
QXNewSMSController* QXNewSMSController::editSMS(const QXMessagePtr& message, QXSMSController& controller)
{
    auto* window = newSMSWithController(controller);
    window->setSMS(message, !(message && controller.mailboxManager().isDraft(*message)));
    return window;
}

// Builds the window, then places it, then registers it. The buttons from the form hold the real
// connections to the slots; the toolbar merely clicks them.
QXNewSMSController::QXNewSMSController(QXSMSController& controller, QWidget* parent)
    : QMainWindow(parent), m_mainSMSController(controller), m_ui(std::make_unique<Ui::NewSMSWindow>())
{
    setObjectName(QStringLiteral("newSMSWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->setupUi(this);
    m_reciverBox = m_ui->reciverBox;
    m_addressTokens = m_ui->addressTokens;
    m_messageInput = m_ui->messageInput;
    // The delegate is set before any tokens arrive, because the field asks it how to display and
    // edit them.
    m_addressTokens->setDelegate(this);
    m_reciverBox->setTokenField(m_addressTokens);
    m_messageInput->setMessageText(QString());
    m_messageInput->setSpecialCharsAllowed(true);
    setMouseTracking(true);
    connect(m_ui->sendSMSBtn, &QAbstractButton::clicked, this, &QXNewSMSController::send_SMS);
    connect(m_ui->saveDraftSMSBtn, &QAbstractButton::clicked, this, &QXNewSMSController::saveAsDraft_SMS);
    connect(m_ui->openAdressSMSBtn, &QAbstractButton::clicked, this, &QXNewSMSController::showAdresses);

    // The toolbar's items lend the nib buttons' actions.
    m_toolbar = addToolBar(QStringLiteral("SMSToolBar_V3"));
    m_toolbar->setObjectName(QStringLiteral("SMSToolBar_V3"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));
    // Routing the action through the button's click() keeps one path to each slot, and a disabled
    // button also makes its toolbar item do nothing.
    const auto addItem = [this](const char* id, QAbstractButton* button) {
        auto* action =
            new SMSToolbarItem(QLatin1String(id), m_mainSMSController.imageForIdentifer(QLatin1String(id)), m_toolbar);
        m_toolbar->addAction(action);
        connect(action, &QAction::triggered, button, &QAbstractButton::click);
    };
    m_ui->sendSMSBtn->setText(SMSLocalizedString(QStringLiteral("SMS_Toolbar_Send_Lbl")));
    m_ui->saveDraftSMSBtn->setText(SMSLocalizedString(QStringLiteral("SMS_Toolbar_Draft_Lbl")));
    m_ui->openAdressSMSBtn->setText(SMSLocalizedString(QStringLiteral("SMS_Toolbar_Adressbook_Lbl")));
    addItem("SMS_Toolbar_Send", m_ui->sendSMSBtn);
    addItem("SMS_Toolbar_Draft", m_ui->saveDraftSMSBtn);
    auto* spacer = new QWidget(m_toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_toolbar->addWidget(spacer);
    // The lookup runs xdg-mime and waits for it, so it adds to the time a window takes to open.
    // Without a vCard handler the toolbar item is left out.
    if (!addressBookDesktopEntry().isEmpty())
        addItem("SMS_Toolbar_Adressbook", m_ui->openAdressSMSBtn);

    // The program name fills the lowest-numbered place marker and the counter the next one.
    setWindowTitle(SMSLocalizedString(QStringLiteral("NewSMS_WinTitle")).arg(programName()).arg(g_titleCounter++));
    // Placement must come before registration: once registered, this window would itself be the
    // last one and would be cascaded from its own position.
    cascadeWindow();
    // The callback captures this, so the entry has to be removed before the window dies;
    // closeEvent and the destructor see to that through m_registered.
    m_mainSMSController.addNewSMSController(this, [this] { saveAsDraft_SMS(); });
    m_registered = true;
}

// Covers a window deleted without being closed, as when the main controller is destroyed. After a
// normal close m_registered is already false and nothing is left to do.
QXNewSMSController::~QXNewSMSController()
{
    if (m_registered)
        m_mainSMSController.removeNewSMSController(this);
}

void QXNewSMSController::closeEvent(QCloseEvent* event)
{
    // Deletion after closing is deferred, so the entry is dropped at once. Otherwise a save of all
    // open windows in between would store a message as a draft although it has just been sent.
    if (m_registered) {
        m_mainSMSController.removeNewSMSController(this);
        m_registered = false;
    }
    QMainWindow::closeEvent(event);
}

// Puts the window a fixed step right of and below the newest registered one, or in the middle of
// the screen when there is none. Both ways end by pulling it back on screen, since repeated steps
// would run off the edge.
void QXNewSMSController::cascadeWindow()
{
    if (QWidget* last = m_mainSMSController.lastNewSMSWindowController()) {
        move(last->pos() + QPoint(kCascadeOffset, kCascadeOffset));
        QXWindowPlacement::keepOnScreen(this, last);
        return;
    }
    if (const QScreen* screen = QXWindowPlacement::screenFor(this, QApplication::activeWindow())) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    QXWindowPlacement::keepOnScreen(this, QApplication::activeWindow());
}

// Turns a stored number into a token. If a person is found, the token is told which of that
// person's numbers is meant, because sending later reads the selected number; otherwise the number
// stands as plain text.
QXAdressTokenPtr QXNewSMSController::tokenFromNumber(const QString& number)
{
    if (const corvilo::ABPerson person = QXAdressToken::findBestPersonForNumber(number)) {
        auto token = QXAdressToken::withPerson(person);
        token->selectNamedNumber(number);
        return token;
    }
    return QXAdressToken::withString(number);
}

// Fills the window from a message. A null message changes nothing at all, and a message without
// numbers leaves the recipients as they are.
void QXNewSMSController::setSMS(const QXMessagePtr& message, bool copyOnWrite)
{
    if (!message)
        return;
    if (!message->phoneNumbers().isEmpty()) {
        QList<QXAdressTokenPtr> tokens;
        for (const QString& n : message->phoneNumbers())
            tokens.append(tokenFromNumber(n));
        m_addressTokens->setObjectValue(tokens);
    }
    // The test is for null, not empty: an empty but non-null text does replace what the field
    // holds.
    if (!message->message().isNull())
        m_messageInput->setMessageText(message->message());
    // Kept for later: sending passes it as the reference whose draft is to be removed, and saving
    // passes it as the draft to update.
    m_message = message;
    m_copyOnWrite = copyOnWrite;
    m_messageInput->setSpecialCharsEnabled(message->hasSpecialCharacters());
}

// Collects the selected number of each token in field order, leaving out null tokens, empty
// numbers and repeats. Tokens giving 123, nothing, 123 and 456 yield 123 and 456. Numbers are
// compared as exact strings, so two spellings of one number both stay.
QStringList QXNewSMSController::getReceiversNumber() const
{
    QStringList numbers;
    for (const QXAdressTokenPtr& token : m_addressTokens->objectValue()) {
        if (!token)
            continue;
        const QString n = token->getSelectedNumber();
        if (!n.isEmpty() && !numbers.contains(n))
            numbers.append(n);
    }
    return numbers;
}

void QXNewSMSController::selectMessageText()
{
    QTextEdit* view = m_messageInput->getTextView();
    view->selectAll();
    view->setFocus();
}

// Checks recipients first and text second, and sends once both are settled.
void QXNewSMSController::send_SMS()
{
    // Text still being typed in the field is not yet a token; without this step the last recipient
    // would be missing from the list read below.
    m_addressTokens->commitEditing();
    const auto ask = [this](const QString& title, const QString& text, const QString& ok, const QString& cancel) {
        // When m_askUser is set it answers in place of the message box, so no modal dialog opens.
        if (m_askUser)
            return m_askUser(title, text, ok, cancel);
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::NoButton, this);
        QPushButton* def = box.addButton(ok, QMessageBox::AcceptRole);
        if (!cancel.isEmpty())
            box.addButton(cancel, QMessageBox::RejectRole);
        box.setDefaultButton(def);
        box.exec();
        // Anything but the default button counts as a refusal, including closing the box.
        return box.clickedButton() == def;
    };
    if (getReceiversNumber().isEmpty()) {
        ask(SMSLocalizedString(QStringLiteral("EnterNumberTlt")), SMSLocalizedString(QStringLiteral("EnterNumberMsg")),
            QStringLiteral("OK"), QString());
        return;
    }
    if (m_messageInput->messageText().isEmpty()) {
        if (!ask(SMSLocalizedString(QStringLiteral("kMissingTextInMessageTitle")),
                 SMSLocalizedString(QStringLiteral("kMissingTextInMessage")),
                 SMSLocalizedString(QStringLiteral("kSendMessageAnyway")), SMSLocalizedString(QStringLiteral("kCancel"))))
            return;
        // The user chose to send without text, so a single space stands in for the empty message.
        m_messageInput->setMessageText(QStringLiteral(" "));
    }
    doSendSMS();
}

// Hands the message over and closes the window. The part count covers all recipients: a text of 2
// parts to 3 numbers is passed as 6.
void QXNewSMSController::doSendSMS()
{
    const QStringList numbers = getReceiversNumber();
    m_mainSMSController.sendSMS(m_messageInput->messageText(), numbers, m_messageInput->specialCharsEnabled(),
                                unsigned(m_messageInput->numParts() * numbers.size()), m_message);
    close();
}

// Reached from the draft button and from the main controller when it saves the open windows.
void QXNewSMSController::saveAsDraft_SMS()
{
    m_addressTokens->commitEditing();
    const QString text = m_messageInput->messageText();
    const QStringList numbers = getReceiversNumber();
    const bool special = m_messageInput->specialCharsEnabled();
    if (m_copyOnWrite) {
        // Passing null makes the controller create a new draft. That draft becomes m_message and
        // the flag is cleared, so a second save updates the same draft instead of adding another.
        m_message = m_mainSMSController.saveSMSAsDraft(text, numbers, special, nullptr);
        m_copyOnWrite = false;
    } else {
        m_message = m_mainSMSController.saveSMSAsDraft(text, numbers, special, m_message);
    }
}

void QXNewSMSController::showAdresses()
{
    // Looked up afresh on each use, so a handler changed while the window is open is respected.
    const QString entry = addressBookDesktopEntry();
    if (!entry.isEmpty())
        QProcess::startDetached(QStringLiteral("gio"), {QStringLiteral("launch"), entry});
}

// --- the recipients field ----------------------------------------------------------------------

QStringList QXNewSMSController::completionsForSubstring(AddrTokenField*, const QString& substring, int tokenIndex,
                                                        int* selectedIndex)
{
    // The tokens behind the offered strings are kept until the next call, because
    // representedObjectForEditingString uses them to find the person for the chosen text.
    m_tokenValues.clear();
    QStringList out;
    for (const corvilo::ABPerson& p : QXAdressToken::addressBook().people()) {
        if (!p->firstName.startsWith(substring, Qt::CaseInsensitive) &&
            !p->lastName.startsWith(substring, Qt::CaseInsensitive) &&
            !p->organization.startsWith(substring, Qt::CaseInsensitive))
            continue;
        QXAdressTokenPtr token = QXAdressToken::withPerson(p);
        m_tokenValues.append(token);
        // Repeated calls on one token yield its next matching string until a null one ends the
        // series, so a person may add several lines. The token keeps the position between calls.
        for (QString s = token->getEditingString(substring); !s.isNull(); s = token->getEditingString(substring))
            out.append(s);
    }
    // After sorting, positions in this list no longer correspond to m_tokenValues; the way back is
    // by text.
    out.sort();
    if (selectedIndex)
        *selectedIndex = tokenIndex;
    return out;
}

// A non-empty UID marks a token tied to the address book, which shows its editing string; free
// text shows its display string.
QString QXNewSMSController::displayStringForRepresentedObject(AddrTokenField*, const QXAdressTokenPtr& token)
{
    return token->peopleUID().isEmpty() ? token->getDisplayString() : token->getEditingString(QString());
}

QString QXNewSMSController::editingStringForRepresentedObject(AddrTokenField*, const QXAdressTokenPtr& token)
{
    return token->getDisplayString();
}

// Looks among the tokens of the latest completion run, first match winning, and falls back to a
// plain text token, so typed numbers are accepted too.
QXAdressTokenPtr QXNewSMSController::representedObjectForEditingString(AddrTokenField*, const QString& text)
{
    for (const QXAdressTokenPtr& token : std::as_const(m_tokenValues))
        if (token->matchesDisplayString(text, true))
            return token;
    return QXAdressToken::withString(text);
}

bool QXNewSMSController::hasMenuForRepresentedObject(AddrTokenField* field, const QXAdressTokenPtr& token)
{
    return field->isEditable() && token->hasMenu();
}

QMenu* QXNewSMSController::menuForRepresentedObject(AddrTokenField*, const QXAdressTokenPtr& token)
{
    return token->menuFor();
}

// Splits the tokens in two: address-book people go out as encoded lists under the private formats,
// free entries as plain text. A person without a mail address still gets an entry in the address
// list, but one without address and UID.
bool QXNewSMSController::writeRepresentedObjects(AddrTokenField*, const QList<QXAdressTokenPtr>& tokens,
                                                 QMimeData* data)
{
    QVariantList uids;
    QVariantList addresses;
    QStringList texts;
    for (const QXAdressTokenPtr& token : tokens) {
        const QString uid = token->peopleUID();
        if (!uid.isEmpty()) {
            uids.append(uid);
            QVariantMap address{{QStringLiteral("hasNoAddressBookRecord"), false}};
            const QString mail = token->getEmailAddr();
            if (!mail.isEmpty()) {
                address.insert(QStringLiteral("address"), mail);
                address.insert(QStringLiteral("addressBookRecordUID"), uid);
            }
            addresses.append(address);
        } else {
            texts.append(token->getDisplayString());
        }
    }
    if (!uids.isEmpty()) {
        data->setData(QLatin1String(addrpasteboard::kPeopleUIDs), addrpasteboard::encodeList(uids));
        data->setData(QLatin1String(addrpasteboard::kAddresses), addrpasteboard::encodeList(addresses));
    }
    if (!texts.isEmpty())
        data->setText(texts.join(QStringLiteral(", ")));
    return true;
}

// Reads the first format present, in the order tested, and ignores the rest. UIDs not found in the
// address book are dropped.
QList<QXAdressTokenPtr> QXNewSMSController::readFromPasteboard(AddrTokenField*, const QMimeData* data)
{
    QList<QXAdressTokenPtr> out;
    const auto addUid = [&out](const QString& uid) {
        if (const corvilo::ABPerson p = QXAdressToken::findByUID(uid))
            out.append(QXAdressToken::withPerson(p));
    };
    if (data->hasFormat(QLatin1String(addrpasteboard::kPeopleUIDs))) {
        for (const QString& uid : addrpasteboard::decodeStrings(data->data(QLatin1String(addrpasteboard::kPeopleUIDs))))
            addUid(uid);
    } else if (data->hasFormat(QLatin1String(addrpasteboard::kPeopleDict))) {
        for (const QVariant& d : addrpasteboard::decodeList(data->data(QLatin1String(addrpasteboard::kPeopleDict))))
            addUid(d.toMap().value(QStringLiteral("UID")).toString());
    } else if (data->hasFormat(QLatin1String(addrpasteboard::kAddresses))) {
        for (const QVariant& d : addrpasteboard::decodeList(data->data(QLatin1String(addrpasteboard::kAddresses))))
            addUid(d.toMap().value(QStringLiteral("addressBookRecordUID")).toString());
    } else if (data->hasFormat(QLatin1String(addrpasteboard::kGroupsUIDs))) {
        // A group is expanded into one token per member, so no token stands for the group itself.
        for (const QString& uid : addrpasteboard::decodeStrings(data->data(QLatin1String(addrpasteboard::kGroupsUIDs))))
            if (const corvilo::ABPerson group = QXAdressToken::findByUID(uid))
                for (const corvilo::ABPerson& member : QXAdressToken::addressBook().membersOfGroup(group))
                    out.append(QXAdressToken::withPerson(member));
    } else if (data->hasFormat(QLatin1String(addrpasteboard::kVCard))) {
        if (auto record = corvilo::readVCard(data->data(QLatin1String(addrpasteboard::kVCard)))) {
            // The address book's own record is preferred when it has the card's UID; otherwise a
            // record is made from the card alone.
            const corvilo::ABPerson known = QXAdressToken::findByUID(record->uid);
            out.append(QXAdressToken::withPerson(known ? known : std::make_shared<corvilo::ABRecord>(*record)));
        }
    } else if (data->hasText()) {
        // The separator is the one writeRepresentedObjects joins with, so "123, 456" becomes two
        // tokens.
        for (const QString& piece : data->text().split(QStringLiteral(", "))) {
            if (piece.isEmpty())
                break;
            out.append(QXAdressToken::withString(piece));
        }
    }
    return out;
}

// One compose window: recipients as address tokens, the text entry with its counters, and a
// toolbar with Send, Save as Draft and Address Book. The SMS controller stores, sends and files
// what it hands over.
#pragma once

#include "qxsms/AddrTokenField.h"
#include "qxsms/QXMailbox.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class AddrCollapsibleBox;
class QXSMSController;
class QToolBar;
namespace smskit {
class SXRMessageInputView;
}
namespace Ui {
class NewSMSWindow;
}

class QXNewSMSController : public QMainWindow, public AddrTokenFieldDelegate {
    Q_OBJECT
public:
    static constexpr int kCascadeOffset = 20;

    // A window asks the user with: title, text, default button, alternate button (none when
    // empty); true for the default button.
    using AskUser = std::function<bool(const QString&, const QString&, const QString&, const QString&)>;

    // A new compose window, registered with the controller and shown.
    static QXNewSMSController* newSMSWithController(QXSMSController& controller);
    // A window editing a stored message: a draft is changed in place, anything else copied.
    static QXNewSMSController* editSMS(const QXMessagePtr& message, QXSMSController& controller);

    explicit QXNewSMSController(QXSMSController& controller, QWidget* parent = nullptr);
    ~QXNewSMSController() override;

    void setSMS(const QXMessagePtr& message, bool copyOnWrite);
    static QXAdressTokenPtr tokenFromNumber(const QString& number);
    // The chosen numbers of the recipients, in order, without empty ones and repeats.
    QStringList getReceiversNumber() const;
    void selectMessageText();
    void send_SMS();
    void saveAsDraft_SMS();
    void showAdresses();

    QXMessagePtr message() const { return m_message; }
    bool copyOnWrite() const { return m_copyOnWrite; }
    AddrTokenField* addressTokens() const { return m_addressTokens; }
    smskit::SXRMessageInputView* messageInput() const { return m_messageInput; }
    void setAskUser(AskUser ask) { m_askUser = std::move(ask); }
    static int titleCounter();

    // AddrTokenFieldDelegate
    QStringList completionsForSubstring(AddrTokenField* field, const QString& substring, int tokenIndex,
                                        int* selectedIndex) override;
    QString displayStringForRepresentedObject(AddrTokenField* field, const QXAdressTokenPtr& token) override;
    QString editingStringForRepresentedObject(AddrTokenField* field, const QXAdressTokenPtr& token) override;
    QXAdressTokenPtr representedObjectForEditingString(AddrTokenField* field, const QString& text) override;
    bool hasMenuForRepresentedObject(AddrTokenField* field, const QXAdressTokenPtr& token) override;
    QMenu* menuForRepresentedObject(AddrTokenField* field, const QXAdressTokenPtr& token) override;
    bool writeRepresentedObjects(AddrTokenField* field, const QList<QXAdressTokenPtr>& tokens,
                                 QMimeData* data) override;
    QList<QXAdressTokenPtr> readFromPasteboard(AddrTokenField* field, const QMimeData* data) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void cascadeWindow();
    void doSendSMS();

    QXSMSController& m_mainSMSController;
    std::unique_ptr<Ui::NewSMSWindow> m_ui;
    AddrCollapsibleBox* m_reciverBox;
    AddrTokenField* m_addressTokens;
    smskit::SXRMessageInputView* m_messageInput;
    QToolBar* m_toolbar;
    QList<QXAdressTokenPtr> m_tokenValues;
    QXMessagePtr m_message;
    bool m_copyOnWrite = false;
    bool m_registered = false;
    AskUser m_askUser;
};

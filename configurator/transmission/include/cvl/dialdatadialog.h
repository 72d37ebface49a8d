// The dial data dialog of the circuit-switched modes: phone number, user name and password.
#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace cvl {

class WindowGSMInfoEingabe : public QDialog {
public:
    // The one shared instance, created on first use and kept.
    static WindowGSMInfoEingabe& instance();
    // Drops the shared instance (tests).
    static void dropInstance();

    // Takes the values of the call; shows the dialog modally when the dial number is empty or both
    // placeholders are present. False when the user closed the dialog instead of going on (the
    // values then keep what the call set).
    bool getDialUserPassword(const QString& dialNr, const QString& user, const QString& password,
                             const QString& settingUser, const QString& settingPassword);

    // Continue is enabled while any of the three fields holds text.
    void checkContiuneButtonCondition();
    bool isVaildPhoneNumber() const;

    QString username;
    QString password;
    QString dialnumber;

protected:
    void showEvent(QShowEvent* event) override;

private:
    WindowGSMInfoEingabe();
    void PushButtonContinue_Action();

    QLabel* m_phoneLabel;
    QLabel* m_userLabel;
    QLabel* m_passwordLabel;
    QLabel* m_advice;
    QLineEdit* m_phone;
    QLineEdit* m_user;
    QLineEdit* m_password;
    QPushButton* m_cancel;
    QPushButton* m_continue;
    bool m_accepted = false;
};

// The "Setup Profile" wait window shown during a hand-over.
class WinWaitProfile : public QWidget {
public:
    // The shared instance, created when none is open.
    static WinWaitProfile& instance();
    static bool isOpen();
    // Shows it with text 170.
    static void Show();
    // Waits 2 s (configurator time), then closes it; nothing when none is open.
    static void Close();

private:
    WinWaitProfile();
    QLabel* m_text;
};

}  // namespace cvl

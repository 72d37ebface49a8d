#include "cvl/dialdatadialog.h"

#include "cvl/communication.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <memory>

namespace cvl {
namespace {

const QString kUserPlaceholder = QStringLiteral("[Insert User Name]");
const QString kPasswordPlaceholder = QStringLiteral("[Insert Password]");

std::unique_ptr<WindowGSMInfoEingabe>& dialogSlot()
{
    static std::unique_ptr<WindowGSMInfoEingabe> slot;
    return slot;
}

std::unique_ptr<WinWaitProfile>& waitSlot()
{
    static std::unique_ptr<WinWaitProfile> slot;
    return slot;
}

QLabel* label(QWidget* parent, const char* name, const QRect& place)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(place);
    return l;
}

QLineEdit* field(QWidget* parent, const char* name, const QRect& place)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(place);
    return e;
}

}  // namespace

WindowGSMInfoEingabe& WindowGSMInfoEingabe::instance()
{
    auto& slot = dialogSlot();
    if (!slot)
        slot.reset(new WindowGSMInfoEingabe());
    return *slot;
}

void WindowGSMInfoEingabe::dropInstance()
{
    dialogSlot().reset();
}

WindowGSMInfoEingabe::WindowGSMInfoEingabe()
{
    using GlobalsAndUtils::texte;
    setObjectName(QStringLiteral("WindowGSMInfoEingabe"));
    setModal(true);
    resize(438, 207);
    QFont font = QApplication::font();
    font.setPointSize(12);
    setFont(font);
    m_phoneLabel = label(this, "StaticTextPhoneNumber", QRect(20, 58, 100, 20));
    m_userLabel = label(this, "StaticTextUsername", QRect(20, 90, 100, 20));
    m_passwordLabel = label(this, "StaticTextPassword", QRect(20, 122, 100, 20));
    m_phone = field(this, "EditFieldPhoneNumber", QRect(132, 57, 150, 22));
    m_user = field(this, "EditFieldUserName", QRect(132, 91, 150, 22));
    m_password = field(this, "EditFieldPassword", QRect(132, 125, 150, 22));
    m_password->setEchoMode(QLineEdit::Password);
    m_cancel = new QPushButton(QStringLiteral("Back**"), this);
    m_cancel->setObjectName(QStringLiteral("PushButtonCancel"));
    m_cancel->setGeometry(20, 167, 100, 20);
    m_cancel->setVisible(false);
    m_cancel->setEnabled(false);
    m_cancel->setAutoDefault(false);
    m_continue = new QPushButton(this);
    m_continue->setObjectName(QStringLiteral("PushButtonContinue"));
    m_continue->setGeometry(307, 167, 100, 20);
    m_continue->setAutoDefault(false);
    m_advice = label(this, "staticTextUserAdvice", QRect(20, 14, 387, 20));

    // The texts of the current language.
    setWindowTitle(texte(419));
    m_phoneLabel->setText(texte(340) + u':');
    m_userLabel->setText(texte(418) + u':');
    m_passwordLabel->setText(texte(400));
    m_advice->setText(texte(900));
    m_continue->setText(texte(137));

    for (QLineEdit* e : {m_phone, m_user, m_password})
        connect(e, &QLineEdit::textChanged, this, [this] { checkContiuneButtonCondition(); });
    connect(m_continue, &QPushButton::clicked, this, [this] { PushButtonContinue_Action(); });
    checkContiuneButtonCondition();
}

void WindowGSMInfoEingabe::checkContiuneButtonCondition()
{
    m_continue->setEnabled(m_password->text().size() + m_user->text().size() + m_phone->text().size() > 0);
}

bool WindowGSMInfoEingabe::isVaildPhoneNumber() const
{
    return !m_phone->text().isEmpty();
}

void WindowGSMInfoEingabe::showEvent(QShowEvent* event)
{
    // Each showing starts from the values of its call.
    m_password->setText(password);
    m_phone->setText(dialnumber);
    m_user->setText(username);
    QDialog::showEvent(event);
}

void WindowGSMInfoEingabe::PushButtonContinue_Action()
{
    if (!isVaildPhoneNumber()) {
        QMessageBox box(QMessageBox::NoIcon, windowTitle(), GlobalsAndUtils::texte(420), QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("PhoneNumberMissing"));
        box.exec();
        return;
    }
    dialnumber = m_phone->text();
    username = m_user->text();
    password = m_password->text();
    m_accepted = true;
    accept();
}

bool WindowGSMInfoEingabe::getDialUserPassword(const QString& dialNr, const QString& user, const QString& pass,
                                               const QString& settingUser, const QString& settingPassword)
{
    username = user;
    password = pass;
    if (GlobalsAndUtils::VPN && GlobalsAndUtils::OPS_Manually) {
        if (!settingUser.isEmpty())
            username = settingUser;
        if (!settingPassword.isEmpty())
            password = settingPassword;
    }
    dialnumber = dialNr;
    const bool needed = dialNr.isEmpty() || (text::contains(username, kUserPlaceholder) &&
                                             text::contains(password, kPasswordPlaceholder));
    if (!needed)
        return true;
    if (text::contains(username, kUserPlaceholder)) {
        username.clear();
        password.clear();
    }
    WinWaitProfile::Close();
    m_accepted = false;
    exec();
    return m_accepted;
}

WinWaitProfile& WinWaitProfile::instance()
{
    auto& slot = waitSlot();
    if (!slot)
        slot.reset(new WinWaitProfile());
    return *slot;
}

bool WinWaitProfile::isOpen()
{
    return waitSlot() && waitSlot()->isVisible();
}

WinWaitProfile::WinWaitProfile()
{
    setObjectName(QStringLiteral("WinWaitProfile"));
    setWindowTitle(QStringLiteral("Untitled"));
    resize(550, 66);
    setMinimumSize(64, 64);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    auto* arrows = new QProgressBar(this);
    arrows->setObjectName(QStringLiteral("ChasingArrows1"));
    arrows->setRange(0, 0);
    arrows->setTextVisible(false);
    arrows->setGeometry(20, 14, 33, 31);
    m_text = label(this, "StaticText1", QRect(65, 14, 465, 34));
    QFont font = m_text->font();
    font.setPointSize(14);
    m_text->setFont(font);
    m_text->setText(QStringLiteral("Setup Profile"));
}

void WinWaitProfile::Show()
{
    WinWaitProfile& w = instance();
    w.m_text->setText(GlobalsAndUtils::texte(170));
    w.show();
    QApplication::processEvents();
}

void WinWaitProfile::Close()
{
    if (!waitSlot())
        return;
    Communication::F_wait(2);
    waitSlot().reset();
}

}  // namespace cvl

#include "standins/eingabe.h"

#include "cvl/configurator.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace cvl {

EingabeDialog::EingabeDialog()
{
    m_dialog = new QDialog;
    m_dialog->setObjectName(QStringLiteral("Eingabe"));
    m_dialog->setFixedSize(360, 130);
    auto* text1 = new QLabel(m_dialog);
    text1->setObjectName(QStringLiteral("Text1"));
    text1->setGeometry(20, 14, 320, 34);
    text1->setWordWrap(true);
    auto* field = new QLineEdit(m_dialog);
    field->setObjectName(QStringLiteral("EditField1"));
    field->setGeometry(20, 54, 320, 22);
    field->setEchoMode(QLineEdit::Password);
    auto* ok = new QPushButton(QStringLiteral("OK"), m_dialog);
    ok->setObjectName(QStringLiteral("PushButtonOK"));
    ok->setGeometry(250, 90, 90, 24);
    ok->setDefault(true);
    auto* cancel = new QPushButton(m_dialog);
    cancel->setObjectName(QStringLiteral("ButtonAbbruch"));
    cancel->setGeometry(150, 90, 90, 24);
    QDialog* dialog = m_dialog;
    QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, field] {
        PushButtonOK_Action(field->text());
        dialog->accept();
    });
    QObject::connect(cancel, &QPushButton::clicked, dialog, [dialog] {
        ButtonAbbruch_Action();
        dialog->reject();
    });
}

EingabeDialog::~EingabeDialog()
{
    delete m_dialog;
}

void EingabeDialog::setTitle(const QString& title) { m_dialog->setWindowTitle(title); }
void EingabeDialog::setText1(const QString& text) { m_dialog->findChild<QLabel*>(QStringLiteral("Text1"))->setText(text); }
void EingabeDialog::setEditField1LimitText(int limit) { m_dialog->findChild<QLineEdit*>(QStringLiteral("EditField1"))->setMaxLength(limit); }

void EingabeDialog::ShowModal()
{
    m_dialog->findChild<QPushButton*>(QStringLiteral("ButtonAbbruch"))->setText(GlobalsAndUtils::texte(612));
    auto* field = m_dialog->findChild<QLineEdit*>(QStringLiteral("EditField1"));
    field->clear();
    // Closing the dialog by its frame counts as cancel.
    if (m_dialog->exec() != QDialog::Accepted && GlobalsAndUtils::Response != QStringLiteral("Eingabe Abbruch"))
        ButtonAbbruch_Action();
    field->clear();
    rethrowPendingQuit();
}

}  // namespace cvl

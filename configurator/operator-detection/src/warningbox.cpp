#include "cvl/warningbox.h"

#include "cvl/resourcemanager.h"

#include <QMessageBox>
#include <QPushButton>

namespace cvl::differFunktions {

int myWarningBoxChooseNetwork(const QString& message, int buttonCount)
{
    QMessageBox box;
    box.setObjectName(QStringLiteral("WarningBoxChooseNetwork"));
    box.setIcon(QMessageBox::Warning);
    // No button answers Escape: closing the box any other way counts as the first button.
    QPushButton* action = box.addButton(GlobalsAndUtils::texte(1008), QMessageBox::AcceptRole);
    action->setObjectName(QStringLiteral("ActionButton"));
    QPushButton* alternate = box.addButton(GlobalsAndUtils::texte(366), QMessageBox::ActionRole);
    alternate->setObjectName(QStringLiteral("AlternateButton"));
    QPushButton* cancel = nullptr;
    if (buttonCount == 3) {
        cancel = box.addButton(GlobalsAndUtils::texte(1009), QMessageBox::ActionRole);
        cancel->setObjectName(QStringLiteral("CancelButton"));
    }
    box.setDefaultButton(action);
    QString shown = message;
    shown.replace(u'\r', u'\n');
    box.setText(shown);
    box.exec();
    const QAbstractButton* pressed = box.clickedButton();
    if (pressed && pressed == alternate)
        return 2;
    if (pressed && cancel && pressed == cancel)
        return 3;
    return 1;
}

}  // namespace cvl::differFunktions

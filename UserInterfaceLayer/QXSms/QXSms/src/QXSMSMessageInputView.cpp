#include "qxsms/QXSMSMessageInputView.h"

#include "qxsms/SMSLocalizedString.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>

QXSMSMessageInputView::QXSMSMessageInputView(QWidget* parent) : smskit::SXRMessageInputView(parent)
{
    if (auto* chars = findChild<QLabel*>(QStringLiteral("charCountLabel"))) {
        const int before = chars->width();
        chars->setText(SMSLocalizedString(QStringLiteral("labelCharCount")));
        chars->adjustSize();
        // A wider label moves one point left and the layout is redone.
        if (chars->width() > before) {
            chars->move(chars->x() - 1, chars->y());
            resize(width() + 1, height());
            resize(width() - 1, height());
        }
    }
    if (auto* parts = findChild<QLabel*>(QStringLiteral("partCountLabel"))) {
        parts->setText(SMSLocalizedString(QStringLiteral("labelPartCount")));
        parts->adjustSize();
    }
    if (auto* spell = findChild<QCheckBox*>(QStringLiteral("spellCheck"))) {
        spell->setText(SMSLocalizedString(QStringLiteral("buttonSpellCheck")));
        spell->adjustSize();
    }
}

void QXSMSMessageInputView::keyPressEvent(QKeyEvent* event)
{
    event->ignore();
}

/*
 * Reports the user's edits through textDidChange, adding Modification = Delete when Backspace or
 * Delete caused them. keyPressEvent must set the mark before calling the base class, because
 * textEdited fires inside that call; onTextEdited then resets it.
 */
#include "qxgps/SearchField.h"

#include <QKeyEvent>

SearchField::SearchField(QWidget* parent) : QLineEdit(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QLineEdit::textEdited, this, [this] { onTextEdited(); });
}

void SearchField::keyPressEvent(QKeyEvent* event)
{
    // Every edit command clears the mark; the deletion keys set it.
    m_suppressNotification = event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete;
    QLineEdit::keyPressEvent(event);
}

void SearchField::onTextEdited()
{
    m_modified = true;
    QVariantMap info;
    if (m_suppressNotification)
        info.insert(QStringLiteral("Modification"), QStringLiteral("Delete"));
    m_suppressNotification = false;
    Q_EMIT textDidChange(info);
}

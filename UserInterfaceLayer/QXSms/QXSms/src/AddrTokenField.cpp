#include "qxsms/AddrTokenField.h"

#include "qxsms/addrpasteboard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QCompleter>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMimeData>
#include <QStringListModel>
#include <QTextDocument>
#include <QToolButton>

Q_LOGGING_CATEGORY(lcTokenDrag, "corvilo.sms.tokenfield", QtInfoMsg)

namespace {
constexpr int kMargin = 3;
constexpr int kSpacing = 4;
constexpr int kMinEditorWidth = 80;
}  // namespace

AddrTokenField::AddrTokenField(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setAcceptDrops(true);
    m_dragTypes = addrpasteboard::dragTypes();
    m_editor = new QLineEdit(this);
    m_editor->setObjectName(QStringLiteral("tokenEditor"));
    m_editor->setFrame(false);
    m_editor->installEventFilter(this);
    m_editor->setAcceptDrops(false);
    m_completions = new QStringListModel(this);
    m_completer = new QCompleter(m_completions, this);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setWidget(m_editor);
    connect(m_editor, &QLineEdit::textEdited, this, &AddrTokenField::updateCompletions);
    connect(m_editor, &QLineEdit::returnPressed, this, &AddrTokenField::commitEditing);
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& text) {
        m_editor->setText(text);
        commitEditing();
    });
    setFocusProxy(m_editor);
}

void AddrTokenField::setEditable(bool flag)
{
    m_editable = flag;
    m_editor->setReadOnly(!flag);
}

void AddrTokenField::setObjectValue(const QList<QXAdressTokenPtr>& tokens)
{
    m_tokens.clear();
    for (const QXAdressTokenPtr& t : tokens) {
        if (t)
            m_tokens.append(t);
    }
    rebuildChips();
    Q_EMIT tokensChanged();
}

void AddrTokenField::rebuildChips()
{
    qDeleteAll(m_chips);
    m_chips.clear();
    for (qsizetype i = 0; i < m_tokens.size(); ++i) {
        const QXAdressTokenPtr& token = m_tokens[i];
        auto* chip = new QToolButton(this);
        chip->setObjectName(QStringLiteral("token"));
        chip->setAutoRaise(false);
        chip->setText(m_delegate ? m_delegate->displayStringForRepresentedObject(this, token)
                                 : token->getDisplayString());
        // A tool tip that looks like markup would be laid out as such: the number is shown as text.
        chip->setToolTip(Qt::convertFromPlainText(m_delegate ? m_delegate->editingStringForRepresentedObject(this, token)
                                                             : token->getDisplayString()));
        chip->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid palette(mid); border-radius: 8px;"
                                           " padding: 1px 6px; background: palette(alternate-base); }"));
        connect(chip, &QToolButton::clicked, this, [this, chip] {
            const int index = int(m_chips.indexOf(chip));
            QMenu* menu = menuForToken(index);
            if (!menu)
                return;
            menu->setAttribute(Qt::WA_DeleteOnClose);
            connect(menu, &QMenu::triggered, this, [this] { rebuildChips(); Q_EMIT tokensChanged(); });
            menu->popup(chip->mapToGlobal(QPoint(0, chip->height())));
        });
        chip->show();
        m_chips.append(chip);
    }
    layoutChips(width(), true);
    updateGeometry();
}

int AddrTokenField::layoutChips(int width, bool apply)
{
    int x = kMargin;
    int y = kMargin;
    int lineHeight = m_editor->sizeHint().height();
    for (QToolButton* chip : std::as_const(m_chips)) {
        const QSize s = chip->sizeHint();
        if (x > kMargin && x + s.width() > width - kMargin) {
            x = kMargin;
            y += lineHeight + kSpacing;
        }
        if (apply)
            chip->setGeometry(x, y, s.width(), qMax(s.height(), lineHeight));
        x += s.width() + kSpacing;
    }
    if (x > kMargin && width - kMargin - x < kMinEditorWidth) {
        x = kMargin;
        y += lineHeight + kSpacing;
    }
    if (apply)
        m_editor->setGeometry(x, y, qMax(kMinEditorWidth, width - kMargin - x), lineHeight);
    return y + lineHeight + kMargin;
}

QSize AddrTokenField::sizeHint() const
{
    const int w = width() > 0 ? width() : 300;
    return {w, const_cast<AddrTokenField*>(this)->layoutChips(w, false)};
}

void AddrTokenField::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    layoutChips(width(), true);
}

void AddrTokenField::updateCompletions(const QString& text)
{
    if (!m_delegate || text.trimmed().isEmpty()) {
        m_completions->setStringList({});
        return;
    }
    int selected = -1;
    const QStringList list = m_delegate->completionsForSubstring(this, text, int(m_tokens.size()), &selected);
    m_completions->setStringList(list);
    if (list.isEmpty())
        return;
    m_completer->complete();
    if (selected >= 0 && selected < list.size())
        m_completer->popup()->setCurrentIndex(m_completions->index(selected));
}

bool AddrTokenField::commitEditing()
{
    const QString text = m_editor->text().trimmed();
    if (text.isEmpty() || !m_editable)
        return false;
    QXAdressTokenPtr token =
        m_delegate ? m_delegate->representedObjectForEditingString(this, text) : QXAdressToken::withString(text);
    if (!token)
        return false;
    m_editor->clear();
    m_completions->setStringList({});
    m_tokens.append(token);
    rebuildChips();
    Q_EMIT tokensChanged();
    return true;
}

bool AddrTokenField::appendTokensFrom(const QMimeData* data)
{
    if (!m_delegate || !data)
        return false;
    const QList<QXAdressTokenPtr> tokens = m_delegate->readFromPasteboard(this, data);
    if (tokens.isEmpty())
        return false;
    setObjectValue(m_tokens + tokens);
    return true;
}

QMenu* AddrTokenField::menuForToken(int index)
{
    if (!m_delegate || index < 0 || index >= m_tokens.size())
        return nullptr;
    const QXAdressTokenPtr& token = m_tokens[index];
    if (!m_delegate->hasMenuForRepresentedObject(this, token))
        return nullptr;
    return m_delegate->menuForRepresentedObject(this, token);
}

QMimeData* AddrTokenField::mimeDataForTokens(const QList<QXAdressTokenPtr>& tokens)
{
    auto* data = new QMimeData;
    if (m_delegate)
        m_delegate->writeRepresentedObjects(this, tokens.isEmpty() ? m_tokens : tokens, data);
    return data;
}

bool AddrTokenField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backspace && m_editor->text().isEmpty() && !m_tokens.isEmpty() && m_editable) {
            m_tokens.removeLast();
            rebuildChips();
            Q_EMIT tokensChanged();
            return true;
        }
        if (key->text() == QLatin1String(",") || key->text() == QLatin1String(";")) {
            commitEditing();
            return true;
        }
        if (key->matches(QKeySequence::Copy) && m_editor->selectedText().isEmpty() && !m_tokens.isEmpty()) {
            QApplication::clipboard()->setMimeData(mimeDataForTokens());
            return true;
        }
        if (key->matches(QKeySequence::Paste) && m_editable) {
            if (appendTokensFrom(QApplication::clipboard()->mimeData()))
                return true;
        }
    } else if (watched == m_editor && event->type() == QEvent::FocusOut) {
        if (!m_completer->popup()->isVisible())
            commitEditing();
    }
    return QFrame::eventFilter(watched, event);
}

void AddrTokenField::dragEnterEvent(QDragEnterEvent* event)
{
    qCDebug(lcTokenDrag, "-[AddrTokenField draggingEntered:QDragEnterEvent]");
    if (m_editable && (addrpasteboard::hasAnyType(event->mimeData(), m_dragTypes) || event->mimeData()->hasText()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void AddrTokenField::dragMoveEvent(QDragMoveEvent* event)
{
    qCDebug(lcTokenDrag, "-[AddrTokenField draggingUpdated:QDragMoveEvent]");
    QFrame::dragMoveEvent(event);
}

void AddrTokenField::dragLeaveEvent(QDragLeaveEvent* event)
{
    qCDebug(lcTokenDrag, "-[AddrTokenField draggingExited:QDragLeaveEvent]");
    QFrame::dragLeaveEvent(event);
}

void AddrTokenField::dropEvent(QDropEvent* event)
{
    qCDebug(lcTokenDrag, "-[AddrTokenField performDragOperation:QDropEvent]");
    if (m_editable && appendTokensFrom(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

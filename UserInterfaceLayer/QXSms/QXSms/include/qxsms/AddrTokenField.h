// The recipient field of the compose window: a line of token chips followed by a line edit with a
// completer. Its delegate (the compose window) names, makes, copies and reads the tokens. People
// dragged from an address book are read through the delegate and appended.
#pragma once

#include "qxsms/QXAdressToken.h"

#include <QFrame>
#include <QList>

class QCompleter;
class QLineEdit;
class QMenu;
class QMimeData;
class QStringListModel;
class QToolButton;
class AddrTokenField;

class AddrTokenFieldDelegate {
public:
    virtual ~AddrTokenFieldDelegate() = default;
    // Completions of the typed text for the token at `tokenIndex`; `selectedIndex` the preselected one.
    virtual QStringList completionsForSubstring(AddrTokenField* field, const QString& substring, int tokenIndex,
                                                int* selectedIndex) = 0;
    virtual QString displayStringForRepresentedObject(AddrTokenField* field, const QXAdressTokenPtr& token) = 0;
    virtual QString editingStringForRepresentedObject(AddrTokenField* field, const QXAdressTokenPtr& token) = 0;
    virtual QXAdressTokenPtr representedObjectForEditingString(AddrTokenField* field, const QString& text) = 0;
    virtual bool hasMenuForRepresentedObject(AddrTokenField* field, const QXAdressTokenPtr& token) = 0;
    virtual QMenu* menuForRepresentedObject(AddrTokenField* field, const QXAdressTokenPtr& token) = 0;
    virtual bool writeRepresentedObjects(AddrTokenField* field, const QList<QXAdressTokenPtr>& tokens,
                                         QMimeData* data) = 0;
    virtual QList<QXAdressTokenPtr> readFromPasteboard(AddrTokenField* field, const QMimeData* data) = 0;
};

class AddrTokenField : public QFrame {
    Q_OBJECT

public:
    explicit AddrTokenField(QWidget* parent = nullptr);

    void setDelegate(AddrTokenFieldDelegate* delegate) { m_delegate = delegate; }
    AddrTokenFieldDelegate* delegate() const { return m_delegate; }
    bool isEditable() const { return m_editable; }
    void setEditable(bool flag);

    QList<QXAdressTokenPtr> objectValue() const { return m_tokens; }
    void setObjectValue(const QList<QXAdressTokenPtr>& tokens);
    // The drag types accepted besides the standard text.
    QStringList registeredDragTypes() const { return m_dragTypes; }

    // The typed text becomes a token through the delegate; false when there was none.
    bool commitEditing();
    // Reads tokens from the data through the delegate and appends them; false when none came.
    bool appendTokensFrom(const QMimeData* data);
    // The token's menu from the delegate, or none (owned by the caller).
    QMenu* menuForToken(int index);
    // Writes the tokens through the delegate (all when `tokens` is empty); owned by the caller.
    QMimeData* mimeDataForTokens(const QList<QXAdressTokenPtr>& tokens = {});

    QLineEdit* editor() const { return m_editor; }
    QList<QToolButton*> chips() const { return m_chips; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void tokensChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildChips();
    int layoutChips(int width, bool apply);
    void updateCompletions(const QString& text);

    AddrTokenFieldDelegate* m_delegate = nullptr;
    bool m_editable = true;
    QList<QXAdressTokenPtr> m_tokens;
    QList<QToolButton*> m_chips;
    QLineEdit* m_editor = nullptr;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_completions = nullptr;
    QStringList m_dragTypes;
};

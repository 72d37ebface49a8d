// The collapsible box around the recipient field: while expanded it accepts people dropped on it
// and appends their tokens to the field.
#pragma once

#include "QXControls/CollapsibleBox.h"

#include <QPointer>

class AddrTokenField;

class AddrCollapsibleBox : public CollapsibleBox {
    Q_OBJECT

public:
    explicit AddrCollapsibleBox(QWidget* parent = nullptr);
    explicit AddrCollapsibleBox(const QRect& frame, QWidget* parent = nullptr);

    void setTokenField(AddrTokenField* field) { m_addressTokens = field; }
    AddrTokenField* tokenField() const { return m_addressTokens; }
    bool isHighlighted() const { return m_highlight; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setHighlight(bool on);
    bool accepting() const;

    QPointer<AddrTokenField> m_addressTokens;
    bool m_highlight = false;
};

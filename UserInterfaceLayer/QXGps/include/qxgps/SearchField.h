// The search term field of the GPS window. It marks an edit made by a deletion key so that the
// window's completion does not put the deleted characters back.
#pragma once

#include <QLineEdit>
#include <QVariantMap>

class SearchField : public QLineEdit {
    Q_OBJECT
public:
    explicit SearchField(QWidget* parent = nullptr);

    bool modified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }
    bool deletionMarked() const { return m_suppressNotification; }

Q_SIGNALS:
    // The user changed the text; after a deletion the user information holds
    // "Modification" = "Delete".
    void textDidChange(const QVariantMap& userInfo);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onTextEdited();

    bool m_suppressNotification = false;
    bool m_modified = false;
};

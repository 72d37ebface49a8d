// The report window's helpers: the outline over a report tree, the table of a record list, the
// search over the shown lines or records, and the access-code sheet.
#pragma once

#include "QXCVLSupportInfoContentDataSource.h"

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QDialog>
#include <QFont>
#include <QStringList>
#include <QVariantList>

#include <vector>

class QLineEdit;
class QPushButton;

// The report items as a tree model; each index's data is the localized item name, its
// Qt::UserRole the item name.
class QXCVLSupportInfoOutlineModel : public QAbstractItemModel {
    Q_OBJECT
public:
    explicit QXCVLSupportInfoOutlineModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}
    void setDataSource(const QXCVLSupportInfoContentDataSource* source);

    QModelIndex indexOfItem(const QString& name) const;
    QString itemAt(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& = {}) const override { return 1; }
    QVariant data(const QModelIndex& index, int role) const override;

private:
    struct Item {
        QString name;
        int parent = -1;
        int row = 0;
        std::vector<int> children;
    };
    void addChildren(int parentIndex, const QString& name, int depth);

    const QXCVLSupportInfoContentDataSource* m_source = nullptr;
    std::vector<Item> m_items;  // index 0 is the root
};

// Rows of a record list; the current profile's row is bold. Read-only.
class QXCVLSITableDataSource : public QAbstractTableModel {
    Q_OBJECT
public:
    QXCVLSITableDataSource(const QVariantList& records, const QStringList& columns, const QFont& font,
                           const QFont& boldFont, QObject* parent = nullptr);
    QVariantList getRecords() const { return m_records; }
    QStringList columns() const { return m_columns; }

    int rowCount(const QModelIndex& = {}) const override { return int(m_records.size()); }
    int columnCount(const QModelIndex& = {}) const override { return int(m_columns.size()); }
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool setData(const QModelIndex&, const QVariant&, int) override { return false; }
    void sort(int column, Qt::SortOrder order) override;

private:
    QVariantList m_records;
    QStringList m_columns;
    QFont m_font;
    QFont m_boldFont;
};

// The lines of a text page or the records of a table page, and what a search keeps of them.
class QXSIArrayController {
public:
    void setContentText(const QString& text);
    void setContent(const QVariantList& records);
    void setSearchString(const QString& text) { m_searchString = text; }
    QString searchString() const { return m_searchString; }
    bool holdsText() const { return m_text; }
    // The kept objects: every one without a search text, else texts that hold it and records
    // with a text value (also in nested records) that holds it, without regard to case.
    QVariantList arrangedObjects() const;
    static bool findInDictionary(const QVariantMap& record, const QString& text);

private:
    QVariantList m_content;
    QString m_searchString;
    bool m_text = true;
};

// The access-code sheet: OK only with a code; no other way out.
class QXCVLSIAccessCodeWindowCtrl : public QDialog {
    Q_OBJECT
public:
    explicit QXCVLSIAccessCodeWindowCtrl(QWidget* parent);
    QString accessCode() const;
    QLineEdit* accessCodeTextField() const { return m_field; }
    QPushButton* accessCodeOkButton() const { return m_ok; }
    void reject() override {}

private:
    QLineEdit* m_field;
    QPushButton* m_ok;
};

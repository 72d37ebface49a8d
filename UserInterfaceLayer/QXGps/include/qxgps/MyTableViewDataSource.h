// The points of interest of the GPS window: a sorted list of texts kept in the user defaults
// ("UserSearchStrings"), with prefix completion. One column, shown in the window's table.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>

class QTableView;

// What the list tells the window that shows it.
class MyTableViewOwner {
public:
    virtual ~MyTableViewOwner() = default;
    virtual void dataSourceHasBeenModified(class MyTableViewDataSource* source) = 0;
    virtual void updateSearchTermFramTable() = 0;
    virtual void updateControlsWithLastState() = 0;
};

class MyTableViewDataSource : public QAbstractTableModel {
public:
    static constexpr int kNotFound = 2147483647;

    // Loads the stored list; an empty one is replaced by the default categories.
    MyTableViewDataSource(QTableView* table, MyTableViewOwner* owner);

    bool isModified() const { return m_modified; }
    const QStringList& strings() const { return m_strings; }

    int numberOfRowsInTableView() const { return static_cast<int>(m_strings.size()); }
    // The row's text, or an empty text for a row outside the list.
    QString objectValueForRow(int row) const;
    int indexOfItemWithStringValue(const QString& text) const;
    // The first entry that starts with `typed` (ignoring case), or a null text.
    QString completedString(const QString& typed) const;

    void loadForTableView();
    void resetForTableView();
    void save();
    void addObject(const QString& text);
    void removeObjectAtIndex(int index);
    void setObjectValue(const QString& text, int row);

    // The model of the table.
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The six default categories in their stored order.
    static QStringList defaultCategories();

private:
    void replaceStrings(QStringList strings);
    void tellOwner();

    MyTableViewOwner* m_owner;
    QStringList m_strings;
    bool m_modified = false;
};

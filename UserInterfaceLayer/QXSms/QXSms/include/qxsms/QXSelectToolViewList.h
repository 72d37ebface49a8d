// A list of tools (image, text and identifier per row) with separator rows and per-row overlays;
// the SMS window's mailbox list draws its unread badges as such overlays.
#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVariant>

class SlaveDrawInfo {
public:
    virtual ~SlaveDrawInfo() = default;
    virtual void drawSlave(QPainter& painter, const QRect& frame, QWidget* view, const QVariant& context) = 0;
};

struct SelectToolItem {
    QImage image;
    QString text;  // empty: a separator row
    QString identifier;
};

// Draws one row: the image scaled to the row height 16 points from the left, the text beside it,
// a line for a separator, then the overlay.
class SelectToolViewCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kImageInset = 16;
    static constexpr int kSeparatorHeight = 7;

    using QStyledItemDelegate::QStyledItemDelegate;
    // Where an image of that size is drawn in a row frame: scaled to the row height.
    static QRect imageRect(const QRect& frame, const QSize& imageSize);
    // The text part of a row frame beside that image (the whole frame without one).
    static QRect textRect(const QRect& frame, const QSize& imageSize);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class QXSelectToolViewList : public QTableView {
    Q_OBJECT
public:
    static constexpr int kImageRole = Qt::UserRole + 1;
    static constexpr int kIdentifierRole = Qt::UserRole + 2;
    static constexpr int kSeparatorRole = Qt::UserRole + 3;

    explicit QXSelectToolViewList(QWidget* parent = nullptr);

    bool initQXSelectToolViewList(const QList<SelectToolItem>& items);
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);

    QString getSelectedIdentify() const;
    // Selects the first row with the identifier; nothing when no row has it.
    void selectIdentify(const QString& identifier);
    QRect frameForIdentify(const QString& identifier) const;

    void setIdentSlaveDrawInfo(SlaveDrawInfo* drawer, const QVariant& context, const QString& identifier);
    void removeIdentSlaveDrawInfo(const QString& identifier);
    void removeAllIdentSlaveDrawInfos();
    std::pair<SlaveDrawInfo*, QVariant> slaveDrawInfo(const QString& identifier) const;

protected:
    void keyPressEvent(QKeyEvent*) override {}

private:
    class Model;
    Model* m_model;
    int m_rowHeight = 24;
    QHash<QString, std::pair<SlaveDrawInfo*, QVariant>> m_slaveDrawInfos;
};

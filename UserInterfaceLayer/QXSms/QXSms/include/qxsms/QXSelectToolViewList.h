// A list of tools (image, text and identifier per row) with separator rows and per-row overlays;
// the SMS window's mailbox list draws its unread badges as such overlays. Rows may carry mouse
// tracking areas, and a pulse cycle runs a fading value while the list is shown.
#pragma once

#include "corvilo/clock.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVariant>

#include <memory>

class SlaveDrawInfo {
public:
    virtual ~SlaveDrawInfo() = default;
    virtual void drawSlave(QPainter& painter, const QRect& frame, QWidget* view, const QVariant& context) = 0;
};

// An object that wants a mouse tracking area over a row.
class SlaveTracking {
public:
    virtual ~SlaveTracking() = default;
    virtual bool doSlaveTracking(const QVariant& context) = 0;
    // The area inside the row frame.
    virtual QRect getSlaveWithFrame(const QRect& rowFrame, QWidget* list, const QVariant& context) = 0;
    virtual void enterSlaveTracking(const QRect& rowFrame, QWidget* list, const QVariant& context) = 0;
    virtual void leaveSlaveTracking(QWidget* list, const QVariant& context) = 0;
};

struct SelectToolItem {
    QImage image;
    QString text;  // empty: a separator row
    QString identifier;
    bool editable = false;  // the text may be edited in place
    bool movable = false;   // the row may be dragged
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
    // Where the text is edited: the frame less the image's drawn width and the inset.
    static QRect editRect(const QRect& frame, const QSize& imageSize);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The edited text starts selected.
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};

// Runs 0.55 s of progress from 0 to 1 on an ease-in-out curve, in steps on the clock.
class SelectToolAnimation {
public:
    static constexpr int kDurationMs = 550;
    static constexpr int kStepMs = 25;
    SelectToolAnimation(corvilo::Clock& clock, std::function<void(double)> setCurrentProgress);
    void start();
    void stop();
    bool isAnimating() const { return m_timer->isActive(); }

private:
    corvilo::Clock& m_clock;
    std::unique_ptr<corvilo::Timer> m_timer;
    std::function<void(double)> m_setCurrentProgress;
    corvilo::Millis m_started{0};
};

class QXSelectToolViewList : public QTableView {
    Q_OBJECT
public:
    static constexpr int kImageRole = Qt::UserRole + 1;
    static constexpr int kIdentifierRole = Qt::UserRole + 2;
    static constexpr int kSeparatorRole = Qt::UserRole + 3;
    static constexpr int kPulseIntervalMs = 1120;

    explicit QXSelectToolViewList(QWidget* parent = nullptr);
    ~QXSelectToolViewList() override;

    // The clock of the pulse (the system clock when not set).
    void setClock(corvilo::Clock& clock) { m_clock = &clock; }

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

    void setIdentSlaveTracking(SlaveTracking* tracker, const QVariant& context, const QString& identifier);
    void removeIdentSlaveTracking(const QString& identifier);
    void removeAllIdentSlaveTracking();
    // The current tracking area of the identifier (empty for none).
    QRect trackingArea(const QString& identifier) const;
    void updateTrackingRect();

    // Starts the pulse cycle (once); off does nothing.
    void setAnimationItem(QObject* item, bool on);
    bool canPulse() const;
    double curAlpha() const { return m_curAlpha; }
    bool isPulsing() const { return m_pulsTimer != nullptr; }

    // Dragged rows travel as this type (none: rows cannot be dragged).
    void setDragType(const QString& type);
    static QByteArray encodeRows(const QList<int>& rows);
    static QList<int> decodeRows(const QByteArray& bytes);

Q_SIGNALS:
    // The text of an editable row was edited.
    void itemRenamed(int row, const QString& text);

protected:
    void keyPressEvent(QKeyEvent*) override {}
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tracking {
        SlaveTracking* tracker = nullptr;
        QVariant context;
        int number = 0;  // 0: no area
        QRect area;
    };
    class Model;
    void pulseIdleTimer();
    void clearTrackingRect(Tracking& entry);
    void windowWillClose();

    Model* m_model;
    int m_rowHeight = 24;
    QHash<QString, std::pair<SlaveDrawInfo*, QVariant>> m_slaveDrawInfos;
    QHash<QString, Tracking> m_trackingTagInfos;
    QString m_inside;  // identifier of the area the mouse is in
    int m_nextTrackNumber = 0;
    corvilo::Clock* m_clock;
    std::unique_ptr<corvilo::Timer> m_pulsTimer;
    std::unique_ptr<SelectToolAnimation> m_pulseAnimation;
    double m_curAlpha = 1.0;
    bool m_pulsMod = false;
    QPointer<QWidget> m_watchedWindow;
};

// The NMEA log of the GPS window: a light list with its own scroll bar that shows the received
// lines one per row, follows new lines while it is shown at its end, and saves them to a file.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QScrollBar;

// One log line: the bytes of the line as received.
class Entry {
public:
    explicit Entry(const char* text) : m_text(text) {}
    explicit Entry(QByteArray text) : m_text(std::move(text)) {}
    Entry(const Entry&) = default;
    Entry& operator=(const Entry&) = default;
    virtual ~Entry() = default;
    const QByteArray& text() const { return m_text; }

private:
    QByteArray m_text;
};

// Key codes understood by MyListViewImp::keyDown.
enum QXListKey : int {
    QXListKeyHome = 115,
    QXListKeyPageUp = 116,
    QXListKeyEnd = 119,
    QXListKeyPageDown = 121,
    QXListKeyDown = 125,
    QXListKeyUp = 126,
};

class MyListViewImp : public QWidget {
public:
    explicit MyListViewImp(QWidget* parent = nullptr);

    void setScroller(QScrollBar* scroller);

    int lineHeight() const;
    int itemsPerPage() const;
    // The row under a point given in the window's coordinates.
    int lineAt(const QPoint& windowPoint) const;

    void addEntry(const QString& text);
    void clear();
    void first();
    void last();
    void next();
    void prev();
    bool nextPage();
    bool prevPage();
    void getWindow();
    void updateScroller();
    // The scroll bar's action: shows the part of the list that its value points at.
    void doSomething();
    // Runs the move of one key code; other codes are ignored.
    void keyDown(int keyCode);
    void clickAt(const QPoint& windowPoint, int clickCount);

    int firstVisible() const { return mFirstVisible; }
    int current() const { return mCurrent; }
    int count() const { return static_cast<int>(mEntries.size()); }
    const std::vector<Entry>& entries() const { return mEntries; }
    const std::vector<Entry>& pageWindow() const { return mWindow; }
    // The scroller's position (0 to 1) and its knob's share of the track.
    double scrollerValue() const { return m_value; }
    double knobProportion() const { return m_knob; }
    void setScrollerValue(double value);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void drawEntry(QPainter& painter, const Entry& entry, int lineNo, bool selected) const;
    void showScroller();

    int mFirstVisible = 0;
    int mCurrent = -1;
    QScrollBar* mScroller = nullptr;
    std::vector<Entry> mEntries;
    std::vector<Entry> mWindow;
    double m_value = 0;
    double m_knob = 1;
};

class QXListView : public QWidget {
public:
    static constexpr int kScrollerWidth = 20;

    explicit QXListView(QWidget* parent = nullptr);

    MyListViewImp* listViewImp() const { return m_imp; }
    QScrollBar* scroller() const { return m_scroller; }

    void addEntry(const QString& text) { m_imp->addEntry(text); }
    void clear() { m_imp->clear(); }
    void didBecomeVisible();
    // All entries joined in order, without separators.
    QString string() const;
    // Writes every entry to the file at `path` (created or emptied); true when all were written.
    bool saveTo(const QString& path) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    MyListViewImp* m_imp;
    QScrollBar* m_scroller;
};

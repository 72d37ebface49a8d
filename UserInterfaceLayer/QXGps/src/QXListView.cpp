/*
 * Draws a scrolling list of text lines and keeps a vertical scroll bar in step with it.
 * MyListViewImp holds the position in two numbers: mFirstVisible indexes into mEntries, while
 * mCurrent counts lines from the top of the visible part, with -1 for no selection. Key moves and
 * new entries end in updateScroller, which sets the bar, and update, whose repaint copies the
 * visible entries into mWindow and draws them. Dragging the bar goes the other way, through
 * setScrollerValue to doSomething. QXListView lays out list and bar and exports the entries.
 */
#include "qxgps/QXListView.h"

#include <QDebug>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// The scroll bar works in whole steps; the list's own value is a fraction.
constexpr int kScrollerSteps = 10000;

QFont listFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(13);
    return font;
}

}  // namespace

MyListViewImp::MyListViewImp(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setFont(listFont());
    clear();
}

void MyListViewImp::setScroller(QScrollBar* scroller)
{
    mScroller = scroller;
    updateScroller();
}

int MyListViewImp::lineHeight() const
{
    // Ascender plus the (negative) descender, plus a margin.
    const QFontMetricsF metrics(font());
    return static_cast<int>(std::floor(metrics.ascent() - metrics.descent())) + 4;
}

// Counts whole lines, so a height of 105 with 20 per line gives 5 and the strip below stays
// unused.
int MyListViewImp::itemsPerPage() const
{
    const int line = lineHeight();
    return line > 0 ? height() / line : 0;
}

int MyListViewImp::lineAt(const QPoint& windowPoint) const
{
    const QPoint local = mapFrom(window(), windowPoint);
    const int line = lineHeight();
    return line > 0 ? local.y() / line : 0;
}

void MyListViewImp::addEntry(const QString& text)
{
    // Taken before the append, so it tells whether the view was near the end. With 10 lines per
    // page and 10 entries, m_value is 0 and m_knob 1, so the eleventh entry moves mFirstVisible to
    // 1. A view scrolled further back stays below 1 and keeps its place.
    const double v = m_value + m_knob;
    mEntries.emplace_back(text.toLatin1());
    if (count() > itemsPerPage() && v >= 1)
        ++mFirstVisible;
    updateScroller();
    update();
}

void MyListViewImp::clear()
{
    mCurrent = -1;
    mFirstVisible = 0;
    mEntries.clear();
    mWindow.clear();
    updateScroller();
    update();
}

void MyListViewImp::first()
{
    mFirstVisible = 0;
    mCurrent = 0;
    updateScroller();
    update();
}

void MyListViewImp::last()
{
    const int perPage = itemsPerPage();
    if (count() >= perPage)
        mFirstVisible = count() - perPage;
    // mWindow has to be refilled after mFirstVisible moves, because the highlight goes on its last
    // line: 25 entries at 10 per page give mFirstVisible 15 and mCurrent 9.
    getWindow();
    mCurrent = mWindow.empty() ? 0 : static_cast<int>(mWindow.size()) - 1;
    updateScroller();
    update();
}

// The highlight walks down the page first; once it is on the bottom line the view scrolls instead.
// After the last entry it wraps to the first, and without a selection it begins at the top visible
// line.
void MyListViewImp::next()
{
    if (mEntries.empty())
        return;
    const int perPage = itemsPerPage();
    if (mCurrent < 0) {
        mCurrent = 0;
    } else if (mFirstVisible + mCurrent + 1 >= count()) {
        first();
        return;
    } else if (mCurrent + 1 < perPage) {
        ++mCurrent;
    } else {
        ++mFirstVisible;
    }
    updateScroller();
    update();
}

// Mirror of next: scrolls once the highlight is on the top line, and wraps from the first entry to
// the last.
void MyListViewImp::prev()
{
    if (mEntries.empty())
        return;
    if (mCurrent < 0) {
        mCurrent = 0;
    } else if (mFirstVisible + mCurrent <= 0) {
        last();
        return;
    } else if (mCurrent > 0) {
        --mCurrent;
    } else {
        --mFirstVisible;
    }
    updateScroller();
    update();
}

bool MyListViewImp::nextPage()
{
    const int perPage = itemsPerPage();
    if (perPage <= 0)
        return false;
    bool moved = true;
    if (mFirstVisible + perPage < count()) {
        mFirstVisible += perPage;
    } else {
        getWindow();
        const int lastLine = static_cast<int>(mWindow.size()) - 1;
        if (lastLine < 0 || mCurrent == lastLine)
            moved = false;
        else
            mCurrent = lastLine;
    }
    updateScroller();
    update();
    return moved;
}

bool MyListViewImp::prevPage()
{
    bool moved = true;
    // A highlight below the top line is first brought to the top; the view pages back on the
    // following call.
    if (mCurrent > 0) {
        mCurrent = 0;
    } else if (mFirstVisible <= 0) {
        mFirstVisible = 0;
        moved = false;
    } else {
        mFirstVisible = std::max(0, mFirstVisible - itemsPerPage());
    }
    updateScroller();
    update();
    return moved;
}

void MyListViewImp::getWindow()
{
    if (mFirstVisible == -1)
        mFirstVisible = 0;
    mWindow.clear();
    const int perPage = itemsPerPage();
    for (int i = mFirstVisible; i < count() && static_cast<int>(mWindow.size()) < perPage; ++i)
        mWindow.push_back(mEntries[static_cast<size_t>(i)]);
}

void MyListViewImp::updateScroller()
{
    const int perPage = itemsPerPage();
    if (count() > perPage && count() > 0) {
        // With 25 entries, 10 per page and mFirstVisible 5, m_value is 15/25 = 0.6 and m_knob is
        // 10/25 = 0.4.
        m_value = double(mFirstVisible + perPage) / count();
        m_knob = double(perPage) / count();
    } else {
        m_value = 0;
        m_knob = 1;
    }
    showScroller();
}

void MyListViewImp::showScroller()
{
    if (!mScroller)
        return;
    // Without the blocker, setValue would emit valueChanged and lead back to doSomething, which
    // drops the selection and recomputes mFirstVisible.
    const QSignalBlocker block(mScroller);
    const int page = static_cast<int>(std::lround(m_knob * kScrollerSteps));
    mScroller->setRange(0, std::max(0, kScrollerSteps - page));
    mScroller->setPageStep(std::max(1, page));
    // The knob shows where the first visible line lies among the possible first lines.
    const int hidden = count() - itemsPerPage();
    // For m_knob 0.4 the page is 4000 and the maximum 6000; mFirstVisible 5 of 15 hidden lines is
    // a third, so the bar stands at 2000.
    const double position = hidden > 0 ? std::clamp(double(mFirstVisible) / hidden, 0.0, 1.0) : 0.0;
    mScroller->setValue(static_cast<int>(std::lround(position * mScroller->maximum())));
}

void MyListViewImp::setScrollerValue(double value)
{
    m_value = std::clamp(value, 0.0, 1.0);
    doSomething();
}

void MyListViewImp::doSomething()
{
    const int perPage = itemsPerPage();
    if (count() < perPage)
        return;
    mCurrent = -1;
    // Rounds down: with 25 entries and 10 per page, 0.5 gives 7 and 1 gives 15, the last full
    // page.
    mFirstVisible = static_cast<int>((count() - perPage) * m_value);
    qDebug("doSomethig: diff(%d) itemPerPage(%d)", mFirstVisible, perPage);
    update();
}

void MyListViewImp::keyDown(int keyCode)
{
    switch (keyCode) {
    case QXListKeyHome: first(); break;
    case QXListKeyPageUp: prevPage(); break;
    case QXListKeyEnd: last(); break;
    case QXListKeyPageDown: nextPage(); break;
    case QXListKeyDown: next(); break;
    case QXListKeyUp: prev(); break;
    default: break;
    }
}

void MyListViewImp::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Home: keyDown(QXListKeyHome); break;
    case Qt::Key_PageUp: keyDown(QXListKeyPageUp); break;
    case Qt::Key_End: keyDown(QXListKeyEnd); break;
    case Qt::Key_PageDown: keyDown(QXListKeyPageDown); break;
    case Qt::Key_Down: keyDown(QXListKeyDown); break;
    case Qt::Key_Up: keyDown(QXListKeyUp); break;
    // Other keys go to the base class, so a parent widget can still handle them.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

void MyListViewImp::clickAt(const QPoint& windowPoint, int clickCount)
{
    setFocus(Qt::MouseFocusReason);
    const int line = lineAt(windowPoint);
    std::printf("clickCount(%d) line(%d)\n", clickCount, line);
    std::fflush(stdout);
    if (clickCount >= 1 && line >= 0 && line < itemsPerPage() && mFirstVisible + line < count()) {
        mCurrent = line;
        update();
    }
}

void MyListViewImp::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    clickAt(mapTo(window(), event->position().toPoint()), 1);
}

void MyListViewImp::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt's base handler calls mousePressEvent, so clickAt runs with 1 before it runs with 2.
    QWidget::mouseDoubleClickEvent(event);
    clickAt(mapTo(window(), event->position().toPoint()), 2);
}

void MyListViewImp::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Refilled at each paint, so methods that change the position need only call update.
    getWindow();
    for (size_t i = 0; i < mWindow.size(); ++i)
        drawEntry(painter, mWindow[i], static_cast<int>(i), static_cast<int>(i) == mCurrent);
}

void MyListViewImp::drawEntry(QPainter& painter, const Entry& entry, int lineNo, bool selected) const
{
    const int line = lineHeight();
    const QRect row(0, lineNo * line, width(), line);
    painter.fillRect(row, selected ? QColor(Qt::blue) : QColor(Qt::white));
    painter.setPen(selected ? Qt::white : Qt::black);
    // Line ends are cut for display; the stored entry keeps them for string and saveTo.
    QString text = QString::fromLatin1(entry.text());
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    painter.drawText(row.adjusted(2, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}

QXListView::QXListView(QWidget* parent) : QWidget(parent)
{
    m_imp = new MyListViewImp(this);
    m_scroller = new QScrollBar(Qt::Vertical, this);
    m_scroller->setEnabled(true);
    m_imp->setScroller(m_scroller);
    QObject::connect(m_scroller, &QScrollBar::valueChanged, m_imp, [this](int value) {
        // The maximum is 0 when all entries fit on one page.
        const int max = m_scroller->maximum();
        m_imp->setScrollerValue(max > 0 ? double(value) / max : 0.0);
    });
    setFocusProxy(m_imp);
}

void QXListView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Geometry comes first because itemsPerPage depends on the height. doSomething must then read
    // m_value before updateScroller overwrites it.
    m_imp->setGeometry(0, 0, std::max(0, width() - kScrollerWidth), height());
    m_scroller->setGeometry(std::max(0, width() - kScrollerWidth), 0, kScrollerWidth, height());
    m_imp->doSomething();
    m_imp->updateScroller();
}

void QXListView::didBecomeVisible()
{
    m_imp->setFocus(Qt::OtherFocusReason);
}

QString QXListView::string() const
{
    QByteArray all;
    for (const Entry& e : m_imp->entries())
        all += e.text();
    return QString::fromLatin1(all);
}

bool QXListView::saveTo(const QString& path) const
{
    qDebug("QXListView.saveTo(%s)", qPrintable(path));
    std::FILE* file = std::fopen(QFile::encodeName(path).constData(), "w+");
    if (!file)
        return false;
    bool ok = true;
    for (const Entry& e : m_imp->entries()) {
        const QByteArray& bytes = e.text();
        if (!bytes.isEmpty() && std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), file)
                                    != static_cast<size_t>(bytes.size())) {
            ok = false;
            break;
        }
    }
    // fclose writes out buffered bytes, so a write error may show up here first. A partly written
    // file is left in place.
    if (std::fclose(file) != 0)
        ok = false;
    qDebug("QXListView.saveTo(%s) done", qPrintable(path));
    return ok;
}

// The NMEA log list: following new lines, key moves, the scroll bar and saving.
#include "qxgps/QXListView.h"

#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A list of `lines` entries that shows ten lines a page.
struct TenPerPage {
    explicit TenPerPage(int lines)
    {
        view.resize(320, view.listViewImp()->lineHeight() * 10);
        view.show();
        for (int i = 0; i < lines; ++i)
            view.addEntry(QStringLiteral("$GPGGA,%1\n").arg(i));
    }
    MyListViewImp& list() { return *view.listViewImp(); }
    QXListView view;
};

}  // namespace

TEST(GpsLogList, FollowsNewLinesOnlyWhileShownAtTheEnd)
{
    TenPerPage l(100);
    ASSERT_EQ(l.list().itemsPerPage(), 10);
    // The lines were added while shown at the end: the list followed them.
    EXPECT_EQ(l.list().firstVisible(), 90);
    // With 101 lines the last page starts at 101 - 10 = 91, and a scroller value of 1.0 stands for
    // that end.
    l.view.addEntry(QStringLiteral("$GPRMC,100\n"));
    EXPECT_EQ(l.list().firstVisible(), 91);
    EXPECT_DOUBLE_EQ(l.list().scrollerValue(), 1.0);

    l.list().first();
    l.view.addEntry(QStringLiteral("$GPRMC,101\n"));
    EXPECT_EQ(l.list().firstVisible(), 0) << "a list read at its top stays there";
    EXPECT_EQ(l.list().count(), 102);
}

TEST(GpsLogList, KeyMoves)
{
    struct Row {
        const char* name;
        int startFirst, startCurrent;
        std::vector<int> keys;
        int first, current;
    };
    const Row rows[] = {
        {"down on the last line wraps to the first", 90, 9, {QXListKeyDown}, 0, 0},
        {"up on the first line wraps to the last", 0, 0, {QXListKeyUp}, 90, 9},
        {"down at the page end scrolls by one", 0, 9, {QXListKeyDown}, 1, 9},
        {"up at the page top scrolls back by one", 5, 0, {QXListKeyUp}, 4, 0},
        {"home", 40, 3, {QXListKeyHome}, 0, 0},
        {"end", 0, 0, {QXListKeyEnd}, 90, 9},
        {"page down", 0, 3, {QXListKeyPageDown}, 10, 3},
        {"page down on the last page selects its last line", 90, 2, {QXListKeyPageDown}, 90, 9},
        {"page up goes to the top line first, then a page back", 30, 4, {QXListKeyPageUp, QXListKeyPageUp}, 20, 0},
        {"page up near the start stops at 0", 4, 0, {QXListKeyPageUp}, 0, 0},
        {"other keys do nothing", 30, 4, {0, 36, 124}, 30, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh list for each row, so that no position carries over from the row before.
        TenPerPage l(100);
        // Position the list the way a user would: home, down to the page's last line, then up.
        l.list().first();
        // Nine steps reach the page's last row, and each further one scrolls by one line. For
        // first 40 and current 3, 49 steps down give first 40, current 9; six steps up then stay
        // inside the page and end on row 3.
        for (int i = 0; i < row.startFirst + 9; ++i)
            l.list().next();
        for (int i = 0; i < 9 - row.startCurrent; ++i)
            l.list().prev();
        // If the start position is wrong the key results mean nothing, so the test stops here.
        ASSERT_EQ(l.list().firstVisible(), row.startFirst);
        ASSERT_EQ(l.list().current(), row.startCurrent);
        for (int key : row.keys)
            l.list().keyDown(key);
        EXPECT_EQ(l.list().firstVisible(), row.first);
        EXPECT_EQ(l.list().current(), row.current);
    }
}

TEST(GpsLogList, PageMovesAnswerWhetherTheyMoved)
{
    // Fifteen lines make a second page that starts at 10 and holds only five, so its last row is
    // 4. Paging does not pull the start back to 15 - 10 = 5 to fill the page.
    TenPerPage l(15);
    l.list().first();
    EXPECT_TRUE(l.list().nextPage());
    EXPECT_EQ(l.list().firstVisible(), 10);
    EXPECT_TRUE(l.list().nextPage()) << "selects the page's last line";
    EXPECT_EQ(l.list().current(), 4);
    EXPECT_FALSE(l.list().nextPage()) << "already on the last line";
    l.list().first();
    EXPECT_FALSE(l.list().prevPage());

    // Without lines there is no row to wrap to, so the arrow keys must leave the selection at -1,
    // which means none.
    TenPerPage empty(0);
    EXPECT_FALSE(empty.list().nextPage());
    empty.list().keyDown(QXListKeyDown);
    empty.list().keyDown(QXListKeyUp);
    EXPECT_EQ(empty.list().current(), -1);
}

TEST(GpsLogList, ScrollBarShowsAndMovesThePage)
{
    TenPerPage l(100);
    l.list().first();
    EXPECT_DOUBLE_EQ(l.list().knobProportion(), 0.1);
    EXPECT_EQ(l.view.scroller()->value(), 0);
    // Dragging the scroll bar to its middle shows the middle and drops the selection.
    l.view.scroller()->setValue(l.view.scroller()->maximum() / 2);
    // 100 lines at ten a page can scroll by 100 - 10 = 90 positions, and half of that is 45.
    EXPECT_EQ(l.list().firstVisible(), 45);
    EXPECT_EQ(l.list().current(), -1);

    // Fewer lines than a page: the knob fills the track and the action does nothing.
    TenPerPage few(3);
    EXPECT_DOUBLE_EQ(few.list().knobProportion(), 1.0);
    // Here lines minus page is 3 - 10 = -7; the top line must not follow it below 0.
    few.list().setScrollerValue(1.0);
    EXPECT_EQ(few.list().firstVisible(), 0);
}

TEST(GpsLogList, ClickSelectsTheLineUnderThePointer)
{
    TenPerPage l(5);
    MyListViewImp& list = l.list();
    const int line = list.lineHeight();
    // clickAt takes a point in window coordinates, hence the mapping. The y of 3 * line + 1 lies
    // one pixel inside the row with index 3.
    list.clickAt(list.mapTo(list.window(), QPoint(10, 3 * line + 1)), 1);
    EXPECT_EQ(list.current(), 3);
    // Row 7 is on the page but below the last of the five lines, so the click keeps the selection
    // instead of dropping it.
    list.clickAt(list.mapTo(list.window(), QPoint(10, 7 * line + 1)), 1);
    EXPECT_EQ(list.current(), 3) << "no line there";
    l.view.clear();
    EXPECT_EQ(list.current(), -1);
    EXPECT_EQ(list.count(), 0);
}

TEST(GpsLogList, SavesTheLinesAsReceived)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TenPerPage empty(0);
    const QString emptyPath = dir.filePath(QStringLiteral("empty.txt"));
    // Saving an empty list succeeds and still creates the file, with no bytes in it.
    EXPECT_TRUE(empty.view.saveTo(emptyPath));
    EXPECT_TRUE(QFile::exists(emptyPath));
    EXPECT_EQ(QFileInfo(emptyPath).size(), 0);

    TenPerPage l(0);
    l.view.addEntry(QStringLiteral("$GPGGA,1\n"));
    // The byte E9 must come back as one byte. Saved as UTF-8 it would become two, C3 A9, and the
    // comparison below would fail.
    l.view.addEntry(QString::fromLatin1("$GPTXT,\xe9\n"));
    const QString path = dir.filePath(QStringLiteral("GPS data.txt"));
    {
        // The old file holds 45 bytes and the new content 18, so anything left over would show in
        // the comparison. The inner scope closes the file, which flushes it, before saveTo writes
        // to the same path.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("an older and much longer content of the file\n");
    }
    EXPECT_TRUE(l.view.saveTo(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("$GPGGA,1\n$GPTXT,\xe9\n"));
    EXPECT_EQ(l.view.string(), QString::fromLatin1("$GPGGA,1\n$GPTXT,\xe9\n"));

    // saveTo does not create a directory that is not there.
    EXPECT_FALSE(l.view.saveTo(dir.filePath(QStringLiteral("missing/GPS data.txt"))));
    // On Linux /dev/full can be opened, but writes to it fail with "no space left". Checking only
    // the open would therefore report success.
    EXPECT_FALSE(l.view.saveTo(QStringLiteral("/dev/full"))) << "a failed write is a failure";
}

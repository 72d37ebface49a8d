// The window layer's list box: columns and heading from the layout table, rows with records, the
// selection and its Change from the user and from code, sorting, and pointer positions.
#include "dialogs_fixture.h"

#include "cvl/runtimewindow.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>

namespace cvl::testing {
namespace {

struct Record {
    virtual ~Record() = default;
    QString name;
};
struct SpecialRecord : Record {};

const ControlRecord kTable[] = {
    {1, "Countries", -1, ControlClass::ListBox, 10, 10, 228, 257, true, true, "178", 0, nullptr, 12,
     ControlFlag::Heading | ControlFlag::ResizableColumns, 0, "Change=Countries_Change;MouseMove=Countries_MouseMove", 2},
    {2, "Plain", -1, ControlClass::ListBox, 250, 10, 180, 100, true, true, nullptr, 0, nullptr, 12,
     ControlFlag::ScrollBarVertical, 0, "Change=Plain_Change;MouseMove=Plain_MouseMove", 0},
};

class ListBoxTest : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        window = std::make_unique<RuntimeWindow>(WindowRecord{"lists", 440, 280}, kTable);
        for (const char* handler : {"Countries_Change", "Plain_Change"})
            window->bindHandler(QString::fromLatin1(handler), [this, handler](RuntimeControl& c) {
                changes.append(QString::fromLatin1(handler) + u':' + QString::number(c.ListIndex()));
            });
        for (const char* handler : {"Countries_MouseMove", "Plain_MouseMove"})
            window->bindPointerHandler(QString::fromLatin1(handler),
                                       [this](RuntimeControl&, int x, int y) { pointer = QPoint(x, y); });
        window->content()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->content()));
    }
    RuntimeControl& c(const char* name) const { return *window->RuntimeWindowControlByName(QString::fromLatin1(name)); }
    QTreeWidget* tree(const char* name) const { return qobject_cast<QTreeWidget*>(c(name).widget()); }
    void addRows(RuntimeControl& list, int count)
    {
        for (int i = 0; i < count; ++i) {
            list.AddRow(QStringLiteral("row %1").arg(i, 2, 10, QLatin1Char('0')));
            auto record = std::make_shared<Record>();
            record->name = list.List(i);
            list.setCellTag(i, 0, QVariant::fromValue(std::shared_ptr<Record>(record)));
        }
    }
    // A pointer move over the list's rows (viewport coordinates) or its heading.
    void moveOver(QWidget* part, QPoint at)
    {
        QMouseEvent move(QEvent::MouseMove, at, part->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(part, &move);
    }

    std::unique_ptr<RuntimeWindow> window;
    QStringList changes;
    QPoint pointer{-1, -1};
};

TEST_F(ListBoxTest, ColumnsHeadingAndScrollBarComeFromTheTable)
{
    RuntimeControl& countries = c("Countries");
    EXPECT_EQ(countries.ColumnCount(), 2);
    EXPECT_EQ(countries.ColumnWidth(0), 178);
    EXPECT_TRUE(countries.HasHeading());
    EXPECT_EQ(tree("Countries")->header()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(tree("Countries")->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(tree("Countries")->selectionMode(), QAbstractItemView::SingleSelection);
    countries.setHeading(0, QStringLiteral("Country"));
    EXPECT_EQ(countries.Heading(0), QStringLiteral("Country"));
    EXPECT_EQ(countries.Heading(2), QString());

    RuntimeControl& plain = c("Plain");
    EXPECT_EQ(plain.ColumnCount(), 1);
    EXPECT_FALSE(plain.HasHeading());
    EXPECT_EQ(tree("Plain")->header()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(tree("Plain")->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(plain.widget()->geometry(), QRect(250, 10, 180, 100));

    // Rows and the heading follow the default row height.
    countries.setDefaultRowHeight(17);
    addRows(countries, 3);
    EXPECT_EQ(countries.DefaultRowHeight(), 17);
    EXPECT_EQ(tree("Countries")->visualItemRect(tree("Countries")->topLevelItem(1)).height(), 17);
    EXPECT_EQ(tree("Countries")->header()->height(), 17);
    screenshot(*window->content(), QStringLiteral("ListBox"));
}

TEST_F(ListBoxTest, RowsKeepTheirRecordsThroughASort)
{
    RuntimeControl& list = c("Countries");
    const QStringList names{"Germany", "Austria", "Switzerland"};
    for (const QString& name : names) {
        list.AddRow(name);
        const int row = list.ListCount() - 1;
        list.setCell(row, 1, name.left(2).toUpper());
        std::shared_ptr<Record> record = name == QStringLiteral("Austria") ? std::make_shared<SpecialRecord>()
                                                                            : std::make_shared<Record>();
        record->name = name;
        list.setCellTag(row, 0, QVariant::fromValue(record));
    }
    list.setListIndex(0);  // Germany
    changes.clear();
    list.setSortedColumn(0);
    list.Sort();
    EXPECT_TRUE(changes.isEmpty()) << "sorting is no selection change";

    const QStringList sorted{"Austria", "Germany", "Switzerland"};
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(list.List(row), sorted[row]);
        EXPECT_EQ(list.Cell(row, 1), sorted[row].left(2).toUpper());
        const auto record = list.CellTag(row, 0).value<std::shared_ptr<Record>>();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->name, sorted[row]);
        // The record's class is tested with a dynamic pointer cast.
        EXPECT_EQ(std::dynamic_pointer_cast<SpecialRecord>(record) != nullptr, row == 0);
    }
    EXPECT_EQ(list.ListIndex(), 1);
    EXPECT_EQ(list.Text(), QStringLiteral("Germany"));
    // Outside the cells: no text and no record.
    EXPECT_EQ(list.Cell(3, 0), QString());
    EXPECT_FALSE(list.CellTag(0, 1).isValid());
    EXPECT_FALSE(list.CellTag(-1, 0).isValid());
    EXPECT_FALSE(list.CellTag(0, 5).isValid());
}

TEST_F(ListBoxTest, ChangeRunsForTheUserAndWheneverCodeSetsTheSelectionOrEmptiesTheList)
{
    RuntimeControl& list = c("Plain");
    addRows(list, 3);
    EXPECT_TRUE(changes.isEmpty()) << "adding rows";

    const struct {
        const char* what;
        std::function<void()> step;
        QStringList expected;
    } steps[] = {
        {"code selects", [&] { list.setListIndex(1); }, {"Plain_Change:1"}},
        {"code selects the same row", [&] { list.setListIndex(1); }, {"Plain_Change:1"}},
        {"user clicks a row",
         [&] {
             QTreeWidget* t = tree("Plain");
             QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->topLevelItem(2)).center());
         },
         {"Plain_Change:2"}},
        {"a row outside selects none", [&] { list.setListIndex(7); }, {"Plain_Change:-1"}},
        {"none again", [&] { list.setListIndex(-1); }, {"Plain_Change:-1"}},
        {"cells and records change", [&] {
             list.setCell(0, 0, QStringLiteral("x"));
             list.setCellTag(0, 0, QVariant());
         }, {}},
        {"an unselected row removed", [&] {
             list.setListIndex(0);
             changes.clear();
             list.RemoveRow(2);
         }, {}},
        {"the selected row removed", [&] { list.RemoveRow(0); }, {"Plain_Change:-1"}},
        {"emptied", [&] { list.DeleteAllRows(); }, {"Plain_Change:-1"}},
        {"emptied while empty", [&] { list.DeleteAllRows(); }, {"Plain_Change:-1"}},
    };
    for (const auto& s : steps) {
        changes.clear();
        s.step();
        EXPECT_EQ(changes, s.expected) << s.what;
    }
    EXPECT_EQ(list.ListCount(), 0);
    EXPECT_EQ(list.Text(), QString());
}

TEST_F(ListBoxTest, PointerPositionsCountFromTheHeadingAndScrollingMovesTheRows)
{
    RuntimeControl& list = c("Countries");
    list.setDefaultRowHeight(17);
    addRows(list, 40);
    QTreeWidget* t = tree("Countries");

    // Over the heading, then over row 2: y counts the heading as one row.
    moveOver(t->header(), QPoint(30, 5));
    EXPECT_EQ(pointer, QPoint(30, 5));
    moveOver(t->viewport(), t->visualItemRect(t->topLevelItem(2)).topLeft() + QPoint(40, 3));
    EXPECT_EQ(pointer.y() / 17, 3);
    EXPECT_EQ(pointer.x(), 40);

    // Without a heading the first row starts at 0.
    RuntimeControl& plain = c("Plain");
    plain.setDefaultRowHeight(17);
    addRows(plain, 3);
    moveOver(tree("Plain")->viewport(), tree("Plain")->visualItemRect(tree("Plain")->topLevelItem(1)).center());
    EXPECT_EQ(pointer.y() / 17, 1);

    EXPECT_EQ(list.ScrollPosition(), 0);
    list.setScrollPosition(10);
    EXPECT_EQ(list.ScrollPosition(), 10);
    EXPECT_EQ(t->indexAt(QPoint(5, 2)).row(), 10) << "row 10 is the first one shown";
    list.setListIndex(39);
    EXPECT_GT(list.ScrollPosition(), 10) << "a row selected by code is scrolled into view";

    list.setHelpTag(QStringLiteral("Austria"));
    EXPECT_EQ(list.HelpTag(), QStringLiteral("Austria"));
    // The tip shows over the rows.
    const QPoint over(20, 20);
    QHelpEvent help(QEvent::ToolTip, over, t->viewport()->mapToGlobal(over));
    QApplication::sendEvent(t->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Austria"));
    QToolTip::hideText();
    list.setHelpTag(QString());
    EXPECT_EQ(list.HelpTag(), QString());
}

}  // namespace
}  // namespace cvl::testing

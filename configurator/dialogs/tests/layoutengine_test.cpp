// The layout-constraint engine on real controls of a window built from a layout table.
#include "dialogs_fixture.h"

#include "cvl/layoutengine.h"
#include "cvl/modulutils.h"
#include "cvl/runtimewindow.h"

#include <QRect>

namespace cvl::testing {
namespace {

// The controls of the worked example: label L, input field F, push buttons A and B.
const ControlRecord kExample[] = {
    {1, "L", -1, ControlClass::StaticText, 20, 13, 177, 23, true, true, "Label", 0, nullptr, 11, 0, 0, nullptr, 0},
    {2, "F", -1, ControlClass::EditField, 26, 48, 97, 22, true, true, "", 0, nullptr, 12, 0, 0, nullptr, 0},
    {3, "A", -1, ControlClass::PushButton, 20, 95, 73, 20, true, true, "Cancel", 0, nullptr, 12, 0, 0, nullptr, 0},
    {4, "B", -1, ControlClass::PushButton, 127, 74, 73, 20, true, true, "OK", 0, nullptr, 12, 0, 0, nullptr, 0},
    {5, "R", -1, ControlClass::RadioButton, 0, 0, 50, 20, true, true, "", 0, nullptr, 12, 0, 0, nullptr, 0},
    {6, "M", -1, ControlClass::StaticText, 0, 0, 50, 20, true, true, "0123456789", 0, nullptr, 11, ControlFlag::MultiLine, 0, nullptr, 0},
};

// Records the order of the window's size changes.
class SizeLog : public RuntimeWindow {
public:
    SizeLog() : RuntimeWindow(WindowRecord{"example", 300, 300}, kExample) {}
    void setWindowWidth(int width) override
    {
        log.append(QStringLiteral("w%1").arg(width));
        RuntimeWindow::setWindowWidth(width);
    }
    void setWindowHeight(int height) override
    {
        log.append(QStringLiteral("h%1").arg(height));
        RuntimeWindow::setWindowHeight(height);
    }
    RuntimeControl& c(const char* name) { return *RuntimeWindowControlByName(QString::fromLatin1(name)); }
    QStringList log;
};

QRect rect(const Control& c)
{
    return QRect(c.Left(), c.Top(), c.Width(), c.Height());
}

void place(Control& c, const QRect& r)
{
    c.setLeft(r.x());
    c.setTop(r.y());
    c.setWidth(r.width());
    c.setHeight(r.height());
}

using LayoutEngineTest = DialogsTest;

TEST_F(LayoutEngineTest, TheWorkedExamplePlacesFourControlsAndSizesTheWindowHeightFirst)
{
    SizeLog w;
    auto l = std::make_shared<Drops>(&w.c("L"));
    auto f = std::make_shared<Drops>(&w.c("F"));
    f->addBounding(&w.c("L"), 2, 10);
    f->addBounding(&w.c("L"), 13, 0);
    auto a = std::make_shared<Drops>(&w.c("A"));
    a->addBounding(&w.c("F"), 18, 0);
    a->addBounding(&w.c("F"), 2, 20);
    auto b = std::make_shared<Drops>(&w.c("B"));
    b->addBounding(&w.c("F"), 2, 20);
    b->addBounding(&w.c("F"), 17, 0);
    ElementDrops el(&w);
    el.offsetX = 10;
    for (const auto& d : {l, f, a, b})
        el.addDrops(d);
    Sizer::size(&w.c("A"), 3);
    EXPECT_EQ(w.c("A").Width(), 72);

    el.arrange();
    EXPECT_EQ(rect(w.c("L")), QRect(20, 13, 177, 23));
    EXPECT_EQ(rect(w.c("F")), QRect(59, 46, 97, 22));
    EXPECT_EQ(rect(w.c("A")), QRect(23, 88, 72, 20));
    EXPECT_EQ(rect(w.c("B")), QRect(119, 88, 73, 20));
    EXPECT_EQ(el.xMax, 197);
    EXPECT_EQ(el.yMax, 108);
    EXPECT_EQ(w.log, (QStringList{QStringLiteral("h128"), QStringLiteral("w207")}));
    EXPECT_EQ(w.WindowWidth(), 207);
    EXPECT_EQ(w.WindowHeight(), 128);

    el.arrange();
    EXPECT_EQ(rect(w.c("B")), QRect(119, 88, 73, 20));
    EXPECT_EQ(w.WindowWidth(), 207);
    EXPECT_EQ(w.WindowHeight(), 128);
}

TEST_F(LayoutEngineTest, EachRuleCodeSetsItsOneProperty)
{
    // R = (20, 13, 177, 23); C starts at (5, 6, 73, 21).
    const struct {
        int code, distance;
        QRect expected;
    } cases[] = {
        {1, 4, {201, 6, 73, 21}},  {2, 4, {5, 40, 73, 21}},   {3, 4, {-57, 6, 73, 21}}, {4, 4, {5, -12, 73, 21}},
        {5, 4, {24, 6, 73, 21}},   {6, 5, {119, 6, 73, 21}},  {7, 5, {5, 20, 73, 21}},  {8, 4, {5, 17, 73, 21}},
        {10, 4, {5, 6, 73, 34}},   {12, 4, {5, 6, 196, 21}},  {13, 0, {71, 6, 73, 21}}, {13, 5, {76, 6, 73, 21}},
        {14, 0, {5, 13, 73, 21}},  {15, 0, {5, 2, 73, 21}},   {16, 0, {5, 25, 73, 21}}, {17, 0, {160, 6, 73, 21}},
        {18, 0, {-16, 6, 73, 21}}, {9, 4, {5, 6, 73, 21}},    {11, 4, {5, 6, 73, 21}},  {0, 4, {5, 6, 73, 21}},
        {19, 4, {5, 6, 73, 21}},   {-1, 4, {5, 6, 73, 21}},
    };
    SizeLog w;
    for (const auto& t : cases) {
        SCOPED_TRACE(t.code);
        place(w.c("L"), QRect(20, 13, 177, 23));
        place(w.c("A"), QRect(5, 6, 73, 21));
        Drops d(&w.c("A"));
        d.addBounding(&w.c("L"), t.code, t.distance);
        d.arrange();
        EXPECT_EQ(rect(w.c("A")), t.expected);
    }
    // Truncation toward zero of a negative half: rule 18 on R.Left 0 with C 73 wide; rule 17 gives 119.
    place(w.c("L"), QRect(0, 0, 10, 10));
    Drops left(&w.c("B"));
    left.addBounding(&w.c("L"), 18, 0);
    left.arrange();
    EXPECT_EQ(w.c("B").Left(), -36);
    place(w.c("L"), QRect(59, 46, 97, 22));
    Drops right(&w.c("B"));
    right.addBounding(&w.c("L"), 17, 0);
    right.arrange();
    EXPECT_EQ(w.c("B").Left(), 119);
    // The later of two rules on one property wins.
    Drops twice(&w.c("B"));
    twice.addBounding(&w.c("L"), 5, 1);
    twice.addBounding(&w.c("L"), 5, 7);
    twice.arrange();
    EXPECT_EQ(w.c("B").Left(), 66);
}

TEST_F(LayoutEngineTest, AMissingReferenceStopsAtItsRuleAndLeavesTheWindowSize)
{
    SizeLog w;
    place(w.c("L"), QRect(20, 13, 177, 23));
    auto d = std::make_shared<Drops>(&w.c("A"));
    d->addBounding(&w.c("L"), 5, 1);
    d->addBounding(&w.c("L"), 8, 2);
    d->addBounding(nullptr, 1, 0);
    d->addBounding(&w.c("L"), 12, 0);
    ElementDrops el(&w);
    el.addDrops(d);
    EXPECT_THROW(el.arrange(), NilObjectException);
    EXPECT_EQ(rect(w.c("A")), QRect(21, 15, 73, 20));
    EXPECT_TRUE(w.log.isEmpty());
    EXPECT_EQ(w.WindowWidth(), 300);

    ElementDrops noWindow(nullptr);
    EXPECT_THROW(noWindow.arrange(), NilObjectException);
    Drops noControl(nullptr);
    EXPECT_THROW(noControl.arrange(), NilObjectException);
}

TEST_F(LayoutEngineTest, TheExtentStartsAtZeroAndTheWindowFollowsOnlyWhenAsked)
{
    SizeLog w;
    ElementDrops empty(&w);
    empty.arrange();
    EXPECT_EQ(w.WindowWidth(), 20);
    EXPECT_EQ(w.WindowHeight(), 20);

    // A control wholly above and left of the corner leaves the extent at 0.
    place(w.c("L"), QRect(-300, -200, 50, 20));
    ElementDrops outside(&w);
    outside.addDrops(std::make_shared<Drops>(&w.c("L")));
    outside.ExpandWindow = false;
    outside.arrange();
    EXPECT_EQ(outside.xMax, 0);
    EXPECT_EQ(outside.yMax, 0);
    EXPECT_EQ(w.WindowWidth(), 20);

    // With ExpandWindow off the controls are placed and the extent set, the window stays.
    place(w.c("L"), QRect(10, 10, 100, 30));
    auto below = std::make_shared<Drops>(&w.c("A"));
    below->addBounding(&w.c("L"), 2, 5);
    ElementDrops fixed(&w);
    fixed.ExpandWindow = false;
    fixed.addDrops(std::make_shared<Drops>(&w.c("L")));
    fixed.addDrops(below);
    fixed.arrange();
    EXPECT_EQ(w.c("A").Top(), 45);
    EXPECT_EQ(fixed.xMax, 110);
    EXPECT_EQ(fixed.yMax, 45 + w.c("A").Height());
    EXPECT_EQ(w.WindowHeight(), 20);

    // A reference placed later in the list is read before its own rules: a second arrange differs.
    place(w.c("L"), QRect(10, 10, 100, 30));
    place(w.c("F"), QRect(0, 0, 50, 20));
    auto first = std::make_shared<Drops>(&w.c("A"));
    first->addBounding(&w.c("F"), 2, 0);
    auto later = std::make_shared<Drops>(&w.c("F"));
    later->addBounding(&w.c("L"), 2, 0);
    ElementDrops order(&w);
    order.addDrops(first);
    order.addDrops(later);
    order.arrange();
    EXPECT_EQ(w.c("A").Top(), 20);
    order.arrange();
    EXPECT_EQ(w.c("A").Top(), 60);
}

TEST_F(LayoutEngineTest, SizerEstimatesFromTheTextLength)
{
    SizeLog w;
    w.c("A").setText(QString());
    Sizer::size(&w.c("A"), 3);
    EXPECT_EQ(w.c("A").Width(), 35);
    EXPECT_EQ(w.c("A").Height(), 20);
    w.c("A").setText(QStringLiteral("\u00e4"));  // one character of two bytes
    Sizer::size(&w.c("A"), 3);
    EXPECT_EQ(w.c("A").Width(), 41);

    w.c("R").setText(QString());
    Sizer::size(&w.c("R"), 2);
    EXPECT_EQ(rect(w.c("R")), QRect(0, 0, 20, 12));

    w.c("L").setText(QStringLiteral("0123456789"));
    place(w.c("L"), QRect(3, 4, 1, 1));
    Sizer::size(&w.c("L"), 1);
    EXPECT_EQ(rect(w.c("L")), QRect(3, 4, 57, 9));
    Sizer::size(&w.c("M"), 1);
    EXPECT_EQ(rect(w.c("M")), QRect(0, 0, 50, 20));

    Sizer::size(&w.c("L"), 4);
    EXPECT_EQ(rect(w.c("L")), QRect(3, 4, 57, 9));
    EXPECT_THROW(Sizer::size(&w.c("L"), 3), IllegalCastException);
    EXPECT_EQ(rect(w.c("L")), QRect(3, 4, 57, 9));
    EXPECT_THROW(Sizer::size(nullptr, 1), NilObjectException);
}

}  // namespace
}  // namespace cvl::testing

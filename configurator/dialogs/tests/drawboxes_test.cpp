// The positioned text box and picture box on real controls and picture files.
#include "dialogs_fixture.h"

#include "cvl/drawboxes.h"
#include "cvl/runtimewindow.h"

#include <QFile>
#include <QPainter>

namespace cvl::testing {
namespace {

const ControlRecord kTable[] = {
    {1, "Logo", -1, ControlClass::Canvas, 30, 40, 70, 68, true, true, nullptr, 0, nullptr, 0, 0, 0, nullptr, 0},
    {2, "Note", -1, ControlClass::StaticText, 30, 200, 100, 20, true, true, "design", 0, nullptr, 0, ControlFlag::MultiLine, 0, nullptr, 0},
};

class DrawBoxesTest : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        window = std::make_unique<RuntimeWindow>(WindowRecord{"test", 400, 300}, kTable);
        // A 200 x 80 picture: red left half, blue right half.
        QImage picture(200, 80, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QPainter(&picture).fillRect(0, 0, 100, 80, Qt::red);
        picturePath = dir.path() + QStringLiteral("/logo.png");
        ASSERT_TRUE(picture.save(picturePath));
        textPath = dir.path() + QStringLiteral("/notes.png");
        QFile text(textPath);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
    }
    RuntimeControl& logo() const { return *window->RuntimeWindowControlByName(QStringLiteral("Logo")); }
    RuntimeControl& note() const { return *window->RuntimeWindowControlByName(QStringLiteral("Note")); }
    QSize size(const Control& c) const { return QSize(c.Width(), c.Height()); }

    std::unique_ptr<RuntimeWindow> window;
    QString picturePath, textPath;
};

TEST_F(DrawBoxesTest, TheSwitchesSizeTheCanvasInOrder)
{
    struct Case {
        const char* what;
        bool frame, image, cut;
        QSize size;
    } cases[] = {
        {"frame and cut: the cut wins", true, false, true, {120, 40}},
        {"frame only: the picture's size", true, false, false, {200, 80}},
        {"image only: unchanged", false, true, false, {70, 68}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        logo().setWidth(70);
        logo().setHeight(68);
        logo().setBackdrop(QImage());
        DrawIcon icon(picturePath, &logo());
        icon.AutoScaleFrame = c.frame;
        icon.AutoscaleImage = c.image;
        icon.cut = c.cut;
        icon.cut_width = 120;
        icon.cut_heigth = 40;
        icon.ShowIcon();
        EXPECT_EQ(size(logo()), c.size);
        EXPECT_EQ(logo().Backdrop().size(), QSize(200, 80));
        EXPECT_EQ(QPoint(logo().Left(), logo().Top()), QPoint(30, 40)) << "the position is the caller's";
    }
    // The canvas shows the picture's top-left part.
    const QImage shown = logo().widget()->grab().toImage();
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(65, 60), QColor(Qt::red));
}

TEST_F(DrawBoxesTest, AFileThatIsNoPictureStillCutsButShowsNothingNew)
{
    DrawIcon notPicture(textPath, &logo());
    EXPECT_FALSE(notPicture.mypicture);
    notPicture.AutoScaleFrame = true;
    notPicture.cut = true;
    notPicture.cut_width = 12;
    notPicture.cut_heigth = 9;
    notPicture.ShowIcon();
    EXPECT_EQ(size(logo()), QSize(12, 9));
    EXPECT_TRUE(logo().Backdrop().isNull());

    // A relative path does not resolve: the box has no canvas and changes nothing.
    DrawIcon unresolved(QStringLiteral("logo.png"), &logo());
    EXPECT_EQ(unresolved.mycavas, nullptr);
    unresolved.cut = true;
    unresolved.ShowIcon();
    EXPECT_EQ(size(logo()), QSize(12, 9));

    for (int v : {1, 2, -1})
        EXPECT_TRUE(DrawIcon::int2bool(v)) << v;
    EXPECT_FALSE(DrawIcon::int2bool(0));
}

TEST_F(DrawBoxesTest, TheTextBoxPlacesSizesAndFills)
{
    DrawBox box(QStringLiteral("line one\rline two"), &note());
    box.iX = 12;
    box.iY = 34;
    box.iWidth = 150;
    box.iHeight = 40;
    box.ShowBox();
    EXPECT_EQ(QRect(note().Left(), note().Top(), note().Width(), note().Height()), QRect(12, 34, 150, 40));
    EXPECT_EQ(note().Text(), QStringLiteral("line one\rline two"));

    DrawBox unset(QStringLiteral("x"), &note());
    unset.ShowBox();
    EXPECT_EQ(QRect(note().Left(), note().Top(), note().Width(), note().Height()), QRect(0, 0, 0, 0));
}

}  // namespace
}  // namespace cvl::testing

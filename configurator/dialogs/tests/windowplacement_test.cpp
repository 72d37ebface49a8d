// Where the configurator's windows open: over their parent, over the main application's window
// that started the configurator, or in the middle of the screen; never off it.
#include "dialogs_fixture.h"

#include "cvl/windowplacement.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace cvl::testing {
namespace {

QRect screenArea()
{
    application();
    return QGuiApplication::primaryScreen()->availableGeometry();
}

// A window of the given size with a caption.
std::unique_ptr<QWidget> window(const QString& text, QSize size, QWidget* parent = nullptr)
{
    auto widget = std::make_unique<QDialog>(parent);
    widget->setWindowTitle(text);
    auto* layout = new QVBoxLayout(widget.get());
    layout->addWidget(new QLabel(text));
    widget->setFixedSize(size);
    return widget;
}

TEST(OwnerGeometry, OnlyFourNumbersWithASizeAreAFrame)
{
    EXPECT_EQ(parseOwnerGeometry(QStringLiteral("100,50,800,600")), QRect(100, 50, 800, 600));
    EXPECT_EQ(parseOwnerGeometry(QStringLiteral(" -20, 5 ,640,480 ")), QRect(-20, 5, 640, 480));
    EXPECT_EQ(parseOwnerGeometry(ownerGeometryText(QRect(7, 8, 9, 10))), QRect(7, 8, 9, 10));
    for (const char* text : {"", "1,2,3", "1,2,3,4,5", "1,2,0,4", "1,2,3,-4", "a,2,3,4", "1.5,2,3,4",
                             "1,2,3,99999999999", "1,2,3,2000000"})
        EXPECT_FALSE(parseOwnerGeometry(QString::fromLatin1(text))) << text;
}

TEST(OwnerGeometry, TheCornerCentresAndStaysInTheArea)
{
    const QRect area(0, 0, 1000, 800);
    EXPECT_EQ(centredPosition(QSize(200, 100), QRect(100, 100, 600, 400), area), QPoint(300, 250));
    EXPECT_EQ(centredPosition(QSize(200, 100), QRect(-300, 700, 200, 200), area), QPoint(0, 700));
    EXPECT_EQ(centredPosition(QSize(200, 100), QRect(900, -50, 200, 60), area), QPoint(800, 0));
    EXPECT_EQ(centredPosition(QSize(1200, 900), QRect(0, 0, 100, 100), area), QPoint(0, 0)) << "the title bar stays on";
    EXPECT_EQ(centredPosition(QSize(200, 100), QRect(0, 0, 600, 400), QRect()), QPoint(200, 150));
}

TEST(WindowPlacement, WindowsOpenOverTheOwnerWindowOnceAndDialogsOverTheirParent)
{
    const QRect area = screenArea();
    const QRect owner(area.x() + 40, area.y() + 30, 500, 400);
    WindowPlacement placement(owner);
    application().installEventFilter(&placement);

    auto main = window(QStringLiteral("main"), QSize(300, 200));
    main->show();
    EXPECT_EQ(main->frameGeometry().center(), owner.center());
    screenshot(*main, QStringLiteral("placement-main"));

    auto dialog = window(QStringLiteral("dialog"), QSize(120, 80), main.get());
    dialog->show();
    EXPECT_EQ(dialog->frameGeometry().center(), main->frameGeometry().center());

    // A user's move is kept when the window is shown again.
    main->hide();
    main->move(area.topLeft() + QPoint(5, 6));
    main->show();
    EXPECT_EQ(main->pos(), area.topLeft() + QPoint(5, 6));

    // A parent that is not on screen is no place: the owner is.
    auto hiddenParent = window(QStringLiteral("hidden"), QSize(100, 100));
    auto orphan = window(QStringLiteral("orphan"), QSize(100, 60), hiddenParent.get());
    orphan->show();
    EXPECT_EQ(orphan->frameGeometry().center(), owner.center());
    application().removeEventFilter(&placement);
}

TEST(WindowPlacement, WithoutAnOwnerWindowsOpenInTheMiddleOfTheScreenAndOnIt)
{
    const QRect area = screenArea();
    {
        WindowPlacement placement(std::nullopt);
        application().installEventFilter(&placement);
        auto alone = window(QStringLiteral("alone"), QSize(300, 200));
        alone->show();
        EXPECT_LE((alone->frameGeometry().center() - area.center()).manhattanLength(), 2);
        application().removeEventFilter(&placement);
    }
    {
        // An owner at the screen's corner: the window is moved onto the screen.
        WindowPlacement placement(QRect(area.right() - 50, area.bottom() - 40, 100, 80));
        application().installEventFilter(&placement);
        auto corner = window(QStringLiteral("corner"), QSize(300, 200));
        corner->show();
        EXPECT_TRUE(area.contains(corner->frameGeometry())) << corner->frameGeometry().x() << "," << corner->frameGeometry().y();
        application().removeEventFilter(&placement);
    }
}

}  // namespace
}  // namespace cvl::testing

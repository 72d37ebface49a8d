#include "QXControls/NSToolbarImageButton.h"

#include "controls_test_support.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class Target : public QObject {
    Q_OBJECT
public Q_SLOTS:
    void send() {}
};

// A template whose four rows have their own colours, pressed (the bottom row) first.
QPixmap bandedTemplate(int w, int h, const QColor (&rows)[4])
{
    QPixmap p(w, h);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    for (int r = 0; r < 4; ++r) {
        // Row r counted from the bottom edge.
        painter.fillRect(QRect(0, h - (r + 1) * h / 4, w, h / 4), rows[r]);
    }
    return p;
}

QList<int> pieceNumbers(const QList<NSToolbarImageButton::PiecePlacement>& plan)
{
    QList<int> out;
    for (const auto& p : plan)
        out.append(p.piece);
    return out;
}

}  // namespace

TEST(ToolbarButtonTest, TemplateIsCutIntoRowsFromTheBottomEdge)
{
    const QColor rows[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    const QList<QPixmap> pieces = NSToolbarImageButton::cutTemplate(bandedTemplate(100, 80, rows));
    ASSERT_EQ(pieces.size(), 20);
    for (const QPixmap& p : pieces)
        EXPECT_EQ(p.size(), QSize(20, 19));
    // Pieces 0-4 pressed (bottom row), 5-9 mouse over, 10-14 normal, 15-19 disabled (top row).
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(pieces[row * 5 + 2].toImage().pixelColor(10, 9), rows[row]) << row;

    EXPECT_TRUE(NSToolbarImageButton::cutTemplate(QPixmap()).isEmpty());
}

TEST(ToolbarButtonTest, LibraryTemplateIsTheBackground)
{
    NSToolbarImageButton b;
    ASSERT_EQ(b.pieces().size(), 20);  // "Capsule-Template" of the library
    EXPECT_EQ(b.pieces()[0].width(), 8);
    EXPECT_TRUE(b.alternateImage().isNull());
    // A second template while pieces exist, or one of zero size, is ignored.
    const QColor rows[4] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    b.setAlternateImage(bandedTemplate(100, 80, rows));
    b.setAlternateImage(QPixmap());
    EXPECT_EQ(b.pieces()[0].width(), 8);
    // A template set before awakeFromNib (as a form sets it) becomes the background there.
    b.awakeFromNib();
    EXPECT_EQ(b.pieces()[0].width(), 20);
}

TEST(ToolbarButtonTest, BackgroundPiecesByDirection)
{
    NSToolbarImageButton b;
    b.resize(40, 24);
    struct Row {
        int direction;
        QList<int> pieces;
    };
    const Row rows[] = {
        {0, {10, 12, 14}}, {1, {10, 12, 11}}, {2, {13, 12, 14}}, {3, {13, 12, 11}}, {9, {}}, {5, {}},
    };
    for (const Row& row : rows) {
        b.setButtonDirection(row.direction);
        EXPECT_EQ(pieceNumbers(b.backgroundFor(b.getButState())), row.pieces) << row.direction;
    }

    // 40 wide with 8-wide pieces: left end 0-8, middle 8-32, right end 32-40, full height.
    b.setButtonDirection(0);
    const auto plan = b.backgroundFor(NSToolbarImageButton::StateNormal);
    ASSERT_EQ(plan.size(), 3);
    EXPECT_EQ(plan[0].rect, QRect(0, 0, 8, 24));
    EXPECT_EQ(plan[1].rect, QRect(8, 0, 24, 24));
    EXPECT_EQ(plan[2].rect, QRect(32, 0, 8, 24));

    // A piece number beyond the pieces held draws nothing in its place.
    EXPECT_EQ(pieceNumbers(b.backgroundFor(18)), (QList<int>{18}));
}

TEST(ToolbarButtonTest, LooksFollowTheButtonsState)
{
    NSToolbarImageButton b;
    EXPECT_EQ(b.getButState(), NSToolbarImageButton::StateNormal);
    b.setDown(true);
    EXPECT_EQ(b.getButState(), NSToolbarImageButton::StatePressed);
    b.setDown(false);
    b.setEnabled(false);
    EXPECT_EQ(b.getButState(), NSToolbarImageButton::StateDisabled);

    // The disabled row gives the disabled look: the image stays opaque. Without a background
    // (direction 9) the button dims its image like a plain one.
    b.setImage(QPixmap(16, 16));
    EXPECT_TRUE(b.customBackGround());
    EXPECT_EQ(b.cell().imageOpacity(), 1.0);
    b.setButtonDirection(NSToolbarImageButton::NoBackground);
    EXPECT_FALSE(b.customBackGround());
    EXPECT_EQ(b.cell().imageOpacity(), 0.5);
}

TEST(ToolbarButtonTest, ImageAlignmentSnapsTheImageFrame)
{
    NSToolbarImageButton b;
    EXPECT_EQ(b.calculateImageFrame(QRectF(0, 0, 30, 30)), QRectF(1, 2, 28, 26));
    b.setImageAlign(3);
    EXPECT_EQ(b.calculateImageFrame(QRectF(0, 0, 30, 30)), QRectF(3, 3, 24, 24));
    // The two setters keep each other's bits.
    b.setButtonDirection(2);
    EXPECT_EQ(b.imageAlign(), 3);
    EXPECT_EQ(b.directionWord(), 0x32u);
}

TEST(ToolbarButtonTest, DirectionFromTheKeyOrElseTheTag)
{
    NSToolbarImageButton fromTag;
    fromTag.setProperty("tag", 2);
    EXPECT_EQ(fromTag.buttonDirection(), NSToolbarImageButton::LastSegment);
    fromTag.resize(40, 24);
    EXPECT_EQ(pieceNumbers(fromTag.backgroundFor(10)), (QList<int>{13, 12, 14}));

    NSToolbarImageButton fromKey;
    fromKey.setProperty(NSToolbarImageButton::kDirectionKey, 0x31);
    fromKey.setProperty("tag", 2);
    EXPECT_EQ(fromKey.buttonDirection(), NSToolbarImageButton::FirstSegment);
    EXPECT_EQ(fromKey.imageAlign(), 3);
    EXPECT_EQ(fromKey.valueForKey(QLatin1String(NSToolbarImageButton::kDirectionKey)).toUInt(), 0x31u);
    fromKey.setValueForKey(9, QLatin1String(NSToolbarImageButton::kDirectionKey));
    EXPECT_EQ(fromKey.directionWord(), 9u);
}

TEST(ToolbarButtonTest, MouseOverShowsOnlyInTheKeyWindow)
{
    QWidget window;
    auto* b = new NSToolbarImageButton(&window);
    b->setGeometry(10, 10, 40, 24);
    EXPECT_TRUE(b->isTracking());

    // The window is not the key window: the normal look stays.
    QEnterEvent enter(QPointF(5, 5), QPointF(15, 15), QPointF(15, 15));
    QCoreApplication::sendEvent(b, &enter);
    EXPECT_FALSE(b->inTrack());
    EXPECT_EQ(b->getButState(), NSToolbarImageButton::StateNormal);

    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QCoreApplication::sendEvent(b, &enter);
    EXPECT_EQ(b->getButState(), NSToolbarImageButton::StateMouseOver);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(b, &leave);
    EXPECT_EQ(b->getButState(), NSToolbarImageButton::StateNormal);

    // Direction 9: no tracking, no mouse-over look.
    b->setButtonDirection(NSToolbarImageButton::NoBackground);
    EXPECT_FALSE(b->isTracking());
    QCoreApplication::sendEvent(b, &enter);
    EXPECT_EQ(b->getButState(), NSToolbarImageButton::StateNormal);
    // Hidden buttons do not track.
    b->setButtonDirection(0);
    EXPECT_TRUE(b->isTracking());
    b->hide();
    EXPECT_FALSE(b->isTracking());
    b->show();
    EXPECT_TRUE(b->isTracking());
}

TEST(ToolbarButtonTest, ScreenshotOfAJoinedRow)
{
    Target target;
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    layout->setSpacing(0);
    const int directions[] = {1, 3, 2, 0, 9};
    for (int d : directions) {
        auto* b = new NSToolbarImageButton(&window);
        b->setButtonDirection(d);
        b->setImageAlign(2);
        QPixmap icon(16, 16);
        icon.fill(Qt::darkGray);
        b->setImage(icon);
        b->setTarget(&target);
        b->setAction("send");
        b->setFixedSize(40, 26);
        layout->addWidget(b);
    }
    AwakeScaledImageButtons(&window);
    window.findChildren<NSToolbarImageButton*>()[1]->setEnabled(false);
    window.findChildren<NSToolbarImageButton*>()[2]->setDown(true);
    saveArtifact(window, QStringLiteral("toolbar-image-buttons"));
}

#include "toolbar_button_test.moc"

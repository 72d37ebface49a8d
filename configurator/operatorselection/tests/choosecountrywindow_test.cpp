// The country choice window offscreen: its texts and layout, the rows, and what OK, Cancel, the
// close box, the keyboard and the modal chooser give back.
#include "cvl/choosecountrywindow.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace cvl;

namespace {

QList<std::shared_ptr<Country>> britishIsles()
{
    QList<std::shared_ptr<Country>> list;
    const struct {
        int number;
        const char* shortName;
        const char* longName;
    } rows[] = {{826, "GB", "United Kingdom"}, {831, "GG", "Guernsey"}, {833, "IM", "Isle of Man"}, {832, "JE", "Jersey"}};
    for (const auto& r : rows)
        list << std::make_shared<Country>(r.number, QString::fromLatin1(r.shortName), QString::fromLatin1(r.longName), 2,
                                          QList<int>{234});
    return list;
}

class ChooseCountryWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        countries = britishIsles();
        window.setCountriesToChoose(countries);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        list = window.findChild<QListWidget*>(QStringLiteral("countriesListBox"));
        ASSERT_NE(list, nullptr);
    }

    void clickRow(int row)
    {
        QListWidgetItem* item = list->item(row);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    }
    QPushButton* button(const char* name) { return window.findChild<QPushButton*>(QString::fromLatin1(name)); }

    ChooseCountryWindow window;
    QList<std::shared_ptr<Country>> countries;
    QListWidget* list = nullptr;
};

TEST_F(ChooseCountryWindowTest, ShowsItsTextsAndTheCountriesInTheGivenOrder)
{
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Choose country"));
    EXPECT_TRUE(window.isModal());
    EXPECT_EQ(window.size(), QSize(416, 184));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());

    const struct {
        const char* name;
        QRect geometry;
        const char* text;
    } controls[] = {
        {"StaticText1", QRect(20, 40, 258, 20), "Please, choose country from list below:"},
        {"StaticText2", QRect(20, 14, 376, 20), "It's not possible to determine the country in which you are"},
        {"countriesListBox", QRect(20, 72, 376, 66), nullptr},
        {"PushButton1", QRect(316, 150, 80, 20), "OK"},
        {"PushButton2", QRect(224, 150, 80, 20), "Cancel"},
    };
    for (const auto& c : controls) {
        auto* widget = window.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(widget, nullptr) << c.name;
        EXPECT_EQ(widget->geometry(), c.geometry) << c.name;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->text(), QString::fromLatin1(c.text));
        }
        if (auto* push = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(push->text(), QString::fromLatin1(c.text));
        }
    }
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("StaticText2"))->palette().color(QPalette::WindowText),
              QColor(0xFF, 0, 0));
    EXPECT_TRUE(button("PushButton1")->isDefault());
    EXPECT_FALSE(button("PushButton2")->isDefault());
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);

    ASSERT_EQ(list->count(), 4);
    const QStringList expected{"United Kingdom", "Guernsey", "Isle of Man", "Jersey"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list->item(i)->text(), expected[i]);
        EXPECT_EQ(list->item(i)->data(Qt::UserRole).value<std::shared_ptr<Country>>(), countries[i]);
    }
    clickRow(1);
    const QString folder = QStringLiteral(CVL_TEST_ARTIFACTS);
    QDir().mkpath(folder);
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/ChooseCountryWindow.png")));

    // A new list replaces the rows.
    window.setCountriesToChoose({countries[3]});
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->item(0)->text(), QStringLiteral("Jersey"));
}

TEST_F(ChooseCountryWindowTest, OkKeepsTheLastClickedCountry)
{
    QTest::mouseClick(button("PushButton1"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.getChoosedCountry());

    window.show();
    clickRow(0);
    clickRow(2);
    QTest::mouseClick(button("PushButton1"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.getChoosedCountry(), countries[2]);
}

TEST_F(ChooseCountryWindowTest, CancelDropsTheCountryAndTheCloseBoxKeepsIt)
{
    clickRow(1);
    QTest::mouseClick(button("PushButton2"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.getChoosedCountry());

    window.show();
    clickRow(3);
    window.close();
    EXPECT_EQ(window.getChoosedCountry(), countries[3]);
}

TEST_F(ChooseCountryWindowTest, KeyboardSelectionIsNoChoiceAndEscapeDoesNotCancel)
{
    clickRow(0);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentRow(), 2);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.isVisible());
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(window.getChoosedCountry(), countries[0]);
}

// Runs `act` on the modal window once it shows.
void whenModal(std::function<void(ChooseCountryWindow&)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* w = qobject_cast<ChooseCountryWindow*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*w);
        }
    });
    timer->start();
}

TEST(WindowCountryChooserTest, WaitsForTheUsersChoice)
{
    const auto countries = britishIsles();
    WindowCountryChooser chooser;
    whenModal([](ChooseCountryWindow& w) {
        auto* list = w.findChild<QListWidget*>(QStringLiteral("countriesListBox"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("PushButton1")), Qt::LeftButton);
    });
    EXPECT_EQ(chooser.chooseCountry(countries), countries[1]);

    whenModal([](ChooseCountryWindow& w) {
        auto* list = w.findChild<QListWidget*>(QStringLiteral("countriesListBox"));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
        QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("PushButton2")), Qt::LeftButton);
    });
    EXPECT_FALSE(chooser.chooseCountry(countries));
}

}  // namespace

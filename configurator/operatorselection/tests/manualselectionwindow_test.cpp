// The manual network settings selection window offscreen on a fixture database: its layout and
// texts, the country filter, the operator and settings lists, the SIM's group member, the
// preselection, the tool tips, OK's messages and what the modal runner gives back.
#include "cvl/manualselectionwindow.h"

#include "cvl/app.h"
#include "cvl/constants.h"
#include "cvl/dbcommunicator.h"
#include "cvl/differfunktions.h"
#include "cvl/klphone.h"
#include "cvl/realsqldb.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "operatordb_fixture.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

using namespace cvl;
using cvl::testing::FixtureSetting;
using cvl::testing::OperatorDbFixture;
using GlobalsAndUtils::texte;

// Readable QString failures.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

class RecordingHooks : public CoreHooks {
public:
    void showMessage(const QString& text, MessageIcon icon) override
    {
        messages << text;
        icons << icon;
    }
    QStringList messages;
    QList<MessageIcon> icons;
};

FixtureSetting setting(int id, int owner, int mnc, const char* type, const char* name, int priority,
                       const char* kind = "real")
{
    FixtureSetting s;
    s.id = id;
    s.owner = owner;
    s.kind = QString::fromLatin1(kind);
    s.country = 276;
    s.mcc = 262;
    s.mnc = mnc;
    s.type = QString::fromLatin1(type);
    s.name = QString::fromLatin1(name);
    s.priority = priority;
    s.apn = QStringLiteral("apn");
    return s;
}

void screenshot(QWidget& widget, const QString& name)
{
    const QString folder = QStringLiteral(CVL_TEST_ARTIFACTS);
    QDir().mkpath(folder);
    EXPECT_TRUE(widget.grab().save(folder + u'/' + name + QStringLiteral(".png")));
}

// Germany (short name DE): the group of the two "Alpha" networks 26207 (setting "Alpha Internet")
// and 26209 (none), Brennvik 26202 with one setting of each listed type (given in the reverse
// order) and a "csd" one, its virtual operator Beta, Delta 26203 without settings but with the
// virtual operator Gamma, and Eins 26201 with an MMS setting only. Austria (AT) and Switzerland
// (CH) sort apart by long and short name; twenty "Zland" countries make the list scroll.
class ManualSelectionWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        resetApp();
        resetDevices();
        GlobalsAndUtils::resetToStartValues();
        GlobalsAndUtils::setFolders(QStringLiteral(CVL_RESOURCES_DIR));
        App().mResourceManager = std::make_unique<klResourceManager>();
        App().setlanguage(2);
        auto recording = std::make_unique<RecordingHooks>();
        hooks = recording.get();
        App().setHooks(std::move(recording));
        GlobalDBProperties::cryptObj = std::make_shared<Crypt>();

        const QString path = dir.filePath(QStringLiteral("cvlDB.db"));
        {
            OperatorDbFixture f(path);
            OperatorDbFixture::fillStandard(f);
            f.addSetting(setting(30, 1, 2, "mms", "Brennvik Picture", 0));
            f.addSetting(setting(31, 1, 2, "wap", "Brennvik WAP", 0));
            f.addSetting(setting(32, 1, 2, "edge", "Brennvik Edge", 0));
            f.addSetting(setting(33, 1, 2, "umts", "Brennvik Fast", 0));
            f.addSetting(setting(34, 1, 2, "csd", "Brennvik Dialup", 0));
            f.addNetwork(4, 276, 262, 3, QStringLiteral("Delta"));
            f.addMvno(100002, QStringLiteral("Gamma"), 4);
            f.addSetting(setting(35, 100002, 3, "gprs", "Gamma Web", 1, "mvno"));
            f.addNetwork(5, 276, 262, 1, QStringLiteral("Eins"));
            f.addSetting(setting(36, 5, 1, "mms", "Eins MMS", 1));
            f.addCountry(40, QStringLiteral("AT"), QStringLiteral("Austria"));
            f.addMcc(40, 232);
            f.setMncLength(232, 2);
            f.addNetwork(6, 40, 232, 1, QStringLiteral("Kappa"));
            f.addCountry(756, QStringLiteral("CH"), QStringLiteral("Switzerland"));
            f.addMcc(756, 228);
            f.setMncLength(228, 2);
            f.addNetwork(7, 756, 228, 1, QStringLiteral("Sigma"));
            for (int i = 0; i < 20; ++i) {
                const int number = 900 + i;
                f.addCountry(number, QStringLiteral("Z%1").arg(QChar(u'A' + i)),
                             QStringLiteral("Zland %1").arg(i, 2, 10, QLatin1Char('0')));
                f.addMcc(number, 900 + i);
                f.setMncLength(900 + i, 2);
                f.addNetwork(100 + i, number, 900 + i, 1, QStringLiteral("Net"));
            }
        }
        auto db = std::make_shared<RealSQLDB>(path, QStringLiteral("test"), QStringLiteral("qx"), QStringLiteral("jz"));
        db->connect();
        GlobalDBProperties::dbComm = std::make_shared<DBCommunicator>(db);
        GlobalDBProperties::allCountries = GlobalDBProperties::dbComm->getAllCountriesWithNotEmptyOperators();
        differFunktions::SortCountryArray(GlobalDBProperties::allCountries);
        for (const auto& c : GlobalDBProperties::allCountries)
            if (c->isoNumber() == 276)
                germany = c;
        ASSERT_TRUE(germany);
        Devices().mPhone->mStrCimiValue = QStringLiteral("262021234567890");
    }

    void TearDown() override
    {
        GlobalDBProperties::dbComm.reset();
        GlobalDBProperties::allCountries.clear();
        GlobalDBProperties::cryptObj.reset();
        resetDevices();
        resetApp();
    }

    // A fresh window, initialised and shown (not modally).
    ManualNetworkSelectionWindow& open(const std::shared_ptr<NetworkOperator>& op = nullptr,
                                       const std::shared_ptr<Config>& config = nullptr)
    {
        window = std::make_unique<ManualNetworkSelectionWindow>();
        window->init(op, config);
        window->frame()->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window->frame()));
        return *window;
    }
    RuntimeControl& c(const char* name) const { return window->control(name); }
    QTreeWidget* tree(const char* name) const { return qobject_cast<QTreeWidget*>(c(name).widget()); }
    QStringList rows(const char* list) const
    {
        QStringList out;
        for (int r = 0; r < c(list).ListCount(); ++r)
            out << c(list).List(r);
        return out;
    }
    // Clicks the row with that text, as the user would.
    void click(const char* list, const QString& text)
    {
        const int row = int(rows(list).indexOf(text));
        ASSERT_GE(row, 0) << text.toStdString();
        QTreeWidget* t = tree(list);
        t->scrollToItem(t->topLevelItem(row));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->topLevelItem(row)).center());
        ASSERT_EQ(c(list).ListIndex(), row);
    }
    std::shared_ptr<GroupedNetworksOrNetworkOperator> operatorTag(const QString& text) const
    {
        const int row = int(rows("networkOperatorsListBox").indexOf(text));
        return c("networkOperatorsListBox").CellTag(row, 0).value<std::shared_ptr<GroupedNetworksOrNetworkOperator>>();
    }
    // The help tag after the pointer moved to `at` in the list's viewport.
    QString tipAt(const char* list, QPoint at)
    {
        QWidget* viewport = tree(list)->viewport();
        QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        return c(list).HelpTag();
    }
    QString tipOverRow(const char* list, int row)
    {
        return tipAt(list, tree(list)->visualItemRect(tree(list)->topLevelItem(row)).center());
    }

    QTemporaryDir dir;
    RecordingHooks* hooks = nullptr;
    std::shared_ptr<Country> germany;
    std::unique_ptr<ManualNetworkSelectionWindow> window;
};

TEST_F(ManualSelectionWindowTest, TheLayoutTableAndTheTexts)
{
    open();
    QDialog* frame = window->frame();
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Manual Network Settings Selection"));
    EXPECT_TRUE(frame->isModal());
    EXPECT_EQ(frame->size(), QSize(680, 355));
    EXPECT_EQ(frame->minimumSize(), frame->maximumSize());
    EXPECT_FALSE(frame->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(frame->windowFlags().testFlag(Qt::WindowCloseButtonHint));

    const struct {
        const char* name;
        const char* kind;
        QRect geometry;
        QString text;
    } controls[] = {
        {"countryFilterEditField", "QLineEdit", QRect(70, 313, 146, 22), QString()},
        {"countryListBox", "QTreeWidget", QRect(20, 46, 228, 257), QString()},
        {"networkOperatorsListBox", "QTreeWidget", QRect(260, 46, 208, 257), QString()},
        {"configsListBox", "QTreeWidget", QRect(480, 46, 180, 257), QString()},
        {"OKPushButton", "QPushButton", QRect(580, 314, 80, 20), QStringLiteral("OK")},
        {"CancelPushButton", "QPushButton", QRect(488, 314, 80, 20), texte(311)},
        {"StaticTextCountry", "QLabel", QRect(20, 14, 228, 20), texte(1000)},
        {"StaticTextNetworkOperator", "QLabel", QRect(260, 14, 180, 20), texte(1002)},
        {"StaticTextSetting", "QLabel", QRect(480, 14, 191, 20), texte(1003)},
        {"StaticTextFilter", "QLabel", QRect(20, 315, 50, 20), texte(1001)},
        {"UseCustomSettingsPushButton", "QPushButton", QRect(253, 313, 223, 20), texte(358)},
    };
    ASSERT_EQ(window->controls().size(), std::size(controls));
    for (size_t i = 0; i < std::size(controls); ++i) {
        const auto& e = controls[i];
        EXPECT_EQ(window->controls()[i]->name(), QString::fromLatin1(e.name)) << "creation order";
        QWidget* widget = frame->findChild<QWidget*>(QString::fromLatin1(e.name));
        ASSERT_NE(widget, nullptr) << e.name;
        EXPECT_TRUE(widget->inherits(e.kind)) << e.name;
        EXPECT_EQ(widget->mapTo(frame, QPoint(0, 0)), e.geometry.topLeft()) << e.name;
        EXPECT_EQ(widget->size(), e.geometry.size()) << e.name;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            EXPECT_EQ(label->text(), e.text) << e.name;
        }
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(button->text(), e.text) << e.name;
        }
    }
    // The texts are the English table's, not the stored design.
    EXPECT_EQ(texte(1000), QStringLiteral("Country:"));
    EXPECT_EQ(texte(358), QStringLiteral("Custom settings"));
    EXPECT_TRUE(qobject_cast<QPushButton*>(c("OKPushButton").widget())->isDefault());
    EXPECT_FALSE(qobject_cast<QPushButton*>(c("CancelPushButton").widget())->isDefault());
    // The custom-settings button keeps the toolkit's font size, the others have 12.
    EXPECT_EQ(c("UseCustomSettingsPushButton").widget()->font().pointSizeF(), QApplication::font().pointSizeF());
    EXPECT_EQ(c("OKPushButton").widget()->font().pixelSize(), 12);

    // The country list: two columns, the first 178 wide, its heading shown; the others none.
    EXPECT_EQ(c("countryListBox").ColumnCount(), 2);
    EXPECT_EQ(c("countryListBox").ColumnWidth(0), 178);
    EXPECT_TRUE(c("countryListBox").HasHeading());
    EXPECT_EQ(c("countryListBox").Heading(0), texte(1007));
    EXPECT_EQ(c("countryListBox").Heading(1), QStringLiteral(" "));
    EXPECT_EQ(tree("countryListBox")->header()->sectionResizeMode(0), QHeaderView::Interactive);
    for (const char* list : {"networkOperatorsListBox", "configsListBox"}) {
        EXPECT_EQ(c(list).ColumnCount(), 1) << list;
        EXPECT_FALSE(c(list).HasHeading()) << list;
        EXPECT_EQ(tree(list)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn) << list;
    }
    for (const char* list : {"countryListBox", "networkOperatorsListBox", "configsListBox"})
        EXPECT_EQ(c(list).DefaultRowHeight(), 17) << list;

    click("countryListBox", QStringLiteral("Germany"));
    click("networkOperatorsListBox", QStringLiteral("Brennvik"));
    click("configsListBox", QStringLiteral("Brennvik Web"));
    screenshot(*frame, QStringLiteral("ManualNetworkSelectionWindow"));
}

TEST_F(ManualSelectionWindowTest, TheFilterShowsCountriesByLongOrShortNameSortedByLongName)
{
    open();
    QStringList all{"Austria", "Germany", "Switzerland"};
    for (int i = 0; i < 20; ++i)
        all << QStringLiteral("Zland %1").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(rows("countryListBox"), all);
    EXPECT_EQ(c("countryListBox").Cell(2, 1), QStringLiteral("CH"));
    EXPECT_EQ(c("countryListBox").CellTag(1, 0).value<std::shared_ptr<Country>>(), germany);

    auto* field = qobject_cast<QLineEdit*>(c("countryFilterEditField").widget());
    const struct {
        const char* filter;
        QStringList shown;
    } cases[] = {
        {"erm", {"Germany"}},
        {"GERM", {"Germany"}},
        {"at", {"Austria"}},  // only the short name "AT" has it
        {"ch", {"Switzerland"}},
        {"r", {"Austria", "Germany", "Switzerland", "Zland 17"}},  // "ZR" is Zland 17's short name
        {"zland 1", {"Zland 10", "Zland 11", "Zland 12", "Zland 13", "Zland 14", "Zland 15", "Zland 16", "Zland 17",
                     "Zland 18", "Zland 19"}},
        {"nowhere", {}},
        {"", all},
    };
    for (const auto& e : cases) {
        field->clear();
        QTest::keyClicks(field, QString::fromLatin1(e.filter));
        EXPECT_EQ(rows("countryListBox"), e.shown) << e.filter;
    }

    // A filter that matches nothing drops the chosen country; the operator list keeps its rows.
    click("countryListBox", QStringLiteral("Germany"));
    const QStringList operators = rows("networkOperatorsListBox");
    ASSERT_FALSE(operators.isEmpty());
    QTest::keyClicks(field, QStringLiteral("qq"));
    EXPECT_EQ(c("countryListBox").ListCount(), 0);
    EXPECT_FALSE(window->getChoosedCountry());
    EXPECT_EQ(rows("networkOperatorsListBox"), operators);
}

TEST_F(ManualSelectionWindowTest, OperatorsGroupSameNamesMarkVirtualOperatorsAndListSettingsByType)
{
    open();
    click("countryListBox", QStringLiteral("Germany"));
    EXPECT_EQ(window->getChoosedCountry(), germany);
    // One row for the Alpha group; Delta without settings is left out, its virtual operator is not.
    EXPECT_EQ(rows("networkOperatorsListBox"), (QStringList{"Alpha", "Brennvik", "+ Beta", "+ Gamma", "Eins"}));
    const auto group = std::dynamic_pointer_cast<GroupedREALNOs>(operatorTag(QStringLiteral("Alpha")));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->getGroupedNetworks().size(), 2);
    EXPECT_TRUE(std::dynamic_pointer_cast<MVNO>(operatorTag(QStringLiteral("+ Gamma"))));
    EXPECT_TRUE(rows("configsListBox").isEmpty());

    click("networkOperatorsListBox", QStringLiteral("Brennvik"));
    EXPECT_EQ(window->getChoosedOperator()->id(), 1);
    // By type, then by priority within a type; the "csd" setting is not listed.
    EXPECT_EQ(rows("configsListBox"), (QStringList{"Brennvik Web", "Brennvik Fast", "Brennvik Edge", "Brennvik WAP",
                                                   "Brennvik Picture", "Brennvik MMS"}));
    click("configsListBox", QStringLiteral("Brennvik Edge"));
    EXPECT_EQ(window->getChoosedConfig()->id(), 32);
    EXPECT_TRUE(c("configsListBox").CellTag(0, 0).value<std::shared_ptr<Config>>());

    // Another operator drops the setting; an operator with MMS settings only lists them.
    click("networkOperatorsListBox", QStringLiteral("Eins"));
    EXPECT_FALSE(window->getChoosedConfig());
    EXPECT_EQ(rows("configsListBox"), QStringList{"Eins MMS"});
    click("networkOperatorsListBox", QStringLiteral("+ Beta"));
    EXPECT_EQ(window->getChoosedOperator()->networkType(), QStringLiteral("mvno"));
    EXPECT_EQ(rows("configsListBox"), QStringList{"Beta Internet"});
    click("configsListBox", QStringLiteral("Beta Internet"));

    // Another country empties both lists and drops the operator and the setting.
    click("countryListBox", QStringLiteral("Austria"));
    EXPECT_EQ(rows("networkOperatorsListBox"), QStringList{});  // Kappa has no setting
    EXPECT_TRUE(rows("configsListBox").isEmpty());
    EXPECT_FALSE(window->getChoosedOperator());
    EXPECT_FALSE(window->getChoosedConfig());
}

TEST_F(ManualSelectionWindowTest, AGroupRowChoosesTheMemberOfTheSimsImsi)
{
    const int first = 0;  // the group's first member
    const struct {
        const char* imsi;
        int member;
    } cases[] = {
        {"262091234567890", 3},
        {"262071234567890", 2},
        {"26209", first},            // too short
        {"262991234567890", first},  // no member has it
        {"232091234567890", first},  // another country's MCC
    };
    for (const auto& e : cases) {
        Devices().mPhone->mStrCimiValue = QString::fromLatin1(e.imsi);
        open();
        click("countryListBox", QStringLiteral("Germany"));
        const auto group = std::dynamic_pointer_cast<GroupedREALNOs>(operatorTag(QStringLiteral("Alpha")));
        ASSERT_TRUE(group);
        const int member = e.member == first ? group->getGroupedNetworks().first()->id() : e.member;
        click("networkOperatorsListBox", QStringLiteral("Alpha"));
        ASSERT_TRUE(window->getChoosedOperator()) << e.imsi;
        EXPECT_EQ(window->getChoosedOperator()->id(), member) << e.imsi;
        // Only 26207 has a setting.
        EXPECT_EQ(rows("configsListBox"), member == 2 ? QStringList{"Alpha Internet"} : QStringList{}) << e.imsi;
    }
}

TEST_F(ManualSelectionWindowTest, OkNamesTheFirstMissingChoiceAndClosesWithAllThree)
{
    open();
    auto* ok = qobject_cast<QPushButton*>(c("OKPushButton").widget());
    QTest::mouseClick(ok, Qt::LeftButton);
    click("countryListBox", QStringLiteral("Germany"));
    QTest::mouseClick(ok, Qt::LeftButton);
    click("networkOperatorsListBox", QStringLiteral("Brennvik"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(hooks->messages, (QStringList{texte(1004), texte(1005), texte(1006)}));
    EXPECT_EQ(hooks->icons, QList<MessageIcon>(3, MessageIcon::Caution));
    EXPECT_TRUE(window->frame()->isVisible());
    EXPECT_FALSE(window->isConfigChoosed());
    EXPECT_EQ(rows("configsListBox").size(), 6) << "the lists stay as they were";

    click("configsListBox", QStringLiteral("Brennvik Web"));
    QTest::keyClick(window->frame(), Qt::Key_Return);
    EXPECT_FALSE(window->frame()->isVisible());
    EXPECT_TRUE(window->isConfigChoosed());
    EXPECT_FALSE(window->isCustomSettingsChoosed());
    EXPECT_EQ(window->getChoosedCountry(), germany);
    EXPECT_EQ(window->getChoosedOperator()->id(), 1);
    EXPECT_EQ(window->getChoosedConfig()->id(), 1);
    EXPECT_EQ(hooks->messages.size(), 3);
}

TEST_F(ManualSelectionWindowTest, AMissingChoiceShowsACautionBoxWithOneOkAndNoTitle)
{
    App().setHooks(std::make_unique<CoreHooks>());  // the real message box
    hooks = nullptr;
    open();
    bool seen = false;
    QTimer::singleShot(0, window->frame(), [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen = true;
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->windowTitle(), QString());
        EXPECT_EQ(box->text(), texte(1004));
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->standardButton(box->buttons().first()), QMessageBox::Ok);
        screenshot(*box, QStringLiteral("manual-selection-no-country"));
        box->buttons().first()->click();
    });
    QTest::mouseClick(qobject_cast<QPushButton*>(c("OKPushButton").widget()), Qt::LeftButton);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(window->frame()->isVisible());
    EXPECT_FALSE(window->isConfigChoosed());
}

TEST_F(ManualSelectionWindowTest, APreselectedChoiceIsSelectedAgain)
{
    const auto real = [this](int id) {
        std::shared_ptr<REALNO> found;
        for (const auto& op : GlobalDBProperties::dbComm->getRealOperators(germany))
            if (op->id() == id)
                found = op;
        return found;
    };
    // Brennvik with its UMTS setting: all three rows selected.
    {
        const std::shared_ptr<NetworkOperator> brennvik = real(1);
        ASSERT_TRUE(brennvik);
        const auto fast = GlobalDBProperties::dbComm->getConfigs(brennvik, QStringLiteral("umts"), QStringLiteral("real"));
        ASSERT_EQ(fast.size(), 1);
        open(brennvik, fast.first());
        EXPECT_EQ(c("countryListBox").Text(), QStringLiteral("Germany"));
        EXPECT_EQ(c("networkOperatorsListBox").Text(), QStringLiteral("Brennvik"));
        EXPECT_EQ(c("configsListBox").Text(), QStringLiteral("Brennvik Fast"));
        EXPECT_EQ(window->getChoosedCountry()->isoNumber(), 276);
        QTest::mouseClick(c("OKPushButton").widget(), Qt::LeftButton);
        EXPECT_TRUE(window->isConfigChoosed());
        EXPECT_EQ(window->getChoosedConfig()->id(), 33);
    }
    // A member of a group: no operator row, yet its settings with the setting selected.
    {
        const std::shared_ptr<NetworkOperator> alpha = real(2);
        ASSERT_TRUE(alpha);
        const auto web = GlobalDBProperties::dbComm->getConfigs(alpha, QStringLiteral("gprs"), QStringLiteral("real"));
        ASSERT_EQ(web.size(), 1);
        open(alpha, web.first());
        EXPECT_EQ(c("countryListBox").Text(), QStringLiteral("Germany"));
        EXPECT_EQ(c("networkOperatorsListBox").ListIndex(), -1);
        EXPECT_EQ(rows("configsListBox"), QStringList{"Alpha Internet"});
        EXPECT_EQ(c("configsListBox").ListIndex(), 0);
        EXPECT_EQ(window->getChoosedOperator(), alpha);
        QTest::mouseClick(c("OKPushButton").widget(), Qt::LeftButton);
        EXPECT_TRUE(window->isConfigChoosed());
    }
    // No setting: operator selected, settings listed, none selected.
    {
        const auto mvnos = GlobalDBProperties::dbComm->getMvnoOperators(real(4));
        ASSERT_EQ(mvnos.size(), 1);
        const std::shared_ptr<NetworkOperator> gamma = mvnos.first();
        open(gamma, nullptr);
        EXPECT_EQ(c("networkOperatorsListBox").Text(), QStringLiteral("+ Gamma"));
        EXPECT_EQ(rows("configsListBox"), QStringList{"Gamma Web"});
        EXPECT_EQ(c("configsListBox").ListIndex(), -1);
        EXPECT_FALSE(window->getChoosedConfig());
    }
    // The custom settings' pseudo operator (an empty country) is in no list: nothing selected.
    {
        open(std::make_shared<CustomSettingsOperator>(), std::make_shared<ConfigCustomSettings>());
        EXPECT_EQ(c("countryListBox").ListIndex(), -1);
        EXPECT_TRUE(rows("networkOperatorsListBox").isEmpty());
        EXPECT_TRUE(rows("configsListBox").isEmpty());
        EXPECT_EQ(window->getChoosedOperator()->networkType(), QStringLiteral("custom"));
        // Choosing a country drops the pseudo operator and its setting.
        click("countryListBox", QStringLiteral("Germany"));
        EXPECT_FALSE(window->getChoosedOperator());
        EXPECT_FALSE(window->getChoosedConfig());
    }
    // No operator: nothing chosen.
    open();
    EXPECT_EQ(c("countryListBox").ListIndex(), -1);
    EXPECT_FALSE(window->getChoosedCountry());
}

TEST_F(ManualSelectionWindowTest, ToolTipsNameTheRowUnderThePointer)
{
    open();
    const int h = 17;
    // Country list: the heading is one row; scrolled, the rows move.
    EXPECT_EQ(tipOverRow("countryListBox", 1), QStringLiteral("Germany"));
    window->countryListBox_MouseMove(5, 5);
    EXPECT_EQ(c("countryListBox").HelpTag(), QString()) << "over the heading";
    window->countryListBox_MouseMove(5, h);
    EXPECT_EQ(c("countryListBox").HelpTag(), QStringLiteral("Austria"));
    c("countryListBox").setScrollPosition(4);
    ASSERT_EQ(c("countryListBox").ScrollPosition(), 4);
    EXPECT_EQ(tipAt("countryListBox", QPoint(10, 2)), QStringLiteral("Zland 01"));
    EXPECT_EQ(tipOverRow("countryListBox", 22), QStringLiteral("Zland 19"));

    // Operator list: no heading; a group names every member, a single operator its own code.
    click("countryListBox", QStringLiteral("Germany"));
    const QStringList groupTips{"Alpha (262-07, 262-09)", "Alpha (262-09, 262-07)"};
    EXPECT_TRUE(groupTips.contains(tipOverRow("networkOperatorsListBox", 0)));
    EXPECT_EQ(tipOverRow("networkOperatorsListBox", 1), QStringLiteral("Brennvik (262-02)"));
    EXPECT_EQ(tipOverRow("networkOperatorsListBox", 3), QStringLiteral("Gamma (262-03)"));
    EXPECT_EQ(tipAt("networkOperatorsListBox", QPoint(10, 5 * h + 3)), QString()) << "below the last row";
    window->networkOperatorsListBox_MouseMove(5, 0);
    EXPECT_TRUE(groupTips.contains(c("networkOperatorsListBox").HelpTag()));
    // A row without a record clears the tip.
    c("networkOperatorsListBox").setCellTag(1, 0, QVariant());
    EXPECT_EQ(tipOverRow("networkOperatorsListBox", 1), QString());

    // The settings list shows none.
    click("networkOperatorsListBox", QStringLiteral("Eins"));
    EXPECT_EQ(tipOverRow("configsListBox", 0), QString());
}

// The program's runner shows the window modally; each way out gives its result.
TEST_F(ManualSelectionWindowTest, TheRunnerGivesBackHowTheWindowWasClosed)
{
    const auto chooseAll = [] {
        QWidget* modal = QApplication::activeModalWidget();
        auto list = [modal](const char* name) { return modal->findChild<QTreeWidget*>(QString::fromLatin1(name)); };
        auto pick = [](QTreeWidget* t, const QString& text) {
            const auto found = t->findItems(text, Qt::MatchExactly);
            ASSERT_EQ(found.size(), 1) << text.toStdString();
            QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(found.first()).center());
        };
        pick(list("countryListBox"), QStringLiteral("Germany"));
        pick(list("networkOperatorsListBox"), QStringLiteral("Brennvik"));
        pick(list("configsListBox"), QStringLiteral("Brennvik Web"));
    };
    const auto button = [](const char* name) {
        return QApplication::activeModalWidget()->findChild<QPushButton*>(QString::fromLatin1(name));
    };
    const struct {
        const char* way;
        std::function<void()> close;
        bool configChoosed;
        bool customChoosed;
    } cases[] = {
        {"OK", [&] { QTest::mouseClick(button("OKPushButton"), Qt::LeftButton); }, true, false},
        {"Cancel", [&] { QTest::mouseClick(button("CancelPushButton"), Qt::LeftButton); }, false, false},
        {"Escape", [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); }, false, false},
        {"close box", [] { QApplication::activeModalWidget()->close(); }, false, false},
        {"custom settings", [&] { QTest::mouseClick(button("UseCustomSettingsPushButton"), Qt::LeftButton); }, false, true},
    };
    for (const auto& e : cases) {
        bool driven = false;
        int afterModal = 0;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            EXPECT_EQ(modal->windowTitle(), QStringLiteral("Manual Network Settings Selection"));
            chooseAll();
            e.close();
            driven = true;
        });
        WindowManualSelectionRunner runner([&] { ++afterModal; });
        setManualSelectionRunner(std::make_shared<WindowManualSelectionRunner>(runner));
        const ManualSelectionResult result = runManualSelection(nullptr, nullptr);
        setManualSelectionRunner(nullptr);
        EXPECT_TRUE(driven) << e.way;
        EXPECT_EQ(afterModal, 1) << e.way;
        EXPECT_EQ(result.configChoosed, e.configChoosed) << e.way;
        EXPECT_EQ(result.customSettingsChoosed, e.customChoosed) << e.way;
        // The chosen records stay readable whatever the way out.
        ASSERT_TRUE(result.country && result.op && result.config) << e.way;
        EXPECT_EQ(result.country->isoNumber(), 276);
        EXPECT_EQ(result.op->id(), 1);
        EXPECT_EQ(result.config->id(), 1);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << e.way;
    }
    EXPECT_TRUE(hooks->messages.isEmpty());
}

}  // namespace

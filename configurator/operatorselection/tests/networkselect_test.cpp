// The operator-selection controller and its settings lister, offscreen, on fixture databases
// and on the shipped file; the event loop runs until the list is complete.
#include "cvl/app.h"
#include "cvl/constants.h"
#include "cvl/differfunktions.h"
#include "cvl/manualselection.h"
#include "cvl/networkselect.h"
#include "cvl/realsqldb.h"
#include "cvl/resourcemanager.h"
#include "operatordb_fixture.h"

#include <testsupport/pump.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace cvl;
using cvl::testing::FixtureSetting;
using cvl::testing::OperatorDbFixture;

namespace {

// Takes the place of the program's message box and exit: a text or exit code the code under test
// hands over is only noted, so the test process lives on after a quit and can check its code. The
// lists only grow, so a test that checks a second run clears them in between.
class RecordingHooks : public CoreHooks {
public:
    void showMessage(const QString& text, cvl::MessageIcon) override { messages << text; }
    void quit(int code) override { quits << code; }
    QStringList messages;
    QList<int> quits;
};

// A connection whose statements fail from the n-th on.
class FailingDB : public RealSQLDB {
public:
    // With failFrom at 0 no statement fails. A test can therefore open the database and read the
    // countries undisturbed and set failFrom later, just before the part that is to break.
    FailingDB(const QString& path, int failFrom)
        : RealSQLDB(path, QStringLiteral("test"), QStringLiteral("qx"), QStringLiteral("jz")), failFrom(failFrom)
    {
    }
    QStringList getLinesFromTable(const QString& statement) override
    {
        // The counter goes up before the comparison, and also while failures are switched off.
        // With count at 0 and failFrom at 20, calls 1 to 19 reach the real database, and call 20
        // and each later one throw.
        if (++count >= failFrom && failFrom > 0)
            throw DBException(QStringLiteral("disk I/O error"), 10);
        return RealSQLDB::getLinesFromTable(statement);
    }
    int failFrom;
    int count = 0;
};

class Caller : public FetchConfigsInterface {
public:
    // Counts calls instead of setting a flag, so a test can tell one callback from none and also
    // from two.
    void endOfConfigsRead() override { ++calls; }
    int calls = 0;
};

// Builds a setting for Germany, country 276 and MCC 262. The owner is an id read together with
// kind: 5 with "real" is the network added as 5, 100002 with "mvno" the virtual operator added
// under that id. The MNC is given separately and has to match the owning network for the row text
// to come out right.
FixtureSetting setting(int id, int owner, int mnc, const QString& type, const QString& name, int priority,
                       const QString& kind = QStringLiteral("real"))
{
    FixtureSetting s;
    s.id = id;
    s.owner = owner;
    s.kind = kind;
    s.country = 276;
    s.mcc = 262;
    s.mnc = mnc;
    s.type = type;
    s.name = name;
    s.priority = priority;
    s.apn = QStringLiteral("apn");
    return s;
}

class NetworkSelectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("cvlDB.db"));
        auto recording = std::make_unique<RecordingHooks>();
        // The plain pointer is taken before the move, because the unique_ptr is empty afterwards.
        // From then on the App owns the object and the tests only borrow it.
        hooks = recording.get();
        App().setHooks(std::move(recording));
        GlobalDBProperties::cryptObj = std::make_shared<Crypt>();
        DialupNetwork::Make_Shortcuts();
    }
    void TearDown() override
    {
        // The controller goes first, while the global objects that its window and lister may use
        // still exist. The globals are static and outlive a test, so each one set here or in a
        // test is put back by hand; otherwise an own setting switched on in one test would show up
        // in the next.
        ctrl.reset();
        GlobalDBProperties::dbComm.reset();
        GlobalDBProperties::allCountries.clear();
        GlobalDBProperties::cryptObj.reset();
        GlobalDBProperties::customSettingsConfig.reset();
        GlobalDBProperties::customSettingsActive = false;
        resetApp();
    }

    // Germany with networks in name order Alpha, Alpha, Brennvik, Delta, Eins; Brennvik with
    // settings of three types, two of the same name and a "csd" one, Delta with none of its
    // own but a virtual operator with one, Eins on MNC 01.
    void fill()
    {
        // The fixture object is local, so it is gone when this method returns and before open()
        // connects to the same file. Call fill() before open().
        OperatorDbFixture f(path);
        OperatorDbFixture::fillStandard(f);
        f.addSetting(setting(20, 1, 2, QStringLiteral("umts"), QStringLiteral("Brennvik Fast"), 0));
        f.addSetting(setting(21, 1, 2, QStringLiteral("gprs"), QStringLiteral("Twin"), 2));
        f.addSetting(setting(22, 1, 2, QStringLiteral("gprs"), QStringLiteral("Twin"), 3));
        f.addSetting(setting(23, 1, 2, QStringLiteral("csd"), QStringLiteral("Dialup"), 0));
        f.addNetwork(4, 276, 262, 3, QStringLiteral("Delta"));
        f.addMvno(100002, QStringLiteral("Gamma"), 4);
        f.addSetting(setting(24, 100002, 3, QStringLiteral("gprs"), QStringLiteral("Gamma Web"), 1, QStringLiteral("mvno")));
        f.addNetwork(5, 276, 262, 1, QStringLiteral("Eins"));
        f.addSetting(setting(25, 5, 1, QStringLiteral("gprs"), QStringLiteral("Eins Net"), 1));
    }
    // Puts the parts together in the order they depend on each other: connection, communicator,
    // countries, controller. A test that wants failing statements passes its own database object,
    // otherwise a plain one on path is made. Changes to path must come before this call.
    void open(std::shared_ptr<RealSQLDB> db = nullptr)
    {
        if (!db)
            db = std::make_shared<RealSQLDB>(path, QStringLiteral("test"), QStringLiteral("qx"), QStringLiteral("jz"));
        db->connect();
        GlobalDBProperties::dbComm = std::make_shared<DBCommunicator>(db);
        GlobalDBProperties::allCountries = GlobalDBProperties::dbComm->getAllCountriesWithNotEmptyOperators();
        differFunktions::SortCountryArray(GlobalDBProperties::allCountries);
        ctrl = std::make_unique<ctrl_networkselect>();
    }
    ConfigListModel& rows() { return *ctrl->vw_networkselect->ListBox1()->rows(); }
    QStringList texts()
    {
        QStringList out;
        for (int r = 0; r < rows().ListCount(); ++r)
            out << rows().text(r);
        return out;
    }
    // Runs the event loop until the lister has left the Running state. Completed and Ended both
    // count as the end, so true does not mean success and tests check the state afterwards. The
    // lister is dereferenced, so runFetchConfigsThread() has to come first.
    bool runToEnd()
    {
        return testsupport::pumpUntil([&] {
            return ctrl->fetchConfigDataThread->state() != FetchConfigsThread::State::Running;
        }, 60000);
    }

    // Each test has a directory of its own, so its database starts empty. It is removed with the
    // test object, which is after TearDown has let go of the communicator.
    QTemporaryDir dir;
    QString path;
    RecordingHooks* hooks = nullptr;
    std::unique_ptr<ctrl_networkselect> ctrl;
};

// Networks come in name order, which is why Eins with MNC 01 is last. Within a network the type
// counts before the priority: both gprs "Twin" settings with priorities 2 and 3 stand before the
// umts "Brennvik Fast" with 0. The rows of virtual operators follow, under their own names. The
// "csd" setting gives no row, and neither does Delta itself, which has no setting.
const QStringList kFixtureRows = {
    "DE Alpha Alpha Internet - [262-07]",
    "DE Brennvik Brennvik Web - [262-02]",
    "DE Brennvik Twin - [262-02]",
    "DE Brennvik Twin - [262-02]",
    "DE Brennvik Brennvik Fast - [262-02]",
    "DE Brennvik Brennvik MMS - [262-02]",
    "DE Beta Beta Internet - [262-02]",
    "DE Gamma Gamma Web - [262-03]",
    "DE Eins Eins Net - [262-01]",
};

}  // namespace

TEST_F(NetworkSelectTest, ListsEveryOperatorAndSettingInOrderWithTheirTags)
{
    fill();
    open();
    // A country without networks, listed first, adds nothing.
    GlobalDBProperties::allCountries.prepend(
        std::make_shared<Country>(250, QStringLiteral("FR"), QStringLiteral("France"), 2, QList<int>{208}));
    ctrl->runFetchConfigsThread();
    FetchConfigsThread* lister = ctrl->fetchConfigDataThread.get();
    ASSERT_TRUE(lister);
    EXPECT_EQ(rows().ListCount(), 0);  // nothing before the event loop runs
    ctrl->runFetchConfigsThread();
    EXPECT_EQ(ctrl->fetchConfigDataThread.get(), lister);  // one lister per run

    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(lister->state(), FetchConfigsThread::State::Completed);
    EXPECT_TRUE(ctrl->listAlreadyFilled);
    EXPECT_EQ(texts(), kFixtureRows);
    EXPECT_TRUE(hooks->messages.isEmpty());

    // The two "Twin" rows have the same text, so only the tags tell them apart: row 2 must carry
    // setting 21 with priority 2, row 3 setting 22 with priority 3.
    const struct {
        int row;
        int opId;
        const char* opType;
        int configId;
        const char* configType;
    } tags[] = {{0, 2, "real", 4, "gprs"},   {2, 1, "real", 21, "gprs"}, {3, 1, "real", 22, "gprs"},
                {4, 1, "real", 20, "umts"},  {5, 1, "real", 2, "mms"},   {6, 100001, "mvno", 3, "gprs"},
                {7, 100002, "mvno", 24, "gprs"}, {8, 5, "real", 25, "gprs"}};
    for (const auto& t : tags) {
        // An assertion rather than an expectation, because the lines below dereference both tags.
        ASSERT_TRUE(rows().operatorTag(t.row) && rows().configTag(t.row)) << t.row;
        EXPECT_EQ(rows().operatorTag(t.row)->id(), t.opId) << t.row;
        EXPECT_EQ(rows().operatorTag(t.row)->networkType(), QString::fromLatin1(t.opType)) << t.row;
        EXPECT_EQ(rows().configTag(t.row)->id(), t.configId) << t.row;
        EXPECT_EQ(rows().configTag(t.row)->configType(), QString::fromLatin1(t.configType)) << t.row;
    }
    EXPECT_TRUE(std::dynamic_pointer_cast<MVNO>(rows().operatorTag(6)));

    // The lookups: first matching row, type in any case; nothing for an unknown pair.
    EXPECT_EQ(ctrl->getOperatorFromList(1, QStringLiteral("REAL")), rows().operatorTag(1));
    // An id alone is not enough for a match: operator 1 exists, but as "real", so asking for it as
    // "mvno" gives nothing. The same goes for setting 22, which is gprs and not umts.
    EXPECT_FALSE(ctrl->getOperatorFromList(1, QStringLiteral("mvno")));
    EXPECT_EQ(ctrl->getConfigFromList(22, QStringLiteral("GPRS")), QList<std::shared_ptr<Config>>{rows().configTag(3)});
    EXPECT_TRUE(ctrl->getConfigFromList(22, QStringLiteral("umts")).isEmpty());
    // Filling the list selects nothing, so there is no chosen operator or setting even when all
    // rows are there.
    EXPECT_FALSE(ctrl->getChoosedOperator());
    EXPECT_TRUE(ctrl->getChoosedConfigs().isEmpty());
}

TEST_F(NetworkSelectTest, TheEventLoopRunsBetweenRowsAndTopRowsDisturbNoTags)
{
    fill();
    open();
    ctrl->runFetchConfigsThread();
    // The start values are ones that fail the checks below, so the test cannot pass if the inner
    // timer never fires.
    int seenRows = -1;
    bool sawUnlisted = true;
    std::shared_ptr<NetworkOperator> seenAlpha;
    // Queued after the lister's first slice: runs while the list is still filling.
    QTimer::singleShot(0, [&] {
        QTimer::singleShot(0, [&] {
            seenRows = rows().ListCount();
            // Network 2 owns the first row, so it must be found as soon as any row is listed.
            // Setting 25 belongs to the last row and must not be found yet.
            seenAlpha = ctrl->getOperatorFromList(2, QStringLiteral("real"));
            sawUnlisted = !ctrl->getConfigFromList(25, QStringLiteral("gprs")).isEmpty();
            // This pushes the rows listed so far down by one while the lister still has rows to
            // add. Tags tied to fixed row numbers would from here on be off by one.
            rows().InsertRow(0, QStringLiteral("TOP"));
        });
    });
    ASSERT_TRUE(runToEnd());
    ASSERT_GT(seenRows, 0);
    EXPECT_LT(seenRows, kFixtureRows.size());
    EXPECT_TRUE(seenAlpha);
    EXPECT_FALSE(sawUnlisted);
    ASSERT_EQ(texts(), QStringList{"TOP"} + kFixtureRows);
    // The inserted row was given no tags and must not have taken over those of the row it pushed
    // down.
    EXPECT_FALSE(rows().operatorTag(0) || rows().configTag(0));
    for (int r = 1; r < rows().ListCount(); ++r) {
        ASSERT_TRUE(rows().operatorTag(r) && rows().configTag(r)) << r;
        // Compares each tag with the text of its own row. "DE Alpha Alpha Internet - [262-07]" has
        // to contain "Alpha Alpha Internet", the operator's name, a space and the setting's name,
        // so a tag that slipped to a neighbouring row is noticed.
        EXPECT_TRUE(rows().text(r).contains(rows().operatorTag(r)->name() + u' ' + rows().configTag(r)->name())) << r;
    }
}

TEST_F(NetworkSelectTest, ADatabaseErrorHalfwayKeepsTheRowsAndSkipsTheCallback)
{
    fill();
    auto db = std::make_shared<FailingDB>(path, 0);
    open(db);
    // Opening has already run statements and raised the counter. Starting again from 0 makes
    // failFrom count from the beginning of the listing.
    db->count = 0;
    db->failFrom = 20;  // within the real networks of the one country
    ctrl->runFetchConfigsThread();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(ctrl->fetchConfigDataThread->state(), FetchConfigsThread::State::Ended);
    EXPECT_GT(rows().ListCount(), 0);
    EXPECT_LT(rows().ListCount(), kFixtureRows.size());
    // What remains is an unbroken beginning of the full list, with no row missing or out of order.
    EXPECT_EQ(texts(), kFixtureRows.mid(0, rows().ListCount()));
    EXPECT_FALSE(ctrl->listAlreadyFilled);
    // A database error is shown once with its text, and the configurator stays open. This sets it
    // apart from other errors, which also ask to quit.
    EXPECT_EQ(hooks->messages, QStringList{"Error: disk I/O error"});
    EXPECT_TRUE(hooks->quits.isEmpty());
}

TEST_F(NetworkSelectTest, AnyOtherErrorClosesTheConfiguratorWithCodeOne)
{
    fill();
    open();
    // A missing caller at the end.
    FetchConfigsThread lister;
    // The caller is needed only after the last row, so the whole list is filled before the error
    // appears. That is why the full row count is expected together with the message.
    lister.init(GlobalDBProperties::dbComm, nullptr, &rows(), GlobalDBProperties::allCountries);
    lister.Run();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return lister.state() != FetchConfigsThread::State::Running; }, 60000));
    EXPECT_EQ(rows().ListCount(), kFixtureRows.size());
    EXPECT_EQ(hooks->messages, QStringList{"undefined error, the application will close now..."});
    EXPECT_EQ(hooks->quits, QList<int>{1});

    // No database object.
    hooks->messages.clear();
    hooks->quits.clear();
    // The global communicator is dropped as well, so the lister has no database from either place.
    // The country list stays filled, which is what makes it need one.
    GlobalDBProperties::dbComm.reset();
    Caller caller;
    FetchConfigsThread second;
    second.init(nullptr, &caller, &rows(), GlobalDBProperties::allCountries);
    second.Run();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return second.state() != FetchConfigsThread::State::Running; }));
    // The callback means that the list is complete, so a run that broke off must not make it.
    EXPECT_EQ(caller.calls, 0);
    EXPECT_EQ(hooks->quits, QList<int>{1});

    // No countries: the callback at once, no rows.
    Caller empty;
    ConfigListModel list;
    FetchConfigsThread third;
    // The database is missing here too, but without countries nothing is asked of it. The run
    // therefore counts as completed and not as an error.
    third.init(nullptr, &empty, &list, {});
    third.Run();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return empty.calls == 1; }));
    EXPECT_EQ(list.ListCount(), 0);
    EXPECT_EQ(third.state(), FetchConfigsThread::State::Completed);
}

TEST_F(NetworkSelectTest, KillEndsTheListerSilently)
{
    fill();
    open();
    ctrl->runFetchConfigsThread();
    // Kill() is called from the event loop and not right after the start, so it meets a lister
    // that is already at work.
    QTimer::singleShot(0, [&] { ctrl->fetchConfigDataThread->Kill(); });
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(ctrl->fetchConfigDataThread->state(), FetchConfigsThread::State::Ended);
    // The condition is never true, so this just keeps the event loop going for a while. A slice or
    // callback still queued after Kill() would run now and be caught by the checks below.
    testsupport::pumpUntil([] { return false; }, 50);
    EXPECT_LT(rows().ListCount(), kFixtureRows.size());
    EXPECT_FALSE(ctrl->listAlreadyFilled);
    EXPECT_TRUE(hooks->messages.isEmpty());
}

TEST_F(NetworkSelectTest, TheOwnSettingGoesOnceAtTheTop)
{
    fill();
    open();
    ctrl->addCustomSettingsToListBox();  // switched off: nothing
    EXPECT_EQ(rows().ListCount(), 0);
    ctrl->runFetchConfigsThread();
    ASSERT_TRUE(runToEnd());

    GlobalDBProperties::customSettingsActive = true;
    GlobalDBProperties::customSettingsConfig = std::make_shared<ConfigCustomSettings>();
    ctrl->addCustomSettingsToListBox();
    const auto first = GlobalDBProperties::customSettingsConfig;
    GlobalDBProperties::customSettingsConfig = std::make_shared<ConfigCustomSettings>();
    ctrl->addCustomSettingsToListBox();
    // The second call replaced the row of the first one instead of adding another: nine fixture
    // rows and one own setting make ten. The text and tag of row 0 must belong to the newer
    // object.
    ASSERT_EQ(rows().ListCount(), kFixtureRows.size() + 1);
    EXPECT_EQ(rows().text(0), GlobalDBProperties::customSettingsConfig->name());
    EXPECT_EQ(rows().configTag(0), GlobalDBProperties::customSettingsConfig);
    ASSERT_TRUE(std::dynamic_pointer_cast<CustomSettingsOperator>(rows().operatorTag(0)));
    EXPECT_EQ(ctrl->getOperatorFromList(0, QStringLiteral("custom")), rows().operatorTag(0));
    // The own setting is found under id -1 and its operator under id 0, both with type "custom".
    // value(0) gives a null pointer for an empty list, so a failed lookup ends in a failed
    // comparison and not in a crash.
    EXPECT_EQ(ctrl->getConfigFromList(-1, QStringLiteral("custom")).value(0), GlobalDBProperties::customSettingsConfig);
    EXPECT_EQ(texts().mid(1), kFixtureRows);
}

TEST_F(NetworkSelectTest, TheShippedFileGivesOneRowPerSetting)
{
    // Replaces the path chosen in SetUp, so that open() reads the shipped file. fill() must not be
    // called in this test, as it would write its fixture to that path.
    path = QStringLiteral(CVL_OPERATOR_DB);
    // The window's caption and heading come from the text table, as in the program.
    GlobalsAndUtils::setFolders(QStringLiteral(CVL_RESOURCES_DIR));
    App().mResourceManager = std::make_unique<klResourceManager>();
    App().setlanguage(2);
    open();
    ctrl->runFetchConfigsThread();
    ASSERT_TRUE(runToEnd());
    EXPECT_TRUE(ctrl->listAlreadyFilled);
    // The exact number holds for this state of the data only. With another version the test still
    // asks for at least one row and checks the first one in full.
    if (QByteArray(CVL_PROVIDERS_VERSION).startsWith("20230416")) {
        EXPECT_EQ(rows().ListCount(), 2339);
    }
    ASSERT_GT(rows().ListCount(), 0);
    // The key is MCC and MNC joined, 213 and 03, which the row text shows as [213-03]. The
    // expected text and ids are read through the communicator, so they follow the data when names
    // or ids in the file change.
    const auto andorra = GlobalDBProperties::dbComm->getRealOperator(QStringLiteral("21303"));
    ASSERT_TRUE(andorra);
    const auto settings = GlobalDBProperties::dbComm->getConfigs(andorra, QStringLiteral("gprs"), QStringLiteral("real"));
    ASSERT_FALSE(settings.isEmpty());
    EXPECT_EQ(rows().text(0), QStringLiteral("AD ") + andorra->name() + u' ' + settings.first()->name() +
                                  QStringLiteral(" - [213-03]"));
    EXPECT_EQ(rows().operatorTag(0)->id(), andorra->id());
    EXPECT_EQ(rows().configTag(0)->id(), settings.first()->id());

    auto& window = *ctrl->vw_networkselect;
    EXPECT_FALSE(window.isVisible());
    window.show();
    const QString folder = QStringLiteral(CVL_TEST_ARTIFACTS);
    // Saving a picture does not create missing folders, so the folder has to exist first.
    QDir().mkpath(folder);
    EXPECT_EQ(window.PushButtonClose()->text(), GlobalsAndUtils::texte(319));
    EXPECT_FALSE(window.PushButtonClose()->text().isEmpty());
    EXPECT_TRUE(window.grab().save(folder + QStringLiteral("/vw_networkselect.png")));
    EXPECT_EQ(window.ListBox1()->objectName(), QStringLiteral("ListBox1"));
    EXPECT_EQ(window.ListBox1()->model()->columnCount(), 1);
}

TEST_F(NetworkSelectTest, TheManualListsGroupSameNamesAndMarkVirtualOperators)
{
    {
        // The inner block destroys the fixture object before open() connects to the same file.
        OperatorDbFixture f(path);
        OperatorDbFixture::fillStandard(f);
        // Brennvik gets a setting of every listed type and a "csd" one.
        f.addSetting(setting(30, 1, 2, QStringLiteral("umts"), QStringLiteral("Fast"), 0));
        f.addSetting(setting(31, 1, 2, QStringLiteral("edge"), QStringLiteral("Edge"), 0));
        f.addSetting(setting(32, 1, 2, QStringLiteral("wap"), QStringLiteral("Wap"), 0));
        f.addSetting(setting(33, 1, 2, QStringLiteral("csd"), QStringLiteral("Dialup"), 0));
        f.addNetwork(4, 276, 262, 3, QStringLiteral("Delta"));
        f.addMvno(100002, QStringLiteral("Gamma"), 4);
        f.addSetting(setting(24, 100002, 3, QStringLiteral("gprs"), QStringLiteral("Gamma Web"), 1, QStringLiteral("mvno")));
        f.addNetwork(5, 276, 262, 1, QStringLiteral("Eins"));
        f.addSetting(setting(25, 5, 1, QStringLiteral("gprs"), QStringLiteral("Eins Net"), 1));
    }
    open();
    std::shared_ptr<Country> germany;
    // The country is picked by its ISO number, so its place in the sorted list does not matter.
    for (const auto& c : GlobalDBProperties::allCountries)
        if (c->isoNumber() == 276)
            germany = c;
    ASSERT_TRUE(germany);
    const QList<OperatorRow> rows = operatorRowsForCountry(germany);
    QStringList shown;
    for (const auto& row : rows)
        shown << row.text;
    // The two Alphas of one group are one row; Delta has no setting, its virtual operator has.
    EXPECT_EQ(shown, (QStringList{"Alpha", "Brennvik", "+ Beta", "+ Gamma", "Eins"}));
    // Networks of the same name share one row, and its tag is then a group and not a single
    // network. Code that reads the tag has to expect both kinds, as the casts for rows 0, 1 and 3
    // show.
    const auto group = std::dynamic_pointer_cast<GroupedREALNOs>(rows[0].tag);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->getGroupedNetworks().size(), 2);
    EXPECT_TRUE(std::dynamic_pointer_cast<MVNO>(rows[3].tag));
    EXPECT_FALSE(operatorRowsForCountry(nullptr).size());

    const auto brennvik = std::dynamic_pointer_cast<NetworkOperator>(rows[1].tag);
    ASSERT_TRUE(brennvik);
    QStringList types;
    for (const auto& config : configsForOperator(brennvik))
        types << config->configType();
    // removeDuplicates() keeps the first of equal entries, so the comparison checks the order in
    // which the types come as well as which ones occur. "csd" is not among them although Brennvik
    // has such a setting.
    types.removeDuplicates();
    EXPECT_EQ(types, (QStringList{"gprs", "umts", "edge", "wap", "mms"}));
    EXPECT_TRUE(configsForOperator(nullptr).isEmpty());
}

/*
 * Checks the path of a displayed text: klResourceManager loads a language's table, texte looks up
 * a number in it and replaces the tags, and the plug-in set filters the result once it exists.
 * Most tests use small tables written into the fixture's folder, while one goes through the
 * shipped tables. The last test drives the plug-in dispatcher directly, one case per row. Resource
 * folder, modem name and manager are global, which makes the order of setting them and looking up
 * texts matter.
 */
#include "cvl/plugins.h"
#include "cvl/resourcemanager.h"

#include "fixture.h"

#include <QSet>

#include <functional>

using namespace cvl;
using namespace cvl::testing;
namespace G = cvl::GlobalsAndUtils;

class Texts : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // The folder must point to the test tables before rm() first builds the manager, because
        // that already loads English.
        G::Ordner_Resources = dir.path() + QStringLiteral("/Resources/");
        // The English lines cover a duplicate number, a second "=", a blank after the number, and
        // tags in both cases of letters.
        table("English", "1=Hello\r5=first\r5=second\r12=one=two\r13 =blank\r20=a<br>b<BR>c\r21=[<Modem_Name>]\r22=x<p>y<P>z\r"
                         "23=<br><p><modem_name>\r");
        table("German", "1=Hallo\r");
        // French gets a folder but no table, so it is listed as available and yet fails to load.
        QDir().mkpath(G::Ordner_Resources + "French.lproj");
    }
    void table(const QString& language, const QByteArray& content)
    {
        QDir().mkpath(G::Ordner_Resources + language + ".lproj");
        writeFile(G::Ordner_Resources + language + ".lproj/Talvera.res", content);
    }
    klResourceManager& rm()
    {
        // Built on first use and not in SetUp, so that a test can look up a text without a
        // manager, remove a table or change the folder beforehand.
        if (!App().mResourceManager)
            App().mResourceManager = std::make_unique<klResourceManager>();
        return *App().mResourceManager;
    }
};

TEST_F(Texts, LookupRules)
{
    EXPECT_EQ(G::texte(1), "") << "no text table yet";
    rm();
    EXPECT_TRUE(hooks->messages.isEmpty());
    EXPECT_EQ(G::texte(1), "Hello");
    EXPECT_EQ(G::texte(73), "Error: No resource found for index: <73>");
    // Of two lines with the same number the later one wins, the reverse of the lookup in
    // Preferences.
    EXPECT_EQ(G::texte(5), "second");
    // The value ends at the second "=", so "12=one=two" gives "one".
    EXPECT_EQ(G::texte(12), "one");
    // The blank before "=" belongs to the key, so "13 " is not found under 13.
    EXPECT_EQ(G::texte(13), "Error: No resource found for index: <13>");
    EXPECT_EQ(G::texte(20), "a\rb\rc");
    // The modem name is inserted at lookup, not at loading: the same entry gives empty brackets
    // now and the name once it is set.
    EXPECT_EQ(G::texte(21), "[]");
    G::Modem_Name = QStringLiteral("Halvik E220");
    EXPECT_EQ(G::texte(21), "[Halvik E220]");
    EXPECT_EQ(G::texte(22), "x<p>y<P>z") << "no text filter before the plug-in set exists";
    App().Xtension = std::make_unique<LoadXtensions>();
    EXPECT_EQ(G::texte(22), "x\ry\rz");
    // The br tag, the p tag and the name tag are replaced in turn, giving two CRs and the modem
    // name.
    EXPECT_EQ(G::texte(23), "\r\rHalvik E220");
}

TEST_F(Texts, LoadingLanguages)
{
    QStringList langs;
    rm().getAvailableLanguages(langs);
    EXPECT_EQ(QSet<QString>(langs.begin(), langs.end()), (QSet<QString>{"English", "German", "French"}));
    EXPECT_TRUE(rm().Load("german"));
    EXPECT_EQ(G::texte(1), "Hallo");
    // A language without a folder is refused silently, unlike French below, whose folder lacks the
    // table and brings up a message.
    EXPECT_FALSE(rm().Load("Japanese"));
    EXPECT_EQ(G::texte(1), "Hallo");
    EXPECT_TRUE(hooks->messages.isEmpty());

    // A language folder without its table: "ups ", false, and the loaded texts stay.
    EXPECT_FALSE(rm().Load("French"));
    EXPECT_EQ(hooks->messages, QStringList{"ups "});
    EXPECT_EQ(G::texte(1), "Hallo");
    EXPECT_TRUE(rm().Load("ENGLISH"));
    EXPECT_EQ(G::texte(1), "Hello");
}

TEST_F(Texts, MissingEnglishTableQuits)
{
    // The table has to go before rm() is called, since building the manager is what reports the
    // loss and asks to quit.
    QFile::remove(G::Ordner_Resources + "English.lproj/Talvera.res");
    rm();
    EXPECT_EQ(hooks->messages, QStringList{"Attention: Important system files of Talvera for Mac OS are missing - Please reinstall the software."});
    // The hook only counts the request, so the test goes on and finds a manager with no texts.
    EXPECT_EQ(hooks->quits, 1);
    EXPECT_EQ(G::texte(1), "Error: No resource found for index: <1>");
}

TEST_F(Texts, ShippedTablesAreCompleteAndAlike)
{
    G::Ordner_Resources = resourcesDir() + u'/';
    klResourceManager& r = rm();
    EXPECT_TRUE(hooks->messages.isEmpty());
    // Reads a shipped table directly, checks its form and returns its numbers, so that the two
    // languages can be compared as sets.
    auto keys = [](const QString& language) {
        QFile f(QStringLiteral(CVL_RESOURCES_DIR "/") + language + ".lproj/Talvera.res");
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << language.toStdString();
        const QByteArray content = f.readAll();
        EXPECT_FALSE(content.contains('\n'));
        const auto table = klResourceManager::parseTable(content);
        for (auto it = table.begin(); it != table.end(); ++it) {
            bool number = false;
            it.key().toInt(&number);
            // The key must be the plain decimal form of its number; "07" would fail, because 7 is
            // written back as "7".
            EXPECT_TRUE(number && QString::number(it.key().toInt()) == it.key()) << it.key().toStdString();
            EXPECT_FALSE(it.value().isEmpty()) << it.key().toStdString();
        }
        const auto list = table.keys();
        return QSet<QString>(list.begin(), list.end());
    };
    const QSet<QString> english = keys("English");
    // A number present in one language only would show an error text to users of the other.
    EXPECT_EQ(english, keys("German"));
    // Every number the configurator shows.
    for (int n : {1, 2, 3, 6, 10, 11, 12, 30, 31, 33, 34, 35, 38, 41, 42, 44, 45, 48, 52, 53, 54, 55, 57, 58, 61, 64, 65,
                  73, 75, 122, 129, 137, 138, 139, 140, 141, 142, 144, 145, 146, 147, 148, 149, 150, 151, 153, 154, 155, 156,
                  157, 158, 159, 160, 162, 164, 165, 166, 170, 177, 311, 319, 339, 340, 345, 358, 359, 365, 366, 368, 369,
                  370, 371, 374, 375, 379, 383, 385, 386, 388, 389, 390, 394, 395, 396, 397, 398, 399, 400, 401, 402, 418,
                  419, 420, 431, 432, 433, 449, 612, 800, 801, 802, 900, 1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007,
                  1008, 1009, 1010, 1011})
        EXPECT_TRUE(english.contains(QString::number(n))) << n;
    EXPECT_TRUE(G::texte(801).contains("HSDPA"));
    EXPECT_TRUE(G::texte(802).contains("GPRS"));
    ASSERT_TRUE(r.Load("German"));
    EXPECT_EQ(G::texte(2), QString::fromUtf8("Gerät:"));
    EXPECT_TRUE(G::texte(12).contains(u'\r'));
}

TEST(PluginBus, EdgeCases)
{
    // Puts its tag before the value it receives, so an answer tells which plug-in gave it and what
    // it was given; "-" stands for no value.
    struct Echo : SchemaPlugin {
        explicit Echo(QString tag) : tag(std::move(tag)) {}
        PluginValue GetSignal(int, const PluginValue& v) override { return tag + v.value_or("-"); }
        QString tag;
    };
    struct Row {
        const char* name;
        std::function<PluginValue(LoadXtensions&)> run;
        // An empty optional means that nothing answered, which is different from an answer with
        // empty text.
        PluginValue expected;
    };
    // Registered by address, so both are declared outside the loop and outlive each LoadXtensions
    // that refers to them.
    Echo first(QStringLiteral("1:")), second(QStringLiteral("2:"));
    const Row rows[] = {
        {"<p> becomes CR", [](LoadXtensions& x) { return x.PluginManager.SignalEvent(1, QStringLiteral("a<p>b<P>c")); },
         QStringLiteral("a\rb\rc")},
        {"modem name, empty before identification",
         [](LoadXtensions& x) {
             // The name is global and may be left from another row or test, so the row sets the
             // state it needs itself.
             GlobalsAndUtils::Modem_Name.clear();
             return x.PluginManager.SignalEvent(1, QStringLiteral("[<Modem_Name>]"));
         },
         QStringLiteral("[]")},
        {"modem name after identification",
         [](LoadXtensions& x) {
             GlobalsAndUtils::Modem_Name = QStringLiteral("ZTE MF332");
             return x.PluginManager.SignalEvent(1, QStringLiteral("[<MODEM_NAME>]"));
         },
         QStringLiteral("[ZTE MF332]")},
        {"event 2 passes the text", [](LoadXtensions& x) { return x.PluginManager.SignalEvent(2, QStringLiteral("a<p>")); },
         QStringLiteral("a<p>")},
        {"event 3 answers nothing", [](LoadXtensions& x) { return x.PluginManager.SignalEvent(3, QStringLiteral("t")); },
         std::nullopt},
        {"two plug-ins: the second's answer to the caller's value",
         [&](LoadXtensions& x) {
             // Takes out the plug-in registered by default, leaving only the two echoes to answer.
             x.PluginManager.Table_PLUGINS_PARSE_TEXT_RESOURCES.clear();
             x.PluginManager.RegisterOnEvent(1, &first);
             x.PluginManager.RegisterOnEvent(1, &second);
             // Each plug-in is given the caller's value and the last answer counts; chaining them
             // would give "2:1:v".
             return x.PluginManager.SignalEvent(1, QStringLiteral("v"));
         },
         QStringLiteral("2:v")},
        {"unknown event not registered",
         [&](LoadXtensions& x) {
             x.PluginManager.RegisterOnEvent(5, &first);
             // A new set holds one plug-in in each of these tables, so a size of 1 shows that
             // event 5 was added to neither.
             const bool unchanged = x.PluginManager.Table_PLUGINS_PARSE_TEXT_RESOURCES.size() == 1 &&
                                    x.PluginManager.Table_PLUGINS_GUI_SET_SPEED_OPTIONS.size() == 1;
             return PluginValue(unchanged ? QStringLiteral("unchanged") : QStringLiteral("changed"));
         },
         QStringLiteral("unchanged")},
        {"event without plug-ins answers nothing",
         [](LoadXtensions& x) {
             // With its default plug-in, event 2 returned the text above; with the table emptied
             // there is no answer at all.
             x.PluginManager.Table_PLUGINS_GUI_SET_SPEED_OPTIONS.clear();
             return x.PluginManager.SignalEvent(2, QStringLiteral("t"));
         },
         std::nullopt},
    };
    for (const Row& row : rows) {
        // A new set per row keeps cleared tables and added plug-ins from reaching the next one.
        LoadXtensions x;
        EXPECT_EQ(row.run(x), row.expected) << row.name;
    }
    // The rows leave a modem name behind that later lookups would insert into their texts.
    GlobalsAndUtils::Modem_Name.clear();
}

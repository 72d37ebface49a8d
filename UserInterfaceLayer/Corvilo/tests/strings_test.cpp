// The strings tables: every key the main application and the SMS engine look up has an English
// text, the window files carry texts rather than keys, and the windows show no raw key.
#include "app_fixture.h"

#include "Preferences/QXCVLPreferencesCtrl.h"
#include "Preferences/QXCVLPreferencesManager.h"
#include "core/QXCVLStrings.h"

#include "qxsms/QXSMSMessageInputView.h"
#include "qxsms/SMSLocalizedString.h"
#include "smskit/Constants.h"

#include "corvilo/plist.h"

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QToolBar>

#include <map>

using namespace cvl;

namespace {

const QString kSource = QStringLiteral(CORVILO_SOURCE_DIR);

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList sourceFiles(const QString& folder, const QStringList& patterns)
{
    QStringList files;
    QDirIterator it(kSource + QLatin1Char('/') + folder, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (!f.contains(QLatin1String("/tests/")) && !f.contains(QLatin1String("/fuzz/")))
            files << f;
    }
    return files;
}

// The C++ string literals in text, joined as the compiler joins adjacent ones, escapes read.
QString joinLiterals(const QString& text)
{
    static const QRegularExpression literal(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QString out;
    for (auto it = literal.globalMatch(text); it.hasNext();) {
        QString s = it.next().captured(1);
        s.replace(QLatin1String("\\n"), QLatin1String("\n")).replace(QLatin1String("\\\""), QLatin1String("\""));
        s.replace(QLatin1String("\\\\"), QLatin1String("\\"));
        out += s;
    }
    return out;
}

using Keys = std::map<QString, QString>;  // key -> file that looks it up

// The argument of the call whose opening parenthesis is at `open`, up to its matching one.
QString argumentAt(const QString& text, qsizetype open)
{
    int depth = 0;
    bool quoted = false;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'\\')
                ++i;
            else if (c == u'"')
                quoted = false;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')' && --depth == 0) {
            return text.mid(open + 1, i - open - 1);
        }
    }
    return QString();
}

// Where a key passed through a variable comes from when no assignment in the file names it.
const std::map<QString, const char*> kKeysMadeElsewhere{
    {QStringLiteral("label"), "the preferences toolbar's makeItem calls"},
    {QStringLiteral("toolTip"), "the preferences toolbar's makeItem calls"},
    {QStringLiteral("defaultTitle"), "the typed sheets' table"},
    {QStringLiteral("alternateTitle"), "the typed sheets' table"},
    {QStringLiteral("otherTitle"), "the typed sheets' table"},
};

// Every L(...) call: the literals in its argument (a conditional's both branches too) and, for a
// key chosen through a variable, the literals the file assigns to that variable. A variable whose
// keys the test cannot see is reported in `unseen`.
void collectLookups(Keys& keys, QStringList& unseen, const QString& file, const QString& text)
{
    static const QRegularExpression call(QStringLiteral(R"re(\bL\()re"));
    // Adjacent literals make one key.
    static const QRegularExpression literal(QStringLiteral(R"re((?:"(?:[^"\\]|\\.)*"\s*)+)re"));
    // A variable, or a member reached through others; a call ends the chain (a.b.c().d() is b... c).
    static const QRegularExpression chain(QStringLiteral(R"re(^\s*([A-Za-z_]\w*(?:\s*(?:\.|->)\s*[A-Za-z_]\w*)*)(\s*\()?)re"));
    const QString name = QFileInfo(file).fileName();
    for (auto it = call.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        const QString argument = argumentAt(text, m.capturedEnd() - 1);
        if (literal.match(argument).hasMatch()) {
            for (auto l = literal.globalMatch(argument); l.hasNext();)
                keys.emplace(joinLiterals(l.next().captured(0)), name);
            continue;
        }
        const auto c = chain.match(argument);
        QStringList parts = c.captured(1).split(QRegularExpression(QStringLiteral(R"re(\s*(?:\.|->)\s*)re")));
        if (c.capturedLength(2) > 0 && parts.size() > 1)
            parts.removeLast();  // a method of the variable
        const QString var = parts.isEmpty() ? QString() : parts.last();
        if (var.isEmpty() || var == QLatin1String("const") || kKeysMadeElsewhere.count(var))
            continue;
        const QRegularExpression assigned(QStringLiteral(R"re(\b%1\s*=\s*(?:QStringLiteral\(|QLatin1String\()?\s*("(?:[^"\\]|\\.)*"))re")
                                              .arg(QRegularExpression::escape(var)));
        int found = 0;
        for (auto a = assigned.globalMatch(text); a.hasNext(); ++found)
            keys.emplace(joinLiterals(a.next().captured(1)), name);
        if (found == 0)
            unseen << name + QStringLiteral(": L(") + argument + u')';
    }
}

void collect(Keys& keys, const QString& file, const QString& text, const QString& pattern, int groups = 1)
{
    const QRegularExpression re(pattern);
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        for (int g = 1; g <= groups; ++g)
            keys.emplace(joinLiterals(m.captured(g)), QFileInfo(file).fileName());
    }
}

// The keys of the application's default table: what the main application and the SMS engine
// look up with a written key.
Keys applicationKeys(QStringList* unseen = nullptr)
{
    const QString lits = QStringLiteral(R"re(((?:\s*"(?:[^"\\]|\\.)*")+))re");
    Keys keys;
    QStringList notSeen;
    QStringList files;
    for (const char* folder : {"UserInterfaceLayer/Corvilo/src", "UserInterfaceLayer/Corvilo/Preferences",
                               "UserInterfaceLayer/Filters"})
        files << sourceFiles(QString::fromLatin1(folder), {"*.cpp", "*.h"});
    for (const QString& f : std::as_const(files)) {
        const QString t = readText(f);
        collectLookups(keys, notSeen, f, t);
        collect(keys, f, t, QStringLiteral(R"re(localized\(\s*QStringLiteral\()re") + lits + QStringLiteral(R"re(\s*\))re"));
        // Toolbar items whose label is their localized identifier.
        collect(keys, f, t, QStringLiteral(R"re(QStringLiteral\(("k(?:Main|Settings)_?ToolbarIdentifier_\w+")\))re"));
        // Preferences toolbar items: label and tool tip.
        collect(keys, f, t,
                QStringLiteral(R"re(makeItem\(QStringLiteral\("[^"]*"\),\s*QStringLiteral\(("[^"]*")\),\s*QStringLiteral\(("[^"]*")\))re"),
                2);
        // The typed sheets' texts.
        const QRegularExpression sheet(QStringLiteral(R"re(\*out = \{Style::\w+,([^;]*)\};)re"));
        for (auto it = sheet.globalMatch(t); it.hasNext();)
            collect(keys, f, it.next().captured(1), QStringLiteral(R"re(("(?:[^"\\]|\\.)*"))re"));
    }
    for (const QString& f : sourceFiles(QStringLiteral("UserInterfaceLayer/QXSms/QXSmsKitAsyncPCCard/src"), {"*.cpp"}))
        collect(keys, f, readText(f), QStringLiteral(R"re(localizedText\(("[^"]*")\))re"));
    if (unseen)
        *unseen = notSeen;
    keys.erase(QString());
    keys.erase(QStringLiteral("kMain_ToolbarIdentifier_OEMLogo"));  // the logo has no label
    keys.erase(QStringLiteral("labelPartCount2"));                  // the second label is made only when it has a text
    return keys;
}

QVariantMap englishTable()
{
    return corvilo::plist::readFile(kSource + QStringLiteral("/UserInterfaceLayer/Corvilo/resources/strings/en/Localizable.plist"))
        .value_or(QVariant())
        .toMap();
}

int placeholders(const QString& text) { return int(text.count(QLatin1String("%@"))); }

}  // namespace

TEST(StringsTables, EveryKeyLookedUpHasAnEnglishText)
{
    QStringList unseen;
    const Keys keys = applicationKeys(&unseen);
    // A key chosen through a variable is seen where the file assigns it.
    EXPECT_TRUE(unseen.isEmpty()) << "keys the test cannot see: " << unseen.join(QStringLiteral("; ")).toStdString();
    // The collection reaches every way of looking a key up: written, through a conditional, through
    // a variable.
    for (const char* k : {"Host_Reachable", "Host_Can_Be_Reachable", "Host_Not_Reachable", "In roaming", "At home",
                          "SIM not found", "Disconnecting Link(Hanging up)...",
                          "ApplicationStartWhenQuestion", "kSettingsToolbarIdentifier_Connection", "Roaming_Title",
                          "labelCharCount", "buttonSpellCheck", "kMain_ToolbarIdentifier_GPS", "Show panel for general preferences",
                          "Not_Connectable_Description", "kQXGsmEventAtHome"})
        EXPECT_TRUE(keys.count(QString::fromLatin1(k))) << k;

    const QVariantMap en = englishTable();
    ASSERT_FALSE(en.isEmpty());
    for (const auto& [key, file] : keys) {
        const QVariant text = en.value(key);
        ASSERT_EQ(text.typeId(), QMetaType::QString) << "no English text for \"" << key.toStdString() << "\" (" << file.toStdString() << ")";
        EXPECT_FALSE(text.toString().isEmpty()) << key.toStdString();
        if (apptest::looksLikeKey(key) && !key.contains(QLatin1String("%@"))) {
            EXPECT_NE(text.toString(), key) << "the text of a key is the key itself";
        }
        // A text takes as many arguments as its callers give.
        EXPECT_EQ(placeholders(text.toString()), placeholders(key)) << key.toStdString();
    }
}

TEST(StringsTables, SmsWindowsAndWindowFilesCarryTexts)
{
    // The SMS windows' own table.
    const QRegularExpression call(QStringLiteral(R"re(SMSLocalizedString\(QStringLiteral\("([^"]+)"\)\))re"));
    QSet<QString> smsKeys;
    for (const QString& f : sourceFiles(QStringLiteral("UserInterfaceLayer/QXSms/QXSms/src"), {"*.cpp"}))
        for (auto it = call.globalMatch(readText(f)); it.hasNext();)
            smsKeys.insert(it.next().captured(1));
    EXPECT_TRUE(smsKeys.contains(QStringLiteral("labelCharCount")));
    for (const QString& k : smsKeys) {
        EXPECT_FALSE(SMSLocalizedString(k).isEmpty()) << k.toStdString();
        if (apptest::looksLikeKey(k)) {
            EXPECT_NE(SMSLocalizedString(k), k) << k.toStdString();
        }
    }

    // Titles and texts in the programs' window files are shown as they stand: none is a key.
    const QRegularExpression property(
        QStringLiteral(R"re(<property name="(?:text|windowTitle|title|placeholderText|toolTip)">\s*<string[^>]*>([^<]*)</string>)re"));
    int seen = 0;
    for (const char* folder : {"UserInterfaceLayer", "controls", "menuextra", "deviceobserver-agent"}) {
        for (const QString& f : sourceFiles(QString::fromLatin1(folder), {"*.ui"})) {
            for (auto it = property.globalMatch(readText(f)); it.hasNext(); ++seen) {
                const QString text = it.next().captured(1);
                EXPECT_FALSE(apptest::looksLikeKey(text)) << QFileInfo(f).fileName().toStdString() << ": " << text.toStdString();
            }
        }
    }
    EXPECT_GT(seen, 0);
}

class ShownTexts : public apptest::AppRoot {};

TEST_F(ShownTexts, PreferencesPanesAndComposeViewShowNoRawKey)
{
    QXCVLPreferencesEnvironment env;
    const QVariantMap repository{{"/corvilo/Skin/Preferences/HasConfiguratorButton", true}};
    env.repositoryValue = [repository](const QString& path) { return repository.value(path); };
    env.updateFeatureActivated = [] { return true; };
    env.today = [] { return QDate(2026, 3, 7); };
    env.notifications = nullptr;
    QXCVLPreferencesManager manager(env);
    QXCVLPreferencesCtrl ctrl(manager);
    manager.setToolbar(&ctrl);
    manager.showPrefs(&ctrl);
    ctrl.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(manager.toolbarItem(QStringLiteral("Connection"))->text(), QStringLiteral("Connection"));
    for (const char* item : {"General", "Advanced", "Periods", "Update"}) {
        manager.toolbarItem(QString::fromLatin1(item))->trigger();
        QCoreApplication::processEvents();
        EXPECT_TRUE(apptest::showsNoRawKey(&ctrl)) << item;
        apptest::saveArtifact(&ctrl, QStringLiteral("strings_preferences_") + QString::fromLatin1(item).toLower());
    }
    ctrl.close();

    QXSMSMessageInputView compose;
    compose.resize(420, 260);
    compose.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(apptest::showsNoRawKey(&compose));
    apptest::saveArtifact(&compose, QStringLiteral("strings_compose_view"));

    // The SMS engine reads the application's table.
    EXPECT_EQ(smskit::localizedText("kQXGsmEventInitializingDevice"), QStringLiteral("Initializing device..."));
}

/*
 * Checks how the configurator arrives at a language number and loads the matching text table: from
 * the locale variables, from a number given to setlanguage and from the selection window. Text 2
 * serves as the probe throughout, since it reads "Gerät:" with the German table loaded and
 * "Device:" with the English one. The number and the loaded table are global state, so the fixture
 * and the loop below put them into a known condition before they are checked.
 */
#include "cvl/language.h"
#include "cvl/resourcemanager.h"

#include "fixture.h"

#include <QApplication>
#include <QLabel>
#include <QRadioButton>

using namespace cvl;
using namespace cvl::testing;
namespace G = cvl::GlobalsAndUtils;

class Language : public CoreTest {
protected:
    void SetUp() override
    {
        CoreTest::SetUp();
        // LC_ALL and LC_MESSAGES take precedence over LANG, the variable the rows set, so a value
        // left from the machine running the tests would decide instead of the row.
        for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"})
            qunsetenv(v);
        App().mResourceManager = std::make_unique<klResourceManager>();  // English and German installed
    }
};

TEST_F(Language, SystemLanguageDecides)
{
    struct Row {
        const char* lang;
        const char* language;  // LANGUAGE, the preferred list
        int number;
        const char* firstText;  // text 2 of the table loaded
    };
    const Row rows[] = {
        {"de_DE.UTF-8", nullptr, 1, "Gerät:"},
        {"de_AT", "en", 1, "Gerät:"},             // the system language decides; the list is not consulted
        {"en_GB.UTF-8", nullptr, 2, "Device:"},
        {"en_US.UTF-8", "de_DE:en", 1, "Gerät:"},  // English system: the first preferred language
        {"en_US.UTF-8", "pt_BR", 7, "Device:"},    // Portuguese has no table: English is loaded
        {"en_US.UTF-8", "es_419", 3, "Device:"},
        {"en_US.UTF-8", "de_IT", 5, "Device:"},    // "it" is tested before "de"
        {"en_US.UTF-8", "ja_JP", 2, "Device:"},
        {"ja_JP.UTF-8", nullptr, 2, "Device:"},    // a language other than the seven
        {"fr_FR", nullptr, 4, "Device:"},
        {"nl_NL", nullptr, 6, "Device:"},
        {"it_IT@euro", nullptr, 5, "Device:"},
        {"es_ES", nullptr, 3, "Device:"},
        {"C", "de", 1, "Gerät:"},
    };
    for (const Row& r : rows) {
        qputenv("LANG", r.lang);
        if (r.language)
            qputenv("LANGUAGE", r.language);
        else
            qunsetenv("LANGUAGE");
        // Number 0 and the English table are restored for each row; "Gerät:" can then only come
        // from the call under test and not from the row before.
        G::Sprache = 0;
        App().mResourceManager->Load("English");
        bool ok = false;
        EXPECT_EQ(G::get_SystemLanguageOsX(ok), r.number) << r.lang << " " << (r.language ? r.language : "");
        EXPECT_EQ(G::Sprache, r.number);
        EXPECT_TRUE(ok);
        EXPECT_EQ(G::texte(2), QString::fromUtf8(r.firstText)) << r.lang;
    }
    EXPECT_TRUE(hooks->messages.isEmpty());
}

TEST_F(Language, LanguageNumbersAndSetlanguage)
{
    EXPECT_EQ(languageInfo(1).appCode, "DE");
    EXPECT_EQ(languageInfo(7).appCode, "PB");
    // A number without a language gives English, as 0 and 99 do here and 42 does in setlanguage
    // below.
    EXPECT_EQ(languageInfo(0).name, "English");
    EXPECT_EQ(languageInfo(99).appCode, "EN");
    App().setlanguage(1);
    EXPECT_EQ(App().Language, "DE");
    EXPECT_EQ(G::texte(2), QString::fromUtf8("Gerät:"));
    // German is still loaded here, so the English text below shows that an unknown number really
    // switches the table.
    App().setlanguage(42);
    EXPECT_EQ(App().Language, "EN");
    EXPECT_EQ(G::texte(2), "Device:");
}

TEST_F(Language, WindowOffersEnglishAndGerman)
{
    // QApplication keeps references to argc and argv, so both must outlive it, and it must exist
    // before the first widget is built.
    int argc = 1;
    char name[] = "language_test";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    FensterSprachwahl w;
    EXPECT_TRUE(w.RadioButtonDeutsch->isChecked());
    EXPECT_TRUE(w.RadioButtonEnglish->isEnabled());
    EXPECT_TRUE(w.RadioButtonDeutsch->isEnabled());
    // These languages have numbers of their own, 3 to 6, but load English texts, so the window
    // doesn't offer them.
    for (QRadioButton* b : {w.RadioButtonEspanol, w.RadioButtonFrancais, w.RadioButtonItalian, w.RadioButtonDutch})
        EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(w.RadioButtonItalian->text(), "Italiano ");
    w.setReaderTexts();
    EXPECT_EQ(w.StaticTextEspanol->text(), "Sellecione Idioma");
    EXPECT_EQ(w.StaticTextDutch->text(), "Spraakkeuze:");

    w.PushButton1_Action();
    EXPECT_EQ(G::Sprache, 1);
    EXPECT_EQ(App().Language, "DE");
    w.RadioButtonEnglish->setChecked(true);
    w.PushButton1_Action();
    EXPECT_EQ(G::Sprache, 2);
    EXPECT_EQ(G::texte(2), "Device:");
}

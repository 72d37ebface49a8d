/*
 * Chooses the interface language, either from the system's locale settings or through a small
 * dialog, and records it as a number from 1 to 7 in Sprache. readSystemLanguage gathers the locale
 * data, get_SystemLanguageOsX maps it to a number and loads the matching text table, and
 * get_SystemLanguageOsX_destiller settles the cases where the script code alone is not enough. The
 * language table ties the number, the table name, the script code and the locale prefix together,
 * so the lookups depend on its rows agreeing.
 */
#include "cvl/language.h"

#include "cvl/app.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/textutil.h"

#include <QButtonGroup>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QRadioButton>

#include <array>

namespace cvl {
namespace {

// English has script code 0, the same value readSystemLanguage reports when it finds no language
// at all; get_SystemLanguageOsX therefore looks further when it sees 0.
const std::array<LanguageInfo, 7>& table()
{
    static const std::array<LanguageInfo, 7> t = {{
        {1, QStringLiteral("German"), QStringLiteral("DE"), 2, QStringLiteral("de")},
        {2, QStringLiteral("English"), QStringLiteral("EN"), 0, QStringLiteral("en")},
        {3, QStringLiteral("Spanish"), QStringLiteral("ES"), 6, QStringLiteral("es")},
        {4, QStringLiteral("French"), QStringLiteral("FR"), 1, QStringLiteral("fr")},
        {5, QStringLiteral("Italian"), QStringLiteral("IT"), 3, QStringLiteral("it")},
        {6, QStringLiteral("Dutch"), QStringLiteral("NL"), 4, QStringLiteral("nl")},
        {7, QStringLiteral("Portuguese"), QStringLiteral("PB"), 8, QStringLiteral("pt")},
    }};
    return t;
}

// "de_DE.UTF-8@euro" -> "de-DE"; "C" and "POSIX" name no language.
QString normalizeLocale(QString v)
{
    v = v.trimmed();
    // The cut comes before the test for "C", so "C.UTF-8" is also recognized as naming no
    // language.
    const qsizetype cut = v.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (cut >= 0)
        v.truncate(cut);
    v.replace(u'_', u'-');
    if (v == QLatin1String("C") || v == QLatin1String("POSIX"))
        return {};
    return v;
}

}  // namespace

// An unknown number yields English, which sits at index 1 although its number is 2.
const LanguageInfo& languageInfo(int number)
{
    for (const LanguageInfo& l : table())
        if (l.number == number)
            return l;
    return table()[1];
}

// Collects the preferred languages in order and derives one script code from the locale.
SystemLanguage readSystemLanguage()
{
    SystemLanguage sys;
    QString locale;
    // The first variable that names a language wins. One set to "C" or left empty does not end the
    // search.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = normalizeLocale(qEnvironmentVariable(var));
        if (!locale.isEmpty())
            break;
    }
    // The LANGUAGE entries go in first, so they rank above the locale, and Qt's own list comes
    // last.
    for (const QString& entry : qEnvironmentVariable("LANGUAGE").split(u':', Qt::SkipEmptyParts)) {
        const QString n = normalizeLocale(entry);
        if (!n.isEmpty())
            sys.preferred.append(n);
    }
    if (!locale.isEmpty())
        sys.preferred.append(locale);
    sys.preferred.append(QLocale::system().uiLanguages());
    if (locale.isEmpty())
        locale = sys.preferred.value(0);

    const QString lang = locale.section(u'-', 0, 0).toLower();
    // Three outcomes: 0 for no language, -1 for one outside the table, and the row's code for a
    // match. "fr-CA" becomes "fr" and gives 1, while "ja-JP" stays at -1.
    sys.scriptCode = lang.isEmpty() ? 0 : -1;
    for (const LanguageInfo& l : table())
        if (lang == l.preferredCode)
            sys.scriptCode = l.scriptCode;
    return sys;
}

// Picks a number from the first preferred entry alone and returns the fallback if no known code
// occurs in it.
int GlobalsAndUtils::get_SystemLanguageOsX_destiller(int fallback)
{
    QString entry = readSystemLanguage().preferred.value(0);
    // Strips the punctuation of a printed list, so that an entry such as ("de", "en") is reduced
    // to de once the text after the first comma is cut off.
    for (const QChar c : {QChar(u'('), QChar(u')'), QChar(u'"'), QChar(12), QChar(13), QChar(32)})
        entry.remove(c);
    entry = entry.section(u',', 0, 0);
    static const std::array<std::pair<const char*, int>, 7> order = {
        {{"pt", 7}, {"it", 5}, {"de", 1}, {"fr", 4}, {"nl", 6}, {"es", 3}, {"en", 2}}};
    // A code may match anywhere in the entry, so the order of this list decides when two codes
    // occur.
    for (const auto& [code, number] : order)
        if (text::contains(entry, QString::fromLatin1(code)))
            return number;
    return fallback;
}

// Sets Sprache and returns it, while ok tells whether a text table was loaded. The two can differ:
// if the Italian table fails to load and English takes its place, Sprache remains 5.
int GlobalsAndUtils::get_SystemLanguageOsX(bool& ok)
{
    const int code = readSystemLanguage().scriptCode;
    int number = 2;
    // Code 0 stands for English or for nothing found. With LANG=en_US and LANGUAGE=de:en the code
    // is 0, the first preferred entry is "de", and the result is 1. With LANG=fr_FR the code is 1,
    // and LANGUAGE is not consulted.
    if (code == 0) {
        number = get_SystemLanguageOsX_destiller(0);
    } else {
        // A code of -1 matches no row, so the number stays at 2, English.
        for (const LanguageInfo& l : table())
            if (l.scriptCode == code && code != 0)
                number = l.number;
    }
    klResourceManager* rm = App().mResourceManager.get();
    if (number >= 1 && number <= 7) {
        Sprache = number;
        ok = rm && rm->Load(languageInfo(number).name);
    } else {
        // Here ok keeps the value the caller passed in, and the English table is loaded below if
        // that was false.
        Sprache = 2;
    }
    if (!ok)
        ok = rm && rm->Load(QStringLiteral("English"));
    return Sprache;
}

// Builds the rows from a table of pointers to the member widgets, so one loop creates each label
// and button and stores them in their members. The parent dialog owns the widgets.
FensterSprachwahl::FensterSprachwahl(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString());
    setModal(true);
    setFixedSize(287, 217);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto* group = new QButtonGroup(this);
    struct Row {
        QLabel** label;
        QRadioButton** button;
        const char* labelText;
        QString caption;
        bool enabled;
        int width;
    };
    const Row rows[] = {
        {&StaticTextEnglish, &RadioButtonEnglish, "Select Language:", QStringLiteral("English"), true, 80},
        {&StaticTextDeutsch, &RadioButtonDeutsch, "Sprachauswahl:", QStringLiteral("Deutsch"), true, 80},
        {&StaticTextEspanol, &RadioButtonEspanol, "Seleccione Idioma:", QStringLiteral("Español"), false, 80},
        {&StaticTextFrancais, &RadioButtonFrancais, "Sélection Langue:", QStringLiteral("Francais"), false, 80},
        {&StaticTextItalian, &RadioButtonItalian, "Selezioni la lingua:", QStringLiteral("Italiano "), false, 80},
        {&StaticTextDutch, &RadioButtonDutch, "Spraakkeuze:", QStringLiteral("Nederlands"), false, 100},
    };
    int top = 20;
    for (const Row& r : rows) {
        *r.label = new QLabel(QString::fromUtf8(r.labelText), this);
        (*r.label)->setGeometry(27, top, 121, 16);
        (*r.label)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        *r.button = new QRadioButton(r.caption, this);
        (*r.button)->setGeometry(164, top, r.width, 20);
        (*r.button)->setEnabled(r.enabled);
        // The shared group makes the buttons exclusive, so checking one clears the others.
        group->addButton(*r.button);
        top += 22;
    }
    // Has to follow the loop, which creates the button.
    RadioButtonDeutsch->setChecked(true);
    PushButton1 = new QPushButton(QStringLiteral("OK"), this);
    PushButton1->setGeometry(191, 171, 73, 20);
    // Keeps the Return key from pressing OK.
    PushButton1->setAutoDefault(false);
    connect(PushButton1, &QPushButton::clicked, this, &FensterSprachwahl::PushButton1_Action);
}

// Replaces the constructor's captions, here without the colons; the Dutch row keeps the text it
// was built with.
void FensterSprachwahl::setReaderTexts()
{
    StaticTextDeutsch->setText(QStringLiteral("Sprachauswahl"));
    RadioButtonDeutsch->setText(QStringLiteral("Deutsch"));
    StaticTextEnglish->setText(QStringLiteral("Select Language"));
    RadioButtonEnglish->setText(QStringLiteral("English"));
    StaticTextEspanol->setText(QStringLiteral("Sellecione Idioma"));
    RadioButtonEspanol->setText(QStringLiteral("Espanol"));
    StaticTextFrancais->setText(QStringLiteral("Sélection Langue"));
    RadioButtonFrancais->setText(QStringLiteral("Francais"));
    StaticTextItalian->setText(QStringLiteral("Selezioni la lingua"));
    RadioButtonItalian->setText(QStringLiteral("Italiano"));
}

void FensterSprachwahl::PushButton1_Action()
{
    // German is the result when none of the buttons in the list is checked, which is why its own
    // button is not tested.
    int number = 1;
    const std::pair<QRadioButton*, int> order[] = {
        {RadioButtonDutch, 6}, {RadioButtonItalian, 5}, {RadioButtonFrancais, 4}, {RadioButtonEspanol, 3}, {RadioButtonEnglish, 2}};
    for (const auto& [button, n] : order) {
        if (button->isChecked()) {
            number = n;
            break;
        }
    }
    GlobalsAndUtils::Sprache = number;
    App().setlanguage(number);
    accept();
}

}  // namespace cvl

// The language of the configurator: language numbers, what the system says, and the
// language window FensterSprachwahl.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QLabel;
class QPushButton;
class QRadioButton;

namespace cvl {

// 1 German, 2 English, 3 Spanish, 4 French, 5 Italian, 6 Dutch, 7 Portuguese.
struct LanguageInfo {
    int number;
    QString name;           // the text table folder without ".lproj"
    QString appCode;        // App().Language
    int scriptCode;         // the system script language code
    QString preferredCode;  // the code in the preferred-languages list
};
// The row of a language number; English for any other number.
const LanguageInfo& languageInfo(int number);

// What the system says about its language: the language of its locale as a script code
// (0 English, 1 French, 2 German, 3 Italian, 4 Dutch, 6 Spanish, 8 Portuguese, -1 any other)
// and the user's preferred languages, first choice first.
struct SystemLanguage {
    int scriptCode = 0;
    QStringList preferred;
};
// Read from LANGUAGE, LC_ALL, LC_MESSAGES, LANG and QLocale::system().uiLanguages(); no shell.
SystemLanguage readSystemLanguage();

namespace GlobalsAndUtils {
// Decides the language from the system, sets Sprache, loads its table (English when that fails)
// and returns the language number; `ok` tells whether a table was loaded.
int get_SystemLanguageOsX(bool& ok);
// The number of the first preferred language, or `fallback` when it names none of the seven.
int get_SystemLanguageOsX_destiller(int fallback);
}  // namespace GlobalsAndUtils

// The language window: English and German to choose from, German selected.
class FensterSprachwahl : public QDialog {
    Q_OBJECT
public:
    explicit FensterSprachwahl(QWidget* parent = nullptr);

    // The texts that the settings reader gives the window.
    void setReaderTexts();
    // The OK button: applies the chosen number and closes the window.
    void PushButton1_Action();

    QLabel* StaticTextEnglish;
    QLabel* StaticTextDeutsch;
    QLabel* StaticTextEspanol;
    QLabel* StaticTextFrancais;
    QLabel* StaticTextItalian;
    QLabel* StaticTextDutch;
    QRadioButton* RadioButtonEnglish;
    QRadioButton* RadioButtonDeutsch;
    QRadioButton* RadioButtonEspanol;
    QRadioButton* RadioButtonFrancais;
    QRadioButton* RadioButtonItalian;
    QRadioButton* RadioButtonDutch;
    QPushButton* PushButton1;
};

}  // namespace cvl

// Feeds outside bytes to every reader of configurator text files: the settings file reader,
// the name=value reader, the text table reader, the PIN scrambler's decoder and the Status2 rewrite.
#include "cvl/app.h"
#include "cvl/constants.h"
#include "cvl/cryptutils.h"
#include "cvl/inifiles.h"
#include "cvl/macroman.h"
#include "cvl/preferences.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"
#include "cvl/status2.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

class SilentHooks : public cvl::CoreHooks {
public:
    void showMessage(const QString&, cvl::MessageIcon) override {}
    void quit(int) override {}
    void runLanguageWindow() override { cvl::GlobalsAndUtils::Sprache = 2; }
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir dir;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    using namespace cvl;

    // The PIN decoder gives "LEER" or a PIN of at most eight digits.
    for (const QByteArray& line : splitLines(bytes)) {
        const QString pin = CryptUtils::F_DecryptString(fromMacRoman(line));
        check(pin == CryptUtils::kLeer || (pin.size() <= 8 && pin.toStdString().find_first_not_of("0123456789") == std::string::npos));
        PreferenceItem item(fromMacRoman(line));
        check(item.toString().size() <= line.size() + 1);
    }

    // Text tables.
    klResourceManager::parseTable(bytes);

    // The main application's rewrite keeps everything but the first Status2 piece.
    const QByteArray rewritten = rewriteStatus2(bytes, 18);
    if (!bytes.contains("Status2"))
        check(rewritten == bytes);

    // The settings file reader on a real file.
    GlobalsAndUtils::resetToStartValues();
    DialupNetwork::Make_Shortcuts();
    App().setHooks(std::make_unique<SilentHooks>());
    GlobalsAndUtils::Ordner_Specific = dir.path() + QStringLiteral("/");
    QFile f(dir.path() + QStringLiteral("/HSCSD Info.txt"));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(bytes);
        f.close();
        if (IniFiles::Read_INI())
            IniFiles::Make_INIsettings();
    }
    const QString pin = CryptUtils::F_DecryptString(GlobalsAndUtils::ReadStatus1);
    check(pin == CryptUtils::kLeer || pin.size() <= 8);

    // Enciphered name=value files.
    Preferences prefs(QStringLiteral("x"), dir.path() + QStringLiteral("/"));
    prefs.bcrypt = true;
    prefs.strKey = QStringLiteral("k");
    prefs.ReadCryptFile(prefs.strKey, bytes);
    return 0;
}

/*
 * Fills the text constants and folder paths of the session record and creates the application
 * settings. Make_Shortcuts() has to run before code compares with or sends the constants.
 * useSpecificFolderOfPrivateCopy() replaces only Ordner_Specific and must follow setFolders(),
 * which would overwrite it.
 */
#include "cvl/constants.h"

#include "cvl/app.h"
#include "cvl/modulutils.h"
#include "cvl/preferences.h"
#include "cvl/session.h"

#include "corvilo/paths.h"

#include <QDir>

#include <exception>

namespace cvl {

void DialupNetwork::Make_Shortcuts()
{
    using namespace GlobalsAndUtils;
    // Assigned first because AOK and AT_CR are built from it; later, AOK would be "OK" without its
    // CR.
    CR = QStringLiteral("\r");
    AOK = QStringLiteral("OK") + CR;
    BSL = QStringLiteral("\\");
    Communication::ERR = QStringLiteral("ERROR");
    GMI = QStringLiteral("+CGMI");
    GMM = QStringLiteral("+CGMM");
    GMR = QStringLiteral("+CGMR");
    GSN = QStringLiteral("+CGSN");
    K = QStringLiteral(",");
    KL = QStringLiteral("[");
    KR = QStringLiteral("]");
    LF = QStringLiteral("\n");
    PKT = QStringLiteral(" * ");
    QM = QStringLiteral("\"");
    SBS = QStringLiteral("\\92");
    SCR = QStringLiteral("\\13");
    SK = QStringLiteral(";");
    // The doubled backslashes keep the codes as text: ten characters including both quotes, with
    // no real CR or LF among them.
    SOK = QStringLiteral("\"OK\\13\\10\"");
    SP = QStringLiteral(" ");
    SQM = QStringLiteral("\\34");
    AT_CR = CR;
}

namespace {

QString withSlash(QString dir)
{
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

}  // namespace

void GlobalsAndUtils::setFolders(const QString& resources)
{
    const QString res = withSlash(QDir::cleanPath(resources.isEmpty() ? corvilo::paths::configuratorResourcesDir() : resources));
    Ordner_Resources = res;
    // cleanPath() resolves the ".." and drops the final slash, so "/a/Resources/" gives "/a", and
    // withSlash() makes it "/a/".
    Ordner_Bundle = withSlash(QDir::cleanPath(res + QStringLiteral("..")));
    Ordner_Specific = res + QStringLiteral("Specific/");
}

void GlobalsAndUtils::useSpecificFolderOfPrivateCopy()
{
    Ordner_Specific = withSlash(corvilo::paths::configuratorPrivateResourcesDir()) + QStringLiteral("Specific/");
}

void GlobalsAndUtils::Make_Ordner_Tessaro_Support()
{
    AppObject& app = App();
    if (app.appPreferences)
        return;
    try {
        app.appPreferences = std::make_unique<appPreferences>();
    } catch (const std::exception& e) {
        ModulUtils::debugmsg(QString::fromUtf8(e.what()));
        const QString cr = QStringLiteral("\r");
        app.hooks().showMessage(
            QStringLiteral("This application is not installed with appropriate rights - was maybe installed by another user.") + cr +
            QStringLiteral("The application will quite.") + cr + cr +
            QStringLiteral("Die Anwendung wurde ev. nicht für den aktuellen Benutzer installiert und wird deshalb beendet (3)."));
        // Set before quit(), whose default throws and would skip anything placed after it.
        app.quit_immediately = -100;
        app.hooks().quit();
    }
}

}  // namespace cvl

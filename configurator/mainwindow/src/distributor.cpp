#include "cvl/distributor.h"

#include "cvl/app.h"
#include "cvl/drawboxes.h"
#include "cvl/mainwindow.h"
#include "cvl/modulutils.h"
#include "cvl/networkorder.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include "corvilo/paths.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

#include <sys/stat.h>
#include <unistd.h>

#ifndef CVL_BRANDING_KEY
#define CVL_BRANDING_KEY "Sea Fox Harbour 2718"
#endif

namespace cvl {

const QString kMakerCreditLine = QStringLiteral("Software by the Corvilo Project, 2026");
const QString kMakerWebAddress = QStringLiteral("corvilo.org");

namespace {

// Counts above this read as it: a huge count would never end.
constexpr int kMostRows = 255;

// Toward zero, kept inside the range of a position or size.
int whole(double value)
{
    if (!(value == value))
        return 0;
    return static_cast<int>(std::trunc(std::clamp(value, -2147483648.0, 2147483647.0)));
}

// A count of rows or entries: 0 to 255; negative: none (-1).
int count(const QString& value)
{
    const double n = Distri::number(value);
    return n < 0 ? -1 : whole(std::min(n, double(kMostRows)));
}

// A picture name joined to the configurator's folder; a name that leaves the folder ("/", "..")
// names no picture.
std::optional<QString> picturePath(const QString& name)
{
    if (name.contains(u'/') || name.contains(QStringLiteral("..")))
        return std::nullopt;
    return GlobalsAndUtils::Ordner_Specific + name;
}

DrawIcon iconOn(const QString& name, RuntimeControl* canvas)
{
    if (const auto path = picturePath(name))
        return DrawIcon(*path, canvas);
    DrawIcon icon(QImage(), canvas);
    icon.mypicture.reset();
    return icon;
}

}  // namespace

QString brandingKey()
{
    const QString fromEnv = qEnvironmentVariable("CVL_BRANDING_KEY");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString path = corvilo::paths::userConfigDir() + QStringLiteral("/branding");
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 077) == 0) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& raw : f.readAll().split('\n')) {
                const QString line = QString::fromUtf8(raw);
                if (line.startsWith(QStringLiteral("key=")) && line.size() > 4)
                    return line.mid(4);
            }
    }
    return QStringLiteral(CVL_BRANDING_KEY);
}

double Distri::number(const QString& value)
{
    static const QRegularExpression leading(QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch m = leading.match(value);
    return m.hasMatch() ? m.captured(0).trimmed().toDouble() : 0.0;
}

bool Distri::flag(const QString& value)
{
    return value.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0;
}

bool Distri::switchOn(const QString& value)
{
    return number(value) != 0.0;
}

QString Distri::prepare(const QString& text, int language)
{
    QString prepared = text;
    prepared.replace(QStringLiteral("<p>"), GlobalsAndUtils::CR);
    const QStringList fields = prepared.split(u';');
    const QString field = language >= 1 ? fields.value(language - 1) : QString();
    return field.isEmpty() ? prepared : field;
}

DistributorStorage::DistributorStorage() : Preferences(QStringLiteral("QXTLVDistributor.res"), GlobalsAndUtils::Ordner_Specific)
{
    data = QList<PreferenceItem>();
    bcrypt = true;
    strKey = brandingKey();
    longVersion = App().getProgrammVersion();
}

void DistributorStorage::readDistributorInfos()
{
    read();
}

void DistributorStorage::showDistributorInfos()
{
    QStringList local;
    QStringList operators = netArray ? *netArray : local;
    try {
        applyAll(operators);
        if (netArray)
            *netArray = operators;
    } catch (const QuitException&) {
        throw;
    } catch (...) {
        ModulUtils::debugmsg(QStringLiteral("Exception in showDistri"));
    }
}

void DistributorStorage::applyAll(QStringList& operators)
{
    using namespace GlobalsAndUtils;
    MainWindow6& w = mainWindow6();
    auto c = [&w](const char* name) -> RuntimeControl& { return w.control(QString::fromLatin1(name)); };
    auto value = [this](const QString& key) { return getValue(key); };
    auto hideSecondBlock = [&] {
        c("StaticTextAboutTabAdress2Field1").setVisible(false);
        c("StaticTextAboutTabAdress2Field2").setVisible(false);
        c("StaticTextAboutTabAdress2Field3").setVisible(false);
    };

    // 2.
    if (value(QStringLiteral("Distri_Name")).isEmpty()) {
        c("PopupMenuDistriCountry").setVisible(false);
        hideSecondBlock();
        return;
    }
    // 3.
    c("StaticTextCreatedBy").setVisible(false);
    // 4. The About tab.
    const QString aboutLogo = value(QStringLiteral("Distri_AboutWindowLogoName"));
    if (!aboutLogo.isEmpty()) {
        c("StaticTextAboutTabAdress2Field1").setText(QString());
        c("StaticTextCreatedBy").setText(kMakerCreditLine);
        c("StaticTextCreatedBy").setVisible(true);
        c("StaticTextAboutTabAdress2Field2").setText(c("StaticTextAboutTabAdress1Field2").Text());
        c("StaticTextAboutTabAdress2Field3")
            .setText(longVersion.contains(QStringLiteral("BRENNVIK"), Qt::CaseInsensitive)
                         ? kMakerWebAddress
                         : c("StaticTextAboutTabAdress1Field3").Text());
        c("StaticTextAboutTabAdress2Field2").setLeft(100);
        c("StaticTextAboutTabAdress2Field1").setVisible(true);
        c("StaticTextAboutTabAdress2Field2").setVisible(true);
        c("StaticTextAboutTabAdress2Field3").setVisible(true);
        RuntimeControl& canvas = c("CanvasImageAbout");
        const auto path = picturePath(aboutLogo);
        const auto picture = path ? openPicture(*path) : std::nullopt;
        if (picture) {
            DrawIcon icon(*picture, &canvas);
            icon.AutoScaleFrame = DrawIcon::int2bool(Distri::switchOn(value(QStringLiteral("Distri_AboutWindowLogo_SCALE_FRAME"))));
            icon.AutoscaleImage = DrawIcon::int2bool(Distri::switchOn(value(QStringLiteral("Distri_AboutWindowLogo_SCALE_IMAGE"))));
            icon.cut = DrawIcon::int2bool(Distri::switchOn(value(QStringLiteral("Distri_AboutWindowLogo_SCALE_CUT"))));
            icon.cut_width = whole(Distri::number(value(QStringLiteral("Distri_AboutWindowLogo_SCALE_CUT_X"))));
            icon.cut_heigth = whole(Distri::number(value(QStringLiteral("Distri_AboutWindowLogo_SCALE_CUT_Y"))));
            canvas.setLeft(whole(Distri::number(value(QStringLiteral("Distri_AboutWindowLogo_X")))));
            canvas.setTop(whole(Distri::number(value(QStringLiteral("Distri_AboutWindowLogo_Y")))));
            icon.ShowIcon();
        } else {
            canvas.setVisible(false);
        }
        c("StaticTextAboutTabAdress1Field1").setText(QString());
        DrawBox about(Distri::prepare(value(QStringLiteral("Distri_AboutText")), Sprache), &c("StaticTextAboutTabAdress1Field2"));
        about.iX = whole(Distri::number(value(QStringLiteral("Distri_AboutText_X"))));
        about.iY = whole(Distri::number(value(QStringLiteral("Distri_AboutText_Y"))));
        about.iWidth = whole(Distri::number(value(QStringLiteral("Distri_AboutText_WIDTH"))));
        about.iHeight = whole(Distri::number(value(QStringLiteral("Distri_AboutText_HEIGHT"))));
        about.ShowBox();
        c("StaticTextA1").setText(texte(156));
        c("StaticTextAboutTabAdress1Field3").setText(QString());
    }
    // 5. The title.
    const QString title = value(QStringLiteral("Distri_ApplicationName"));
    if (!title.isEmpty())
        w.setTitle(title);
    // 6. The main window's logo.
    const QString mainLogo = value(QStringLiteral("Distri_MainWindowLogoName"));
    if (!mainLogo.isEmpty()) {
        RuntimeControl& canvas = c("CanvasMainLogo");
        DrawIcon icon = iconOn(mainLogo, &canvas);
        icon.mycavas = &canvas;
        icon.AutoScaleFrame = DrawIcon::int2bool(Distri::switchOn(value(QStringLiteral("Distri_MainWindowLogo_SCALE_FRAME"))));
        icon.AutoscaleImage = DrawIcon::int2bool(Distri::switchOn(value(QStringLiteral("Distri_MainWindowLogo_SCALE_IMAGE"))));
        icon.cut = DrawIcon::int2bool(Distri::switchOn(value(QStringLiteral("Distri_MainWindowLogo_SCALE_CUT"))));
        icon.cut_width = whole(Distri::number(value(QStringLiteral("Distri_MainWindowLogo_SCALE_CUT_X"))));
        icon.cut_heigth = whole(Distri::number(value(QStringLiteral("Distri_MainWindowLogo_SCALE_CUT_Y"))));
        canvas.setLeft(whole(Distri::number(value(QStringLiteral("Distri_MainWindowLogo_X")))));
        canvas.setTop(whole(Distri::number(value(QStringLiteral("Distri_MainWindowLogo_Y")))));
        icon.ShowIcon();
    }
    // 7. The application's icon (the dock tile's place here).
    const QString dockIcon = value(QStringLiteral("Distri_DockIconName"));
    if (MacOSX && !dockIcon.isEmpty()) {
        const auto path = picturePath(dockIcon);
        if (const auto picture = path ? openPicture(*path) : std::nullopt) {
            QImage tile(124, 124, QImage::Format_ARGB32_Premultiplied);
            tile.fill(Qt::transparent);
            QPainter painter(&tile);
            painter.drawImage(QRect(0, 20, 124, 124), *picture);
            painter.end();
            const QIcon icon(QPixmap::fromImage(tile));
            QGuiApplication::setWindowIcon(icon);
            if (w.widget())
                w.widget()->setWindowIcon(icon);
        }
    }
    // 8. The Support tab.
    if (!Distri::flag(value(QStringLiteral("Distri_SupportCountryDepant")))) {
        c("StaticTextSupportZ1").setText(QString());
        c("StaticTextSupportZ2").setText(QString());
        c("PopupMenuDistriCountry").setVisible(false);
        hideSecondBlock();
    } else {
        DrawBox intro(Distri::prepare(value(QStringLiteral("Distri_SupportCountryIntro")), Sprache), &c("StaticTextSupportZ1"));
        intro.iX = whole(Distri::number(value(QStringLiteral("Distri_SupportCountryIntro_X"))));
        intro.iY = whole(Distri::number(value(QStringLiteral("Distri_SupportCountryIntro_Y"))));
        intro.iWidth = whole(Distri::number(value(QStringLiteral("Distri_SupportCountryIntro_WIDTH"))));
        intro.iHeight = whole(Distri::number(value(QStringLiteral("Distri_SupportCountryIntro_HEIGHT"))));
        intro.ShowBox();
        c("StaticTextSupportZ2").setWidth(0);
        c("StaticTextSupportZ2").setVisible(false);
        RuntimeControl& countries = c("PopupMenuDistriCountry");
        countries.setVisible(false);
        countries.setEnabled(false);
        const int last = count(value(QStringLiteral("Distri_SupportCountryCount")));
        for (int i = 0; i <= last; ++i)
            countries.AddRow(value(QStringLiteral("Distri_SupportCountry") + QString::number(i)));
        countries.setListIndex(0);
        countries.Refresh();
    }
    // 9. The frame around the main logo, whatever step 6 did.
    RuntimeControl& frame = c("GroupBox1");
    frame.setTop(whole(Distri::number(value(QStringLiteral("Distri_MainWindowLogo_Y"))) - 2));
    frame.setLeft(whole(Distri::number(value(QStringLiteral("Distri_MainWindowLogo_X"))) - 2));
    frame.setWidth(whole(Distri::number(value(QStringLiteral("Distri_MainWindowLogo_SCALE_CUT_X"))) + 4));
    frame.setHeight(whole(Distri::number(value(QStringLiteral("Distri_MainWindowLogo_SCALE_CUT_Y"))) + 4));
    frame.Refresh();
    // 10. Preferred operators.
    if (Distri::flag(value(QStringLiteral("Distri_NetworkPreferencesEnabled")))) {
        const int n = count(value(QStringLiteral("Distri_NetworkPreferencesCount")));
        QStringList preferred;
        for (int i = 0; i < n; ++i)
            preferred.append(value(QStringLiteral("Distri_NetworkPreferences") + QString::number(i)));
        if (preferred.size() >= 2)
            ModulUtils::sortNetworkArrayByList(operators, preferred);
    }
    // 11.
    w.Refresh();
}

bool DistributorStorage::showMessagebox()
{
    using GlobalsAndUtils::CR;
    const QString name = getValue(QStringLiteral("Distri_Name"));
    if (name.isEmpty())
        return false;
    const QString link = getValue(QStringLiteral("Distri_Link"));
    QString message = GlobalsAndUtils::texte(383) + CR + CR + QStringLiteral("     ") + name + CR + CR + link;
    message.replace(u'^', CR);
    App().hooks().showMessage(message);
    return true;
}

}  // namespace cvl

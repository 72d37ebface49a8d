#include "cvl/configurator.h"

#include "cvl/app.h"
#include "cvl/session.h"

#include "corvilo/paths.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>

namespace cvl {

void ConfiguratorApp::checkScreenResolution()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || QGuiApplication::screens().isEmpty())
        App().hooks().quit(0);
    if (screen->geometry().width() < kMinimumScreenWidth)
        App().hooks().showMessage(QStringLiteral("Your resolution is to low. Please switch to a resolution with at least a width of ") +
                                  QString::number(kMinimumScreenWidth) +
                                  QStringLiteral(" pixel. Otherwise you may not see all parts of the GUI without moving the application"));
}

QString GlobalsAndUtils::osReleaseValue(const QByteArray& content, const QString& key)
{
    for (const QByteArray& raw : content.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.startsWith(key + u'='))
            continue;
        QString value = line.mid(key.size() + 1);
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        value.remove(u'\\');
        return value;
    }
    return {};
}

void GlobalsAndUtils::Check_MacOSversion()
{
    // The system is always of the current kind here; its version comes from os-release.
    MacOSX = true;
    MacOSversion.clear();
    MacOSversion_long.clear();
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        QFile f(corvilo::paths::system(QString::fromLatin1(path)));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray content = f.read(64 * 1024);
        MacOSversion = osReleaseValue(content, QStringLiteral("VERSION_ID"));
        MacOSversion_long = osReleaseValue(content, QStringLiteral("PRETTY_NAME"));
        return;
    }
}

}  // namespace cvl

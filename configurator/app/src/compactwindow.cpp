// The main window's two forms: full (tab panel, lower status line and connect button) and compact
// (the top rows with their own status line and connect button), switched by the disclosure
// triangle and kept in the "Minimized=" line of the settings file.
#include "cvl/configurator.h"

#include "cvl/mainwindow.h"

#include "cvl/inifiles.h"
#include "cvl/session.h"

#include <QLabel>

namespace cvl {
namespace {

constexpr int kFullHeight = 565;
constexpr int kCompactHeight = 205;

}  // namespace

void GlobalsAndUtils::Check_Minimized()
{
    MainWindow6& w = mainWindow6();
    const bool open = w.control(QStringLiteral("DisclosureTriangleMinimize")).Value() != 0;
    w.setHeight(open ? kFullHeight : kCompactHeight);
    w.control(QStringLiteral("PushButtonConnectHigh")).setVisible(!open);
    w.control(QStringLiteral("PushButtonConnectLow")).setVisible(open);
    w.control(QStringLiteral("StaticTextStatusLineHigh")).setVisible(!open);
    if (open)
        w.control(QStringLiteral("StaticTextStatusLineLow")).setVisible(true);
    w.control(QStringLiteral("TabPanel1")).setVisible(open);
    Minimized = !open;
    const QString line = open ? QStringLiteral("StaticTextStatusLineLow") : QStringLiteral("StaticTextStatusLineHigh");
    ConfiguratorApp::setStatusLine(qobject_cast<QLabel*>(w.control(line).widget()));
    if (FirstRun == 0) {
        Sichernsettings = 1;
        IniFiles::Write_INI();
    }
}

void GlobalsAndUtils::Config_Minimized()
{
    Check_Minimized();
    if (Minimized != Minimized_Store) {
        Minimized_Change = true;
        Minimized_Store = Minimized;
    } else {
        Minimized_Change = false;
    }
    if (!Minimized_Change)
        return;
    const bool compactNew = Minimized && Minimized_info != QStringLiteral("1");
    const bool fullNew = !Minimized && Minimized_info == QStringLiteral("1");
    if (compactNew)
        Minimized_info = QStringLiteral("1");
    else if (fullNew)
        Minimized_info = QStringLiteral("0");
    if (compactNew || fullNew) {
        Sichernsettings = 1;
        IniFiles::Write_INI();
        Minimized_Change = false;
    }
}

}  // namespace cvl

#include "cvl/mainwindow.h"

#include "cvl/app.h"
#include "cvl/devicepicture.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>

namespace cvl {
namespace {

template <typename Result>
void withMainWindow(Result (MainWindow6::*handler)())
{
    if (auto* window = dynamic_cast<MainWindow6*>(Engine().mainWindow.get()))
        (window->*handler)();
}

QMenuBar* buildMenu()
{
    auto* bar = new QMenuBar;
    bar->setObjectName(QStringLiteral("Menu"));
    QMenu* file = bar->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("MainMenuFile"));
    file->menuAction()->setObjectName(QStringLiteral("MainMenuFileAction"));

    auto* quit = new QAction(QStringLiteral("Beenden"), bar);
    quit->setObjectName(QStringLiteral("FileQuit"));
    quit->setMenuRole(QAction::QuitRole);
    // The Command key: Ctrl or Meta.
    quit->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::META | Qt::Key_Q)});
    quit->setShortcutContext(Qt::ApplicationShortcut);
    // Queued: the quit runs as an event of its own, never unwinding through the menu's code.
    QObject::connect(quit, &QAction::triggered, quit, [] { App().hooks().quit(0); }, Qt::QueuedConnection);

    auto* prefs = new QAction(QStringLiteral("Preferenzes**"), bar);
    prefs->setObjectName(QStringLiteral("ApplePreferences"));
    prefs->setMenuRole(QAction::PreferencesRole);
    QObject::connect(prefs, &QAction::triggered, prefs, [] { withMainWindow(&MainWindow6::_ApplePreferences_Action); });

    auto* about = new QAction(QStringLiteral("Über Mac Talvera"), bar);
    about->setObjectName(QStringLiteral("AppleAboutHSCSD"));
    about->setMenuRole(QAction::AboutRole);
    about->setEnabled(false);
    QObject::connect(about, &QAction::triggered, about, [] { withMainWindow(&MainWindow6::_AppleAboutHSCSD_Action); });

    file->addAction(quit);
    file->addAction(prefs);
    file->addAction(about);
    QObject::connect(file, &QMenu::aboutToShow, file, [] { withMainWindow(&MainWindow6::Event_EnableMenuItems); });
    return bar;
}

}  // namespace

QMenuBar* Menu()
{
    static QPointer<QMenuBar> bar;
    if (!bar)
        bar = buildMenu();
    return bar;
}

QAction* AppleAboutHSCSD(QMenuBar* bar)
{
    if (!bar)
        bar = Menu();
    return bar->findChild<QAction*>(QStringLiteral("AppleAboutHSCSD"));
}

void setMenuCaptions()
{
    using GlobalsAndUtils::texte;
    QMenuBar* bar = Menu();
    if (QAction* about = AppleAboutHSCSD(bar))
        about->setText(texte(155) + u' ' + texte(1));
    if (auto* prefs = bar->findChild<QAction*>(QStringLiteral("ApplePreferences")))
        prefs->setText(texte(153));
    if (auto* quit = bar->findChild<QAction*>(QStringLiteral("FileQuit")))
        quit->setText(texte(366));
}

const QPixmap& CVLMainLogoMetalBG()
{
    // Kept until the process ends.
    static const QPixmap* logo = new QPixmap(QPixmap::fromImage(devicePicture(DeviceKind::None)));
    return *logo;
}

}  // namespace cvl

/*
 * Holds the single application object and the default hooks through which the core shows messages,
 * asks for the language and quits. App() creates the object on first use, and setHooks() swaps the
 * hooks, with the defaults returning when it is given nullptr. The defaults that show windows
 * first check for a running QApplication; without one, messages go to the log and the language
 * choice falls to number 1. setlanguage() sets the language code and, once a resource manager
 * exists, loads its text table.
 */
#include "cvl/app.h"

#include "cvl/language.h"
#include "cvl/logwriters.h"
#include "cvl/plugins.h"
#include "cvl/preferences.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>

namespace cvl {
namespace {

bool widgetsRunning()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

FensterSprachwahl* languageWindow()
{
    // QPointer turns null when the window is destroyed, so the next call builds a new one instead
    // of returning a dead address.
    static QPointer<FensterSprachwahl> window;
    if (!window && widgetsRunning())
        window = new FensterSprachwahl;
    return window;
}

std::unique_ptr<AppObject>& appSlot()
{
    static std::unique_ptr<AppObject> app;
    return app;
}

}  // namespace

void CoreHooks::showMessage(const QString& text, MessageIcon icon)
{
    if (widgetsRunning()) {
        QString shown = text;
        // Message texts separate their lines with CR, which is turned into LF for the message box;
        // the log gets the text unchanged.
        shown.replace(u'\r', u'\n');
        QMessageBox box(icon == MessageIcon::Caution ? QMessageBox::Warning : QMessageBox::Information, QString(), shown,
                        QMessageBox::Ok);
        box.exec();
    } else {
        qWarning("%s", qPrintable(text));
    }
}

void CoreHooks::quit(int code)
{
    // Unwinds to whoever catches QuitException, so statements after a call to quit() do not run.
    throw QuitException(code);
}

void CoreHooks::runLanguageWindow()
{
    if (FensterSprachwahl* w = languageWindow()) {
        w->exec();
        return;
    }
    // No windows in this process: what OK on the unchanged window gives.
    GlobalsAndUtils::Sprache = 1;
    App().setlanguage(1);
}

void CoreHooks::setLanguageWindowTexts()
{
    if (FensterSprachwahl* w = languageWindow())
        w->setReaderTexts();
}

void CoreHooks::closeMinimizeTriangle() {}

AppObject::AppObject() : m_hooks(std::make_unique<CoreHooks>()) {}

AppObject::~AppObject()
{
    // The application settings write "Autopin" back while the rest still exists.
    appPreferences.reset();
    Xtension.reset();
    mResourceManager.reset();
    Preferences.reset();
}

QString AppObject::getProgrammVersion() const
{
    return QStringLiteral("CVL Configurator " CVL_VERSION_TEXT);
}

void AppObject::setlanguage(int number)
{
    const LanguageInfo& info = languageInfo(number);
    Language = info.appCode;
    if (mResourceManager)
        mResourceManager->Load(info.name);
}

void AppObject::setHooks(std::unique_ptr<CoreHooks> hooks)
{
    m_hooks = hooks ? std::move(hooks) : std::make_unique<CoreHooks>();
}

AppObject& App()
{
    auto& slot = appSlot();
    if (!slot)
        slot = std::make_unique<AppObject>();
    return *slot;
}

void resetApp()
{
    // The old object is destroyed first, so its settings are written back before a new one is
    // built.
    appSlot().reset();
    appSlot() = std::make_unique<AppObject>();
}

void GlobalsAndUtils::changeMouseCursor(int kind)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    // Override cursors stack up; emptying the stack first means one later call with 0 restores the
    // arrow, however often 1 was set.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    if (kind == 1)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

}  // namespace cvl

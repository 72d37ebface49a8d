// The program "CVL Configurator": its application events (start-up, close, unhandled errors),
// the checks of the start-up, the orderly end, the menu bar and the application resources.
// The data of the application object live in the core's App() and the engine's Engine();
// what neither holds is in ConfiguratorApp::state().
#pragma once

#include "cvl/mainwindow.h"

#include <QApplication>
#include <QString>

#include <exception>
#include <memory>

class QAction;
class QLabel;
class QMenuBar;
class QPixmap;
class QWidget;

namespace cvl {

class klConnectionInfoStorage;
class klConnectionInfo;
class mdl_networkselect;
class ctrl_networkselect;

// The program's application: every event goes through notify(), which ends the run on the quit
// (QuitException) and hands every other error that leaves a handler to the handler of
// unhandled errors. After the quit no further event reaches any handler.
class ConfiguratorApplication : public QApplication {
public:
    ConfiguratorApplication(int& argc, char** argv);
    ~ConfiguratorApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Ends the event loop with the code; from now on events are dropped until finishRun().
    void endRun(int code);
    bool quitting() const { return m_quitting; }
    int exitCode() const { return m_exitCode; }
    // After the event loop returned: events are delivered again (the windows are torn down).
    void finishRun() { m_quitting = false; }

    static ConfiguratorApplication* instance();

private:
    bool m_quitting = false;
    int m_exitCode = 0;
};

// Throws the pending quit again when a nested event loop (a modal box) returned because of it.
void rethrowPendingQuit();

// The whole program: the application, the hooks, the menu bar, the main window, the start-up
// from the event loop, then the close handler; returns the exit code.
int runConfigurator(int argc, char** argv);

// Puts the program's own hooks, main window, PIN dialog and country choice window in place (the
// windows need a running QApplication).
void installProgramHooks();

class ManualSelectionRunner;
// The manual selection of a run without a display (CVL_MESSAGE_LOG): logged as a message and
// answered with the SIM's home network and its preferred data setting.
std::shared_ptr<ManualSelectionRunner> loggedManualSelection();

namespace ConfiguratorApp {

// What the application object holds beside the core's App() and the engine's Engine().
struct State {
    State();
    ~State();
    bool bCommandKeyPressedAtStartTime = false;
    bool bResetKorvanePending = false;
    std::unique_ptr<klConnectionInfoStorage> ConnectionInfos;
    std::shared_ptr<klConnectionInfo> ConnectionInfo;
    std::unique_ptr<mdl_networkselect> mdl_network;
    std::unique_ptr<ctrl_networkselect> ctrl_network;
};
State& state();
void resetState();

// The start-up, run once from the event loop.
void Event_Open();
// The close handler: saves the general settings and the connection records unless the exit
// status is -100.
void Event_Close();
// The handler of an error that no caller caught: one message, then the quit (status 0).
bool Event_UnhandledException(std::exception_ptr error);
// The error-type word of an error, and the message the handler shows.
QString errorTypeWord(std::exception_ptr error);
QString unhandledErrorMessage(std::exception_ptr error);

// The display check: quits (0) without a display, tells the user about one narrower than 1024.
void checkScreenResolution();
constexpr int kMinimumScreenWidth = 1024;

// The private copy of the resources and the write test in it; false (status -100, message
// shown) when the start-up must not go on.
bool checkAppEnviroment(const QString& resources);
// Makes the private copy of `resources` and points Ordner_Specific at it; false when the copy's
// folder could not be made. Throws when there is no application-support folder or something
// else than a folder is in the copy's place.
bool referenceToApplicationSupportPaths(const QString& resources);
// Copies a file or a folder tree into the folder `destination`: what is missing is added, what
// is there stays, except the shipped files no program writes, which are replaced when they differ.
void CopyFileOrFolderTo(const QString& source, const QString& destination);

// Opens the operator database; a database error tells the user and quits with 1.
void dbInit();
// The plug-in set.
void exOpen();
// Makes `label` the status line, taking over the previous one's text.
void setStatusLine(QLabel* label);
QLabel* statusLine();

// The messages of the write test and the copy.
QString messageM1();
QString messageM2();

}  // namespace ConfiguratorApp

namespace GlobalsAndUtils {
// The orderly end: the shut-down window (text 35) for 2 s (1 s with the accelerator), then the
// quit with status 0.
void F_Quit();
// The start of the modem session, run when the hidden host window is made.
void Open_Main_Window();
// The start values of the session record.
void Make_Startsettings();
// The system version from os-release (VERSION_ID, PRETTY_NAME); MacOSX stays true.
void Check_MacOSversion();
// VERSION_ID and PRETTY_NAME of os-release content (quotes removed).
QString osReleaseValue(const QByteArray& content, const QString& key);
// The main window's captions from the texts of the current language, the labels and buttons in
// the configurator's font; a missing control ends it there (NilObjectException).
void Make_Caption_TextFont();
// Lays the main window out in the form its triangle shows (open: full, 565 high; closed:
// compact, 205 high), records it in Minimized and, once start-up is over, writes the settings.
void Check_Minimized();
// The triangle's action: the form, and the settings file when the form changed.
void Config_Minimized();
}  // namespace GlobalsAndUtils

// The shut-down window, created on first use; it exists only during F_Quit.
QWidget& WinProgramEnd();
bool winProgramEndExists();


}  // namespace cvl

// The configurator's debugging aids, all with their outputs off in normal operation: the roaming
// log writer, the named debug logger (an RC4 subclass) with its log window, and assertion checks.
#pragma once

#include "cvl/rc4.h"

#include <QString>
#include <QWidget>

class QListWidget;

namespace cvl {

// The roaming log: accepts lines and writes nothing.
class klLoger {
public:
    void writeToLog(const QString& text);
    void setLogFileName(const QString& name);
    // Deletes the log file in the application-specific folder ("Talvera.log" when no name is set).
    void clearLogfile();

    QString mLogfielename;
};

// The key of every Logger: the environment variable CVL_LOGGER_KEY, else the file
// "logger-key" in the user's configuration folder when only its owner can read it, else the
// built-in default.
QString loggerKey();
inline const QString kDefaultLoggerKey = QStringLiteral("corvo Logger");

class Logger : public RC4 {
public:
    explicit Logger(const QString& name);

    void addEntry(const QString& text);
    // Every character of code 0 to 32 becomes "[/<code>]".
    static QString plain(const QString& text);

    int Status = 0;
    bool writeToFile = false;
    QString extFileName = QStringLiteral("Log.txt");
    bool showInGui = false;
    QString cName;
    bool CryptEnabled = false;
};

// The log window of Logger: one list that grows with the window.
class LoggerWin : public QWidget {
    Q_OBJECT
public:
    // The one instance, created on first use.
    static LoggerWin* instance();
    QListWidget* ListBox1;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    LoggerWin();
};

namespace RbAssert {
// Reports nothing.
void displayViolation(const QString& name);
// Stops in the debugger when one is attached; no effect otherwise.
void debuggerBreak();
template <typename A, typename B>
void isNotEqual(const A& a, const B& b)
{
    if (a == b) {
        debuggerBreak();
        displayViolation(QStringLiteral("isNotEqual"));
    }
}
inline void isNotNil(const void* value)
{
    if (!value)
        displayViolation(QStringLiteral("isNotNil"));
}
}  // namespace RbAssert

}  // namespace cvl

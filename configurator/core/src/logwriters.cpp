/*
 * Provides the logging helpers: a log file name holder, a logger that sends entries to a window
 * and a file, the window itself, and assertion support. Logger takes its key from loggerKey once,
 * at construction, and addEntry then serves the window and the file independently, depending on
 * its flags. The window is a single shared instance that is created on demand.
 */
#include "cvl/logwriters.h"

#include "cvl/macroman.h"
#include "cvl/modulutils.h"
#include "cvl/session.h"

#include "corvilo/paths.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QPointer>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace cvl {

void klLoger::writeToLog(const QString&) {}

void klLoger::setLogFileName(const QString& name)
{
    mLogfielename = name;
}

// Falls back to a default name, which stays set afterwards, and removes the target only if it is a
// regular file.
void klLoger::clearLogfile()
{
    if (mLogfielename.isEmpty())
        mLogfielename = QStringLiteral("Talvera.log");
    const QString path = GlobalsAndUtils::Ordner_Specific + mLogfielename;
    if (QFileInfo(path).isFile())
        QFile::remove(path);
}

// Tries the environment variable, then the key file, then the built-in default. A key file that
// fails a check is passed over without a message.
QString loggerKey()
{
    const QString fromEnv = qEnvironmentVariable("CVL_LOGGER_KEY");
    if (!fromEnv.isEmpty())
        return fromEnv;
    const QString path = corvilo::paths::userConfigDir() + QStringLiteral("/logger-key");
    // The file must be regular, belong to the current user and grant nothing to group or others.
    // Mode 0600 passes; 0640 leaves 040 after the mask and is rejected.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 077) == 0) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QString key = fromMacRoman(splitLines(f.readAll()).value(0));
            if (!key.isEmpty())
                return key;
        }
    }
    return kDefaultLoggerKey;
}

Logger::Logger(const QString& name)
{
    RbAssert::isNotNil(&name);
    RbAssert::isNotEqual(name, QString());
    cName = name + QStringLiteral(": ");
    init(toMacRoman(loggerKey()));
}

// Makes control characters and spaces visible: "a b" becomes "a[/32]b". The inserted text contains
// no character from 0 to 32, so later passes leave it alone.
QString Logger::plain(const QString& text)
{
    QString out = text;
    for (int c = 0; c <= 32; ++c)
        out.replace(QChar(c), QStringLiteral("[/") + QString::number(c) + u']');
    return out;
}

void Logger::addEntry(const QString& text)
{
    // Widgets need a QApplication, so in a console process the window part is skipped.
    if (showInGui && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        LoggerWin* win = LoggerWin::instance();
        if (Status == 0) {
            Status = 1;
            win->show();
        }
        win->ListBox1->addItem(cName + text);
        win->ListBox1->scrollToBottom();
        win->update();
    }
    // The file gets the bare text; the logger's name prefix appears in the window alone.
    QByteArray bytes = toMacRoman(text);
    if (CryptEnabled)
        bytes = crypt(bytes);
    if (writeToFile) {
        QFile f(QFileInfo(extFileName).absoluteFilePath());
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            throw NilObjectException("cannot open log file " + extFileName.toStdString());
        // The carriage return is added after encryption and stays readable as it is.
        f.write(bytes + '\r');
    }
}

LoggerWin* LoggerWin::instance()
{
    // The window deletes itself on close, which resets this pointer, and the next call creates a
    // new, empty window.
    static QPointer<LoggerWin> win;
    if (!win)
        win = new LoggerWin;
    return win;
}

LoggerWin::LoggerWin()
{
    setWindowTitle(QStringLiteral("Log"));
    setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(432, 278);
    setMinimumSize(64, 64);
    ListBox1 = new QListWidget(this);
    ListBox1->setGeometry(20, 14, 392, 244);
    QFont f = ListBox1->font();
    f.setPointSize(11);
    ListBox1->setFont(f);
    ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    ListBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void LoggerWin::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Keeps the margins of the initial layout: 432 - 40 = 392 wide and 278 - 34 = 244 high.
    ListBox1->setGeometry(20, 14, qMax(0, width() - 40), qMax(0, height() - 34));
}

void RbAssert::displayViolation(const QString&) {}

void RbAssert::debuggerBreak()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // A non-zero tracer id means a debugger is attached. Without one, SIGTRAP would end the
        // process by default, so nothing is raised.
        if (line.startsWith("TracerPid:")) {
            if (line.mid(10).trimmed().toInt() != 0)
                std::raise(SIGTRAP);
            return;
        }
    }
}

}  // namespace cvl

/*
 * Installs the file log on top of a recording message handler and checks both ends of the chain:
 * the earlier handler gets each text unchanged, the file gets stamped lines. The same run covers
 * an oversized old log, the mode of the new file and a symbolic link in its place.
 */
#include "corvilo/filelog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A Qt message handler is a plain function that cannot capture, so the texts go to a global list.
QStringList passedOn;
void recordPassedOn(QtMsgType, const QMessageLogContext&, const QString& text) { passedOn << text; }

}  // namespace

TEST(FileLog, MessagesGoOnAndIntoTheFileOneStampedLineEach)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/logs/app.log";
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/logs"));
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // 201 bytes, above the limit of 100 passed below, so this content must end up in
        // app.log.1.
        old.write(QByteArray(200, 'o') + '\n');
    }
    passedOn.clear();
    qInstallMessageHandler(recordPassedOn);
    // A file past its size is moved aside first.
    ASSERT_TRUE(corvilo::installFileLog(path, "App", 100));
    qWarning("first");
    qInfo("two\nlines");
    qInstallMessageHandler(nullptr);

    EXPECT_EQ(passedOn, QStringList({"first", "two\nlines"}));
    EXPECT_EQ(contents(path + ".1"), QByteArray(200, 'o') + '\n');
    // Two messages make three lines: the second one's line break starts a line marked by a tab
    // instead of a stamp.
    const QStringList lines = QString::fromUtf8(contents(path)).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3) << contents(path).toStdString();
    const QString pid = QString::number(::getpid());
    EXPECT_TRUE(QDateTime::fromString(lines[0].section(' ', 0, 0), Qt::ISODate).isValid()) << lines[0].toStdString();
    EXPECT_EQ(lines[0].section(' ', 1), "App[" + pid + "]: first");
    EXPECT_EQ(lines[1].section(' ', 1), "App[" + pid + "]: two");
    EXPECT_EQ(lines[2], "\tlines");
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Never through a link.
    const QString link = dir.path() + "/logs/linked.log";
    // The target does not exist, so a link that was followed would show by creating it.
    ASSERT_TRUE(QFile::link(dir.path() + "/elsewhere.log", link));
    EXPECT_FALSE(corvilo::installFileLog(link, "App"));
    EXPECT_FALSE(QFile::exists(dir.path() + "/elsewhere.log"));
}

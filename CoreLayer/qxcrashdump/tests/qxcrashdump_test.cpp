// The crash dump tool: its alert offscreen, and the program's start without a pid.
#include "QXCrashDumpTool.h"

#include "corvilo/clock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using qxcrashdump::QXCrashDumpTool;

namespace {

// Runs the tool in-process with a fake clock and a private PATH folder, so time-outs need no real
// waiting and the installed support agent, if there is one, is never found.
class CrashDumpAlert : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!QApplication::instance()) {
            // QApplication keeps references to argc and argv, so they are static and live as long
            // as the application, which is shared by the tests and never deleted.
            static int argc = 1;
            static char name[] = "qxcrashdump_test";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        savedPath = qgetenv("PATH");
        // The support agent is looked up on PATH: only this folder (empty unless a test adds it).
        qputenv("PATH", QFile::encodeName(dir.path()));
        marker = dir.path() + "/agent-started";
    }
    void TearDown() override { qputenv("PATH", savedPath); }

    // Puts a shell script where findSupportAgent() will look. When run, it writes its argument
    // count ($#) to the marker file; mv has an absolute path because PATH holds only the temporary
    // folder.
    void installStandInAgent()
    {
        const QString path = dir.path() + "/QXCVLSupportInfoAgent";
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The marker appears whole (renamed into place), never half-written.
        f.write(QStringLiteral("#!/bin/sh\necho \"$#\" > '%1.new' && /bin/mv '%1.new' '%1'\n").arg(marker).toUtf8());
        f.close();
        // findExecutable() accepts only files with execute permission.
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Polls for up to 2000 x 5 ms, about 10 s, since the detached agent runs on its own; qWait
    // keeps Qt events flowing meanwhile.
    bool waitForMarker()
    {
        for (int i = 0; i < 2000 && !QFile::exists(marker); ++i)
            QTest::qWait(5);
        return QFile::exists(marker);
    }

    QTemporaryDir dir;
    QByteArray savedPath;
    QString marker;
    // The tool keeps a reference to this clock; as a fixture member it outlives the tools made in
    // the test bodies.
    corvilo::FakeClock clock;
};

}  // namespace

TEST_F(CrashDumpAlert, ShowsTheAlertTexts)
{
    QXCrashDumpTool tool(clock);
    tool.notifyToUser();
    ASSERT_TRUE(tool.alert());
    EXPECT_TRUE(tool.alert()->isVisible());
    EXPECT_EQ(tool.alert()->windowTitle(), "corvilo fatal error");
    EXPECT_EQ(tool.alert()->text(), "Fatal error occured. Please send support info to the Tessaro.");
    EXPECT_EQ(tool.alert()->icon(), QMessageBox::Warning);
    EXPECT_EQ(tool.closeButton()->text(), "Close");
    EXPECT_EQ(tool.supportInfoButton()->text(), "Support Info");
    // defaultButton() returns a QPushButton, so it is cast to the base type for the comparison.
    EXPECT_EQ(static_cast<QAbstractButton*>(tool.alert()->defaultButton()), tool.closeButton());
}

TEST_F(CrashDumpAlert, CloseAndTimeOutEndWithZeroWithoutTheAgent)
{
    // The agent is installed on purpose: if either answer started it, the marker would appear and
    // the last check would fail.
    installStandInAgent();
    for (const bool timeOut : {false, true}) {
        QXCrashDumpTool tool(clock);
        QSignalSpy finished(&tool, &QXCrashDumpTool::finished);
        tool.notifyToUser();
        if (timeOut) {
            // 59 s is just short of the 60 s limit, so no answer yet; one more second reaches it.
            clock.advance(std::chrono::seconds(59));
            EXPECT_EQ(finished.count(), 0);
            clock.advance(std::chrono::seconds(1));
        } else {
            QTest::mouseClick(tool.closeButton(), Qt::LeftButton);
        }
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
        EXPECT_FALSE(tool.alert()->isVisible());
        // Answered once: a late time-out changes nothing.
        clock.advance(std::chrono::seconds(120));
        EXPECT_EQ(finished.count(), 1);
    }
    // Gives a wrongly started agent a moment to write its marker before its absence is checked.
    QTest::qWait(50);
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(CrashDumpAlert, SupportInfoStartsTheAgentWithoutArguments)
{
    installStandInAgent();
    QXCrashDumpTool tool(clock);
    QSignalSpy finished(&tool, &QXCrashDumpTool::finished);
    tool.notifyToUser();
    QTest::mouseClick(tool.supportInfoButton(), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
    ASSERT_TRUE(waitForMarker());
    QFile f(marker);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The script saw $# as 0, so the agent was started with an empty argument list.
    EXPECT_EQ(f.readAll().trimmed(), "0");
}

// The PATH folder is empty here, so the lookup fails; the tool logs that and still finishes with
// 0.
TEST_F(CrashDumpAlert, SupportInfoWithoutTheAgentOnlyEnds)
{
    QXCrashDumpTool tool(clock);
    QSignalSpy finished(&tool, &QXCrashDumpTool::finished);
    tool.notifyToUser();
    QTest::mouseClick(tool.supportInfoButton(), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 0);
}

// Runs the real program as a child process. main's return value of -1 is seen as exit code 255,
// because only the low 8 bits are kept.
TEST(CrashDumpProgram, StartsWithoutPidOrDisplayEndAtOnce)
{
    struct Case {
        QStringList args;
        int exitCode;
        const char* output;
    };
    for (const Case& c : {Case{{}, 255, "[ERROR] -> utility usage error\n"},
                          Case{{"4242"}, 0, "[ERROR] -> No graphical session to show the crash alert for process 4242\n"}}) {
        QProcess p;
        // Only PATH is set, so none of the display variables main() checks reaches the child, even
        // if the test itself has them; the pid case then ends before any window is made.
        QProcessEnvironment env;
        env.insert("PATH", "/usr/bin:/bin");
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QXCRASHDUMP_PATH), c.args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), c.exitCode);
        // The comparison is exact, so one extra line on standard output would fail it.
        EXPECT_EQ(p.readAllStandardOutput().toStdString(), c.output);
    }
}

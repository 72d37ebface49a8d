// A temporary system root with the lock folder as the system makes it, and pseudo-terminals
// linked into its /dev.
#pragma once

#include "corvilo/paths.h"
#include "corvilo/serial/lock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace serialtest {

// Runs fn in a child that has dropped to `nobody`; the child's exit status (fn's result).
template <typename Fn>
int asNobody(Fn fn)
{
    // fn's result passes through an exit status, so only its low 8 bits survive (256 would come
    // back as 0); 100 means the rights could not be dropped. The group goes first, since after
    // setuid the child may no longer change it.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(100);
        ::_exit(fn());
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    // 200 stands for a child ended by a signal, and for a failed waitpid, as the initial -1 does
    // not decode as an exit.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

class SerialRoot : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ::setenv("CORVILO_ROOT", root.path().toLocal8Bit().constData(), 1);
        ASSERT_TRUE(QDir().mkpath(lockDir()));
        ASSERT_TRUE(QDir().mkpath(root.path() + "/dev"));
        // QTemporaryDir makes its folder for the owner alone and mkpath obeys the umask; a child
        // running as nobody must get through.
        for (const QString& d : {root.path(), root.path() + "/run", root.path() + "/dev"})
            ASSERT_EQ(::chmod(QFile::encodeName(d).constData(), 0755), 0);
        // Sticky and writable by all: an ordinary user may create lock files here but not remove
        // another's.
        ASSERT_EQ(::chmod(QFile::encodeName(lockDir()).constData(), 01777), 0);
    }
    void TearDown() override
    {
        for (int fd : masters)
            ::close(fd);
        ::unsetenv("CORVILO_ROOT");
    }

    QString lockDir() const { return root.path() + "/run/lock"; }
    QString lockFile(const char* tty) const { return lockDir() + "/LCK.." + tty; }
    QByteArray lockText(const char* tty) const
    {
        QFile f(lockFile(tty));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeLock(const char* tty, const QByteArray& text)
    {
        QFile f(lockFile(tty));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // A new pseudo-terminal linked as <root>/dev/<name>; returns its master.
    int pty(const char* name)
    {
        int master = -1, slave = -1;
        char path[128];
        if (::openpty(&master, &slave, path, nullptr, nullptr) != 0)
            return -1;
        ::close(slave);
        masters.push_back(master);
        const QString link = root.path() + "/dev/" + name;
        // A link is not made over an existing name, so the old one goes first when a test brings
        // the same tty back.
        QFile::remove(link);
        QFile::link(QString::fromLocal8Bit(path), link);
        ptsPath = QString::fromLocal8Bit(path);
        return master;
    }
    void closeMaster(int master)
    {
        ::close(master);
        // Taken off the list so that TearDown does not close a number that may by then belong to
        // another descriptor.
        masters.erase(std::remove(masters.begin(), masters.end(), master), masters.end());
    }

    QTemporaryDir root;
    std::vector<int> masters;
    QString ptsPath;
};

}  // namespace serialtest

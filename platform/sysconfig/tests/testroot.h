// A temporary CORVILO_ROOT for one test.
#pragma once

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

// The variable is process-wide, so keep one instance alive at a time: the first destructor unsets
// it for all.
class TestRoot {
public:
    TestRoot()
    {
        EXPECT_TRUE(m_dir.isValid());
        ::setenv("CORVILO_ROOT", m_dir.path().toLocal8Bit().constData(), 1);
    }
    ~TestRoot() { ::unsetenv("CORVILO_ROOT"); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

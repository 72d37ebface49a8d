// Screenshots of the views under the build's test-artifacts folder.
#pragma once

#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

inline void saveArtifact(QWidget& widget, const QString& name)
{
    const QString dir = QStringLiteral(CORVILO_TEST_ARTIFACTS "/smskit");
    QDir().mkpath(dir);
    EXPECT_TRUE(widget.grab().save(dir + u'/' + name + QStringLiteral(".png"))) << name.toStdString();
}

// A command runner that records each program run instead of starting it.
#pragma once

#include "QXSystemHelper.h"

#include <QStringList>

struct RecordingRunner : QXCommandRunner {
    bool start(const QString& program, const QStringList& arguments) override
    {
        runs << (QStringList{program} + arguments).join(' ');
        return true;
    }
    QStringList runs;
};

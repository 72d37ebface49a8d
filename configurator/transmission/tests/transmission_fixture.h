// A clean configurator for the transmission-mode tests: the engine test's session record, texts,
// settings folder and recording main window, a plain device object, and the transfer-mode buttons
// of the identification's neighbours recorded.
#pragma once

#include "engine_fixture.h"

#include "cvl/inifiles.h"
#include "cvl/klphone.h"
#include "cvl/modemparameters.h"
#include "cvl/modulutils.h"

#include <QFile>

#include <cstdint>
#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    QString shown = s;
    shown.replace(u'\r', QStringLiteral("<CR>")).replace(u'\n', QStringLiteral("<LF>"));
    *os << '"' << shown.toStdString() << '"';
}
QT_END_NAMESPACE

namespace cvl::testing {

class SpeedButtonNeighbours : public ProbeNeighbours {
public:
    struct Call {
        QString list;
        std::int32_t visibleAnd, visibleOr, enabledAnd, enabledOr;
    };
    void CreateSpeedButtons(const QString& list, Fenster6&, std::int32_t va, std::int32_t vo, std::int32_t ea, std::int32_t eo) override
    {
        calls.append({list, va, vo, ea, eo});
    }
    QList<Call> calls;
};

class TransmissionTest : public EngineTest {
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        writeSettings(false, QString());
        QFile::remove(settingsPath());
        resetDevices();
        auto neighbours = std::make_unique<SpeedButtonNeighbours>();
        speedButtons = neighbours.get();
        setProbeNeighbours(std::move(neighbours));
    }
    void TearDown() override
    {
        setProbeNeighbours(nullptr);
        resetDevices();
        EngineTest::TearDown();
    }
    bool settingsWritten() const { return QFile::exists(settingsPath()); }

    SpeedButtonNeighbours* speedButtons = nullptr;
};

}  // namespace cvl::testing

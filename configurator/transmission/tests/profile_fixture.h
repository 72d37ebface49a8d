// A modem session as the phases leave it before a hand-over: a generic phone in packet mode 17
// with its HSDPA caption, the home operator 26202, a SIM with its IMSI and the automatic PIN.
#pragma once

#include "cvl/app.h"
#include "cvl/constants.h"
#include "cvl/country.h"
#include "cvl/cvlprofile.h"
#include "cvl/dbcommunicator.h"
#include "cvl/dialdatadialog.h"
#include "cvl/engineclock.h"
#include "cvl/gsmqaprofile.h"
#include "cvl/klphone.h"
#include "cvl/networkoperator.h"
#include "cvl/networkservice.h"
#include "cvl/resourcemanager.h"
#include "cvl/session.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace profile_test {

class RecordingHooks : public cvl::CoreHooks {
public:
    void showMessage(const QString& text, cvl::MessageIcon) override { messages << text; }
    void quit(int code) override { quits << code; }
    QStringList messages;
    QList<int> quits;
};

inline std::shared_ptr<cvl::REALNO> realOperator(int mcc, int mnc, const QString& name, const QString& country,
                                                 int mncLength = 2)
{
    auto c = std::make_shared<cvl::Country>(1, country, country, mncLength, QList<int>{mcc});
    return std::make_shared<cvl::REALNO>(1, mcc, mnc, name, c, QString());
}

class ProfileSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        using namespace cvl;
        using namespace cvl::GlobalsAndUtils;
        ASSERT_TRUE(dir.isValid());
        qputenv("CORVILO_ROOT", dir.path().toLocal8Bit());
        resetToStartValues();
        resetApp();
        EngineClock::setTimeScale(0.01);
        setFolders(QStringLiteral(CVL_RESOURCES_DIR));
        Ordner_Specific = dir.path() + QStringLiteral("/Specific/");
        QDir().mkpath(Ordner_Specific);
        auto h = std::make_unique<RecordingHooks>();
        hooks = h.get();
        App().setHooks(std::move(h));
        App().mResourceManager = std::make_unique<klResourceManager>();
        App().setlanguage(2);
        setDetectionNeighbours(nullptr);

        resetDevices();
        auto phone = std::make_shared<klPhone>();
        phone->mStrCimiValue = QStringLiteral("262021234567890");
        phone->mStrImeiValue = QStringLiteral("351234567890123");
        Devices().mPhone = phone;
        GQREQ = std::make_shared<GSM_QA_PROFILE>();
        GQMIN = std::make_shared<GSM_QA_PROFILE>();

        Port_activated = QStringLiteral("ttyUSB0");
        OPS_Name = QString::fromUtf8("T\xc3\xabst Net");
        Modem_Name = QStringLiteral("HUAWEI E220");
        ModemTyp = 10;
        UebertragungsparameterIndex = 17;
        Anzeige = QStringLiteral("HSDPA/UMTS/EDGE/GPRS");
        Modem_Baud = QStringLiteral("460800");
        GDCONT_CID = QStringLiteral("1");
        GDCONT_PDP_Type = QStringLiteral("IP");
        GDCONT_APN = QStringLiteral("internet");
        GDCONT_D_COMP = QStringLiteral("0");
        GDCONT_H_COMP = QStringLiteral("0");
        GDIAL = QStringLiteral("*99#");
        AT_MI_OT = QStringLiteral("ATE0V1");
        SendeString = QStringLiteral("AT+cgatt=0&D2");
        PinNr = QStringLiteral("0123");
        strOPS_ID = QStringLiteral("26201");
        App().hooks().checkBoxAutoPIN = true;
        GlobalDBProperties::homeOperator = realOperator(262, 2, QStringLiteral("Test Net"), QStringLiteral("DE"));
    }

    void TearDown() override
    {
        cvl::WindowGSMInfoEingabe::dropInstance();
        cvl::GlobalDBProperties::homeOperator.reset();
        cvl::GlobalDBProperties::customSettingsActive = false;
        cvl::setDetectionNeighbours(nullptr);
        cvl::resetDevices();
        cvl::resetApp();
        cvl::GlobalsAndUtils::resetToStartValues();
        cvl::EngineClock::setTimeScale(1.0);
    }

    QTemporaryDir dir;
    RecordingHooks* hooks = nullptr;
};

}  // namespace profile_test

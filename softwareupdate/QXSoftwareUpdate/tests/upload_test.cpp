// The software details form posted to the test's own server.
#include "update_fixture.h"

namespace {

// Keeps the outcome of one upload. Since an unreadable answer also ends with no dictionary, ended
// is what separates it from an upload that has not finished; errors is a counter so that a
// repeated report would show. The flags are not reset, so each upload needs a new delegate.
struct RecordingDelegate : SDUploadActionDelegate {
    void endWithDataDictionary(const std::optional<QVariantMap>& reply) override
    {
        ended = true;
        this->reply = reply;
    }
    void errorOccured() override { ++errors; }
    bool done() const { return ended || errors > 0; }
    bool ended = false;
    std::optional<QVariantMap> reply;
    int errors = 0;
};

using Fields = QList<QPair<QString, QString>>;

class Upload : public UpdateFixture {
protected:
    // Runs one upload against the server; the form the server received.
    Fields upload(RecordingDelegate& delegate)
    {
        SDUploadAction action(m_server.hostAndPort(), QStringLiteral("/details"));
        action.setDelegate(&delegate);
        action.beginAction();
        // The action is a local object, so the upload has to finish before this function returns
        // and destroys it.
        EXPECT_TRUE(testsupport::pumpUntil([&] { return delegate.done(); }));
        EXPECT_EQ(action.request(), nullptr) << "cleared after the delegate call";
        // last() must not be called on an empty list, which is what remains when nothing reached
        // the server.
        if (m_server.requests().isEmpty())
            return {};
        // Takes the newest request, so a test may upload several times and still see the form it
        // just sent.
        return testsupport::formFields(m_server.requests().last().body);
    }
};

// The smallest useful answer, a dictionary with updateType 1.
const QByteArray kPlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>updateType</key><integer>1</integer></dict></plist>)";

}  // namespace

// With an empty repository both numbers are sent as 0, while the firmware version and device code
// are left out of the form and reported as warnings. The three log lines here are those the
// updater tests skip with mid(3).
TEST_F(Upload, SixFieldsWithoutDeviceDetails)
{
    m_server.setReply("/details", {200, kPlist, "text/xml"});
    RecordingDelegate delegate;
    const Fields fields = upload(delegate);
    EXPECT_EQ(fields, (Fields{{"sd_uploader_form_kv_product_num", "0"},
                              {"sd_uploader_form_kv_qf_edition_num", "0"},
                              {"sd_uploader_form_bundle_name", "Corvilo"},
                              {"sd_uploader_form_bundle_short_version_str", "1.2"},
                              {"sd_uploader_form_bundle_version", "1.2.3"},
                              {"sd_uploader_form_driver_version", "driver_version"}}));
    EXPECT_EQ(m_server.requests().first().method, "POST");
    EXPECT_EQ(m_server.requests().first().path, "/details");
    ASSERT_TRUE(delegate.reply);
    EXPECT_EQ(delegate.reply->value("updateType").toInt(), 1);
    EXPECT_EQ(m_log, (QStringList{
                         "Updater Error: Can't retrieve DeviceCode either from application repository nor from hardware",
                         "Updater Warning: Firmware version string is empty",
                         "Updater Warning: DeviceCode is empty"}));
}

// Adds the two device fields after the usual six, then checks which source wins for the device
// code.
TEST_F(Upload, EightFieldsWithDeviceDetails)
{
    writeRepository({{"ProductNumber", 42}, {"EditionNumber", 7}});
    FakeDeviceManager device;
    device.deviceInfo = QVariantMap{{"SerDevArdenoOidFWV", "R1A/7"}, {"SerDevArdenoSerial", "354 0001"}};
    // The details are looked up through the shared updater, so the fake has to be set there
    // although the upload action is used directly.
    updater().setDeviceManager(&device);
    m_server.setReply("/details", {200, kPlist, "text/xml"});
    RecordingDelegate delegate;
    const Fields fields = upload(delegate);
    ASSERT_EQ(fields.size(), 8);
    EXPECT_EQ(fields[0], (QPair<QString, QString>{"sd_uploader_form_kv_product_num", "42"}));
    EXPECT_EQ(fields[1], (QPair<QString, QString>{"sd_uploader_form_kv_qf_edition_num", "7"}));
    EXPECT_EQ(fields[6], (QPair<QString, QString>{"sd_uploader_form_firmware_version", "R1A/7"}));
    // The space in the serial and the slash in the firmware version show that both survive form
    // encoding and decoding.
    EXPECT_EQ(fields[7], (QPair<QString, QString>{"sd_uploader_form_device_kv_code", "354 0001"}));
    EXPECT_EQ(m_log, QStringList{"Updater: DeviceCode(354 0001) is taken directly from hardware"});

    // The repository's device code comes first.
    writeRepository({{"DeviceCode", "REPO-1"}, {"EditionNumber", 7}});
    m_log.clear();
    RecordingDelegate second;
    const Fields again = upload(second);
    EXPECT_EQ(again[0].second, QStringLiteral("0"));
    EXPECT_EQ(again[1].second, QStringLiteral("0")) << "no edition without a product number";
    EXPECT_EQ(again.last(), (QPair<QString, QString>{"sd_uploader_form_device_kv_code", "REPO-1"}));
    EXPECT_EQ(m_log, QStringList{"Updater: DeviceCode(REPO-1) is taken from application repository"});
}

// Checks that a received but unusable answer ends the upload normally with no dictionary, not as
// an error. Text that can be decoded is quoted in the log first; bytes that are not UTF-8 are not.
TEST_F(Upload, UnreadableRepliesEndWithNone)
{
    struct Row {
        const char* name;
        QByteArray body;
        QStringList log;
    } rows[] = {
        {"not UTF-8", QByteArray("\xff\xfe\x00garbage", 10),
         {"Updater Error: Upload software details action: response dictionary is null"}},
        {"text", QByteArray("Internal script error"),
         {"Updater Error: Server responds: Internal script error",
          "Updater Error: Upload software details action: response dictionary is null"}},
        {"a property list that is no dictionary", QByteArray("<plist version=\"1.0\"><array/></plist>"),
         {"Updater Error: Server responds: <plist version=\"1.0\"><array/></plist>",
          "Updater Error: Upload software details action: response dictionary is null"}},
    };
    // A stored device code and a firmware version prevent the usual device warnings, leaving one
    // information line that is removed before the comparison.
    writeRepository({{"DeviceCode", "X"}});
    FakeDeviceManager device;
    device.deviceInfo = QVariantMap{{"SerDevArdenoOidFWV", "R1A"}};
    updater().setDeviceManager(&device);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_server.setReply("/details", {200, row.body, "text/plain"});
        RecordingDelegate delegate;
        upload(delegate);
        m_log.removeAll("Updater: DeviceCode(X) is taken from application repository");
        EXPECT_TRUE(delegate.ended);
        EXPECT_FALSE(delegate.reply);
        EXPECT_EQ(m_log, row.log);
        m_log.clear();
    }
}

// Separates two failures: a missing address throws from beginAction() itself, before anything is
// sent, while an unreachable server is reported later through the delegate.
TEST_F(Upload, MissingAddressRaisesAndTransportFailureReportsAnError)
{
    SDUploadAction noPath(m_server.hostAndPort(), std::nullopt);
    try {
        noPath.beginAction();
        // Reached only if nothing was thrown, so a silent return fails the test.
        FAIL() << "no exception";
    } catch (const SDUploadException& e) {
        EXPECT_EQ(e.reason, QStringLiteral("Invalid build SDUpload request: Updater Error: Host or/and path of "
                                           "software details upload request are empty, please check url setting"));
    }

    m_server.close();
    RecordingDelegate delegate;
    SDUploadAction action(m_server.hostAndPort(), QStringLiteral("/details"));
    action.setDelegate(&delegate);
    action.beginAction();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return delegate.done(); }));
    // Exactly one report, and not followed by an end call: the delegate hears of a failed
    // transport just once.
    EXPECT_EQ(delegate.errors, 1);
    EXPECT_FALSE(delegate.ended);
}

// Checks the word put before a message: none for 0, Warning for 1, Error for 2, and none again for
// an unknown type such as 9. The text "a %s %@" must come out unchanged, so messages are not
// treated as format strings.
TEST(UpdaterLog, TypeWords)
{
    QStringList lines;
    SDUploadAction::setLogSink([&](const QString& line, int) { lines << line; });
    SDUploadAction::updaterLog(QStringLiteral("a %s %@"), 0);
    SDUploadAction::updaterLog(QStringLiteral("b"), 1);
    SDUploadAction::updaterLog(QStringLiteral("c"), 2);
    SDUploadAction::updaterLog(QStringLiteral("d"), 9);
    // This test has no fixture to clean up after it, and the sink refers to the local list, so it
    // must be replaced before the function ends.
    SDUploadAction::setLogSink([](const QString&, int) {});
    EXPECT_EQ(lines, (QStringList{"Updater: a %s %@", "Updater Warning: b", "Updater Error: c", "Updater: d"}));
}

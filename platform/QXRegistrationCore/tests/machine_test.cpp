/*
 * Checks three independent parts: the facts read about the machine, the list of kernel modules,
 * and the enciphered memory streams. The machine facts come from a small imitation of the system's
 * files, found through an environment variable that is removed again before the module test asks
 * the real kernel. The stream tests go through a seal and unseal pair that creates, opens, uses,
 * closes and releases a stream in that order, and compare the resulting bytes or the refusal.
 */
#include "QXRegistrationCore/QXHardware.h"
#include "QXRegistrationCore/QXKextCollector.h"
#include "QXRegistrationCore/QXSecureStream.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Creates the parent folders too. A failed ASSERT leaves only this helper, so the calling test
// goes on and fails at its own checks.
void writeFile(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

const std::uint8_t kCode[16] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

// Enciphers plain into a buffer sized by the library for exactly that length. The text goes in as
// two writes, 19 and 19 bytes for a text of 38, to show that the pieces are joined; the blob is
// used only after a successful close.
std::vector<std::uint8_t> seal(const std::string& plain, const std::uint8_t* code)
{
    std::vector<std::uint8_t> blob(qxAdvancedWriteStreamGetSize(plain.size()));
    QXAdvancedStreamRef w = qxSecureWriteStreamCreateWithBuff(blob.data(), blob.size(), code);
    EXPECT_TRUE(qxAdvancedStreamOpen(w));
    EXPECT_EQ(qxAdvancedWriteStreamWrite(w, plain.data(), plain.size() / 2), long(plain.size() / 2));
    EXPECT_EQ(qxAdvancedWriteStreamWrite(w, plain.data() + plain.size() / 2, plain.size() - plain.size() / 2),
              long(plain.size() - plain.size() / 2));
    EXPECT_TRUE(qxAdvancedStreamClose(w));
    qxAdvancedStreamRelease(w);
    return blob;
}

// The plain text, or "<refused>" when the stream does not open.
std::string unseal(const std::vector<std::uint8_t>& blob, const std::uint8_t* code)
{
    QXAdvancedStreamRef r = qxSecureReadStreamCreateWithBuff(blob.data(), blob.size(), code);
    std::string out;
    // A wrong code or changed data must be noticed at open, before any plain text is handed out.
    if (!qxAdvancedStreamOpen(r)) {
        qxAdvancedStreamRelease(r);
        return "<refused>";
    }
    // Smaller than the texts on purpose, so that reading needs several rounds: 38 bytes take at
    // least six.
    char chunk[7];
    long n;
    while ((n = qxAdvancedReadStreamRead(r, chunk, sizeof chunk)) > 0)
        out.append(chunk, std::size_t(n));
    // The loop also ends on a negative result; only 0 is a proper end of the text.
    EXPECT_EQ(n, 0);
    qxAdvancedStreamClose(r);
    qxAdvancedStreamRelease(r);
    return out;
}

}  // namespace

TEST(QXHardware, ReadsTheMachineFactsUnderTheRoot)
{
    QTemporaryDir root;
    writeFile(root.filePath("etc/os-release"), "NAME=\"Debian\"\nVERSION_ID=\"12\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
    writeFile(root.filePath("sys/class/dmi/id/sys_vendor"), "ACME\n");
    writeFile(root.filePath("sys/class/dmi/id/product_name"), "Roadbook 14\n");
    writeFile(root.filePath("proc/cpuinfo"), "processor\t: 0\nmodel name\t: Test CPU @ 2.00GHz\ncpu MHz\t\t: 1995.5\n");
    // Only the first line is mounted at /, so its source /dev/sda1 is the startup volume; the /dev
    // line must be passed over.
    writeFile(root.filePath("proc/self/mountinfo"),
              "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
              "23 22 0:5 / /dev rw shared:2 - devtmpfs udev rw\n");
    QDir().mkpath(root.filePath("dev/disk/by-label"));
    // The file name contains the four characters \x20, the escape for a blank in these link names.
    // The link points to dev/sda1, which does not exist under the fixture root, so the label has
    // to be found without opening the device.
    ASSERT_TRUE(QFile::link("../../sda1", root.filePath("dev/disk/by-label/Main\\x20Disk")));
    qputenv("CORVILO_ROOT", root.path().toUtf8());

    QXHardware hw;
    EXPECT_EQ(hw.osVersion(), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(hw.osVersionId(), "12");
    EXPECT_EQ(hw.machineModel(), "ACME Roadbook 14");
    EXPECT_EQ(hw.cpuType(), "Test CPU @ 2.00GHz");
    // 1995.5 MHz in cpuinfo, reported in Hz.
    EXPECT_DOUBLE_EQ(hw.cpuSpeed(), 1995.5e6);
    EXPECT_EQ(hw.startupVolumeName(), "Main Disk");
    EXPECT_GE(hw.cpuCount(), 1);
    EXPECT_GT(hw.memorySize(), 0u);

    // cpufreq wins over cpuinfo's current speed; no DMI and no label.
    writeFile(root.filePath("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"), "3400000\n");
    QFile::remove(root.filePath("sys/class/dmi/id/sys_vendor"));
    QFile::remove(root.filePath("sys/class/dmi/id/product_name"));
    QFile::remove(root.filePath("dev/disk/by-label/Main\\x20Disk"));
    // A new object reads the changed files: 3400000 kHz becomes 3.4e9 Hz, and without a label the
    // volume's device name is given.
    QXHardware other;
    EXPECT_DOUBLE_EQ(other.cpuSpeed(), 3.4e9);
    EXPECT_EQ(other.machineModel(), "Unknown");
    EXPECT_EQ(other.startupVolumeName(), "/dev/sda1");
    // Later tests in this process must see the real system again.
    qunsetenv("CORVILO_ROOT");
}

TEST(QXKextCollector, WalksItsModulesOnce)
{
    QXKext a;
    a.name = "usbserial";
    QXKext b;
    b.name = "option";
    QXKextCollector collector({a, b});
    std::vector<QString> names;
    while (collector.hasNext())
        names.push_back(collector.next().name);
    EXPECT_EQ(names, (std::vector<QString>{"usbserial", "option"}));

    // The running kernel's list: whatever this machine has, each module named.
    auto loaded = QXKextCollector::createDefaultCollector();
    // The list may be empty, and then the loop checks nothing.
    while (loaded->hasNext())
        EXPECT_FALSE(loaded->next().name.isEmpty());
}

TEST(QXSecureStream, RoundTripsAndRefusesAWrongCodeOrAChangedByte)
{
    const std::string plain = "Connection Profile Overview: dial *99#";
    auto blob = seal(plain, kCode);
    // The sealed form adds a fixed 48 bytes, here 38 + 48 = 86.
    EXPECT_EQ(blob.size(), plain.size() + 48);
    EXPECT_EQ(std::string(blob.begin(), blob.end()).find("*99#"), std::string::npos);
    EXPECT_EQ(unseal(blob, kCode), plain);

    std::uint8_t other[16];
    std::memcpy(other, kCode, 16);
    // The codes differ only in their last byte, so all 16 must count.
    other[15] = 'g';
    EXPECT_EQ(unseal(blob, other), "<refused>");

    // Touches the start, two places further in and the last byte; flipping one bit in any of them
    // must be enough for a refusal.
    for (std::size_t at : {std::size_t(0), std::size_t(10), std::size_t(40), blob.size() - 1}) {
        auto changed = blob;
        changed[at] ^= 1;
        EXPECT_EQ(unseal(changed, kCode), "<refused>") << "byte " << at;
    }
    auto shortBlob = blob;
    // Shorter than the 48 added bytes, so it cannot be a whole blob.
    shortBlob.resize(20);
    EXPECT_EQ(unseal(shortBlob, kCode), "<refused>");

    // Two seals of one text differ (fresh salt and nonce); an empty text round-trips.
    EXPECT_NE(seal(plain, kCode), blob);
    EXPECT_EQ(unseal(seal("", kCode), kCode), "");
}

TEST(QXSecureStream, AWriteBeyondTheBufferIsRefused)
{
    std::vector<std::uint8_t> blob(qxAdvancedWriteStreamGetSize(4));
    QXAdvancedStreamRef w = qxSecureWriteStreamCreateWithBuff(blob.data(), blob.size(), kCode);
    ASSERT_TRUE(qxAdvancedStreamOpen(w));
    EXPECT_EQ(qxAdvancedWriteStreamWrite(w, "abcde", 5), -1);
    // The refused write took nothing: the four bytes still fit, and they alone come back.
    EXPECT_EQ(qxAdvancedWriteStreamWrite(w, "abcd", 4), 4);
    EXPECT_TRUE(qxAdvancedStreamClose(w));
    qxAdvancedStreamRelease(w);
    EXPECT_EQ(unseal(blob, kCode), "abcd");
    EXPECT_EQ(qxSecureWriteStreamCreateWithBuff(nullptr, 10, kCode), nullptr);
}

// Times the SMS store: loading (loadSMSFromApplicationSupportFolder) and saving
// (storeSMSToApplicationSupportFolder) a generated store of 100 000 messages, beside libplist parsing
// the same file and writing the same tree to a file the same way, in interleaved rounds.
//
//   sms_store_bench [messages] [rounds]
#include "qxsms/QXMailbox.h"

#include "corvilo/plist.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <plist/plist.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <random>
#include <vector>

namespace {

// Takes its vector by value, so sorting leaves the caller's samples in round order. The result is
// the element at size/2: index 4 of 9 samples, and the upper of the two middle ones for an even
// count. The vector must hold at least one sample.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Milliseconds of one run. The allocator's free lists are put in order first (malloc_trim), so that
// no run pays for the frees of the one before it.
double msOf(const std::function<void()>& run)
{
    ::malloc_trim(0);
    // Started after the trim, so the trim's own cost is not part of the result.
    QElapsedTimer t;
    t.start();
    run();
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

QString text(std::mt19937& rng)
{
    // The phrases mix plain ASCII with characters XML must escape and with UTF-8 sequences of two,
    // three and four bytes. The literal ending in \x9f is split because a hex escape would
    // otherwise take the following e as another digit.
    static const QString words[] = {
        QStringLiteral("Hallo"), QStringLiteral("see you at 8"), QStringLiteral("Termin"), QStringLiteral("ok"),
        QStringLiteral("A & B <C>"), QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e"), QStringLiteral("balance: 12.50 EUR"),
        QString::fromUtf8("\xe2\x82\xac \xf0\x9f\x98\x80"), QStringLiteral("Your code is 482193"),
    };
    QString s;
    // Gives 2 to 31 phrases, so message lengths vary widely.
    const int n = 2 + static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) {
        if (i)
            s += QLatin1Char(' ');
        s += words[rng() % std::size(words)];
    }
    return s;
}

QString number(std::mt19937& rng)
{
    // Pads to seven digits with zeros: a draw of 42 gives +491700000042, so every number has the
    // same length.
    return QStringLiteral("+49170%1").arg(rng() % 10000000, 7, 10, QLatin1Char('0'));
}

// Device messages in the inbox, written ones in the other mailboxes and two of the user's own.
void fill(QXMailboxManager& manager, int count)
{
    // The fixed seed makes runs of the same build with the same count draw the same contents.
    std::mt19937 rng(62);
    const QDateTime start(QDate(2025, 1, 1), QTime(8, 0), QTimeZone(3600));
    // The manager must already hold its five special mailboxes: these two then land at indexes 5
    // and 6, which the table below relies on.
    manager.addMailbox(QXMailbox::mailboxWithName(QStringLiteral("Work"), &manager));
    manager.addMailbox(QXMailbox::mailboxWithName(QStringLiteral("Family"), &manager));
    for (int i = 0; i < count; ++i) {
        // Messages are 1800 s apart plus at most 599 s, so the times strictly increase with i. The
        // long factor keeps the product from overflowing int at large counts.
        const QDateTime when = start.addSecs(i * 1800L + static_cast<long>(rng() % 600));
        // Inbox 0, outbox 1, sent 2, drafts 3, trash 4, the user's 5 and 6.
        constexpr int kBoxes[20] = {0, 0, 0, 0, 0, 0, 2, 3, 5, 4, 0, 0, 0, 0, 0, 0, 2, 1, 6, 4};
        // The pattern repeats every 20 messages, 12 of them for the inbox: 100000 messages put
        // 60000 there, 10000 each in sent and trash, and 5000 in each of the other four.
        const int box = kBoxes[i % 20];
        QXMessagePtr m;
        if (box == 0 || box == 5) {
            // About one message in eight carries a part reference from 0 to 255; the others get a
            // null string.
            const bool multipart = rng() % 8 == 0;
            m = QXMessage::smsFromDeviceDict({{QStringLiteral("date"), when},
                                              {QStringLiteral("name"), QStringLiteral("noch kein Name")},
                                              {QStringLiteral("number"), number(rng)},
                                              {QStringLiteral("message"), text(rng)},
                                              {QStringLiteral("memory"), QStringLiteral("SM")},
                                              {QStringLiteral("memIndexes"), QString::number(i % 40)},
                                              {QStringLiteral("multiPartMessageRef"),
                                               multipart ? QString::number(rng() % 256) : QString()},
                                              {QStringLiteral("specialChars"), rng() % 4 == 0}});
            if (rng() % 3)
                m->didRead();
        } else {
            QStringList receivers{number(rng)};
            if (rng() % 5 == 0)
                receivers << number(rng);
            m = QXMessage::smsWithMessage(text(rng), receivers, rng() % 4 == 0, when);
            // Only sent messages have their list of remaining numbers emptied; those in the other
            // mailboxes keep what smsWithMessage gave them.
            if (box == 2)
                m->setNumbersLeft({});
        }
        manager.mailboxAtIndex(box)->addMessage(m);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 9;
    // Removed with its contents when main returns, so it has to outlive every load and save below.
    QTemporaryDir dir;
    ::setenv("CORVILO_ROOT", QFile::encodeName(dir.path()).constData(), 1);
    ::setenv("XDG_DATA_HOME", "/data", 1);

    QXMailboxManager writer;
    writer.loadSMSFromApplicationSupportFolder();  // no file yet: the five special mailboxes
    fill(writer, count);
    if (!writer.storeSMSToApplicationSupportFolder()) {
        std::fprintf(stderr, "cannot write the store\n");
        return 1;
    }
    const QString path = writer.smsSaveFilePath();
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    // These bytes are the reference for both checks: libplist's output now, and the store file
    // after the last round.
    const QByteArray file = f.readAll();
    f.close();

    // libplist's tree of the same file, and what it writes of it.
    plist_t tree = nullptr;
    // This tree stays alive through all rounds, since each libplist save writes it again.
    plist_from_xml(file.constData(), static_cast<uint32_t>(file.size()), &tree);
    char* xml = nullptr;
    uint32_t xmlLength = 0;
    plist_to_xml(tree, &xml, &xmlLength);
    const bool sameBytes = QByteArray(xml, xmlLength) == file;
    plist_to_xml_free(xml);

    // What the loaded mailboxes hold in the allocator (the file's bytes are freed by then).
    ::malloc_trim(0);
    // The writer, the file bytes and the libplist tree are allocated at both readings, so they
    // cancel out in the difference.
    const size_t heapBefore = ::mallinfo2().uordblks;
    QXMailboxManager loaded;
    loaded.loadSMSFromApplicationSupportFolder();
    ::malloc_trim(0);
    const size_t heapAfter = ::mallinfo2().uordblks;
    qsizetype messages = 0;
    for (const auto& box : loaded.mailboxes())
        messages += box->messages().size();
    const double heldPerMessage = messages ? double(heapAfter - heapBefore) / double(messages) : 0;
    const double filePerMessage = messages ? double(file.size()) / double(messages) : 0;

    std::vector<double> ourLoad, ourSave, ourSaveText, libLoad, libSave, libSaveText;
    const QString libPath = dir.path() + QStringLiteral("/libplist.xml");
    for (int r = 0; r < rounds; ++r) {
        {
            // Made before the timer starts and destroyed after it has stopped, so only the load
            // itself is timed.
            auto manager = std::make_unique<QXMailboxManager>();
            ourLoad.push_back(msOf([&] { manager->loadSMSFromApplicationSupportFolder(); }));
        }
        {
            plist_t parsed = nullptr;
            // Reading the file is timed here as well, because our load also starts from the file;
            // freeing the parsed tree is left outside.
            libLoad.push_back(msOf([&] {
                QFile in(path);
                in.open(QIODevice::ReadOnly);
                const QByteArray bytes = in.readAll();
                plist_from_xml(bytes.constData(), static_cast<uint32_t>(bytes.size()), &parsed);
            }));
            plist_free(parsed);
        }
        // Each save writes what was loaded before the rounds, so the next round's load reads a
        // file this program has just rewritten.
        ourSave.push_back(msOf([&] { loaded.storeSMSToApplicationSupportFolder(); }));
        ourSaveText.push_back(msOf([&] { QXMailboxManager::encode(loaded.mailboxes()); }));
        double textMs = 0;
        // One run yields two figures: the inner timer covers only the XML text, the outer one also
        // the file write and the release of the buffer.
        libSave.push_back(msOf([&] {
            char* out = nullptr;
            uint32_t length = 0;
            QElapsedTimer text;
            text.start();
            plist_to_xml(tree, &out, &length);
            textMs = static_cast<double>(text.nsecsElapsed()) / 1e6;
            // fromRawData does not copy, so the buffer may be freed only after the write has
            // returned.
            corvilo::plist::writeFileAtomically(libPath, QByteArray::fromRawData(out, length), 0600);
            plist_to_xml_free(out);
        }));
        libSaveText.push_back(textMs);
    }
    plist_free(tree);

    QFile again(path);
    again.open(QIODevice::ReadOnly);
    const bool unchanged = again.readAll() == file;

    std::printf("store: %lld messages in %lld mailboxes, %lld bytes; libplist writes the same bytes: %s; "
                "unchanged after %d loads and saves: %s\n",
                static_cast<long long>(messages), static_cast<long long>(loaded.mailboxes().size()),
                static_cast<long long>(file.size()), sameBytes ? "yes" : "NO", rounds, unchanged ? "yes" : "NO");
    std::printf("memory of the loaded mailboxes %lld bytes: %.0f bytes a message, the file %.0f bytes a message "
                "(ratio %.2f)\n",
                static_cast<long long>(heapAfter - heapBefore), heldPerMessage, filePerMessage,
                filePerMessage > 0 ? heldPerMessage / filePerMessage : 0.0);
    std::printf("median of %d interleaved rounds\n", rounds);
    // The ratio is our time over libplist's: 50 ms against 100 ms prints 0.50, so below 1 means
    // ours is faster.
    std::printf("load  ours %8.2f ms | libplist read + parse %8.2f ms | ratio %5.2f\n", median(ourLoad),
                median(libLoad), median(ourLoad) / median(libLoad));
    std::printf("save  ours %8.2f ms (text alone %.2f ms) | libplist write + same atomic file write %8.2f ms "
                "(text alone %.2f ms) | ratio %5.2f\n",
                median(ourSave), median(ourSaveText), median(libSave), median(libSaveText),
                median(ourSave) / median(libSave));
    // The exit status depends on correctness alone, not on speed: equal bytes from libplist, an
    // unchanged file after the rounds, and as many messages loaded as were asked for.
    return sameBytes && unchanged && messages == count ? 0 : 1;
}

/*
 * Checks the helpers for phone numbers, GSM and hex text, copies and item views, the stored
 * country code that some of them read, and the modal boxes, by direct calls with small inputs. One
 * application object serves all tests, while each test gets its own root folder, so a stored
 * default does not pass from one test to the next. Many text helpers answer bad input with the
 * word "error" and not with an empty result. The boxes block their caller, so the click has to be
 * queued before they open.
 */
#include "smskit/Constants.h"
#include "smskit/userdefaults.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace smskit;

namespace {

// Each test gets its own CORVILO_ROOT, so the user defaults live in a temporary folder.
class ConstantsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Qt allows one application object per process, so an existing one is used. The arguments
        // are static because QApplication keeps references to them for its whole life.
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "qxsmskit_tests";
            static char* argv[] = {name, nullptr};
            static QApplication app(argc, argv);
        }
    }

    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        qputenv("CORVILO_ROOT", m_root.path().toUtf8());
        // With this variable unset and HOME moved into the folder, a path derived from either
        // cannot lead to the real user's settings.
        qunsetenv("XDG_CONFIG_HOME");
        qputenv("HOME", m_root.path().toUtf8());
    }

    void TearDown() override { qunsetenv("CORVILO_ROOT"); }

    // Clicks the button with the given text of the next modal box.
    static void clickLater(const QString& text)
    {
        // The timer fires only once an event loop runs, which is the one of the box that opens
        // next. The call must therefore come before the one that opens the box, and the text must
        // match the button exactly, since nothing else closes the box.
        QTimer::singleShot(0, [text] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* b : box->buttons()) {
                if (b->text() == text)
                    b->click();
            }
        });
    }

    QTemporaryDir m_root;
};

}  // namespace

TEST_F(ConstantsTest, StripNumber)
{
    // Digits, spaces, brackets, slashes and hyphens stay and letters go. A plus survives only in
    // front: "+49a171+2" loses the letter and the second plus and becomes "+491712".
    const std::pair<const char*, const char*> cases[] = {
        {"+49 (171) 123/45-6", "+49 (171) 123/45-6"},
        {"+49a171+2", "+491712"},
        {"a", ""},
        {"+", "+"},
        {"0171+", "0171"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(Constants::stripNumber(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST_F(ConstantsTest, SearchNumbersUseTheDefaultCountryCode)
{
    EXPECT_TRUE(Constants::createSearchNumber(QString()).isNull());
    // A leading 00 becomes a plus without any default. A single leading zero needs the country
    // code and stays as it is while none is set.
    EXPECT_EQ(Constants::createSearchNumber("0049171"), "+49171");
    EXPECT_EQ(Constants::createSearchNumber("01"), "01");
    EXPECT_EQ(Constants::createSearchNumber("0171 23"), "0171 23");  // no default set

    // With +49 stored, the leading zero of "0171 23" is replaced, which gives "+49171 23"; a
    // number that starts with a plus is left alone.
    ASSERT_TRUE(UserDefaults::setValue("defaultCountryCode", "+49"));
    EXPECT_TRUE(UserDefaults::filePath().startsWith(m_root.path()));
    // The settings file must not be readable or writable for other users.
    EXPECT_EQ(QFileInfo(UserDefaults::filePath()).permissions() & (QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_EQ(Constants::createSearchNumber("0171 23"), "+49171 23");
    EXPECT_EQ(Constants::createSearchNumber("+44 20"), "+44 20");

    // Storing an invalid variant removes the entry, and numbers are again left without a country
    // code.
    ASSERT_TRUE(UserDefaults::setValue("defaultCountryCode", QVariant()));
    EXPECT_FALSE(UserDefaults::value("defaultCountryCode").isValid());
    EXPECT_EQ(Constants::createSearchNumber("0171"), "0171");
}

TEST_F(ConstantsTest, GlyphsAndPositions)
{
    // Positions are those of the GSM default alphabet: a no-break space counts as a space (0x20),
    // and a small c with cedilla, which the alphabet lacks, becomes a question mark (0x3F), while
    // the capital has its place at 0x09.
    EXPECT_EQ(Constants::getUnicodePos(u'@'), 0x00);
    EXPECT_EQ(Constants::getUnicodePos(QChar(0x00A0)), 0x20);
    EXPECT_EQ(Constants::getUnicodePos(QChar(0x00E7)), 0x3F);
    EXPECT_EQ(Constants::getUnicodePos(QChar(0x00C7)), 0x09);
    // These are codes of the extension table, sent after an escape. The s with cedilla has one,
    // 0x73, only when the second argument is true; otherwise it falls back to the question mark.
    EXPECT_EQ(Constants::getUnicodeGlyph(u'|'), 0x40);
    EXPECT_EQ(Constants::getUnicodeGlyph(u'|', true), 0x40);
    EXPECT_EQ(Constants::getUnicodeGlyph(QChar(0x015F), false), 0x3F);
    EXPECT_EQ(Constants::getUnicodeGlyph(QChar(0x015F), true), 0x73);
    EXPECT_EQ(Constants::getUnicodeGlyph(u'?', true), 0x3F);

    // Only characters that need the escape are counted: the two square brackets, the euro sign and
    // the curly bracket make 4.
    EXPECT_EQ(Constants::countGSMGlyphsInString(QString::fromUtf8("a[b]\xE2\x82\xAC{x")), 4);
    EXPECT_EQ(Constants::countGSMGlyphsInString("plain"), 0);
    EXPECT_EQ(Constants::countTurkGlyphsInString(QString::fromUtf8("\xC5\x9E\xC5\x9F|a")), 3);
}

TEST_F(ConstantsTest, TextModeStreams)
{
    // '@' is the code byte 0x00 and the rest of the text follows it.
    EXPECT_EQ(Constants::encodeToGsmAsciiStream("a@b"), QByteArray("a\0b", 3));
    // The Siemens form writes troublesome codes as a backslash and two hex digits, so neither a
    // zero byte nor a quote appears in the stream.
    EXPECT_EQ(Constants::encodeToSiemensGsmAsciiStream("a@b\""), QByteArray("a\\00b\\22"));
    // The euro sign takes two bytes, the escape 0x1B and 0x65, and a character outside the
    // alphabet becomes one question mark.
    EXPECT_EQ(Constants::encodeToGsmAsciiStream(QString::fromUtf8("\xE2\x82\xAC\xE4\xB8\x96")), QByteArray("\x1B\x65?"));
    // The literal is split before "e" because the compiler would otherwise read that letter as
    // another hex digit of \x9F.
    const QString text = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e [1] \xC3\x84 \xE2\x82\xAC @ \xC2\xA1");
    EXPECT_EQ(Constants::decodeFromGsmAsciiStream(Constants::encodeToGsmAsciiStream(text)), text);
    EXPECT_EQ(Constants::decodeFromSiemensGsmStream("abc"), "");
}

TEST_F(ConstantsTest, HexStreams)
{
    // Each UTF-16 unit gives four upper-case hex digits, high byte first, so "T-" becomes 0054 and
    // 002D.
    EXPECT_EQ(Constants::encodeToUcs2CocoaAsciiStream("T-"), "0054002D");
    EXPECT_EQ(Constants::encodeToUcs2CocoaAsciiStream(""), "error");
    EXPECT_EQ(Constants::encodeToUTF8CocoaAsciiStream(QString::fromUtf8("a\xC3\xA4")), "61C3A4");
    // This one gives raw bytes and not hex text, with the low byte first. The length is passed
    // because the array contains zeros.
    EXPECT_EQ(Constants::encodeToUcs2AsciiStream(QString::fromLatin1("A\xe4")), QByteArray("A\0\xe4\0", 4));
    EXPECT_EQ(Constants::encodeToUcs2AsciiStream(""), QByteArray("error"));

    EXPECT_EQ(Constants::decodeFromUcs2AsciiStream("0054002d"), "T-");
    // Groups of four are counted from the end: of "10041" the leading 1 is dropped and 0041 is
    // "A".
    EXPECT_EQ(Constants::decodeFromUcs2AsciiStream("10041"), "A");  // a partial group in front is skipped
    EXPECT_EQ(Constants::decodeFromUcs2AsciiStream("00"), " ");
    EXPECT_EQ(Constants::decodeFromUcs2AsciiStream("0"), "error");
    EXPECT_EQ(Constants::decodeFromUcs2AsciiStream("00zz"), "error");
    // D800 is half of a surrogate pair and no character by itself, so it is refused like digits
    // that are not hex.
    EXPECT_EQ(Constants::decodeFromUcs2AsciiStream("D800"), "error");
    EXPECT_EQ(Constants::decodeFromUTF8AsciiStream("\xC3\xA4"), QString::fromUtf8("\xC3\xA4"));

    EXPECT_EQ(Constants::replaceSpecialChars("say \"hi\" a\\b"), "say 'hi' a/b");
    EXPECT_EQ(Constants::replaceSpecialChars(""), "error");
    EXPECT_EQ(Constants::replaceSpecialChars("\xFF\xFE"), "error");
    // The length is given separately, so the zero byte in front does not end the text.
    const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
    EXPECT_EQ(Constants::convertHexCharactersToString(bytes, 3), "00AB7F");
}

TEST_F(ConstantsTest, CopiesAndTexts)
{
    const QVariantMap inner{{"k", QVariantList{1, "x"}}};
    // Maps and lists are copied with their nested contents; a plain text is no container and gives
    // an invalid variant.
    const QVariant copy = Constants::createMutableCopy(QVariantMap{{"a", inner}, {"n", 5}});
    ASSERT_TRUE(copy.isValid());
    EXPECT_EQ(copy.toMap().value("a").toMap(), inner);
    EXPECT_EQ(copy.toMap().value("n").toInt(), 5);
    EXPECT_EQ(Constants::createMutableCopy(QVariantList{1, 2}).toList().size(), 2);
    EXPECT_FALSE(Constants::createMutableCopy(QString("x")).isValid());
    EXPECT_EQ(Constants::getError(704516), "704516");
}

TEST_F(ConstantsTest, OutlineAndTableHelpers)
{
    // The tree is Inbox with a and b, a1 below a, and Sent beside Inbox.
    QStandardItemModel model;
    auto* inbox = new QStandardItem("Inbox");
    auto* a = new QStandardItem("a");
    auto* a1 = new QStandardItem("a1");
    a->appendRow(a1);
    inbox->appendRow(a);
    inbox->appendRow(new QStandardItem("b"));
    model.appendRow(inbox);
    model.appendRow(new QStandardItem("Sent"));
    QTreeView tree;
    tree.setModel(&model);
    tree.expandAll();
    tree.resize(300, 300);

    const QModelIndex inboxIndex = model.indexFromItem(inbox);
    EXPECT_EQ(Constants::parentOfItem(model.indexFromItem(a1), &tree), model.indexFromItem(a));
    // An item at the top level is its own parent, so callers get a valid index there too.
    EXPECT_EQ(Constants::parentOfItem(inboxIndex, &tree), inboxIndex);
    // Descendants of all levels come depth first, without the item itself: a, a1, b. A leaf
    // therefore gives an empty list.
    const QModelIndexList children = Constants::childrenOfItem(inboxIndex, &tree);
    ASSERT_EQ(children.size(), 3);
    EXPECT_EQ(children[1], model.indexFromItem(a1));
    EXPECT_TRUE(Constants::childrenOfItem(model.indexFromItem(a1), &tree).isEmpty());

    EXPECT_TRUE(Constants::getSelectedItemsInOutlineView(&tree).isEmpty());
    tree.setSelectionMode(QAbstractItemView::MultiSelection);
    // Sent is selected before Inbox on purpose: the result follows the order in the tree, not the
    // order of selection.
    tree.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    tree.selectionModel()->select(inboxIndex, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QModelIndexList selected = Constants::getSelectedItemsInOutlineView(&tree);
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected[0], inboxIndex);

    QStandardItemModel rows(4, 1);
    QTableView table;
    table.setModel(&rows);
    EXPECT_TRUE(Constants::getSelectedItemIndexesInTableView(&table).isEmpty());
    // In this mode the second selectRow() adds to the first and does not replace it; the rows come
    // back ascending although 3 was chosen first.
    table.setSelectionMode(QAbstractItemView::MultiSelection);
    table.selectRow(3);
    table.selectRow(1);
    EXPECT_EQ(Constants::getSelectedItemIndexesInTableView(&table), (QList<int>{1, 3}));
}

TEST_F(ConstantsTest, Alerts)
{
    // Each click is queued first because the next call returns only after its box has closed.
    // "repeat" gives 1 and "cancel" gives 0; the last two boxes return nothing, so coming back
    // from them is the whole check.
    clickLater("repeat");
    EXPECT_EQ(busyWarning(), 1);
    clickLater("cancel");
    EXPECT_EQ(busyWarning(), 0);
    clickLater("ok");
    Constants::warningFromString("careful");
    clickLater("ok");
    Constants::messageFromString("done");
}

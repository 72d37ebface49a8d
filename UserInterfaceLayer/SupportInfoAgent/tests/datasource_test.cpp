/*
 * Checks how a support report's tree of groups and leaves is looked up, listed, filled and saved.
 * A small fixed tree goes through plist XML into a data source, the way a saved file arrives, and
 * a counting delegate supplies the values. The listing test also loads the shipped model, to check
 * its top items and their order.
 */
#include "QXCVLSupportInfoContentDataSource.h"
#include "support.h"

#include <map>

namespace {

// Answers from results and counts the requests per getter name, also those it has no result for.
class CountingGetters : public QXCVLSupportInfoProtocol {
public:
    std::map<QString, QVariant> results;
    std::map<QString, int> calls;
    QVariant performGetter(const QString& getter) override
    {
        ++calls[getter];
        auto it = results.find(getter);
        // An invalid QVariant tells the data source that there is no value.
        return it == results.end() ? QVariant() : it->second;
    }
};

std::unique_ptr<QXCVLSupportInfoContentDataSource> sourceOf(const QVariantMap& tree)
{
    return QXCVLSupportInfoContentDataSource::initWithRawDataModel(corvilo::plist::toXml(tree));
}

// X stands under both A and C to show which one a lookup takes, _parent_ is the leaf holding a
// group's own content, and Z is a list, neither group nor leaf.
const QVariantMap kTree{
    {"A", QVariantMap{{"X", leaf("first")}, {"Deep", QVariantMap{{"Y", leaf("y")}}}}},
    {"C", QVariantMap{{"X", leaf("second")}, {"_parent_", leaf("cParent")}}},
    {"OnlyParent", QVariantMap{{"_parent_", leaf("only")}}},
    {"Z", QVariantList{"not", "a", "leaf"}},
    {"System Info", leaf("systemInfo")},
};

}  // namespace

TEST(ContentDataSource, LooksUpDepthFirstAndNeverIntoArrays)
{
    auto s = sourceOf(kTree);
    ASSERT_TRUE(s);
    // QVariantMap keeps its keys sorted, so A is searched before C and its X wins.
    EXPECT_EQ(s->getValueByKey("X")->getter, "first");
    EXPECT_EQ(s->getValueByKey("Y")->getter, "y");
    EXPECT_TRUE(s->getValueByKey("Deep")->group);
    // The text "a" is an element of the list under Z, and keys are matched with case, so group A
    // does not answer either.
    EXPECT_FALSE(s->getValueByKey("a"));
    EXPECT_FALSE(s->getValueByKey("missing"));
    EXPECT_EQ(s->getValueByKey(""), s->getContent());
    // X lies one level below the root, and locateDictByKey does not descend.
    EXPECT_FALSE(QXCVLSupportInfoContentDataSource::locateDictByKey("X", s->getContent()));
    EXPECT_EQ(s->getDataForKey("C").toString(), "No Information");  // the group's own leaf
    // Deep has no _parent_ leaf, so there is no value to read.
    EXPECT_FALSE(s->getDataForKey("Deep").isValid());
    s->setData("set", "Y");
    s->setData("ignored", "Deep");
    EXPECT_EQ(s->getDataForKey("Y").toString(), "set");
}

TEST(ContentDataSource, ListsChildrenInDisplayOrderWithoutTheParentLeaf)
{
    auto s = sourceOf(kTree);
    // Groups the order file does not name: the dictionary's own order.
    EXPECT_EQ(s->getOrderedChildItemsForItem("C"), QStringList{"X"});
    EXPECT_EQ(s->getOrderedChildItemsForItem("A"), (QStringList{"Deep", "X"}));
    // A _parent_ leaf is not listed as a child, yet its group stays expandable.
    EXPECT_TRUE(s->isItemExpandable("OnlyParent"));
    EXPECT_EQ(s->numberOfChildrenOfItem("OnlyParent"), 0);
    EXPECT_FALSE(s->isItemExpandable("X"));
    EXPECT_EQ(s->childOfItem(1, "A"), "X");

    struct Case {
        std::function<void()> call;
        QString name, reason;
    };
    // A has two children, so index 2 is the first one out of range; OnlyParent has none, so 0
    // already is.
    const std::vector<Case> errors = {
        {[&] { s->getOrderedChildItemsForItem("X"); }, "NSException", "Fatal error. Item not found: X"},
        {[&] { s->childOfItem(2, "A"); }, "NSException", "Unsupported index for the item A"},
        {[&] { s->childOfItem(0, "OnlyParent"); }, "NSException", "Unsupported index for the item OnlyParent"},
    };
    for (const auto& c : errors) {
        try {
            c.call();
            ADD_FAILURE() << "no exception for " << c.reason.toStdString();
        } catch (const SIException& e) {
            EXPECT_EQ(e.name(), c.name);
            EXPECT_EQ(e.reason(), c.reason);
        }
    }

    // The shipped model and order: top items in display order, the description leaf unlisted.
    QXCVLSupportInfoContentDataSource shipped;
    const QStringList top = shipped.getOrderedChildItemsForItem("");
    ASSERT_FALSE(top.isEmpty());
    EXPECT_EQ(top.first(), "System Info");
    EXPECT_FALSE(top.contains("[description]"));
    EXPECT_EQ(shipped.indexOfTopItem("System Info"), 0);
    // Profiles exists, as the loop below shows, but not at the top level, hence -1.
    EXPECT_EQ(shipped.indexOfTopItem("Profiles"), -1);
    for (const char* name : {"System Info", "corvilo Info", "[description]", "Profiles", "Extensions"})
        EXPECT_TRUE(shipped.getValueByKey(name)) << name;
}

TEST(ContentDataSource, FetchesEachLeafOnceAndSnapshotsStayApart)
{
    auto s = sourceOf(kTree);
    CountingGetters g;
    g.results = {{"first", "one"}, {"cParent", "parent"}, {"only", QVariantMap{{"_TITLE_", "T"}}}};
    s->setDelegate(&g);

    auto snapshot = QXCVLSupportInfoContentDataSource::initWithDataModel(s->getContent());
    snapshot->setDelegate(&g);
    snapshot->collectAllValues();
    // The second pass asks again just for leaves still without a value: "first" stays at one call,
    // "y" gets a second.
    snapshot->collectAllValues();
    EXPECT_EQ(snapshot->getDataForKey("X").toString(), "one");
    EXPECT_EQ(snapshot->getDataForKey("C").toString(), "parent");
    EXPECT_EQ(snapshot->getDataForKey("OnlyParent").toMap().value("_TITLE_"), "T");
    // A getter giving nothing leaves the leaf to be tried again.
    EXPECT_EQ(snapshot->getDataForKey("Y").toString(), "No Information");
    EXPECT_EQ(g.calls["first"], 1);
    EXPECT_EQ(g.calls["y"], 2);
    // The source is untouched.
    EXPECT_EQ(s->getDataForKey("X").toString(), "No Information");

    // Saved and read back: the same tree, odd values kept as they were.
    auto again = QXCVLSupportInfoContentDataSource::initWithRawDataModel(snapshot->getContentData());
    ASSERT_TRUE(again);
    // Comparing the serialised bytes covers the whole tree at once.
    EXPECT_EQ(again->getContentData(), snapshot->getContentData());
    EXPECT_EQ(again->getValueByKey("Z")->raw.toList().size(), 3);
}

TEST(ContentDataSource, AFileThatIsNoReportIsRefused)
{
    // Three refusals: text that is no plist, a valid plist whose root is an array instead of a
    // dictionary, and no bytes.
    for (const QByteArray& data : {QByteArray("not a plist"), corvilo::plist::toXml(QVariantList{1, 2}), QByteArray()})
        EXPECT_FALSE(QXCVLSupportInfoContentDataSource::initWithRawDataModel(data)) << data.constData();
}

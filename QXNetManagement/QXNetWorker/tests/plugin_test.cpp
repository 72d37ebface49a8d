// The plug-in base: neutral answers, ordering, services, status messages through the delegate,
// properties, and a real plug-in loaded by Qt's plug-in loader.
#include "QXNetWorker/QXCVLAbstractPlugin.h"

#include <gtest/gtest.h>

#include <QPluginLoader>

#include <algorithm>
#include <vector>

using namespace qxnetworker;

namespace {

// A delegate that logs both kinds of message in one list, so that their order can be checked as
// well; will tells the two apart.
struct Host : QXCVLCommProtocol {
    struct Call {
        bool will;
        std::uint32_t type;
        QObject* sender;
    };
    std::vector<Call> calls;
    void statusWillChange(std::uint32_t type, QObject* sender) override { calls.push_back({true, type, sender}); }
    void statusDidChange(std::uint32_t type, QObject* sender) override { calls.push_back({false, type, sender}); }
};

class ServicePlugin : public QXCVLAbstractPlugin {
public:
    // Overrides only the list; isSupportService stays the base's and takes its answer from here.
    QList<std::uint32_t> getServices() override { return {2, 7}; }
};

}  // namespace

TEST(PluginBase, StartsNeutral)
{
    // The base is used directly, so a plug-in that overrides nothing gives these same answers.
    QXCVLAbstractPlugin plugin;
    EXPECT_EQ(plugin.getOrder(), 0u);
    EXPECT_EQ(plugin.getPriority(), 0u);
    EXPECT_TRUE(plugin.getUUID().isNull());
    EXPECT_EQ(plugin.getPluginVersion(), 0u);
    EXPECT_EQ(plugin.getMainView(), nullptr);
    EXPECT_TRUE(plugin.getTitle().isNull());
    EXPECT_FALSE(plugin.getProperty(QStringLiteral("x")).isValid());
}

TEST(PluginBase, ComparesByOrderAndPriorityAndSortKeepsEqualOnes)
{
    QXCVLAbstractPlugin a, b, c;
    a.setOrder(2);
    b.setOrder(2);
    c.setOrder(1);
    // The result describes the object called against the argument: c with order 1 against a with
    // order 2 is ascending, and the reverse is descending.
    EXPECT_EQ(a.compareByOrder(b), QXCVLOrderedSame);
    EXPECT_EQ(c.compareByOrder(a), QXCVLOrderedAscending);
    EXPECT_EQ(a.compareByOrder(c), QXCVLOrderedDescending);
    a.setPriority(5);
    b.setPriority(9);
    EXPECT_EQ(a.compareByPriority(b), QXCVLOrderedAscending);
    EXPECT_EQ(b.compareByPriority(a), QXCVLOrderedDescending);
    EXPECT_EQ(c.compareByPriority(c), QXCVLOrderedSame);

    std::vector<QXCVLAbstractPlugin*> sorted{&a, &b, &c};
    // Equal orders make the comparison false both ways, so stable_sort keeps a before b: orders 2,
    // 2, 1 become c, a, b. The priorities 5 and 9 play no part.
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* x, auto* y) {
        return x->compareByOrder(*y) == QXCVLOrderedAscending;
    });
    EXPECT_EQ(sorted, (std::vector<QXCVLAbstractPlugin*>{&c, &a, &b}));
}

TEST(PluginBase, SupportsOnlyTheServicesItNames)
{
    QXCVLAbstractPlugin none;
    for (std::uint32_t s : {0u, 1u, 2u, 0xffffffffu})
        EXPECT_FALSE(none.isSupportService(s)) << s;
    ServicePlugin some;
    EXPECT_TRUE(some.isSupportService(2));
    EXPECT_TRUE(some.isSupportService(7));
    EXPECT_FALSE(some.isSupportService(3));
}

TEST(PluginBase, StatusMessagesReachOnlyASetDelegate)
{
    QXCVLAbstractPlugin plugin;
    // The member pointer picks which delegate method is called; the other two arguments are passed
    // on to it.
    plugin.sendStatusMsg(&QXCVLCommProtocol::statusWillChange, 4, &plugin);  // no delegate: nothing

    Host host;
    plugin.setDelegate(&host);
    EXPECT_EQ(plugin.getDelegate(), &host);
    // Setting the delegate must not replay the message sent before it was there.
    EXPECT_TRUE(host.calls.empty());
    plugin.sendStatusMsg(&QXCVLCommProtocol::statusWillChange, 4, &plugin);
    plugin.sendStatusMsg(&QXCVLCommProtocol::statusDidChange, 5, nullptr);
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_TRUE(host.calls[0].will);
    EXPECT_EQ(host.calls[0].type, 4u);
    EXPECT_EQ(host.calls[0].sender, &plugin);
    EXPECT_FALSE(host.calls[1].will);
    EXPECT_EQ(host.calls[1].type, 5u);
}

TEST(PluginBase, PropertiesStoreAndRemove)
{
    QXCVLAbstractPlugin plugin;
    plugin.setProperty(QStringLiteral("placement"), QStringLiteral("left"));
    EXPECT_EQ(plugin.getProperty(QStringLiteral("placement")).toString(), QStringLiteral("left"));
    // Storing an invalid QVariant is the way to remove a property.
    plugin.setProperty(QStringLiteral("placement"), QVariant());
    EXPECT_FALSE(plugin.getProperty(QStringLiteral("placement")).isValid());
}

TEST(PluginBase, QtLoadsAPluginBuiltOnTheBase)
{
    QPluginLoader loader(QStringLiteral(QXCVL_TEST_PLUGIN));
    QObject* root = loader.instance();
    ASSERT_NE(root, nullptr) << loader.errorString().toStdString();
    // The interface casts go by the ids declared to Qt, the cast to the base by its meta-object,
    // so plug-in and test must share one copy of the base class.
    auto* protocol = qobject_cast<QXCVLPlugInProtocol*>(root);
    auto* comm = qobject_cast<QXCVLCommProtocol*>(root);
    auto* base = qobject_cast<QXCVLAbstractPlugin*>(root);
    ASSERT_NE(protocol, nullptr);
    ASSERT_NE(comm, nullptr);
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(protocol->getTitle(), QStringLiteral("Test info"));
    EXPECT_EQ(base->getOrder(), 3u);
    EXPECT_FALSE(base->getUUID().isNull());
    EXPECT_TRUE(base->isSupportService(4));
    EXPECT_FALSE(base->isSupportService(2));
    // Called through one interface and read back through the base: all the pointers lead to the
    // same object.
    comm->statusDidChange(6, nullptr);
    EXPECT_EQ(base->getProperty(QStringLiteral("last")).toUInt(), 6u);
    // Unloading also deletes the root object, so none of the pointers above may be used after it.
    loader.unload();
}

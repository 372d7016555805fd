/*
 * Pins down how a node table counts lookups and when it gives an item back. Nodes go in through
 * remember or rememberAlias, each call counting one lookup, and forget takes lookups off again;
 * the item comes back from the forget that removes its last hold, and the calls before that return
 * null. Aliases are further node ids for the same item and share in holding it. The last test
 * drives nodesToLetGo, whose answers depend on the order in which nodes were added and on its own
 * earlier calls, so its steps cannot be rearranged.
 */
#include "host/fuse/NodeTable.h"

#include <gtest/gtest.h>

using namespace brelvaro::framework;
using namespace brelvaro::fusehost;

namespace {
// Each call makes a separate object, so comparing the shared pointers tells which item came back,
// not what it holds.
FSItemRef newItem() { return std::make_shared<FSItem>(); }

TEST(NodeTable, RootIsNodeOneForGood)
{
    FSItemRef root = newItem();
    NodeTable table(root);
    EXPECT_EQ(NodeTable::nodeForFileID(2), 1u);
    // File id 2 becomes node 1, while 64 keeps its own number.
    EXPECT_EQ(NodeTable::nodeForFileID(64), 64u);
    EXPECT_EQ(table.find(1), root);
    EXPECT_EQ(table.forget(1, 5), nullptr);
    EXPECT_EQ(table.find(1), root);
    // The root can still be found but is not among the items handed out at the end.
    EXPECT_TRUE(table.takeAll().empty());
}

TEST(NodeTable, ItemIsHandedBackAfterTheLastForget)
{
    NodeTable table(newItem());
    FSItemRef item = newItem();
    EXPECT_EQ(table.remember(70, 3, item), nullptr);
    // A second lookup of the same item: the count is now two, so two forgets are needed below.
    EXPECT_EQ(table.remember(70, 3, item), nullptr);
    EXPECT_EQ(table.forget(70, 1), nullptr);
    EXPECT_EQ(table.find(70), item);
    EXPECT_EQ(table.forget(70, 1), item);
    EXPECT_EQ(table.find(70), nullptr);
    // Forgetting a node that is already gone yields null, so the item is handed back once.
    EXPECT_EQ(table.forget(70, 1), nullptr);
}

TEST(NodeTable, ReusedRecordReplacesTheOldItemAndKeepsCounting)
{
    NodeTable table(newItem());
    FSItemRef old = newItem();
    FSItemRef reused = newItem();
    table.remember(70, 3, old);
    // The same node with another second number, 4 after 3, gives the displaced item back at once,
    // without waiting for a forget.
    EXPECT_EQ(table.remember(70, 4, reused), old);
    EXPECT_EQ(table.findCurrent(70, 3), nullptr);
    EXPECT_EQ(table.findCurrent(70, 4), reused);
    // The kernel forgets the old inode's lookup under the same node id.
    EXPECT_EQ(table.forget(70, 1), nullptr);
    // One lookup was counted for the old item and one for the new, so the second forget is the one
    // that releases the new item.
    EXPECT_EQ(table.forget(70, 1), reused);
}
TEST(NodeTable, AliasesStandForTheSameItemAndHoldItUntilAllAreForgotten)
{
    NodeTable table(newItem());
    FSItemRef item = newItem();
    table.remember(70, 3, item);
    std::uint64_t upper = table.rememberAlias(70, "FILE", 3, item);
    std::uint64_t mixed = table.rememberAlias(70, "File", 3, item);
    EXPECT_TRUE(NodeTable::isAlias(upper));
    EXPECT_NE(upper, mixed);
    // The same name yields the same alias and counts a second lookup on it, which is why that
    // alias is forgotten with 2 below.
    EXPECT_EQ(table.rememberAlias(70, "FILE", 3, item), upper);
    EXPECT_EQ(table.find(upper), item);
    EXPECT_EQ(table.ownNode(upper), 70u);
    EXPECT_EQ(table.ownNode(70), 70u);

    EXPECT_EQ(table.forget(70, 1), nullptr);
    // The node's own lookups are used up, yet find still answers for it because two aliases hold
    // the item.
    EXPECT_FALSE(table.isKnown(70));
    EXPECT_EQ(table.find(70), item);
    EXPECT_EQ(table.forget(upper, 2), nullptr);
    EXPECT_EQ(table.find(upper), nullptr);
    EXPECT_EQ(table.forget(mixed, 1), item);
    EXPECT_EQ(table.find(70), nullptr);
}

TEST(NodeTable, AnAliasOnlyLookupHandsTheItemBackAndARetiredAliasIsNotReused)
{
    NodeTable table(newItem());
    FSItemRef item = newItem();
    std::uint64_t first = table.rememberAlias(80, "NAME", 1, item);
    // Retiring takes the name away from the alias but leaves its lookup counted; the next use of
    // the name gets a new id.
    table.retireAlias(80, "NAME");
    std::uint64_t second = table.rememberAlias(80, "NAME", 1, item);
    EXPECT_NE(first, second);
    // The retired alias can still be forgotten, and returns null because the second alias holds
    // the item.
    EXPECT_EQ(table.forget(first, 1), nullptr);
    EXPECT_EQ(table.rememberAlias(80, "NAME", 1, item), second);
    EXPECT_EQ(table.forget(second, 2), item);
    EXPECT_TRUE(table.takeAll().empty());
}
// Past its cap the table names the longest-known nodes, none that are held
// back, until three quarters of the cap are left; forgotten nodes are never
// named, and it names nothing more until a quarter of the cap was added.
TEST(NodeTable, NamesTheOldestNodesToLetGoOncePastItsCap)
{
    NodeTable table(newItem());
    const std::size_t cap = 8;
    // Nodes 64 to 71 fill the cap of 8 exactly, which is not yet past it.
    for (std::uint64_t node = 64; node < 72; ++node)
        table.remember(node, 1, newItem());
    auto keepNone = [](std::uint64_t) { return false; };
    EXPECT_TRUE(table.nodesToLetGo(cap, keepNone).empty());
    table.forget(64, 1);
    table.remember(72, 1, newItem());
    table.remember(73, 1, newItem());
    // Eight less the forgotten 64, plus 72 and 73, makes 9; the root is not counted.
    ASSERT_EQ(table.size(), 9u);
    // 9 - 6 = 3 nodes, oldest first, without the forgotten 64 and the held 66.
    EXPECT_EQ(table.nodesToLetGo(cap, [](std::uint64_t node) { return node == 66; }),
              (std::vector<std::uint64_t>{ 65, 67, 68 }));
    // The size is still 9, but nothing was added since the last answer, so the same nodes are not
    // named twice.
    EXPECT_TRUE(table.nodesToLetGo(cap, keepNone).empty());
    for (std::uint64_t node : { 65, 67, 68 })
        table.forget(node, 1);
    table.remember(74, 1, newItem());
    table.remember(75, 1, newItem());
    table.remember(76, 1, newItem());
    ASSERT_EQ(table.size(), 9u);
    // Node 66 is still in the table and no longer held, yet the list starts at 69: a node passed
    // over once is not the next in line.
    EXPECT_EQ(table.nodesToLetGo(cap, keepNone), (std::vector<std::uint64_t>{ 69, 70, 71 }));
}

} // namespace

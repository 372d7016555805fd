#include "NodeTable.h"

#include <gtest/gtest.h>

namespace {
FSItemRef newItem() { return std::make_shared<FSItem>(); }

TEST(NodeTable, RootIsNodeOneForGood)
{
    FSItemRef root = newItem();
    NodeTable table(root);
    EXPECT_EQ(NodeTable::nodeForFileID(2), 1u);
    EXPECT_EQ(NodeTable::nodeForFileID(64), 64u);
    EXPECT_EQ(table.find(1), root);
    EXPECT_EQ(table.forget(1, 5), nullptr);
    EXPECT_EQ(table.find(1), root);
    EXPECT_TRUE(table.takeAll().empty());
}

TEST(NodeTable, ItemIsHandedBackAfterTheLastForget)
{
    NodeTable table(newItem());
    FSItemRef item = newItem();
    EXPECT_EQ(table.remember(70, 3, item), nullptr);
    EXPECT_EQ(table.remember(70, 3, item), nullptr);
    EXPECT_EQ(table.forget(70, 1), nullptr);
    EXPECT_EQ(table.find(70), item);
    EXPECT_EQ(table.forget(70, 1), item);
    EXPECT_EQ(table.find(70), nullptr);
    EXPECT_EQ(table.forget(70, 1), nullptr);
}

TEST(NodeTable, ReusedRecordReplacesTheOldItemAndKeepsCounting)
{
    NodeTable table(newItem());
    FSItemRef old = newItem();
    FSItemRef reused = newItem();
    table.remember(70, 3, old);
    EXPECT_EQ(table.remember(70, 4, reused), old);
    EXPECT_EQ(table.findCurrent(70, 3), nullptr);
    EXPECT_EQ(table.findCurrent(70, 4), reused);
    // The kernel forgets the old inode's lookup under the same node id.
    EXPECT_EQ(table.forget(70, 1), nullptr);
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
    EXPECT_EQ(table.rememberAlias(70, "FILE", 3, item), upper);
    EXPECT_EQ(table.find(upper), item);
    EXPECT_EQ(table.ownNode(upper), 70u);
    EXPECT_EQ(table.ownNode(70), 70u);

    EXPECT_EQ(table.forget(70, 1), nullptr);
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
    table.retireAlias(80, "NAME");
    std::uint64_t second = table.rememberAlias(80, "NAME", 1, item);
    EXPECT_NE(first, second);
    EXPECT_EQ(table.forget(first, 1), nullptr);
    EXPECT_EQ(table.rememberAlias(80, "NAME", 1, item), second);
    EXPECT_EQ(table.forget(second, 2), item);
    EXPECT_TRUE(table.takeAll().empty());
}
} // namespace

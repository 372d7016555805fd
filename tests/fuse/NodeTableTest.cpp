/*
 * Checks the table that maps node numbers to items and counts the kernel's lookups of them. An
 * item must stay until as many lookups are forgotten as were remembered, and the root must outlast
 * any forgetting.
 */
#include "NodeTable.h"

#include <gtest/gtest.h>

namespace {
FSItemRef newItem() { return std::make_shared<FSItem>(); }

TEST(NodeTable, RootIsNodeOneForGood)
{
    FSItemRef root = newItem();
    NodeTable table(root);
    // FUSE reserves node 1 for the root, so file ID 2 maps there while 64 stays itself.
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
    // Two remembers need two forgets; the second hands the item back.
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
    // The replacement inherited the old item's lookup, so it too goes only at the second forget.
    EXPECT_EQ(table.forget(70, 1), reused);
}
} // namespace

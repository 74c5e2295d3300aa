/*
 * Checks that EnumFromOrdinal copies a stored integer into an enum only when it is one of that
 * enum's ordinals. It returns false and leaves the target untouched otherwise.
 */
#include <gtest/gtest.h>

#include "viewer/VM_Type.h"

using namespace viewer;

TEST(VM_Type, StoredOrdinalsAreTakenOnlyInRange) {
  TSetScaleType zoom = sstNorSize;
  EXPECT_FALSE(EnumFromOrdinal(7, zoom));  // "viewingstyle" = 7
  EXPECT_EQ(zoom, sstNorSize);
  EXPECT_FALSE(EnumFromOrdinal(-1, zoom));
  EXPECT_EQ(zoom, sstNorSize);
  EXPECT_TRUE(EnumFromOrdinal(4, zoom));
  EXPECT_EQ(zoom, sstOrijinal);
  EXPECT_TRUE(EnumFromOrdinal(6, zoom));
  EXPECT_EQ(zoom, sstResize);

  struct {
    int ordinal;
    bool back, view, sort;
  } cases[] = {{0, true, true, true},  {1, true, true, true},    {2, true, false, true},
               {3, true, false, true}, {4, false, false, false}, {0x7fffffff, false, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ordinal);
    // Each target starts at a known value so a rejected ordinal can be seen to leave it unchanged.
    TShellListBackColor back = slbcGray;
    TView_OpType view = voFullSize;
    TShellListSortType sort = slstDate;
    EXPECT_EQ(EnumFromOrdinal(c.ordinal, back), c.back);
    EXPECT_EQ(EnumFromOrdinal(c.ordinal, view), c.view);
    EXPECT_EQ(EnumFromOrdinal(c.ordinal, sort), c.sort);
    // Accepted means the enum now holds the ordinal. For example, ordinal 2 sets back to 2 while
    // view stays voFullSize.
    EXPECT_EQ(static_cast<int>(back), c.back ? c.ordinal : static_cast<int>(slbcGray));
    EXPECT_EQ(static_cast<int>(view), c.view ? c.ordinal : static_cast<int>(voFullSize));
    EXPECT_EQ(static_cast<int>(sort), c.sort ? c.ordinal : static_cast<int>(slstDate));
  }
}

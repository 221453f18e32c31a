// The handle owner: every handle it is given is closed exactly once, when it
// goes, is replaced or is handed on, and never after release(). The handles
// here are numbers whose empty value is -1 (as INVALID_HANDLE_VALUE is not
// null), closed into a log.
#include "platform/unique_handle.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace torva {
namespace {

std::vector<int> &Closed() {
  static std::vector<int> closed;
  return closed;
}

struct NumberTraits {
  using Handle = int;
  static Handle Invalid() { return -1; }
  static void Close(Handle handle) { Closed().push_back(handle); }
};
using Owner = UniqueHandle<NumberTraits>;

class UniqueHandleTest : public testing::Test {
 protected:
  void SetUp() override { Closed().clear(); }
};

TEST_F(UniqueHandleTest, ClosesWhatItHoldsOnceAndNothingWhenEmpty) {
  {
    const Owner empty;
    const Owner invalid(-1);
    const Owner zero(0);  // 0 is a valid handle here: only -1 is empty
    EXPECT_FALSE(empty);
    EXPECT_FALSE(invalid);
    EXPECT_TRUE(zero);
    EXPECT_EQ(empty.get(), -1);
    EXPECT_EQ(zero.get(), 0);
  }
  EXPECT_EQ(Closed(), std::vector<int>{0});
}

TEST_F(UniqueHandleTest, ResetClosesThePreviousHandleAndReleaseClosesNothing) {
  {
    Owner owner(1);
    owner.reset(2);
    EXPECT_EQ(Closed(), std::vector<int>{1});
    EXPECT_EQ(owner.get(), 2);
    owner.reset();
    EXPECT_EQ(Closed(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(owner);

    owner.reset(3);
    EXPECT_EQ(owner.release(), 3);
    EXPECT_FALSE(owner);

    // An out-parameter: the handle held is closed before the call writes.
    owner.reset(4);
    int *slot = owner.put();
    EXPECT_EQ(Closed(), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(*slot, -1);
    *slot = 5;
    EXPECT_EQ(owner.get(), 5);
  }
  EXPECT_EQ(Closed(), (std::vector<int>{1, 2, 4, 5}));
}

TEST_F(UniqueHandleTest, MovingHandsTheHandleOnWithoutClosingIt) {
  {
    Owner first(1);
    Owner second(std::move(first));
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): a moved-from owner is empty
    EXPECT_EQ(second.get(), 1);

    Owner third(3);
    third = std::move(second);  // closes 3, takes 1
    EXPECT_EQ(Closed(), std::vector<int>{3});
    EXPECT_EQ(third.get(), 1);

    Owner &alias = third;
    third = std::move(alias);  // moving onto itself keeps the handle
    EXPECT_EQ(third.get(), 1);
    EXPECT_EQ(Closed(), std::vector<int>{3});
  }
  EXPECT_EQ(Closed(), (std::vector<int>{3, 1}));
}

}  // namespace
}  // namespace torva

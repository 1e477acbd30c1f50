// Tests of handles and the dynamic arrays.
#include "platform/yaaf/handle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using yaaf::XGHandle;

TEST(Handle, LockedBytesDoNotMove) {
  XGHandle h(std::string_view("abc"));
  // The first of two nested locks. While either is held the three calls that would change the
  // bytes return false, so the pointer kept in p stays valid.
  char* p = h.Lock();
  EXPECT_FALSE(h.SetSize(100));
  EXPECT_FALSE(h.Append("d"));
  EXPECT_FALSE(h.SetBytes("x"));
  EXPECT_EQ(h.View(), "abc");
  EXPECT_EQ(h.Lock(), p);
  h.Unlock();
  EXPECT_TRUE(h.IsLocked()) << "locks nest";
  h.Unlock();
  ASSERT_TRUE(h.SetSize(5));
  // The explicit length 5 matters, because a view built from the bare literal would stop at the
  // first zero byte.
  EXPECT_EQ(h.View(), std::string_view("abc\0\0", 5)) << "grown bytes are zero";
  ASSERT_TRUE(h.SetSize(2));
  EXPECT_EQ(h.View(), "ab");
  XGHandle copy = h;
  h.Lock();
  EXPECT_FALSE(copy.IsLocked());
  h.Unlock();
}

// An object that removes itself from the array that owns it when deleted,
// as a document leaves the list of open documents.
struct Member {
  // The object registers itself, so a bare new hands it to the list and no pointer needs keeping.
  Member(yaaf::XGPDynArray<Member>& list, std::vector<int>& log, int id) : list(list), log(log), id(id) {
    list.Append(this);
  }
  // This runs both for an outside delete and when the list does the deleting, so Release must cope
  // with being called from within the list's own Delete or destructor.
  ~Member() {
    list.Release(this);
    log.push_back(id);
  }
  yaaf::XGPDynArray<Member>& list;
  std::vector<int>& log;
  int id;
};

TEST(PDynArray, OwnsItsObjectsAndLetsThemLeave) {
  // Declared outside the block so that it outlives the list, whose destructor still causes ids to
  // be logged.
  std::vector<int> deleted;
  {
    yaaf::XGPDynArray<Member> list;
    new Member(list, deleted, 1);
    Member* two = new Member(list, deleted, 2);
    new Member(list, deleted, 3);
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.IndexOf(two), 1);
    delete two;  // leaves by itself
    EXPECT_EQ(list.Count(), 2u);
    EXPECT_EQ(list.Get(1)->id, 3);
    EXPECT_EQ(list.Get(2), nullptr);
    EXPECT_TRUE(list.Delete(0));
    EXPECT_FALSE(list.Delete(5));
    new Member(list, deleted, 4);
  }  // the rest, newest first
  // Deleting two logs 2 and leaves 1, 3; Delete(0) logs 1; appending 4 gives 3, 4, which the
  // list's end logs as 4, 3.
  EXPECT_EQ(deleted, (std::vector<int>{2, 1, 4, 3}));
}

TEST(SDynArray, HoldsValuesInOrder) {
  yaaf::XGSDynArray<int> a;
  a.Append(5);
  a.Append(7);
  a.Insert(0, 3);
  // An index past the end appends, giving 3, 5, 7, 9.
  a.Insert(99, 9);
  EXPECT_EQ(a.IndexOf(7), 2);
  EXPECT_EQ(a.IndexOf(8), -1);
  EXPECT_TRUE(a.Remove(1));
  // Three values remain after 5 has gone, so index 3 is one past the last.
  EXPECT_FALSE(a.Remove(3));
  EXPECT_EQ(std::vector<int>(a.begin(), a.end()), (std::vector<int>{3, 7, 9}));
}

}  // namespace

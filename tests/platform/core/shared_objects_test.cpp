#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/core/ref.h"
#include "platform/core/status.h"

namespace quorvex {
namespace {

struct Counted : QVObjectBase {
  explicit Counted(int& destroyed) : destroyed(&destroyed) {}
  ~Counted() override { ++*destroyed; }
  int* destroyed;
};

// An object goes with its last reference, at once; a copy of it counts its references apart from the original's.
TEST(SharedObjects, GoWithTheirLastReferenceAndCopiesCountApart) {
  int destroyed = 0;
  QVRef<Counted> first = MakeRef<Counted>(destroyed);
  QVRef<Counted> second = first;
  first.reset();
  EXPECT_EQ(destroyed, 0);

  QVRef<Counted> copy(new Counted(*second));
  copy.reset();
  EXPECT_EQ(destroyed, 1);  // the copy alone
  second.reset();
  EXPECT_EQ(destroyed, 2);
}

// A text is copied as far as the buffer holds it, always closed by a NUL inside the buffer; no buffer, no copy.
TEST(SharedObjects, CopiesTextIntoABufferOfTheGivenSize) {
  const struct {
    int size;
    std::string expected;
  } kCases[] = {{10, "hello"}, {6, "hello"}, {5, "hell"}, {1, ""}};
  for (const auto& c : kCases) {
    char buffer[12];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    CopyStringToBuffer("hello", buffer, c.size);
    EXPECT_EQ(std::string(buffer), c.expected) << c.size;
    EXPECT_EQ(buffer[c.size], '#') << c.size;  // nothing written past the buffer
  }
  char untouched[2] = {'#', '\0'};
  CopyStringToBuffer("hello", untouched, 0);
  EXPECT_EQ(untouched[0], '#');
  CopyStringToBuffer("hello", nullptr, 4);
}

}  // namespace
}  // namespace quorvex

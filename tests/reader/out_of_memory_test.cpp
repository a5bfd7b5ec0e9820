// The sanitizers bring an operator new of their own, which must stay.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(__clang__)

#include <gmock/gmock.h>

#include <cstdlib>
#include <new>

#include "support/reading.h"
#include "support/scenes.h"

namespace {

// The allocation that counts this down to 0 fails.
thread_local long allocationsUntilFailure = 0;

}  // namespace

void* operator new(std::size_t size) {
  void* block = --allocationsUntilFailure == 0 ? nullptr : std::malloc(size + (size == 0));
  if (!block) throw std::bad_alloc();
  return block;
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace quorvex::test {
namespace {

TEST(OutOfMemory, GivesItsStatusWhereverItStrikesAndLeavesTheReaderFit) {
  constexpr long kTrials = 300;
  const QVMatrix sheet = Sheet({QrCode("square"), Code128("stripes")});
  qcr::CBarcodeReader reader;
  ASSERT_EQ(LoadTemplate(reader, MakeTemplate()), kOk);
  ASSERT_EQ(Decode(reader, sheet), kOk);
  allocationsUntilFailure = 0;
  ASSERT_EQ(Decode(reader, sheet), kOk);
  const long allocations = -allocationsUntilFailure;

  int failures = 0;
  for (long failing = allocations; failing > 0; failing -= allocations / kTrials + 1) {
    allocationsUntilFailure = failing;
    const int status = Decode(reader, sheet);
    allocationsUntilFailure = 0;
    failures += status == kNoMemory;
    // Sorting does without the memory that it asks for.
    if (status != kNoMemory) {
      ASSERT_THAT(TextsOf(FetchReadings(reader)), testing::UnorderedElementsAre("square", "stripes")) << failing;
    }
  }
  EXPECT_GT(failures, 0);
  EXPECT_EQ(Decode(reader, sheet), kOk);
  EXPECT_EQ(FetchReadings(reader).size(), 2u);
}

}  // namespace
}  // namespace quorvex::test

#endif

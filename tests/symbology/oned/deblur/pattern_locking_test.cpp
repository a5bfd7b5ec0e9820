/*
 * Checks how LockStartStopPatterns overwrites the ends of an area with known start and stop
 * patterns. PatternLockingArea builds the area from bare counts, and the tests run the locking
 * once and compare the resulting counts and flags. Code 128, Code 93 and Code 39 ends depend on
 * the direction and are marked locked; the outer EAN guards depend on the preparation mode and are
 * marked fixed. Elements stand in record order, so a reversed symbol has its stop pattern first.
 */
#include <gtest/gtest.h>

#include "element_fixture.h"
#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {
namespace {

// An area of the given assigned counts, read as the format in the direction given.
OneD_Debluring PatternLockingArea(BarcodeFormat format, int direction, const std::vector<int>& counts) {
  OneD_Debluring deblurring(QVMatrix(2, 10, 255));
  // ElementRecords adds a closing record after the elements, which the loop leaves alone, so the
  // last element is at counts.size() - 1 and not at m_bars.back().
  deblurring.m_bars = quorvex::test::ElementRecords(std::vector<int>(counts.size(), 3));
  for (size_t k = 0; k < counts.size(); ++k) deblurring.m_bars[k].assignedCount = counts[k];
  deblurring.m_targetFormat = format;
  deblurring.m_direction = direction;
  return deblurring;
}

std::vector<int> Counts(const OneD_Debluring& deblurring, int from, int to) {
  std::vector<int> counts;
  for (int k = from; k < to; ++k) counts.push_back(deblurring.m_bars[k].assignedCount);
  return counts;
}

TEST(PatternLocking, ReversedCode128StartIsCorrectedWithFewerThanFourMismatches) {
  // 2 1 1 1 2 2 1 differs from the reversed stop pattern 2 1 1 1 3 3 2 in three positions.
  std::vector<int> counts(19, 2);
  // The 19 elements are the 7 of the stop pattern, 6 of one character and 6 of the start pattern.
  counts[1] = counts[2] = counts[3] = counts[6] = 1;
  OneD_Debluring three = PatternLockingArea(BF_CODE_128, -1, counts);
  three.LockStartStopPatterns();
  EXPECT_EQ(Counts(three, 0, 7), (std::vector<int>{2, 1, 1, 1, 3, 3, 2}));
  EXPECT_EQ(three.m_bars[0].locked, 1);

  counts[0] = 3;  // a fourth
  OneD_Debluring four = PatternLockingArea(BF_CODE_128, -1, counts);
  four.LockStartStopPatterns();
  EXPECT_EQ(four.m_bars[0].assignedCount, 3);
  EXPECT_EQ(four.m_bars[0].locked, 0);
  // The ends are judged separately: the refused pattern at the front does not keep the six
  // elements 13 to 18 from being locked.
  EXPECT_EQ(four.m_bars[18].locked, 1);
  EXPECT_EQ(four.m_bars[13].locked, 1);
  EXPECT_EQ(four.m_bars[12].locked, 0);
}

TEST(PatternLocking, ForwardCode128AlwaysTakesTheStopPattern) {
  // No element of 4 agrees with the stop pattern 2 3 3 1 1 1 2, yet it is written, so mismatches
  // do not matter in this direction.
  OneD_Debluring deblurring = PatternLockingArea(BF_CODE_128, 1, std::vector<int>(19, 4));
  deblurring.LockStartStopPatterns();
  EXPECT_EQ(Counts(deblurring, 12, 19), (std::vector<int>{2, 3, 3, 1, 1, 1, 2}));
  // The three Code 128 start patterns share the opening 2 1 1 and differ after it, so three
  // elements are set and the next three keep their 4, though the lock covers all six.
  EXPECT_EQ(Counts(deblurring, 0, 6), (std::vector<int>{2, 1, 1, 4, 4, 4}));
  EXPECT_EQ(deblurring.m_bars[0].count, 0);
  EXPECT_EQ(deblurring.m_bars[5].locked, 1);
  EXPECT_EQ(deblurring.m_bars[6].locked, 0);
}

// Code 93 and Code 39 ends agree where any of an element's counts (assigned, primary or alternative) is the
// pattern's; the reversed Code 128 start only where the assigned count is. Here every start element is assigned
// another count (1 for 3 or 4, 3 for 1, 1 for 2) and the one field named holds the pattern's count.
TEST(PatternLocking, WhichCountsOfAnElementAgreeWithItsPattern) {
  enum class Field { Primary, Alternative };
  struct Case {
    BarcodeFormat format;
    int direction;
    std::vector<int> start;
    Field field;
    bool agreed;
  };
  const Case kCases[] = {
      {BF_CODE_39, 1, {1, 3, 1, 1, 3, 1, 3, 1, 1}, Field::Alternative, true},
      {BF_CODE_39, 1, {1, 3, 1, 1, 3, 1, 3, 1, 1}, Field::Primary, true},
      {BF_CODE_93, -1, {1, 1, 4, 1, 1, 1, 1}, Field::Primary, true},
      {BF_CODE_128, -1, {2, 1, 1, 1, 3, 3, 2}, Field::Primary, false},
      {BF_CODE_128, -1, {2, 1, 1, 1, 3, 3, 2}, Field::Alternative, false},
  };
  for (const Case& c : kCases) {
    std::vector<int> counts(29, 2);
    // Code 39's 1 3 1 1 3 1 3 1 1 becomes 3 1 3 3 1 3 1 3 3, wrong in nine places, so agreement
    // has to come from the named field.
    for (size_t k = 0; k < c.start.size(); ++k) counts[k] = c.start[k] == 1 ? 3 : 1;
    OneD_Debluring deblurring = PatternLockingArea(c.format, c.direction, counts);
    for (size_t k = 0; k < c.start.size(); ++k) {
      (c.field == Field::Primary ? deblurring.m_bars[k].count : deblurring.m_bars[k].altCount) = c.start[k];
    }
    deblurring.LockStartStopPatterns();
    const int size = static_cast<int>(c.start.size());
    EXPECT_EQ(Counts(deblurring, 0, size), c.agreed ? c.start : std::vector<int>(counts.begin(), counts.begin() + size))
        << c.format << " " << static_cast<int>(c.field);
    EXPECT_EQ(deblurring.m_bars[0].locked, c.agreed ? 1 : 0) << c.format;
    if (c.agreed) {
      // Locking settles the count, so the alternative is cleared even where it was the one that
      // agreed.
      EXPECT_EQ(deblurring.m_bars[0].altCount, 0) << c.format;
    }
  }
}

// Code 93 and Code 39 ends, in record order, by direction: with four of their positions read as 2 they are still
// recognised, set and locked; with five they are left alone.
TEST(PatternLocking, Code93AndCode39EndsAgreeWithFewerThanFiveMismatches) {
  struct Case {
    BarcodeFormat format;
    int direction;
    std::vector<int> start;
    std::vector<int> end;
  };
  const Case kCases[] = {
      {BF_CODE_93, -1, {1, 1, 4, 1, 1, 1, 1}, {1, 4, 1, 1, 1, 1}},
      {BF_CODE_93, 1, {1, 1, 1, 1, 4, 1}, {1, 1, 1, 1, 4, 1, 1}},
      {BF_CODE_39, -1, {1, 1, 3, 1, 3, 1, 1, 3, 1}, {1, 1, 3, 1, 3, 1, 1, 3, 1}},
      {BF_CODE_39, 1, {1, 3, 1, 1, 3, 1, 3, 1, 1}, {1, 3, 1, 1, 3, 1, 3, 1, 1}},
  };
  for (const Case& c : kCases) {
    for (const int misread : {4, 5}) {
      std::vector<int> counts(29, 2);
      // The Code 93 stop pattern has a closing bar more than its start pattern, 7 elements against
      // 6, so the end begins at 22 forward and at 23 reversed.
      const int endFrom = 29 - static_cast<int>(c.end.size());
      // No pattern above contains a 2, so overwriting the first four or five positions yields
      // exactly that many mismatches.
      for (size_t k = 0; k < c.start.size(); ++k) counts[k] = k < static_cast<size_t>(misread) ? 2 : c.start[k];
      for (size_t k = 0; k < c.end.size(); ++k) counts[endFrom + k] = k < static_cast<size_t>(misread) ? 2 : c.end[k];
      OneD_Debluring deblurring = PatternLockingArea(c.format, c.direction, counts);
      deblurring.LockStartStopPatterns();
      const bool agreed = misread == 4;
      EXPECT_EQ(Counts(deblurring, 0, static_cast<int>(c.start.size())),
                agreed ? c.start : std::vector<int>(counts.begin(), counts.begin() + c.start.size()))
          << c.format << " " << c.direction << " " << misread;
      EXPECT_EQ(Counts(deblurring, endFrom, 29),
                agreed ? c.end : std::vector<int>(counts.begin() + endFrom, counts.end()))
          << c.format << " " << c.direction << " " << misread;
      EXPECT_EQ(deblurring.m_bars[0].locked, agreed ? 1 : 0);
    }
  }
}

TEST(PatternLocking, NothingForReadingModeZeroOrAnUnknownDirection) {
  // Each pair breaks one condition. A forward Code 128 area would otherwise get its stop pattern
  // whatever its counts, so seven untouched 4s show that nothing was set.
  for (const auto& [mode, direction] : {std::pair{0, 1}, std::pair{1, 0}}) {
    OneD_Debluring deblurring = PatternLockingArea(BF_CODE_128, direction, std::vector<int>(19, 4));
    deblurring.m_readingMode = mode;
    deblurring.LockStartStopPatterns();
    EXPECT_EQ(Counts(deblurring, 12, 19), std::vector<int>(7, 4));
  }
}

// These five counts agree with the Code 39 pattern as far as they go, but setting nine elements
// would run past the records.
TEST(PatternLocking, ATrimmedAreaShorterThanItsPatternsIsLeftAlone) {
  OneD_Debluring deblurring = PatternLockingArea(BF_CODE_39, 1, {1, 3, 1, 1, 3});
  deblurring.LockStartStopPatterns();
  EXPECT_EQ(Counts(deblurring, 0, 5), (std::vector<int>{1, 3, 1, 1, 3}));
  EXPECT_EQ(deblurring.m_bars[0].locked, 0);
}

// In every reading mode, one pass or more; the alternatives of the guards stay as they were.
TEST(PatternLocking, AKnownEanSpanFixesItsOuterGuards) {
  for (const int mode : {0, 1}) {
    // The 59 elements are 3 + 24 + 5 + 24 + 3: guard, six digits, centre guard, six digits, guard.
    // Direction 0 and mode 0, which stop Code 128 from being locked, make no difference here.
    OneD_Debluring deblurring = PatternLockingArea(BF_EAN_13 | BF_UPC_A, 0, std::vector<int>(59, 2));
    deblurring.m_preparationMode = 5;
    deblurring.m_readingMode = mode;
    for (OnedDeblurBar& e : deblurring.m_bars) e.altCount = 3;
    deblurring.LockStartStopPatterns();
    for (int k : {0, 1, 2, 56, 57, 58}) {
      const OnedDeblurBar& e = deblurring.m_bars[k];
      EXPECT_EQ(e.assignedCount, 1) << mode << " " << k;
      EXPECT_EQ(e.count, 1) << mode << " " << k;
      EXPECT_EQ(e.altCount, 3) << mode << " " << k;
      EXPECT_TRUE(e.fixed);
      EXPECT_EQ(e.locked, 0);
    }
    EXPECT_EQ(deblurring.m_bars[3].assignedCount, 2);
    EXPECT_FALSE(deblurring.m_bars[3].fixed);
  }
  // Only an area prepared from a known span, for the EAN-13/UPC-A pair, has its guards fixed.
  const struct {
    int preparation;
    BarcodeFormat target;
  } kUnfixed[] = {{4, BF_EAN_13 | BF_UPC_A}, {5, BF_EAN_13}};
  // One condition differs in each case: preparation mode 4 instead of 5, or EAN-13 without UPC-A
  // in the target.
  for (const auto& [preparation, target] : kUnfixed) {
    OneD_Debluring deblurring = PatternLockingArea(target, 0, std::vector<int>(59, 2));
    deblurring.m_preparationMode = preparation;
    deblurring.LockStartStopPatterns();
    EXPECT_FALSE(deblurring.m_bars[0].fixed) << preparation << " " << target;
    EXPECT_EQ(deblurring.m_bars[58].assignedCount, 2) << preparation << " " << target;
  }
}

}  // namespace
}  // namespace quorvex::qcr

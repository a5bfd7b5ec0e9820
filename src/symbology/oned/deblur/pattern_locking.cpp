#include <span>

#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {

namespace {

enum class PatternLockingSide { Start, End };
enum class Agreement { None, AssignedOnly, AnyCount };
enum class Action { SetCounts, LockOnly, LockForwardCode128Start };

// The start or stop pattern that one end of an area shows in one reading direction, in record order.
struct EndPattern {
  BarcodeFormat format;
  PatternLockingSide side;
  int direction;
  int elements;
  int counts[9];
  Agreement test;
  int mismatchLimit;  // agreement needs fewer mismatches than this
  Action action;
};

// Reversed, an area starts with the stop pattern; forward, the three Code 128 start codes share only their first
// three elements, and the stop pattern ends the area.
constexpr EndPattern kEndPatterns[] = {
    {BF_CODE_128,
     PatternLockingSide::Start,
     -1,
     7,
     {2, 1, 1, 1, 3, 3, 2},
     Agreement::AssignedOnly,
     4,
     Action::SetCounts},
    {BF_CODE_128, PatternLockingSide::End, -1, 6, {}, Agreement::None, 0, Action::LockOnly},
    {BF_CODE_128, PatternLockingSide::Start, 1, 6, {2, 1, 1}, Agreement::None, 0, Action::LockForwardCode128Start},
    {BF_CODE_128, PatternLockingSide::End, 1, 7, {2, 3, 3, 1, 1, 1, 2}, Agreement::None, 0, Action::SetCounts},
    {BF_CODE_93, PatternLockingSide::Start, -1, 7, {1, 1, 4, 1, 1, 1, 1}, Agreement::AnyCount, 5, Action::SetCounts},
    {BF_CODE_93, PatternLockingSide::End, -1, 6, {1, 4, 1, 1, 1, 1}, Agreement::AnyCount, 5, Action::SetCounts},
    {BF_CODE_93, PatternLockingSide::Start, 1, 6, {1, 1, 1, 1, 4, 1}, Agreement::AnyCount, 5, Action::SetCounts},
    {BF_CODE_93, PatternLockingSide::End, 1, 7, {1, 1, 1, 1, 4, 1, 1}, Agreement::AnyCount, 5, Action::SetCounts},
    {BF_CODE_39,
     PatternLockingSide::Start,
     -1,
     9,
     {1, 1, 3, 1, 3, 1, 1, 3, 1},
     Agreement::AnyCount,
     5,
     Action::SetCounts},
    {BF_CODE_39,
     PatternLockingSide::End,
     -1,
     9,
     {1, 1, 3, 1, 3, 1, 1, 3, 1},
     Agreement::AnyCount,
     5,
     Action::SetCounts},
    {BF_CODE_39,
     PatternLockingSide::Start,
     1,
     9,
     {1, 3, 1, 1, 3, 1, 3, 1, 1},
     Agreement::AnyCount,
     5,
     Action::SetCounts},
    {BF_CODE_39, PatternLockingSide::End, 1, 9, {1, 3, 1, 1, 3, 1, 3, 1, 1}, Agreement::AnyCount, 5, Action::SetCounts},
};

constexpr int kEanGuardElements = 3;
constexpr int kPatternLockingEanPreparation = 5;

bool PatternLockingAgrees(const OnedDeblurBar& e, int expected, Agreement test) {
  if (test == Agreement::AssignedOnly) return e.assignedCount == expected;
  return e.assignedCount == expected || e.count == expected || e.altCount == expected;
}

void PatternLockingSetCount(OnedDeblurBar& e, int count) {
  e.assignedCount = e.count = count;
  e.altCount = 0;
  e.locked = 1;
}

void ApplyPattern(std::span<OnedDeblurBar> elements, const EndPattern& pattern) {
  if (pattern.test != Agreement::None) {
    int mismatches = 0;
    for (int j = 0; j < pattern.elements; ++j)
      mismatches += PatternLockingAgrees(elements[j], pattern.counts[j], pattern.test) ? 0 : 1;
    if (mismatches >= pattern.mismatchLimit) return;
  }
  for (int j = 0; j < pattern.elements; ++j) {
    OnedDeblurBar& e = elements[j];
    switch (pattern.action) {
      case Action::SetCounts:
        PatternLockingSetCount(e, pattern.counts[j]);
        break;
      case Action::LockOnly:
        e.locked = 1;
        break;
      case Action::LockForwardCode128Start:
        e.locked = 1;
        // Every start code begins with a two-module bar and two single modules.
        if (j < 3) e.assignedCount = pattern.counts[j];
        break;
    }
  }
}

}  // namespace

void OneD_Debluring::LockStartStopPatterns() {
  const int n = static_cast<int>(m_bars.size()) - 1;
  if (n <= 0) return;
  const std::span<OnedDeblurBar> elements(m_bars.data(), n);
  if (m_readingMode != 0 && (m_direction == 1 || m_direction == -1)) {
    for (const EndPattern& pattern : kEndPatterns) {
      // Trimming after the format was chosen may have left fewer elements than the pattern has.
      if (pattern.format != m_targetFormat || pattern.direction != m_direction || n < pattern.elements) continue;
      ApplyPattern(pattern.side == PatternLockingSide::Start ? elements.first(pattern.elements)
                                                             : elements.last(pattern.elements),
                   pattern);
    }
  }
  // An area of fewer elements than one guard has no guards to fix.
  if (m_preparationMode == kPatternLockingEanPreparation && m_targetFormat == (BF_EAN_13 | BF_UPC_A) &&
      n >= kEanGuardElements) {
    for (int j = 0; j < kEanGuardElements; ++j) {
      for (OnedDeblurBar* e : {&elements[j], &elements[n - 1 - j]}) {
        e->assignedCount = e->count = 1;
        e->fixed = true;
      }
    }
  }
}

}  // namespace quorvex::qcr

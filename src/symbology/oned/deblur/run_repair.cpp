/*
 * Corrects element module counts that the measured width and level contradict. RepairRunCounts
 * runs up to three rounds of two passes over m_bars: SettleElement confirms or narrows, then
 * WidenLoneElement may widen elements counted as one. Even indices are bars, and the last record
 * is left out. Once an element is fixed, both passes skip it, which keeps it from being narrowed
 * and widened in turn.
 */
#include <cmath>
#include <vector>

#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/element_evidence.h"

namespace quorvex::qcr {

namespace {

constexpr int kMaxRepairRounds = 3;
// Width limits, in local modules, below which a two- or three-module element may be narrower than counted.
constexpr double kCrowdedTwoWidth = 2.0;
constexpr double kNarrowTwoWidth = 2.3;
constexpr double kNarrowThreeWidth = 2.8;
constexpr double kSlimOneWidth = 1.1;
constexpr int kCode128StartElements = 6;

// The ends are rebuilt around the centre: centre 50, module size 4 and count 3 give 44 to 56.
void RunRepairSetCount(OnedDeblurBar& e, int count, bool fix) {
  e.assignedCount = count;
  e.startPos = e.centre - count * e.localModuleSize / 2;
  e.endPos = e.centre + count * e.localModuleSize / 2;
  if (fix) e.fixed = true;
}

}  // namespace

bool OneD_Debluring::IsInCode128StartSymbol(int k) const {
  if (m_targetFormat != BF_CODE_128) return false;
  const int n = static_cast<int>(m_bars.size()) - 1;
  if (m_direction == 1) return k < kCode128StartElements;
  // Reversed, the start symbol is the last six elements: with n = 30, indices 24 to 29.
  if (m_direction == -1) return k >= n - kCode128StartElements && k <= n - 1;
  return false;
}

bool OneD_Debluring::SettleElement(int k) {
  OnedDeblurBar& e = m_bars[k];
  const bool bar = k % 2 == 0;
  const double m = e.localModuleSize;
  const float width = BiasedWidth(e, bar, m_widthBias);
  switch (CountOf(e)) {
    case 1:
      if (IsElementLevelWeak(m_bars, k, 0.7f) ||
          (!IsElementIsolated(m_bars, k, 0) && ClassifyElementByLevel(m_bars, k, 0.5f) == 1)) {
        // Fixing a one keeps the widening pass away from it; the count is unchanged, so no further
        // round is requested.
        e.fixed = true;
      }
      return false;
    case 2: {
      if (!IsElementIsolated(m_bars, k, 0) && width < kCrowdedTwoWidth * m &&
          (IsElementLevelWeak(m_bars, k, 0.7f) || ClassifyElementByLevel(m_bars, k, 0.6f) == 1)) {
        RunRepairSetCount(e, 1, true);
        return true;
      }
      if (IsElementLevelWeak(m_bars, k, 0.6f)) {
        RunRepairSetCount(e, 1, true);
        return true;
      }
      const int level = ClassifyElementByLevel(m_bars, k, 0.35f);
      // A width of 2.3 modules or more needs the level to read 1 at 0.01 as well; with a module of
      // 4 that applies from 9.2 up.
      if (level == 1 && (width < kNarrowTwoWidth * m || ClassifyElementByLevel(m_bars, k, 0.01f) == 1)) {
        RunRepairSetCount(e, 1, true);
        return true;
      }
      if (level == 2) e.keepWide = true;
      return false;
    }
    case 3: {
      if (!(width < kNarrowThreeWidth * m || m_binaryWidth) || IsInCode128StartSymbol(k)) return false;
      if (ClassifyElementByLevel(m_bars, k, 0.5f) != 1) return false;
      if (m_binaryWidth) {
        // With binary widths a three drops straight to one. It is not fixed here, so the widening
        // pass may still restore it.
        e.assignedCount = 1;
        TrimElementBoundary(m_bars, k);
      } else if (ClassifyElementByLevel(m_bars, k, 0.0f) == 1) {
        e.fixed = true;
        e.assignedCount = 1;
        TrimElementBoundary(m_bars, k);
      } else {
        e.assignedCount = 2;
      }
      RunRepairSetCount(e, e.assignedCount, false);
      return true;
    }
    default:
      return false;
  }
}

bool OneD_Debluring::WidenLoneElement(int k) {
  OnedDeblurBar& e = m_bars[k];
  const int n = static_cast<int>(m_bars.size()) - 1;
  const bool bar = k % 2 == 0;
  const double m = e.localModuleSize;
  const float width = BiasedWidth(e, bar, m_widthBias);
  const float tolerance = width < kSlimOneWidth * m ? 0.35f : 0.5f;
  const double gapFactor = m_binaryWidth ? 1.0 : 0.8;
  bool widen = false;
  bool decided = false;
  for (int j : {k - 1, k + 1}) {
    if (j < 0 || j >= n || !m_bars[j].fixed) continue;
    // Measures from the neighbour's near edge to this centre: with module 4, a two-module
    // neighbour 8 away leaves 4, which exceeds the limit of 3.2 but not the binary limit of 4.
    if (std::fabs(m_bars[j].centre - e.centre) - CountOf(m_bars[j]) * m * 0.5 > gapFactor * m) {
      widen = ClassifyElementByLevel(m_bars, k, tolerance) == 2;
      // The first wide gap rules out the isolation test below, even when the level did not read 2.
      decided = true;
      break;
    }
  }
  if (!decided && ClassifyElementByLevel(m_bars, k, 0.3f) == 2 &&
      IsElementIsolated(m_bars, k, MeasureEdgeSpread(m_bars, k)) && (bar || width > kSlimOneWidth * m || !m_areaFlag)) {
    widen = true;
  }
  if (!widen && m_preparationMode != 0 && m_readingMode == 3 && !m_binaryWidth &&
      ClassifyElementByLevel(m_bars, k, 0.15f) == 2) {
    widen = true;
  }
  if (widen) RunRepairSetCount(e, m_binaryWidth ? 3 : 2, true);
  return widen;
}

void OneD_Debluring::RepairRunCounts() {
  const int n = static_cast<int>(m_bars.size()) - 1;
  bool changed = true;
  for (int round = 0; round < kMaxRepairRounds && changed; ++round) {
    changed = false;
    for (int k = 0; k < n; ++k) {
      if (m_bars[k].fixed || m_bars[k].locked) continue;
      // The call stands first because the other order would skip the remaining elements after one
      // change.
      changed = SettleElement(k) || changed;
    }
    for (int k = 0; k < n; ++k) {
      if (CountOf(m_bars[k]) != 1 || m_bars[k].fixed) continue;
      changed = WidenLoneElement(k) || changed;
    }
  }
}

}  // namespace quorvex::qcr

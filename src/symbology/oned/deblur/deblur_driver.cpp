/*
 * Turns the prepared bars and spaces of a blurred profile into module counts with alternatives,
 * ambiguity groups and sub-sample extents. DeblurAndDecode estimates a module size, repeats
 * RunPass while it asks for another pass, matches whole symbols and hands the counts to
 * BuildAmbiguityGroups; reading mode 7 takes its records from the lattice search instead and skips
 * the passes. The steps share m_bars, whose last record only closes the list and is not an
 * element. m_readingMode, m_targetFormat and m_direction choose the steps, and RunPass itself
 * turns mode 5 into mode 3 on the way.
 */
#include "symbology/oned/deblur/deblur_driver.h"

#include <algorithm>
#include <cmath>

#include "codemodel/code_area.h"
#include "platform/core/math_utils.h"
#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/element_evidence.h"
#include "symbology/oned/deblur/symbol_matching.h"

namespace quorvex::qcr {

namespace {

// The target format is compared with this value as a whole, so the EAN branches need both bits
// together.
constexpr BarcodeFormat kDeblurDriverEan = BF_EAN_13 | BF_UPC_A;
constexpr BarcodeFormat kDataBarFormats = 0x3f800;
constexpr int kDataBarLargestCount = 9;
constexpr int kCode128LargestCount = 4;
constexpr int kFewestDataBarRecords = 10;
constexpr int kDeblurDriverEanModules = 95;
constexpr int kDeblurDriverMaxPasses = 4;
// A width this far from its count, in modules, gets the neighbouring count as an alternative.
constexpr double kAlternativeMisfit = 0.4;
// Guards whose module sizes differ by more than this share let the module size run along the symbol.
constexpr double kGuardSizeSpread = 0.1;
constexpr int kEanFirstRightElement = 30;
constexpr int kDeblurDriverEanDigits = 12;
constexpr int kUpcEDigits = 6;

// The start-stop character of Code 39 as narrow (1) and wide (3) elements.
constexpr int kCode39StartStop[9] = {1, 3, 1, 1, 3, 1, 3, 1, 1};
// An end must score above this: a first element of one module leaves room for two mismatches (100
// - 20 = 80), any other first element for one (90 - 10 = 80).
constexpr int kCode39DirectionScore = 70;

// Reads nine elements from `from` in steps of `stride`, so the caller must have that many on the
// list. A poor end becomes 0 rather than a low score, so that it lends no points to the mean of
// both ends.
int Code39EndScore(const std::vector<OnedDeblurBar>& records, int from, int stride, bool backwards) {
  int score = CountOf(records[from]) == 1 ? 100 : 90;
  for (int j = 1; j < 9; ++j) {
    const int expected = kCode39StartStop[backwards ? 8 - j : j];
    if (CountOf(records[from + stride * j]) != expected) score -= 10;
  }
  return score > kCode39DirectionScore ? score : 0;
}

int ElementCentre(const std::vector<OnedDeblurBar>& records, int first, int last) {
  return (records[first].startPixel + records[last].endPixel) / 2;
}

}  // namespace

// Several symbologies can fit one length: 37 elements give 37 % 6 = 1 for Code 128 and Code 93 and
// (37 - 7) % 10 = 0 for ITF. Formats already in the list stay in front.
void GetCandidateFormatsByElementCount(std::vector<BarcodeFormat>& formats, int elements) {
  if (elements > 13 && elements % 6 == 1) {
    formats.push_back(BF_CODE_128);
    formats.push_back(BF_CODE_93);
  }
  if (elements == 59) formats.push_back(kDeblurDriverEan);
  if (elements == 59 || (elements > 18 && (elements + 1) % 10 == 0)) formats.push_back(BF_CODE_39);
  if (elements == 33) {
    formats.push_back(BF_UPC_E);
  } else if (elements >= 7 && (elements - 7) % 10 == 0) {
    formats.push_back(BF_ITF);
  }
}

// Scores both ends from the outside inwards, the back one against the pattern in the opposite
// order. The pattern differs from its mirror image in four places, so an exactly reversed symbol
// scores 60 at each end, cut to 0, while the backward reading gets 100 and the answer is -1. One
// perfect end beside a failed one averages 50, which still decides when the other direction gives
// less.
int OneD_Debluring::FindCode39Direction(BarcodeFormat format) const {
  if (format != BF_CODE_39) return 0;
  const int n = static_cast<int>(m_bars.size()) - 1;
  if (n < 9) return 0;
  const auto mean = [&](bool backwards) {
    const int front = Code39EndScore(m_bars, 0, 1, backwards);
    const int back = Code39EndScore(m_bars, n - 1, -1, !backwards);
    return (front + back) / 2;
  };
  const int forward = mean(false);
  if (forward > kCode39DirectionScore) return 1;
  const int backward = mean(true);
  return backward > forward ? -1 : forward > backward ? 1 : 0;
}

// Rests on the known widths of the guards: three modules at either end and five in the middle of
// an EAN symbol. UPC-E gets the mean of its ends as the middle size. Other formats and shorter
// lists leave `sizes` untouched, so a repeated measurement has to start from reset values.
void OneD_Debluring::MeasureGuardModuleSizes(const std::vector<OnedDeblurBar>& records, GuardSizes& sizes) const {
  const int n = static_cast<int>(records.size());
  const auto span = [&](int first, int last) {
    return static_cast<float>(records[last].endPixel - records[first].startPixel + 1);
  };
  if (m_targetFormat == kDeblurDriverEan && n >= 59) {
    sizes.left = span(0, 2) / 3;
    sizes.middle = span(27, 31) * 0.2f;
    sizes.right = span(56, 58) / 3;
    const int first = records[0].endPixel - records[0].startPixel;
    const int third = records[2].endPixel - records[2].startPixel;
    // Both outer bars of this guard are one module wide, so if one is over twice the other the
    // measurement is spoilt; -1 makes FitGuardSlopes fall back to a single module size.
    if (first > 2 * third || third > 2 * first) sizes.left = -1;
  } else if (m_targetFormat == BF_UPC_E && n >= 33) {
    sizes.left = span(0, 2) / 3;
    sizes.right = span(30, 32) / 3;
    sizes.middle = (sizes.left + sizes.right) / 2;
  }
}

// Answers 0 when no size can be found. Guard sizes are measured in the last branch alone, so
// preparation mode 5 and DataBar requests run with one module size for the whole symbol.
float OneD_Debluring::EstimateDriverModuleSize(BarcodeFormat request, GuardSizes& guards) {
  float moduleSize = 0;
  const int n = static_cast<int>(m_bars.size());
  if (m_preparationMode == 5) {
    moduleSize = static_cast<float>(m_bars[n - 2].endPixel - m_bars[0].startPixel + 1) / kDeblurDriverEanModules;
  } else if (request == kDataBarFormats) {
    if (n < kFewestDataBarRecords) return 0;
    // Every two characters and their finder take 21 elements and 49 modules, and the guards two more. A list well
    // past whole pairs ends in a pair that lacks its second character: one finder and one character more, 17 modules
    // short of a whole pair. Below 21 records that pair is the only one (34 modules). Past it the pairs before are
    // counted whole too, where 49 x pairs - 15 alone would give fewer modules than the whole pairs hold. A row of 21
    // or 22 records, no whole pair past the guards, is taken as one whole pair rather than as none.
    const int pairs = (n - 2) / 21;
    const int k = std::max(pairs, 1);
    // With 23 records the distance from 21 is 2, which gives 49 + 2 = 51 modules; with 33 it is
    // 12, which gives 49 x 2 - 15 = 83, one whole pair and 34 modules more.
    const int modules = std::abs(21 * k - n) < 6 ? 49 * k + 2 : 49 * (pairs + 1) - 15;
    moduleSize = static_cast<float>(m_bars[n - 2].endPixel - m_bars[0].startPixel) / static_cast<float>(modules);
  } else {
    const bool fromGuards = m_readingMode == 3 || m_readingMode == 5;
    moduleSize = fromGuards ? EstimateModuleSizeFromGuards(m_bars) : EstimateModuleSize(m_bars, -1.0f, -1.0f);
    if (m_targetFormat == kDeblurDriverEan || m_targetFormat == BF_UPC_E) MeasureGuardModuleSizes(m_bars, guards);
  }
  // Written as a negation so that a NaN is turned away too.
  if (!(moduleSize > 0)) return 0;
  if (m_readingMode == 1) {
    const float narrow = EstimateNarrowWidth(m_bars, moduleSize);
    if (narrow > 0) moduleSize = narrow;
  }
  if (m_readingMode == 3) m_refitFlag = true;
  return moduleSize;
}

// Ends of 4.0 and 4.3 differ by less than a tenth and keep one module size; 4.0 and 4.5 get two
// lines that meet at the middle guard. With 4.0 at centre 6 and 4.5 at centre 206 the slope is
// 0.0025 per pixel, so an element centred at 106 gets 4.25.
void OneD_Debluring::FitGuardSlopes(GuardSizes& guards) const {
  guards.usable =
      guards.left > 0 && std::fabs(guards.left - guards.right) > kGuardSizeSpread * std::min(guards.left, guards.right);
  if (!guards.usable) return;
  const int n = static_cast<int>(m_bars.size());
  int c1 = 0;
  int c2 = 0;
  int c3 = 0;
  if (m_targetFormat == kDeblurDriverEan && n > 58) {
    c1 = ElementCentre(m_bars, 0, 2);
    c2 = ElementCentre(m_bars, 27, 31);
    c3 = ElementCentre(m_bars, 56, 58);
  } else if (m_targetFormat == BF_UPC_E && n > 32) {
    c1 = ElementCentre(m_bars, 0, 2);
    c2 = ElementCentre(m_bars, 0, 32);
    c3 = ElementCentre(m_bars, 30, 32);
  }
  // A centre left at 0 means that no layout matched, and equal centres would divide by zero below.
  if (c1 == 0 || c2 == 0 || c3 == 0 || c1 == c2 || c2 == c3) {
    guards.usable = false;
    return;
  }
  guards.centres = {c1, c2, c3};
  guards.slopeOne = (guards.middle - guards.left) / static_cast<float>(c2 - c1);
  guards.slopeTwo = (guards.right - guards.middle) / static_cast<float>(c3 - c2);
}

void OneD_Debluring::StartPass(float moduleSize, const GuardSizes& guards) {
  for (int i = 0; i < static_cast<int>(m_bars.size()); ++i) {
    OnedDeblurBar& e = m_bars[i];
    if (guards.usable) {
      // Before the first count assignment an element has no centre yet; its pixels give it, as they give the
      // guards theirs, so that the module size runs along the lines through the guards from the first pass on.
      const double centre = e.centre > 0 ? e.centre : (e.startPixel + e.endPixel) / 2;
      e.localModuleSize = i < kEanFirstRightElement ? guards.left + (centre - guards.centres[0]) * guards.slopeOne
                                                    : guards.middle + (centre - guards.centres[1]) * guards.slopeTwo;
    } else {
      e.localModuleSize = moduleSize;
    }
    e.count = e.altCount = 0;
    e.countWidth = e.altWidth = 0;
    // A preset count survives the restart, while the others are assigned afresh in this pass.
    if (!e.countPreset) e.assignedCount = 0;
    e.active = true;
  }
  if (m_readingMode != 0 && m_readingMode != 3 && m_readingMode != 5) m_widthBias = 0;
}

void OneD_Debluring::ProposeAlternatives() {
  std::vector<int> matched;
  if (m_targetFormat == BF_CODE_128) {
    MatchSymbolPatterns(m_bars, m_direction, matched, BF_CODE_128);
    return;
  }
  for (int i = 0; i < static_cast<int>(m_bars.size()); ++i) {
    OnedDeblurBar& e = m_bars[i];
    if (e.fixed || e.locked) continue;
    // At a module size of 4, an element of count 2 and width 9.8 is 1.8 too wide, more than 0.4 x
    // 4 = 1.6, and gets 3 as its alternative; a width of 6.2 gives 1. Narrow and wide patterns get
    // none, as neighbouring counts mean nothing there.
    const double residual = BiasedWidth(e, i % 2 == 0, m_widthBias) - e.assignedCount * e.localModuleSize;
    const int alternative = e.assignedCount + (residual > 0 ? 1 : -1);
    if (!m_binaryWidth && std::fabs(residual) > kAlternativeMisfit * e.localModuleSize && alternative >= 1 &&
        alternative <= m_maxBarCount) {
      e.altCount = alternative;
      e.altWidth = static_cast<float>(e.Width());
    } else {
      e.altCount = 0;
      e.altWidth = 0;
    }
  }
}

// Makes neighbouring sub-sample edges meet, sharing a gap or overlap by pixel width. With widths
// 12 and 4, an end at 10.0 and a start at 10.8, the first takes 0.75 of the gap and both edges
// land on 10.6. The loop ends before the closing record, whose edge is left alone.
void OneD_Debluring::ReconcileBoundaries() {
  const int n = static_cast<int>(m_bars.size());
  for (int i = 0; i <= n - 3; ++i) {
    OnedDeblurBar& e = m_bars[i];
    OnedDeblurBar& next = m_bars[i + 1];
    const double width = e.Width();
    if (width == 0 || width + next.Width() == 0) continue;
    const double r = width / (width + next.Width());
    if (e.endPos <= next.startPos) {
      const double gap = next.startPos - e.endPos;
      if (gap > 0) {
        e.endPos += r * gap;
        next.startPos -= (1 - r) * gap;
      }
    } else {
      const double overlap = e.endPos - next.startPos;
      e.endPos -= r * overlap;
      next.startPos += (1 - r) * overlap;
    }
  }
}

bool OneD_Debluring::RunPass(int pass, float moduleSize, const GuardSizes& guards) {
  StartPass(moduleSize, guards);
  AssignModuleCounts(m_binaryWidth);
  if (pass == 0 && !m_binaryWidth && IsBinaryWidthPattern(false)) {
    m_binaryWidth = true;
    // The counts just assigned allowed more than narrow and wide, so they are made again under the
    // new reading.
    AssignModuleCounts(true);
  }
  std::vector<int> matched;
  if (m_readingMode == 3 && m_targetFormat != BF_CODE_128 && m_targetFormat != BF_CODE_93 && m_preparationMode != 5) {
    MatchSymbolPatterns(m_bars, m_direction, matched, m_targetFormat);
  }
  if (m_readingMode == 4) return false;
  if (m_readingMode == 5) {
    // The repairs are left out once; a further pass, and the steps after the passes, see mode 3.
    m_readingMode = 3;
  } else {
    RepairRunCounts();
    PromoteWideTwoModuleBars();
  }
  if (m_targetFormat != BF_NULL) {
    if (m_direction == 0 && m_readingMode == 0) m_direction = FindCode39Direction(m_targetFormat);
    LockStartStopPatterns();
    CorrectMatchedSymbolEdges(m_bars, m_targetFormat);
  } else {
    EstimateWidthBias(m_bars);
    // The first assignment used the old width bias, so the counts are renewed with the one just
    // estimated.
    AssignModuleCounts(m_binaryWidth);
  }
  for (int i = 0; i < static_cast<int>(m_bars.size()); ++i) {
    OnedDeblurBar& e = m_bars[i];
    e.count = e.assignedCount;
    e.countWidth = BiasedWidth(e, i % 2 == 0, m_widthBias);
  }
  ProposeAlternatives();
  if (m_readingMode == 0) return false;
  ShiftByEdgeAsymmetry(m_bars);
  ReconcileBoundaries();
  RefineCountsByContrast(m_binaryWidth);
  if (m_binaryWidth) return false;
  // The level-based test needs the refined counts. If it newly finds a narrow and wide pattern,
  // the whole pass is repeated, since the counts so far were made for another kind of pattern.
  m_binaryWidth = IsBinaryWidthPattern(true);
  return m_binaryWidth && pass + 1 < kDeblurDriverMaxPasses;
}

void OneD_Debluring::MatchSymbolsUnderBlur() {
  const int records = static_cast<int>(m_bars.size());
  std::vector<int> matched;
  if (m_targetFormat == kDeblurDriverEan) {
    const bool pixelWidth = m_readingMode == 0 || m_readingMode == 4;
    bool any = false;
    for (int d = 0; d < kDeblurDriverEanDigits; ++d) {
      // The call stands before `any`, so that an earlier success does not short-circuit the
      // remaining digits.
      any = MatchSymbolUnderBlur(m_bars, m_targetFormat, m_direction, d, pixelWidth, false, false) == 1 || any;
    }
    if (any) MatchEanDigits(m_bars, m_direction, matched);
    return;
  }
  if (m_direction == 0) return;
  int symbols = 0;
  int first = 0;
  int stride = 0;
  switch (m_targetFormat) {
    case BF_CODE_93:
    case BF_CODE_128:
      // For Code 128 the start and stop are left out: five symbols have 31 elements, 32 records
      // with the closing one, and 32 / 6 - 2 = 3 remain. Read backwards, the seven elements of the
      // stop end come first, hence element 7.
      symbols = records / 6 - (m_targetFormat == BF_CODE_93 ? 1 : 2);
      first = m_direction == -1 ? 7 : 6;
      stride = 6;
      break;
    case BF_CODE_39:
      // Each character takes nine elements and a gap: 59 elements make 60 records, and 61 / 10 - 2
      // = 4 characters lie between start and stop.
      symbols = (records + 1) / 10 - 2;
      first = 10;
      stride = 10;
      break;
    case BF_UPC_E:
      symbols = kUpcEDigits;
      first = m_direction == 1 ? 3 : 6;
      stride = 4;
      break;
    default:
      return;
  }
  bool any = false;
  for (int s = 0; s < symbols; ++s) {
    const int element = first + stride * s;
    if (element >= records || m_bars[element].locked) continue;
    any = MatchSymbolUnderBlur(m_bars, m_targetFormat, m_direction, s, false, true, true) == 1 || any;
  }
  if (any) MatchSymbolPatterns(m_bars, m_direction, matched, m_targetFormat);
}

int OneD_Debluring::DeblurAndDecode(const QCR_CodeArea* area, int& binaryOut, std::vector<CountEntry>& counts,
                                    std::vector<AmbiguityGroup>& groups, std::vector<DeblurElement>& elements,
                                    int& moduleSizeOut, BarcodeFormat request, int dataArgument,
                                    LatticeSegment* segment) {
  counts.clear();
  groups.clear();
  elements.clear();
  m_moduleRecords.clear();
  binaryOut = 0;
  moduleSizeOut = 0;
  if (m_images.empty()) return -1;
  if ((request & kDataBarFormats) != 0) {
    m_dataBarArgument = dataArgument;
    m_codeArea = area;
    m_maxBarCount = m_maxSpaceCount = kDataBarLargestCount;
  }
  m_binaryWidth = false;
  GuardSizes guards;
  if (m_readingMode == 7 && segment) {
    m_moduleRecords.assign(kDeblurDriverEanModules, LatticeModule{});
    // Set before the search, so that -1 afterwards means no result was written.
    segment->verdict = -1;
    LatticeSearch(m_moduleRecords, m_latticeWork, m_latticeBars, *segment);
    // A search that gave up left the records of an earlier attempt, which are not this symbol's.
    if (segment->verdict == -1) return -1;
    if (!m_bars.empty()) {
      // The steps below expect a closing record, which the searched list lacks.
      OnedDeblurBar closing;
      closing.startPixel = m_bars.back().endPixel;
      closing.startPos = m_bars.back().endPixel;
      m_bars.push_back(closing);
    }
  }
  if (m_targetFormat != BF_NULL) {
    m_direction = FindDirectionFromHints();
    if (m_targetFormat == BF_CODE_128) m_maxBarCount = m_maxSpaceCount = kCode128LargestCount;
    if (m_targetFormat == BF_CODE_93 && m_direction == 0) return -1;
  }
  if (m_bars.empty()) return -1;
  float moduleSize = 0;
  if (m_readingMode == 7) {
    moduleSize = static_cast<float>(m_bars[0].localModuleSize);
  } else {
    MeasureElements(m_bars);
    moduleSize = EstimateDriverModuleSize(request, guards);
    if (!(moduleSize > 0)) return -1;
    if (m_preparationMode != 5) {
      const size_t before = m_bars.size();
      TrimAtWideElement(moduleSize);
      if (m_bars.size() != before) {
        TrimAtWideElement(moduleSize);
        if (m_bars.empty()) return -1;
        // Guard positions are list indices, so sizes from the longer list no longer hold, and the
        // shorter one may be too short to overwrite them.
        guards = {};
        moduleSize = EstimateDriverModuleSize(request, guards);
        if (!(moduleSize > 0)) return -1;
      }
    }
    FitGuardSlopes(guards);
    if (m_targetFormat == BF_NULL) WidenNarrowElements(m_bars);
    if (m_targetFormat == BF_CODE_39 || m_targetFormat == BF_ITF) m_binaryWidth = true;
    for (int pass = 0; RunPass(pass, moduleSize, guards); ++pass) {
    }
    if (m_readingMode == 4) {
      ReclassifyWideElements();
      LockStartStopPatterns();
    }
    MatchSymbolsUnderBlur();
    if (!m_binaryWidth && m_readingMode != 0 && m_direction != 0) PromoteSaturatedBars();
  }
  BuildAmbiguityGroups(m_binaryWidth, counts, groups);
  binaryOut = m_binaryWidth ? 1 : 0;
  // A lone record is just the closing one, so nothing was read.
  if (m_bars.size() < 2) {
    counts.clear();
    groups.clear();
    return -1;
  }
  // The module size of the area image, whether the profile was stretched or halved.
  moduleSizeOut = MathUtils::round(AreaModuleSize(moduleSize));
  for (size_t i = 0; i + 1 < m_bars.size(); ++i) {
    const OnedDeblurBar& e = m_bars[i];
    elements.push_back({e.count, e.altCount, static_cast<float>(e.startPos), static_cast<float>(e.endPos)});
  }
  return 0;
}

}  // namespace quorvex::qcr

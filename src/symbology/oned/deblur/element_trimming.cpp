/*
 * Cuts the element list at a quiet zone and mends lists in which elements have run together.
 * Colour follows from the index, so the edits have to keep bars on even places: a split puts an
 * odd number of parts in place of one record, and a cut at the front removes an even number.
 * FitEanModules splits the likeliest elements of a short EAN list, then PlacePresetModules settles
 * the new parts through LocateModuleWindow. The other two splits work on a list passed in. After a
 * split, MeasureElement runs on the new parts with the colour of their new index.
 */
#include <algorithm>
#include <cmath>

#include "codemodel/code_area.h"
#include "platform/core/math_utils.h"
#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/deblur/module_counts.h"

namespace quorvex::qcr {

namespace {

// A quiet zone is this many modules at least: linear symbols ask for 10, DataBar needs none but its finders are wide.
constexpr float kQuietModules = 7.5f;
constexpr float kDataBarQuietModules = 16.0f;
// Records of a known EAN-13/UPC-A span: 59 elements and the closing record.
constexpr int kElementTrimmingEanRecords = 60;
// Shorter lists lack too many elements for the EAN repair to be tried.
constexpr int kFewestEanRecords = 41;
// An element that hides a lost pair of elements is this many modules wide at least.
constexpr float kSplitModules = 2.2f;
// Above every level, and the weight of each element that a segment lacks.
constexpr double kMissingWeight = 50.0;

// The fifteen segments add up to 95 modules and 59 elements, the full width of an EAN-13 symbol.
struct EanSegment {
  int modules;
  int elements;
};
// Outer guard, six digits, centre guard, six digits, outer guard.
constexpr EanSegment kEanSegments[] = {{3, 3}, {7, 4}, {7, 4}, {7, 4}, {7, 4}, {7, 4}, {7, 4}, {5, 5},
                                       {7, 4}, {7, 4}, {7, 4}, {7, 4}, {7, 4}, {7, 4}, {3, 3}};

struct SplitCandidate {
  int index = 0;
  double score = 0;
};

// Code 128 has six elements per character and one more bar at the end, so 25 elements fit it, as
// 25 % 6 is 1. The EAN and UPC-E counts, 59 and 33, leave other remainders, so the tests do not
// overlap. Other counts leave the format as it was.
void GuessFormatFromCount(int elements, BarcodeFormat& format) {
  constexpr int kCode128CharacterElements = 6;
  constexpr int kFewestCode128Elements = 13;
  if (elements > kFewestCode128Elements && elements % kCode128CharacterElements == 1) format = BF_CODE_128;
  if (elements == kElementTrimmingEanRecords - 1) format = BF_EAN_13 | BF_UPC_A;
  if (elements == 33) format = BF_UPC_E;
}

// How strongly the middle half of a wide element shows a lost element of the other colour.
double HiddenElementScore(std::span<const double> p, const OnedDeblurBar& record, bool bar, double barMaximum,
                          double spaceMinimum, int missing) {
  const int centre = (record.startPixel + record.endPixel) / 2;
  const int quarter = record.Width() / 4;
  // The bounds only keep the read inside the projection; a record's middle half lies inside it.
  const int from = std::max(centre - quarter, 0);
  const int to = std::min(centre + quarter, static_cast<int>(p.size()));
  // Bars lie high in the projection, so a lost space shows as a dip. A bar maximum of 220, a dip
  // to 150 and two missing elements score 70 + 100 = 170.
  if (bar) {
    double lowest = 255;
    for (int j = from; j < to; ++j) lowest = std::min(lowest, p[j]);
    return barMaximum - lowest + kMissingWeight * missing;
  }
  double highest = 0;
  for (int j = from; j < to; ++j) highest = std::max(highest, p[j]);
  return highest - spaceMinimum + kMissingWeight * missing;
}

// The best element to split among the `found` before the stopping record, or (0, 0) when none is wide enough.
SplitCandidate BestSplit(std::span<const double> p, const std::vector<OnedDeblurBar>& records, int stop, int found,
                         int missing, double splitWidth, double barMaximum, double spaceMinimum) {
  // Walks back from the end of the segment; on equal scores the later element stays.
  SplitCandidate best;
  for (int k = stop - 1; k >= stop - found && k >= 0; --k) {
    if (records[k].Width() < splitWidth) continue;
    const double score = HiddenElementScore(p, records[k], k % 2 == 0, barMaximum, spaceMinimum, missing);
    if (score > 0 && score > best.score) best = {k, score};
  }
  return best;
}

// The pixel range includes both ends, while endPos lies one past the last pixel. The preset mark
// lets PlacePresetModules find the part and keeps it out of the level classes of
// ClassifyElementByLevel.
OnedDeblurBar PartRecord(int start, int end, double moduleSize) {
  OnedDeblurBar part;
  part.startPixel = start;
  part.endPixel = end;
  part.savedStartPixel = start - 1;
  part.savedEndPixel = end;
  part.startPos = start;
  part.endPos = end + 1;
  part.countPreset = true;
  part.localModuleSize = moduleSize;
  return part;
}

}  // namespace

// Takes the first element too wide for the symbol as a quiet zone and drops it with everything on
// its outer side. The half of the list it lies in tells which side that is.
void OneD_Debluring::TrimAtWideElement(float moduleSize) {
  const bool dataBar = m_codeArea && m_codeArea->format.Has(family::kDataBar);
  const float quietModules = dataBar ? kDataBarQuietModules : kQuietModules;
  std::vector<float> widths;
  for (const OnedDeblurBar& record : m_bars) widths.push_back(static_cast<float>(record.endPixel - record.startPixel));
  std::sort(widths.begin(), widths.end());
  // If the middle widths average 4 and a module is 2, the limit is 6 + 7.5 = 13.5, or 22 for
  // DataBar.
  const float limit = 1.5f * QuantileMean(widths, 0.5f, 0.7f) + 0.5f * quietModules * moduleSize;
  int wide = -1;
  for (int k = 0; k < static_cast<int>(m_bars.size()); ++k) {
    if (static_cast<float>(m_bars[k].Width()) > limit) {
      wide = k;
      break;
    }
    m_bars[k].localModuleSize = moduleSize;
  }
  const int records = static_cast<int>(m_bars.size());
  // A known EAN span keeps its interior; a wide element there is a bar or space run together.
  if (m_preparationMode == 5 && records <= kElementTrimmingEanRecords && wide > 5 && wide < records - 10) return;
  if (wide < 0) return;
  if (wide <= 0.5 * records) {
    // An even index is a bar, so the space after it goes too. With 4 raised to 5, six records are
    // removed and the old record 6, a bar, becomes the first.
    if (wide % 2 == 0) ++wide;
    // An odd index in the first half lies below the count; the bound only keeps the range valid.
    m_bars.erase(m_bars.begin(), m_bars.begin() + std::min(wide + 1, records));
  } else {
    // The closing record stays at the end. If 60 records are cut at 52, 53 remain; the space at 51
    // then goes too, so that the last element is a bar.
    m_bars.erase(m_bars.begin() + wide, m_bars.end() - 1);
    if (m_bars.size() % 2 == 1 && m_bars.size() >= 2) m_bars.erase(m_bars.end() - 2);
  }
  GuessFormatFromCount(static_cast<int>(m_bars.size()) - 1, m_targetFormat);
}

// Lays the EAN pattern over the list from the first bar and counts the peaks that fall into each
// segment. A segment with too few offers its best element for splitting.
void OneD_Debluring::FitEanModules(float moduleSize, float barMaximum, float spaceMinimum) {
  const int records = static_cast<int>(m_bars.size());
  if (records < kFewestEanRecords || records > kElementTrimmingEanRecords - 1) return;
  const std::span<const double> p = Projection();
  const double splitWidth = kSplitModules * moduleSize;
  std::vector<SplitCandidate> candidates;
  double x = m_bars.front().startPixel;
  int i = 0;
  for (const EanSegment& segment : kEanSegments) {
    const double end = x + segment.modules * moduleSize;
    while (i < records && m_bars[i].peakPosition < x) ++i;
    int stop = i;
    while (stop < records && m_bars[stop].peakPosition < end) ++stop;
    const int found = stop - i;
    if (found < segment.elements) {
      candidates.push_back(
          BestSplit(p, m_bars, stop, found, segment.elements - found, splitWidth, barMaximum, spaceMinimum));
    }
    i = stop;
    x = end;
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const SplitCandidate& a, const SplitCandidate& b) { return a.score > b.score; });
  // A split adds two records, so 54 records need three splits to reach 60. The highest scores win.
  candidates.resize(std::min<size_t>(candidates.size(), (kElementTrimmingEanRecords - records) / 2));
  // Working from right to left keeps the indices of the remaining candidates valid while records
  // are inserted.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const SplitCandidate& a, const SplitCandidate& b) { return a.index > b.index; });
  for (size_t c = 0; c < candidates.size(); ++c) {
    const int k = candidates[c].index;
    // The split takes the module size of the record at the candidate's rank; the bound only keeps that read in range.
    const double localModuleSize = m_bars[std::min<size_t>(c, m_bars.size() - 1)].localModuleSize;
    const int s = m_bars[k].startPixel;
    const int e = m_bars[k].endPixel;
    // The first two parts take one pixel more than a third and the last takes the rest: 100 to 129
    // becomes 100 to 110, 111 to 121 and 122 to 129.
    const int third = (e - s + 1) / 3;
    const OnedDeblurBar first = PartRecord(s, s + third, localModuleSize);
    const OnedDeblurBar second = PartRecord(first.endPixel + 1, first.endPixel + 1 + third, localModuleSize);
    const OnedDeblurBar last = PartRecord(second.endPixel + 1, e, localModuleSize);
    m_bars.erase(m_bars.begin() + k);
    m_bars.insert(m_bars.begin() + k, {first, second, last});
    for (int j = k; j < k + 3; ++j) MeasureElement(m_bars[j], j % 2 == 0);
  }
  PlacePresetModules();
}

// Gives preset records a width of one module at the best matching place near their start. The
// order from left to right matters, because the lower bound uses the position just set for the
// record before.
void OneD_Debluring::PlacePresetModules() {
  const int records = static_cast<int>(m_bars.size());
  for (int k = 0; k < records; ++k) {
    OnedDeblurBar& record = m_bars[k];
    if (!record.countPreset) continue;
    // Half a module bounds the shift both ways. With a start of 100 and a module of 4, window
    // starts from 98 to 102 are tried if the neighbours allow; a best start of 101 gives a centre
    // of 103 and positions 101 to 105.
    const double h = static_cast<float>(record.localModuleSize / 2);
    double low = record.startPos - h;
    double high = record.startPos + h;
    if (k > 0) {
      const OnedDeblurBar& before = m_bars[k - 1];
      low = std::max(
          {low, static_cast<double>((before.startPixel + before.endPixel) / 2), (before.startPos + before.endPos) / 2});
    }
    if (k + 1 < records) {
      const OnedDeblurBar& after = m_bars[k + 1];
      // The window has to end before the middle of the next element. The floor of low + 1 keeps
      // the range from being empty when the neighbours are close.
      high = std::max(
          std::min(high, (after.startPixel + after.endPixel) / 2 - record.assignedCount * record.localModuleSize),
          low + 1);
    }
    record.centre = LocateModuleWindow(1, k % 2 == 0, low, high, record.localModuleSize);
    record.startPos = record.centre - h;
    record.endPos = record.centre + h;
    record.assignedCount = 1;
    record.active = true;
  }
}

// Slides a window of the given number of modules over the start positions from low to high and
// returns the centre of the best one, or -1 if the range lies outside the projection.
double OneD_Debluring::LocateModuleWindow(int modules, bool bar, double low, double high, double moduleSize) const {
  const std::span<const double> p = Projection();
  const int n = static_cast<int>(p.size());
  // The loop below stops short of high, so this makes the upper start count as well.
  high += 1;
  const int window = std::max(MathUtils::round(static_cast<float>(modules * moduleSize)), 1);
  low = std::max(low, 0.0);
  if (window + high >= n) high = n - window - 1;
  if (low >= n || high < 0 || high > n) return -1.0;
  int best = -1;
  double bestMean = 0;
  for (int t = static_cast<int>(low); t < high; ++t) {
    double sum = 0;
    // Bars are turned over so that the smallest mean is the best match for both colours. On a tie
    // the leftmost window stays.
    for (int j = t; j < t + window; ++j) sum += bar ? 255.0 - p[j] : p[j];
    const double mean = sum / window;
    if (best < 0 || mean < bestMean) {
      best = t;
      bestMean = mean;
    }
  }
  return std::max(best, 0) + modules * moduleSize / 2;
}

// Splits a record at the pair stored in innerEdgeA and innerEdgeB, which must be set and lie
// inside it. Neighbouring parts share the edge pixel.
void OneD_Debluring::SplitAtInnerEdges(std::vector<OnedDeblurBar>& records, int index) const {
  constexpr double kSmallestModule = 0.1;
  constexpr double kFewestSplitModules = 2.5;
  // A copy is needed, because the record is erased before its parts go in.
  const OnedDeblurBar old = records[index];
  const int points[4] = {old.startPixel, old.innerEdgeA, old.innerEdgeB, old.endPixel};
  OnedDeblurBar parts[3];
  for (int j = 0; j < 3; ++j) {
    OnedDeblurBar& part = parts[j];
    part.startPixel = part.savedStartPixel = points[j];
    part.endPixel = part.savedEndPixel = points[j + 1];
    part.startPos = points[j];
    part.endPos = points[j + 1] + 1;
    part.localModuleSize = old.localModuleSize;
    part.countPreset = true;
    const double modules = part.Width() / old.localModuleSize;
    // With a module of 4, a part 12 wide counts 3, but one 9 wide is 2.25 modules, below the
    // limit, and counts 1.
    part.count = part.assignedCount =
        old.localModuleSize > kSmallestModule && modules >= kFewestSplitModules ? MathUtils::round(modules) : 1;
    part.countWidth = static_cast<float>(part.endPos - part.startPos);
  }
  // The outer ends keep the measured positions, so the neighbours still meet the split element
  // where they did before.
  parts[0].startPos = old.startPos;
  parts[0].savedStartPixel = old.savedStartPixel;
  parts[2].endPos = old.endPos;
  parts[2].savedEndPixel = old.savedEndPixel;
  records.erase(records.begin() + index);
  records.insert(records.begin() + index, std::begin(parts), std::end(parts));
  for (int j = index; j < index + 3; ++j) MeasureElement(records[j], j % 2 == 0);
}

void OneD_Debluring::SplitIntoModules(std::vector<OnedDeblurBar>& records, int index) const {
  const OnedDeblurBar old = records[index];
  // The number of pieces must be odd to end on the colour it began with: 6 becomes 5, 4 becomes 3,
  // and smaller counts are raised to 3.
  int count = old.assignedCount % 2 == 0 ? old.assignedCount - 1 : old.assignedCount;
  count = std::max(count, 3);
  const int part = old.Width() / count;
  std::vector<OnedDeblurBar> parts;
  int start = old.startPixel;
  for (int j = 0; j < count; ++j) {
    // The last piece takes what the division leaves over: a width of 23 in five pieces gives a
    // step of 4, and the remainder goes to the end.
    const int end = j + 1 == count ? old.endPixel : start + part - 1;
    OnedDeblurBar piece = PartRecord(start, end, old.localModuleSize);
    piece.centre = (piece.startPos + piece.endPos) / 2;
    piece.count = piece.assignedCount = 1;
    piece.countWidth = static_cast<float>(piece.endPos - piece.startPos);
    parts.push_back(piece);
    start = end + 1;
  }
  records.erase(records.begin() + index);
  records.insert(records.begin() + index, parts.begin(), parts.end());
  for (int j = index; j < index + count; ++j) MeasureElement(records[j], j % 2 == 0);
}

// Measures the width between the two points where the profile crosses a level just clear of the
// opposite colour. Returns 0 if there is no usable peak or level.
float OneD_Debluring::MeasureWidthAtLevel(std::vector<OnedDeblurBar>& records, int index) const {
  OnedDeblurBar& record = records[index];
  const bool bar = index % 2 == 0;
  if (record.peakPosition < 0) MeasureElement(record, bar);
  const std::span<const double> p = Projection();
  const int n = static_cast<int>(p.size());
  if (record.peakPosition < 0 || record.peakPosition >= n) return 0;
  // A bar is measured 5 above the highest space and a space 5 below the lowest bar, so that the
  // walk from the peak ends in the edge.
  const double level = bar ? m_highestSpaceLevel + 5.0 : m_lowestBarLevel - 5.0;
  if (level < 0) return 0;
  const auto inside = [&](int j) { return bar ? p[j] >= level : p[j] <= level; };
  // Where the line from the last sample inside to its outer neighbour meets the level; at the end of the profile, or
  // between samples of one level, the last sample inside.
  const auto crossing = [&](int last, int outer) {
    if (outer < 0 || outer >= n || p[outer] == p[last]) return static_cast<double>(last);
    // At a level of 50, samples of 60 at 20 and 40 at 21 cross at 20.5, so the width is finer than
    // whole pixels.
    return last + (outer - last) * (level - p[last]) / (p[outer] - p[last]);
  };
  int left = record.peakPosition;
  while (left > 1 && inside(left - 1)) --left;
  int right = record.peakPosition;
  while (right < n - 2 && inside(right + 1)) ++right;
  return static_cast<float>(crossing(right, right + 1) - crossing(left, left - 1));
}

}  // namespace quorvex::qcr

// The module splitter's boundary search: transitions along one scan line per module row and column, each confirmed
// as an edge in a small window around it and by the code-pixel shares on its two sides.

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "platform/imaging/image_process.h"
#include "rectify/module_splitter.h"

namespace quorvex::qcr {
namespace {

// The value of a code pixel in the binarised image; the searches below take anything else as
// background.
constexpr std::uint8_t kCode = 255;
// An edge needs a change on this share of the window's pixel lines.
constexpr float kMinChangedLineShare = 0.8f;
// One side of an accepted edge is mostly code, the other mostly not.
constexpr float kMinCodeShare = 0.8f;
constexpr float kMaxOtherShare = 0.2f;
// Offsets that stray further than a fifth of their count from the mean are outliers.
constexpr int kOutlierDivisor = 5;
// From ten offsets on, a fifth of them may be trimmed.
constexpr int kManyOffsets = 10;
// Trimming stops at this many values, so the mean does not come to rest on one or two pixel lines.
constexpr int kMinKeptOffsets = 3;
// A column window trims its extremes also while they span more than this.
constexpr int kMaxRowEdgeSpread = 2;

// Divides by the number of values, so the callers turn away an empty list first.
float Variance(const std::vector<int>& values, float mean) {
  float sum = 0;
  for (const int v : values) sum += (v - mean) * (v - mean);
  return sum / static_cast<float>(values.size());
}

float Mean(const std::vector<int>& values) {
  return static_cast<float>(std::accumulate(values.begin(), values.end(), 0LL)) / static_cast<float>(values.size());
}

// Trims the sorted values from the end that lies further from the mean while `tooWide` holds.
template <typename TooWide>
float TrimExtremes(std::vector<int>& values, TooWide tooWide) {
  // Twelve values allow two removals, nine allow one. For 4, 4, 5, 5, 12 the mean is 6 and the far
  // end is 12; if the spread is judged too wide, 12 goes and the mean becomes 4.5. The caller's
  // vector itself shrinks, so the outlier count that follows sees the kept values only.
  const int n = static_cast<int>(values.size());
  const int steps = n >= kManyOffsets ? n / kOutlierDivisor : 1;
  float mean = Mean(values);
  float variance = Variance(values, mean);
  for (int step = 0; step<steps&& static_cast<int>(values.size())> kMinKeptOffsets; ++step) {
    if (tooWide(variance)) {
      if (mean - values.front() > values.back() - mean) {
        values.erase(values.begin());
      } else {
        values.pop_back();
      }
      mean = Mean(values);
    }
    variance = Variance(values, mean);
  }
  return mean;
}

// The upper bound is raised to zero because std::clamp requires its low bound not to exceed the
// high one, and an empty image has a largest index of -1.
int ModuleEdgesClamp(int value, int high) { return std::clamp(value, 0, std::max(high, 0)); }

// Finds the first entry strictly beyond p in list k and reports its index as well; both are -1
// when k is out of range or nothing follows. The list must ascend without duplicates, since a
// match on the first entry is answered with the second unseen.
template <typename List, typename Pos>
int FindNextAfter(const std::vector<List>& lists, int p, int k, int& index, Pos pos) {
  index = -1;
  if (k < 0 || k >= static_cast<int>(lists.size())) return -1;
  const List& list = lists[k];
  // An empty list has no entry to follow p.
  if (list.empty()) return -1;
  const int last = static_cast<int>(list.size()) - 1;
  if (pos(list.front()) > p) {
    index = 0;
    return pos(list.front());
  }
  if (pos(list.front()) == p) {
    if (last == 0) return -1;
    index = 1;
    return pos(list[1]);
  }
  if (pos(list[last]) <= p) return -1;
  // For 10, 20, 30, 40 and p = 20 the middle entry 20 is not beyond p and becomes lo, then 30
  // becomes hi and is returned. An entry equal to p thus ends up on the low side.
  int lo = 0, hi = last;  // pos(lo) < p < pos(hi)
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (pos(list[mid]) > p) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  index = hi;
  return pos(list[hi]);
}

}  // namespace

ModuleSplitter::ModuleSplitter(QVMatrix image, QVRef<QCR_CodeArea> area, const QVTimeoutChecker* timeout,
                               float moduleSize)
    : m_fModuleSize(moduleSize), m_image(std::move(image)), m_timeout(timeout), m_codeArea(std::move(area)) {}

// Sets the largest valid pixel indices, both inclusive. It has to run before the edge searches,
// which clamp their windows to them.
void ModuleSplitter::InitGrid() {
  m_nMaxX = m_image.GetCols() - 1;
  m_nMaxY = m_image.GetRows() - 1;
}

bool ModuleSplitter::BinariseWorkingImage() {
  constexpr float kBlockModules = 5.0f;
  constexpr int kThresholdCompensation = 10;
  // Above this many pixels the binarisation leaves the vacancies of the code unfilled.
  constexpr long long kMaxFilledPixels = 40'000'000;
  // The block follows the module size of the code area: 7.8 pixels a module gives a block of 39.
  const int block = MathUtils::trunc(m_codeArea->moduleSize * kBlockModules);
  // The product is formed in 64 bits, as the pixel count of a very large image could overflow an
  // int.
  const bool fill = static_cast<long long>(m_image.GetCols()) * m_image.GetRows() <= kMaxFilledPixels;
  // The binarisation stops, leaving no image, once the split's time is spent.
  m_binaryImage =
      QV_ImageProcess::BinImgWithFillInnerSpace(m_image, block, block, kThresholdCompensation, fill, m_timeout);
  return !m_binaryImage.empty();
}

// Stores the corners at full scale and at grid scale, and rewrites the caller's points to the
// latter: with a scale of 2, an x of 101.7 becomes 101, then 50, and the point holds 50. A second
// call on the same points would divide them again. The scale must not be zero.
void ModuleSplitter::TakeSampledCorners(std::span<codec::ResultPoint> points, int scale) {
  for (int i = 0; i < 4 && i < static_cast<int>(points.size()); ++i) {
    codec::ResultPoint& point = points[i];
    const QVPoint at{MathUtils::trunc(point.x), MathUtils::trunc(point.y)};
    m_resultCorners[i] = at;
    m_gridCorners[i] = {at.x / scale, at.y / scale};
    point.x = static_cast<float>(m_gridCorners[i].x);
    point.y = static_cast<float>(m_gridCorners[i].y);
  }
}

// Negative corner coordinates are raised to zero in the points only; the two extents are
// differences of the corners as they were given.
QVRef<codec::Result> ModuleSplitter::MakeSplitResult(const codec::DecoderResult& decoded,
                                                     const codec::BitMatrix& modules, const QuadPoints& corners,
                                                     int moduleSize, uint64_t format) {
  std::vector<codec::ResultPoint> points;
  for (const QVPoint p : corners) {
    points.emplace_back(static_cast<float>(std::max(p.x, 0)), static_cast<float>(std::max(p.y, 0)));
  }
  auto result = MakeRef<codec::Result>(decoded.text, decoded.rawBytes, codec::ByteArray(), std::move(points), format,
                                       moduleSize, corners[1].x - corners[0].x, corners[3].y - corners[0].y, 0);
  result->moduleMatrix = modules;
  return result;
}

// Walks from p towards q one pixel at a time along the longer axis and notes where the pixel value
// changes. The points come in pairs, one on entering a run of code pixels and one on leaving it,
// because runs cut off by either end of the line are left out.
std::vector<QVPointF> ModuleSplitter::CollectScanLineTransitions(const QVMatrix& binary, QVPoint p, QVPoint q) {
  std::vector<QVPointF> points;
  const int cols = binary.GetCols(), rows = binary.GetRows();
  // The coordinates may equal the image size, one past the last pixel: the end is exclusive, so
  // the last pixel can still be reached.
  p = {std::clamp(p.x, 0, cols), std::clamp(p.y, 0, rows)};
  q = {std::clamp(q.x, 0, cols), std::clamp(q.y, 0, rows)};
  // Equal ends would also make the slope below a division by zero.
  if (p == q || cols == 0 || rows == 0) return points;  // an empty image has no pixel to walk
  const bool xMajor = std::abs(q.x - p.x) >= std::abs(q.y - p.y);
  const int majorStart = xMajor ? p.x : p.y, majorEnd = xMajor ? q.x : q.y;
  const int minorStart = xMajor ? p.y : p.x, minorEnd = xMajor ? q.y : q.x;
  const int majorExtent = xMajor ? cols : rows, minorExtent = xMajor ? rows : cols;
  const int step = majorStart <= majorEnd ? 1 : -1;
  // The longer axis is the divisor, so the other coordinate moves by at most one pixel a step and
  // no pixel line is jumped.
  const float minorStep =
      static_cast<float>(minorEnd - minorStart) / static_cast<float>(std::abs(majorEnd - majorStart));

  // The walk starts one step after p, which also brings a start at the image size back inside when
  // the line runs backwards.
  int major = std::clamp(majorStart + step, 0, majorExtent - 1);
  float minor = static_cast<float>(std::clamp(minorStart, 0, minorExtent - 1));
  const auto inside = [&] {
    return major != majorEnd && major >= 0 && major < majorExtent && minor >= 0 && minor <= minorExtent - 1;
  };
  const auto pixel = [&] {
    const int m = MathUtils::round(minor);
    return xMajor ? binary.at(major, m) : binary.at(m, major);
  };
  const auto position = [&] {
    const auto m = static_cast<float>(MathUtils::round(minor));
    const auto M = static_cast<float>(major);
    return xMajor ? QVPointF{M, m} : QVPointF{m, M};
  };
  const auto advance = [&] {
    major += step;
    minor += minorStep;
  };

  while (inside() && pixel() == kCode) advance();
  // A leading run of code has been skipped, so the walk now stands on background or at its end.
  // With code as 1, the pixels 1 1 0 0 1 1 0 1 yield the steps 4 and 6; the change at 7 opens a
  // run that is not closed and is dropped at the end.
  int previous = 0;
  for (; inside(); advance()) {
    const int value = pixel();
    if (value == previous) continue;
    points.push_back(position());
    previous = value;
  }
  if (previous == kCode && !points.empty()) points.pop_back();
  return points;
}

// Right and bottom are exclusive here, unlike in the edge searches, which read the pixels on those
// sides too. The window is clipped to the image, so it may reach outside.
int ModuleSplitter::CountCodePixels(const QVMatrix& binary, const PixelWindow& window) {
  int count = 0;
  for (int y = std::max(window.top, 0); y < std::min(window.bottom, binary.GetRows()); ++y) {
    const std::uint8_t* row = binary.ptr(y);
    for (int x = std::max(window.left, 0); x < std::min(window.right, binary.GetCols()); ++x) count += row[x] == kCode;
  }
  return count;
}

int ModuleSplitter::FindNextEdgeAfter(const EdgeTable& lists, int p, int k, int& index) {
  return FindNextAfter(lists, p, k, index, [](const EdgeCandidate& e) { return e.pos; });
}

int ModuleSplitter::FindNextPositionAfter(const PositionTable& lists, int p, int k, int& index) {
  return FindNextAfter(lists, p, k, index, [](int v) { return v; });
}

// Finds a vertical edge: each pixel line gives the offset of its first pixel that differs from the
// leftmost one, and the trimmed mean of these offsets is the position. Top and bottom are clipped
// here, but left and right must already lie inside the image.
std::optional<int> ModuleSplitter::FindEdgeXInWindow(const PixelWindow& window) const {
  const int yTop = std::max(window.top, 0), yBottom = std::min(window.bottom, m_nMaxY);
  const int width = window.right - window.left;
  std::vector<int> offsets;
  for (int y = yTop; y <= yBottom; ++y) {
    const std::uint8_t* row = m_binaryImage.ptr(y);
    const std::uint8_t reference = row[window.left];
    for (int k = 1; k <= width; ++k) {
      if (row[window.left + k] == reference) continue;
      offsets.push_back(k);
      break;
    }
  }
  // For a window from 20 to 30 the difference is 10, so 8 of its 11 pixel lines must show a
  // change.
  const int needed = MathUtils::round(kMinChangedLineShare * static_cast<float>(yBottom - yTop));
  if (offsets.empty() || static_cast<int>(offsets.size()) < needed) return std::nullopt;
  std::sort(offsets.begin(), offsets.end());
  const float limit = m_fEdgeVarianceLimit;
  const float mean = TrimExtremes(offsets, [limit](float variance) { return variance > limit; });
  const int n = static_cast<int>(offsets.size());
  // The permitted distance is an integer division: 11 offsets allow 2 pixels from the mean, while
  // fewer than five allow none, so that any deviation counts as an outlier.
  const int outliers = static_cast<int>(std::ranges::count_if(offsets, [&](int v) {
    return std::abs(static_cast<float>(v) - mean) > static_cast<float>(n / kOutlierDivisor);
  }));
  if (!kEdgeTolerance.Accepts(yBottom - yTop + 1, outliers)) return std::nullopt;
  // The offsets are those of the first differing pixel, so the result names the first pixel beyond
  // the edge, not the last one before it.
  return window.left + MathUtils::round(mean);
}

// Finds a horizontal edge, working column by column. Where FindEdgeXInWindow takes the first
// change, this takes the one nearest the middle of the window, and it collects image positions
// instead of offsets. All four sides must lie inside the image.
std::optional<int> ModuleSplitter::FindEdgeYInWindow(const PixelWindow& window) const {
  const int mid = (window.top + window.bottom) / 2;
  std::vector<int> changes;
  for (int x = window.left; x <= window.right; ++x) {
    std::uint8_t reference = m_binaryImage.at(x, window.top);
    int nearest = -1;
    for (int y = window.top + 1; y <= window.bottom; ++y) {
      if (m_binaryImage.at(x, y) == reference) continue;
      // Flipping the reference makes the next change in the column count as well. With the middle
      // at 50 and changes at 46 and 53, 53 is kept, being 3 away against 4; at equal distance the
      // upper one stays.
      reference = reference == kCode ? 0 : kCode;
      if (nearest < 0 || std::abs(y - mid) < std::abs(nearest - mid)) nearest = y;
    }
    if (nearest >= 0) changes.push_back(nearest);
  }
  const int needed = MathUtils::round(kMinChangedLineShare * static_cast<float>(window.right - window.left));
  if (changes.empty() || static_cast<int>(changes.size()) < needed) return std::nullopt;
  std::sort(changes.begin(), changes.end());
  const float limit = m_fEdgeVarianceLimit;
  // The list is captured by reference because it shrinks during trimming and the spread must be
  // taken from what is left.
  const float mean = TrimExtremes(changes, [&changes, limit](float variance) {
    return variance > limit || changes.back() - changes.front() > kMaxRowEdgeSpread;
  });
  const int position = MathUtils::round(mean);
  const int n = static_cast<int>(changes.size());
  const int outliers = static_cast<int>(
      std::ranges::count_if(changes, [&](int v) { return std::abs(v - position) > n / kOutlierDivisor; }));
  if (!kEdgeTolerance.Accepts(window.right - window.left + 1, outliers)) return std::nullopt;
  return position;
}

// Looks up the size of the grid cell around a pixel. Columns are told apart by the x of the first
// grid row and rows by the y of the first grid column. The whole symbol's size is returned when
// there is no usable local grid.
QVPointF ModuleSplitter::GetLocalModuleSize(int x, int y) const {
  if (!m_pLocalGridPoints || !m_pLocalGridSize || m_pLocalGridPoints->empty() || !m_pLocalModuleSizes)
    return {m_fModuleSize, m_fModuleSize};
  const int n = *m_pLocalGridSize;
  const std::vector<QVPointF>& points = *m_pLocalGridPoints;
  // A grid of fewer than two points a side has no cell, and one whose points or cell sizes fall short of n x n and
  // (n - 1) x (n - 1) would be read past its end: the module size of the whole symbol stands in for both.
  if (n < 2 || static_cast<int>(points.size()) < n * n) return {m_fModuleSize, m_fModuleSize};
  int i = n, j = n;
  for (int k = 0; k < n; ++k) {
    if (points[k].x >= static_cast<float>(x)) {
      i = k;
      break;
    }
  }
  for (int k = 0; k < n; ++k) {
    if (points[static_cast<size_t>(k) * n].y >= static_cast<float>(y)) {
      j = k;
      break;
    }
  }
  // The cell lies before the first grid point not below the coordinate. With n = 4 and x values 0,
  // 50, 100, 150, an x of 70 stops at point 2 and falls in cell 1; an x of 200 passes them all and
  // is held to the last cell, 2.
  const int cellColumn = std::min(std::max(i - 1, 0), n - 2);
  const int cellRow = std::min(std::max(j - 1, 0), n - 2);
  const size_t entry = static_cast<size_t>(n - 1) * cellRow + cellColumn;
  if (entry >= m_pLocalModuleSizes->size()) return {m_fModuleSize, m_fModuleSize};
  return (*m_pLocalModuleSizes)[entry];
}

// Gives the two ends in image coordinates of the line through the middle of row or column i. It
// reaches half a module beyond the grid on both sides: row 3 of 20 columns runs from (-0.5, 3.5)
// to (20.5, 3.5) before mapping. The grid transform must be set.
std::array<QVPointF, 2> ModuleSplitter::ScanLineEnds(ScanAxis axis, int i) const {
  const float across = static_cast<float>(i) + 0.5f;
  const QVPointF from = axis == ScanAxis::Rows ? QVPointF{-0.5f, across} : QVPointF{across, -0.5f};
  const QVPointF to = axis == ScanAxis::Rows ? QVPointF{static_cast<float>(m_nColumns) + 0.5f, across}
                                             : QVPointF{across, static_cast<float>(m_nRows) + 0.5f};
  return {m_gridTransform->Map(from), m_gridTransform->Map(to)};
}

// Fills the boundary lists of one axis, line by line. When time runs out the remaining lists stay
// as they were, and nothing is returned to tell the caller.
void ModuleSplitter::SearchEdges(ScanAxis axis) {
  EdgeTable& table = m_edgeLists[static_cast<int>(axis)];
  for (int i = 0; i < LineCount(axis); ++i) {
    if (i % 2 == 0 && TimeIsUp()) return;
    const auto [a, b] = ScanLineEnds(axis, i);
    const std::vector<QVPointF> transitions = CollectScanLineTransitions(
        m_binaryImage, {MathUtils::trunc(a.x), MathUtils::trunc(a.y)}, {MathUtils::trunc(b.x), MathUtils::trunc(b.y)});
    table[i].reserve(BoundaryCount(axis));
    SearchEdgesOnScanLine(transitions, i, axis);
  }
}

// Turns the transitions of one line into boundaries. Each must show an edge in a window around it,
// have mostly code on one side and mostly background on the other, and lie far enough past the
// boundary accepted before it.
void ModuleSplitter::SearchEdgesOnScanLine(const std::vector<QVPointF>& transitions, int i, ScanAxis axis) {
  const bool rows = axis == ScanAxis::Rows;
  EdgeList& list = m_edgeLists[static_cast<int>(axis)][i];
  // For a module size of 9 the window reaches 4 pixels each way, which keeps it within one module;
  // small modules still get one pixel.
  const float h = std::max((m_fModuleSize - 1) * 0.5f, 1.0f);
  const int w = MathUtils::round(m_fModuleSize);
  const auto maxX = static_cast<float>(m_nMaxX), maxY = static_cast<float>(m_nMaxY);
  for (const QVPointF t : transitions) {
    const PixelWindow window{ModuleEdgesClamp(MathUtils::trunc(std::max(t.x - h, 0.0f)), m_nMaxX),
                             ModuleEdgesClamp(MathUtils::trunc(std::max(t.y - h, 0.0f)), m_nMaxY),
                             ModuleEdgesClamp(MathUtils::trunc(std::min(t.x + h, maxX)), m_nMaxX),
                             ModuleEdgesClamp(MathUtils::trunc(std::min(t.y + h, maxY)), m_nMaxY)};
    const std::optional<int> edge = rows ? FindEdgeXInWindow(window) : FindEdgeYInWindow(window);
    if (!edge) continue;
    const int e = *edge;
    const int maxPos = MaxPos(axis), maxCross = rows ? m_nMaxY : m_nMaxX;
    const float cross = rows ? t.y : t.x;
    const int low = ModuleEdgesClamp(MathUtils::trunc(std::max(static_cast<float>(e - w), 0.0f)), maxPos);
    const int high =
        ModuleEdgesClamp(MathUtils::trunc(std::min(static_cast<float>(e + w), static_cast<float>(maxPos))), maxPos);
    const int crossLow = ModuleEdgesClamp(MathUtils::round(cross - h), maxCross);
    const int crossHigh = ModuleEdgesClamp(MathUtils::round(cross + h), maxCross);
    const int at = ModuleEdgesClamp(e, maxPos);
    // The two strips reach up to one module before and after the edge. The pixel at the edge
    // belongs to the second, in keeping with an edge position that names the first pixel of the
    // new value.
    const PixelWindow before =
        rows ? PixelWindow{low, crossLow, at, crossHigh} : PixelWindow{crossLow, low, crossHigh, at};
    const PixelWindow after =
        rows ? PixelWindow{at, crossLow, high, crossHigh} : PixelWindow{crossLow, at, crossHigh, high};
    const auto share = [this](const PixelWindow& r) {
      const int area = (r.right - r.left) * (r.bottom - r.top);
      // An empty strip, as at the border of the image, gives -1 and so rejects the transition,
      // instead of dividing by zero.
      return area > 0 ? static_cast<float>(CountCodePixels(m_binaryImage, r)) / static_cast<float>(area) : -1.0f;
    };
    const float sb = share(before), sa = share(after);
    if (sb < 0 || sa < 0) continue;
    // Shares of 0.9 and 0.1 pass with a contrast of 0.8, while 0.9 and 0.25 do not.
    const bool accepted = (sb > kMinCodeShare && sa < kMaxOtherShare) || (sa > kMinCodeShare && sb < kMaxOtherShare);
    if (!accepted) continue;
    // For a module size of 9, an edge 3 pixels or less past the last one is dropped. The
    // difference is signed, so an edge before the last is dropped too, and the list stays strictly
    // ascending as the searches over it require.
    if (!list.empty() && static_cast<float>(e - list.back().pos) <= h - 1) continue;
    const float raw = rows ? t.x : t.y;
    // The cross position is that of the transition on the scan line, and shift records how many
    // whole pixels the window search moved the boundary from it.
    list.push_back({.pos = e,
                    .crossPos = cross,
                    .shift = MathUtils::trunc(static_cast<float>(e) - raw),
                    .contrast = std::abs(sa - sb),
                    .mark = EdgeCandidate::kObserved,
                    .link = -1});
  }
}

}  // namespace quorvex::qcr

/*
 * Estimates the module size of a code along both axes and moves the edges of its rectangle to the
 * dark lines near them. Each axis has a binary tree of bands, whose root covers the rectangle plus
 * a margin and whose children halve their parent along its length. The bands are searched once,
 * their sizes averaged per axis, and searched again with that common size. Only then is the
 * support of the transitions accumulated, because the second search replaces both the transitions
 * and their support arrays. The final sizes come from supported gaps, and the root valleys and the
 * grey sums of nearby lines place the edges.
 */
#include "symbology/twod/deblur/region_of_interest.h"

#include <algorithm>
#include <cstdint>

namespace quorvex::qcr {
namespace {

// Too few transitions in both root bands tell nothing of the module size.
constexpr int kMinRootTransitions = 14;
// So many transitions in the two roots together are worth a second subdivision.
constexpr int kManyRootTransitions = 128;
// The root bands reach this many modules beyond the rectangle on both sides, so that an edge set
// too far inside still has its true line within the band.
constexpr int kRegionOfInterestEdgeWindowModules = 3;

// The two ends of a line, along and across a band of that orientation.
struct BandLine {
  // Not above alongSecond once ToBandLine has built the line.
  int alongFirst;
  int alongSecond;
  // The across coordinate at alongFirst; it differs from acrossSecond when the line is slanted.
  int acrossFirst;
  int acrossSecond;
};

BandLine ToBandLine(const QV_LineSegmentEnhanced& line, bool horizontal) {
  const QVPoint a = line.Start(), b = line.End();
  BandLine band = horizontal ? BandLine{a.x, b.x, a.y, b.y} : BandLine{a.y, b.y, a.x, b.x};
  // Both pairs swap together so that each across value stays with its end. A horizontal line from
  // (90, 12) to (10, 8) becomes 10 to 90 along, with 8 and 12 across.
  if (band.alongFirst > band.alongSecond) {
    std::swap(band.alongFirst, band.alongSecond);
    std::swap(band.acrossFirst, band.acrossSecond);
  }
  return band;
}

// The along ends may come in descending order, as SplitInHalf passes them; ToBandLine sorts them
// later.
QV_LineSegmentEnhanced LineAcross(bool horizontal, int across, int alongFrom, int alongTo) {
  return horizontal ? QV_LineSegmentEnhanced({alongFrom, across}, {alongTo, across})
                    : QV_LineSegmentEnhanced({across, alongFrom}, {across, alongTo});
}

// The value of the line through two corners at a coordinate of the other axis, rounded as the limits want it;
// nothing when the two corners share that coordinate. Such an edge runs along the limit's own axis and has no value
// there (its slope divides by zero), so that limit stays as it is without corners.
std::optional<int> EdgeAt(float base, float baseCoord, float otherBase, float otherEnd, float coordEnd, float at) {
  const float span = coordEnd - baseCoord;
  if (span == 0) return std::nullopt;
  // Linear interpolation plus a half before truncation. An edge from x 10 at y 0 to x 20 at y 100
  // gives 15.5 at y 50, hence 15.
  return MathUtils::trunc(base + (at - baseCoord) * (1 / span) * (otherEnd - otherBase) + 0.5f);
}

// The part of the rectangle that the code's corners leave for the bottom and left edge searches.
struct InnerLimits {
  int left;
  int right;
  int top;
  int bottom;
};

// Evaluates each slanted edge of the code at two opposite sides of the rectangle and keeps the
// tighter value. Without corners the limits are the whole image.
InnerLimits LimitsOf(const DeblurRect& r, const std::optional<CodeCornersI>& corners, int columns, int rows) {
  InnerLimits limits{0, columns, 0, rows};
  if (!corners) return limits;
  const QVPointF c0 = ToFloat(corners->topLeft), c1 = ToFloat(corners->topRight), c2 = ToFloat(corners->bottomRight),
                 c3 = ToFloat(corners->bottomLeft);
  const float top = static_cast<float>(r.top), bottom = static_cast<float>(r.bottom);
  const float left = static_cast<float>(r.left), right = static_cast<float>(r.right);
  const auto xOf = [](QVPointF from, QVPointF to, float y) { return EdgeAt(from.x, from.y, from.x, to.x, to.y, y); };
  const auto yOf = [](QVPointF from, QVPointF to, float x) { return EdgeAt(from.y, from.x, from.y, to.y, to.x, x); };
  const auto larger = [](std::optional<int> a, std::optional<int> b, int fallback) {
    // Both values hang on the same span, so they are present or absent together.
    return a && b ? std::max(*a, *b) : fallback;
  };
  const auto smaller = [](std::optional<int> a, std::optional<int> b, int fallback) {
    return a && b ? std::min(*a, *b) : fallback;
  };
  // The fallback is one less than the limit so that the added 1 restores it. For a left edge at x
  // 10 on the top side and x 20 on the bottom side, the limit becomes 21, the first column inside
  // the code at both.
  limits.left = larger(xOf(c3, c0, top), xOf(c3, c0, bottom), limits.left - 1) + 1;
  limits.right = smaller(xOf(c2, c1, top), xOf(c2, c1, bottom), limits.right + 1) - 1;
  limits.top = larger(yOf(c0, c1, left), yOf(c0, c1, right), limits.top - 1) + 1;
  limits.bottom = smaller(yOf(c3, c2, left), yOf(c3, c2, right), limits.bottom + 1) - 1;
  return limits;
}

int GreySum(const QVMatrix& image, bool alongRow, int line, int from, int to) {
  int sum = 0;
  for (int i = from; i < to; ++i) sum += image.GetPixelOr(alongRow ? QVPoint{i, line} : QVPoint{line, i}, 0);
  return sum;
}

// The row (or column) near `edge` whose grey sum between `from` and `to` is the smallest; the first on ties.
std::optional<int> DarkestLineNear(const QVMatrix& image, bool alongRow, int edge, float moduleSize, int low, int high,
                                   int from, int to) {
  const int first = std::max(MathUtils::trunc(edge - moduleSize), low);
  const int end = std::min(MathUtils::trunc(edge + moduleSize), high);
  std::optional<int> darkest;
  int least = 0;
  for (int line = first; line < end; ++line) {
    const int sum = GreySum(image, alongRow, line, from, to);
    // Only a strictly smaller sum replaces the line, which keeps the first of equals. Testing the
    // optional lets the first line in whatever its sum is.
    if (!darkest || sum < least) {
      darkest = line;
      least = sum;
    }
  }
  return darkest;
}

// The valley nearest to an edge whose line is not light.
std::optional<int> DarkValleyNear(const QVMatrix& image, const RegionOfInterest1D& root, int edge, int width,
                                  bool fromLast) {
  std::optional<int> best;
  const int count = static_cast<int>(root.valleys.size());
  for (int k = 0; k < count; ++k) {
    // Walking from the last valley makes the one at the higher position win a tie, which is the
    // outer one for a right edge; from the first, the lower position wins, the outer one for a top
    // edge.
    const int line = root.ToImage(root.valleys[fromLast ? count - 1 - k : k].position);
    // The cheap distance test comes before the light test, which samples the image. An equal
    // distance does not replace the valley already held.
    if (best && std::abs(line - edge) >= std::abs(*best - edge)) continue;
    if (!IsLightLine(image, line, root.horizontal, root.alongStart, root.alongEnd, width)) best = line;
  }
  return best;
}

// The 5th and 95th percentile of the grey samples, so that a few stray pixels do not set the
// range.
struct StripSamples {
  int low = 0;
  int high = 0;
};

// The grey values of the lines `first` to `last` at every `step` along, sorted; nothing when none lies in the image.
std::optional<std::vector<int>> SampleStrip(const QVMatrix& image, bool horizontal, int first, int last, int alongStart,
                                            int alongEnd, int step) {
  std::vector<int> samples;
  for (int line = first; line <= last; ++line) {
    // Both ends are included, and the step must be positive or the loop would not end; the callers
    // raise theirs to at least 1.
    for (int along = alongStart; along <= alongEnd; along += step) {
      const QVPoint p = horizontal ? QVPoint{along, line} : QVPoint{line, along};
      if (image.isValidPoint(p)) samples.push_back(image.at(p));
    }
  }
  if (samples.empty()) return std::nullopt;
  std::ranges::sort(samples);
  return samples;
}

StripSamples Percentiles(const std::vector<int>& sorted) {
  const double n = static_cast<double>(sorted.size());
  // The samples must be sorted and not empty, which SampleStrip sees to. Of 50 samples these are
  // the ones at index 2 and 47; 0.95 of the count stays below the count.
  return {sorted[static_cast<size_t>(0.05 * n)], sorted[static_cast<size_t>(0.95 * n)]};
}

// The grey sum of the line and its two neighbours over an along range.
int64_t ThreeLineSum(const QVMatrix& image, bool horizontal, int position, int alongFrom, int alongEnd) {
  // The end of the along range is exclusive here, unlike in SampleStrip, so the callers can divide
  // by the plain length of the range.
  int64_t sum = 0;
  for (int line = position - 1; line <= position + 1; ++line) {
    for (int along = alongFrom; along < alongEnd; ++along) {
      sum += image.GetPixelOr(horizontal ? QVPoint{along, line} : QVPoint{line, along}, 0);
    }
  }
  return sum;
}

}  // namespace

// Keeps a pointer to the image, which must outlive the band. The direction of the first line sets
// the orientation for both lines.
RegionOfInterest1D::RegionOfInterest1D(const QVMatrix& greyImage, const std::array<QV_LineSegmentEnhanced, 2>& bounds,
                                       int depth, bool gradient, std::shared_ptr<const BandProfile> given,
                                       float moduleSizeHint)
    : image(&greyImage),
      lines(bounds),
      useGradient(gradient),
      horizontal(bounds[0].GetLineDirectionStatus() == 0),
      level(depth),
      profile(std::move(given)) {
  BandLine first = ToBandLine(lines[0], horizontal), second = ToBandLine(lines[1], horizontal);
  // The lines may come in either order. Comparing the sums of their across values compares their
  // midpoints, which also orders slanted lines.
  if (second.acrossFirst + second.acrossSecond < first.acrossFirst + first.acrossSecond) std::swap(first, second);
  // Along the band only the stretch that both lines cover counts, while across it the outermost
  // ends do, so slanted bounds lie wholly inside.
  alongStart = std::max(first.alongFirst, second.alongFirst);
  alongEnd = std::min(first.alongSecond, second.alongSecond);
  acrossStart = std::min(first.acrossFirst, first.acrossSecond);
  acrossEnd = std::max(second.acrossFirst, second.acrossSecond);
  FindTransitions(moduleSizeHint);
  // The arrays take their lengths from the peaks and valleys, so this must follow the search.
  ResetSupportArrays();
}

// Makes new zeroed arrays with one entry per peak and valley. Anyone still sharing the old arrays
// keeps them unchanged.
void RegionOfInterest1D::ResetSupportArrays() {
  peakSupport = std::make_shared<std::vector<int>>(peaks.size(), 0);
  valleySupport = std::make_shared<std::vector<int>>(valleys.size(), 0);
}

void RegionOfInterest1D::FindTransitions(float moduleSizeHint) {
  if (useGradient) {
    FindTransitionsByGradient(moduleSizeHint);
  } else {
    FindTransitionsByGreyLevel(moduleSizeHint);
  }
}

// Halves the band along its length and keeps its full extent across, so entries of the parent's
// profile and of both halves refer to the same lines. A band from 0 to 101 splits into 0 to 50 and
// 50 to 101.
std::array<QVRef<RegionOfInterest1D>, 2> RegionOfInterest1D::SplitInHalf(float moduleSizeHint) const {
  const int middle = (alongStart + alongEnd) / 2;
  const std::array<QV_LineSegmentEnhanced, 2> firstLines{LineAcross(horizontal, acrossStart, alongStart, middle),
                                                         LineAcross(horizontal, acrossEnd, alongStart, middle)};
  auto firstHalf = MakeRef<RegionOfInterest1D>(*image, firstLines, level + 1, useGradient, nullptr, moduleSizeHint);
  // The second half's gradient is what the first half leaves of the whole band.
  auto rest = std::make_shared<BandProfile>(profile ? *profile : BandProfile());
  if (firstHalf->profile) {
    // The shorter length bounds the loop, since a parent without a profile leaves an empty one
    // here.
    const size_t shared = std::min(rest->size(), firstHalf->profile->size());
    for (size_t i = 0; i < shared; ++i) (*rest)[i] -= (*firstHalf->profile)[i];
  }
  const std::array<QV_LineSegmentEnhanced, 2> secondLines{LineAcross(horizontal, acrossStart, alongEnd, middle),
                                                          LineAcross(horizontal, acrossEnd, alongEnd, middle)};
  auto secondHalf =
      MakeRef<RegionOfInterest1D>(*image, secondLines, level + 1, useGradient, std::move(rest), moduleSizeHint);
  return {std::move(firstHalf), std::move(secondHalf)};
}

RegionOfInterest2D::RegionOfInterest2D(const QVMatrix& greyImage, const DeblurRect& codeRect, AxisPair<int> margins)
    : image(&greyImage), imageWidth(greyImage.GetCols()), imageHeight(greyImage.GetRows()), rect(codeRect) {
  // The margin widens the band only across; along its length it keeps to the rectangle, so
  // surroundings beside the code do not enter the profile. The clamps hold the bounds within the
  // image.
  const int top = std::max(rect.top - margins[GridAxis::Rows], 0);
  const int bottom = std::min(rect.bottom + margins[GridAxis::Rows], imageHeight - 1);
  const int left = std::max(rect.left - margins[GridAxis::Columns], 0);
  const int right = std::min(rect.right + margins[GridAxis::Columns], imageWidth - 1);
  trees[GridAxis::Rows].push_back(MakeRef<RegionOfInterest1D>(
      greyImage,
      std::array{LineAcross(true, top, rect.left, rect.right), LineAcross(true, bottom, rect.left, rect.right)}, 0,
      true, nullptr, moduleSizes[GridAxis::Rows]));
  trees[GridAxis::Columns].push_back(MakeRef<RegionOfInterest1D>(
      greyImage,
      std::array{LineAcross(false, left, rect.top, rect.bottom), LineAcross(false, right, rect.top, rect.bottom)}, 0,
      true, nullptr, moduleSizes[GridAxis::Columns]));
}

void RegionOfInterest2D::SubdivideForRootTransitions() {
  // Counted before the split, on the two roots alone. One subdivision of a root gives 3 bands per
  // tree, two give 7.
  const int rootTransitions =
      trees[GridAxis::Rows].front()->TransitionCount() + trees[GridAxis::Columns].front()->TransitionCount();
  Subdivide();
  if (rootTransitions >= kManyRootTransitions) Subdivide();
}

float SupportedAxisModuleSize(std::span<const BandRef> tree, int count, float bandMean) {
  // Supported gaps of well over the bands' own small module size span two modules: every other boundary was missed.
  constexpr double kMaxGainOverBands = 1.4;
  constexpr float kFineModule = 6.0f;
  const float size = CalcModuleSizeFromSupportedGaps(tree, count);
  // With a band mean of 4 the limit is 5.6, so a size of 8 is halved to 4 and a size of 5 stays. A
  // negative size, which the caller takes as failure, passes through as long as the band mean is
  // not negative.
  return size > kMaxGainOverBands * bandMean && bandMean < kFineModule ? size * 0.5f : size;
}

void RegionOfInterest2D::Subdivide() {
  // A tree is stored level by level, so level n fills the indices from 2^n - 1 to 2^(n+1) - 2;
  // level 1 is 1 and 2. Appending both halves in order puts the children of band i at 2i + 1 and
  // 2i + 2.
  const int first = (1 << level) - 1, last = (1 << (level + 1)) - 2;
  for (GridAxis axis : kGridAxes) {
    std::vector<BandRef>& tree = trees[axis];
    // The last index is fixed beforehand, so the bands appended in the loop are not split in the
    // same pass.
    for (int i = first; i <= last && i < static_cast<int>(tree.size()); ++i) {
      auto halves = tree[i]->SplitInHalf(moduleSizes[axis]);
      tree.push_back(std::move(halves[0]));
      tree.push_back(std::move(halves[1]));
    }
  }
  // Raised only after both axes are split, as the two trees share this level.
  ++level;
}

BandPair CreateRegionsOfInterestForRect(const QVMatrix& image, const DeblurRect& rect, const AxisSizes& moduleSizes) {
  // One module of margin here, cut to whole pixels, where the module size estimate takes several.
  const AxisPair<int> margins{
      {MathUtils::trunc(moduleSizes[GridAxis::Rows]), MathUtils::trunc(moduleSizes[GridAxis::Columns])}};
  const int top = std::max(rect.top - margins[GridAxis::Rows], 0);
  const int bottom = std::min(rect.bottom + margins[GridAxis::Rows], image.GetRows() - 1);
  const int left = std::max(rect.left - margins[GridAxis::Columns], 0);
  const int right = std::min(rect.right + margins[GridAxis::Columns], image.GetCols() - 1);
  BandPair roots{MakeRef<RegionOfInterest1D>(image,
                                             std::array{LineAcross(true, top, rect.left, rect.right),
                                                        LineAcross(true, bottom, rect.left, rect.right)},
                                             0, true, nullptr, moduleSizes[GridAxis::Rows]),
                 MakeRef<RegionOfInterest1D>(image,
                                             std::array{LineAcross(false, left, rect.top, rect.bottom),
                                                        LineAcross(false, right, rect.top, rect.bottom)},
                                             0, true, nullptr, moduleSizes[GridAxis::Columns])};
  for (GridAxis axis : kGridAxes) {
    RegionOfInterest1D& band = *roots[axis];
    // Valleys filled here have the value 0 and do not block the peaks filled next; only found
    // transitions do.
    FillTransitionGaps(band.valleys, band.peaks, band.alongStart, band.alongEnd, moduleSizes[axis]);
    FillTransitionGaps(band.peaks, band.valleys, band.alongStart, band.alongEnd, moduleSizes[axis]);
  }
  return roots;
}

// The rectangle is both input and output. The corners, when given, only narrow the search for the
// bottom and left edges.
bool EstimateModuleSizeByRegionsOfInterest(const QVMatrix& image, DeblurRect& rect, const AxisSizes& moduleSizesIn,
                                           RoiEstimate& estimate, const QVTimeoutChecker* timeout,
                                           const std::optional<CodeCornersI>& corners, RoiEdgeMode mode) {
  constexpr double kNarrowValleyRatio = 0.28;
  const int columns = image.GetCols(), rows = image.GetRows();
  const InnerLimits limits = LimitsOf(rect, corners, columns, rows);
  // A module size of 4.5 gives a margin of 13 pixels, from 13.5.
  const AxisPair<int> margins{
      {MathUtils::trunc(moduleSizesIn[GridAxis::Rows] * kRegionOfInterestEdgeWindowModules),
       MathUtils::trunc(moduleSizesIn[GridAxis::Columns] * kRegionOfInterestEdgeWindowModules)}};
  if (rect.IsEmpty()) return false;
  RegionOfInterest2D region(image, rect, margins);
  if (IsNeedExiting(timeout)) return false;
  // These refer to the bands themselves, not to the slots of the vectors, so they stay valid when
  // the subdivision makes the trees grow. After the second search they show the new valleys.
  const RegionOfInterest1D& rowRoot = *region.trees[GridAxis::Rows].front();
  const RegionOfInterest1D& columnRoot = *region.trees[GridAxis::Columns].front();
  // One root with enough transitions is sufficient to go on. Otherwise the sizes of -1 tell the
  // caller that nothing was measured.
  if (rowRoot.TransitionCount() < kMinRootTransitions && columnRoot.TransitionCount() < kMinRootTransitions) {
    estimate.moduleSizes = {{-1.0f, -1.0f}};
    return false;
  }
  region.SubdivideForRootTransitions();
  // Both trees are split alike, so the count of one serves for both.
  const int bands = static_cast<int>(region.trees[GridAxis::Rows].size());

  for (GridAxis axis : kGridAxes) {
    std::vector<float> sizes;
    for (const BandRef& band : region.trees[axis]) sizes.push_back(band->moduleSize);
    // From here on the mean over the bands of an axis is the hint for the second search, which
    // gives bands of that axis the same scale.
    region.moduleSizes[axis] = TrimmedMean(sizes);
  }
  for (int depth = 0; depth <= region.level; ++depth) {
    for (GridAxis axis : kGridAxes) {
      std::vector<BandRef>& tree = region.trees[axis];
      for (int i = (1 << depth) - 1; i <= (1 << (depth + 1)) - 2 && i < static_cast<int>(tree.size()); ++i) {
        // The first search's transitions were found with another hint and must not mix with the
        // new ones.
        tree[i]->peaks.clear();
        tree[i]->valleys.clear();
        tree[i]->FindTransitions(region.moduleSizes[axis]);
        // The number of transitions may have changed, and the support arrays must match it before
        // support is accumulated.
        tree[i]->ResetSupportArrays();
      }
    }
  }
  region.AccumulateTransitionSupport();
  for (GridAxis axis : kGridAxes) {
    estimate.moduleSizes[axis] = SupportedAxisModuleSize(region.trees[axis], bands, region.moduleSizes[axis]);
  }
  const AxisSizes& found = estimate.moduleSizes;
  if (found[GridAxis::Rows] < 0 || found[GridAxis::Columns] < 0) return false;
  // The width of the root's valleys in modules, comparable across module sizes. The negative sizes
  // were turned away just above.
  for (GridAxis axis : kGridAxes) estimate.valleyRatios[axis] = region.trees[axis].front()->valleyWidth / found[axis];

  const float rowModule = found[GridAxis::Rows], columnModule = found[GridAxis::Columns];
  const std::optional<int> top = DarkValleyNear(image, rowRoot, rect.top, MathUtils::trunc(rowModule), false);
  const std::optional<int> right = DarkValleyNear(image, columnRoot, rect.right, MathUtils::trunc(columnModule), true);
  const std::optional<int> bottom =
      DarkestLineNear(image, true, rect.bottom, rowModule, std::clamp(limits.top, 0, rows),
                      std::clamp(limits.bottom, 0, rows), rect.left, rect.right);
  const std::optional<int> left =
      DarkestLineNear(image, false, rect.left, columnModule, std::clamp(limits.left, 0, columns),
                      std::clamp(limits.right, 0, columns), rect.top, rect.bottom);
  if (mode != RoiEdgeMode::ClampOnly) {
    // Narrow valleys are the centres of the outer modules, half a module inside the edges.
    const int halfRow = MathUtils::round(rowModule * 0.5f), halfColumn = MathUtils::round(columnModule * 0.5f);
    // Each axis decides for itself. With a row module of 8 and a top valley at 100, the top edge
    // moves to 96; an edge for which no line was found keeps its place.
    if (estimate.valleyRatios[GridAxis::Rows] < kNarrowValleyRatio) {
      if (top) rect.top = *top - halfRow;
      if (bottom) rect.bottom = *bottom + halfRow;
    }
    if (estimate.valleyRatios[GridAxis::Columns] < kNarrowValleyRatio) {
      if (left) rect.left = *left - halfColumn;
      if (right) rect.right = *right + halfColumn;
    }
  }
  // Checked again because the edges moved independently and may have crossed. On this return the
  // rectangle already holds the moved edges.
  if (rect.IsEmpty()) return false;
  rect.top = std::max(rect.top, 0);
  rect.left = std::max(rect.left, 0);
  rect.bottom = std::min(rect.bottom, rows - 1);
  rect.right = std::min(rect.right, columns - 1);
  return true;
}

// Compares the mean of three lines with the grey range of a strip of two widths on either side, so
// the verdict follows local contrast and not a fixed grey level.
bool IsLightLine(const QVMatrix& image, int position, bool horizontal, int alongStart, int alongEnd, int width) {
  constexpr double kLightShare = 0.2;
  const int inner = alongEnd - alongStart - 2 * width;
  // Skipping a width at both ends leaves nothing of a short line. It then counts as not light, and
  // DarkValleyNear accepts its valley.
  if (inner <= 0) return false;
  const int step = std::max((alongEnd - alongStart) / 10, 1);
  const auto samples =
      SampleStrip(image, horizontal, position - 2 * width, position + 2 * width, alongStart, alongEnd, step);
  // A line beside the image has nothing to be light against.
  if (!samples) return false;
  const StripSamples range = Percentiles(*samples);
  const int64_t mean = ThreeLineSum(image, horizontal, position, alongStart + width, alongEnd - width) / (3 * inner);
  // With percentiles of 40 and 240 the limit is 200: a mean of 210 is light, one of 190 is not.
  return mean > range.high - kLightShare * (range.high - range.low);
}

bool IsDarkLine(const QVMatrix& image, int position, bool horizontal, int alongStart, int alongEnd) {
  const int length = alongEnd - alongStart;
  // A line of no length has no mean to compare (it would divide 0 by 0); a reversed one has no samples.
  if (length <= 0) return false;
  // Integer division on purpose of the bounds below: a length of 70 gives 10, so the strip reaches
  // 20 lines either way and the middle 50 pixels are averaged. Under a length of 7 the width is 0,
  // and the strip is the line itself.
  const float width = static_cast<float>(length / 7);
  const int step = std::max(length / 10, 1);
  const auto samples = SampleStrip(image, horizontal, position + MathUtils::trunc(-2 * width),
                                   position + MathUtils::trunc(2 * width), alongStart, alongEnd, step);
  if (!samples) return false;
  const StripSamples range = Percentiles(*samples);
  const int from = MathUtils::trunc(alongStart + width);
  const int end = MathUtils::trunc(std::ceil(alongEnd - width));
  const float sum = static_cast<float>(ThreeLineSum(image, horizontal, position, from, end));
  // The divisor matches the pixels summed per line, and it stays positive because the two widths
  // take at most two sevenths of the length.
  const int mean = MathUtils::trunc(sum * (1.0f / 3) / (static_cast<float>(length) - 2 * width));
  // Dark means below the middle of the range: with 40 and 240 a mean of 130 is dark and one of 150
  // is not.
  return range.low + 0.5 * (range.high - range.low) > mean;
}

}  // namespace quorvex::qcr

/*
 * Finds the bands of columns and rows in which a symbol's modules lie, and the module size along
 * each edge. FindFinderSides tries the dot grid first if asked to, and otherwise searches the
 * profiles of the two solid sides, repeats the search for poorly covered axes, and then evens out,
 * fits, grows and clips the bands. Axis 0 holds the columns and axis 1 the rows; the module sizes
 * of an axis stand at entries 2 * axis and 2 * axis + 1. Band lists are taken to run in ascending
 * order, so their first and last entries bound the grid.
 */
#include "symbology/dpm/finder_sides.h"

#include <algorithm>

#include "platform/core/math_utils.h"
#include "platform/imaging/image_process.h"
#include "symbology/dpm/axis_band_search.h"
#include "symbology/dpm/band_fitting.h"
#include "symbology/dpm/band_growth.h"
#include "symbology/dpm/dot_grid.h"
#include "symbology/dpm/side_profiles.h"

namespace quorvex::qcr::dpm {
namespace {

constexpr size_t kMinModulesPerAxis = 8;
// Coverage of the axis by its bands, as a share of the profile.
constexpr float kCovered = 0.35f;
constexpr float kFinderSidesWellCovered = 0.5f;
constexpr float kFinderSidesMaxWidthRatio = 1.5f;
constexpr int kMaxWidthSpread = 5;
constexpr float kRetryAccepted = 0.8f;
constexpr float kRetryCandidate = 0.5f;
constexpr float kRetryAfterNone = 0.3f;
constexpr double kRetryGain = 0.2;
constexpr int kJoinedDotsMinMark = 3;
constexpr int kJoiningSize = 4;
// Without dots, an axis whose module size exceeds the marks' this many times found no modules.
constexpr float kMaxSizeOverMarks = 2.5f;
// The two axes' module sizes may differ this many times before the smaller one is taken for a misreading.
constexpr float kMaxAxisSizeRatio = 1.9f;

int FinderSidesAlong(QVPoint p, int axis) { return axis == 0 ? p.x : p.y; }

// An empty profile has nothing to cover: its bands count as none rather than as a share of zero pixels.
std::optional<float> Coverage(const std::vector<DpmGridBand>& list, int axis, size_t length) {
  if (list.empty() || length == 0) return std::nullopt;
  // Measured from the first line of the first band to the second line of the last: 20 to 180 on a
  // profile of 400 covers 0.4.
  const int covered =
      FinderSidesAlong(list.back().second.Start(), axis) - FinderSidesAlong(list.front().first.Start(), axis);
  return static_cast<float>(covered) / static_cast<float>(length);
}

// Needs a list with at least one band. Both limits must be exceeded, so small modules may vary by
// a few pixels: widths 4 and 8 differ by just 4 and pass as regular, while 10 and 16 count as
// irregular.
bool IrregularWidths(const std::vector<DpmGridBand>& list, int axis) {
  std::vector<int> widths;
  for (const DpmGridBand& band : list)
    widths.push_back(FinderSidesAlong(band.second.Start(), axis) - FinderSidesAlong(band.first.Start(), axis));
  const auto [low, high] = std::ranges::minmax(widths);
  const auto ratio = low != 0 ? static_cast<float>(high) / static_cast<float>(low) : (high != 0 ? 1e30f : 1.0f);
  return ratio > kFinderSidesMaxWidthRatio && high - low > kMaxWidthSpread;
}

// The quad side whose profile runs along each axis: the solid side that runs horizontally gives the columns.
std::array<int, 2> SidesOfAxes(const QuadPoints& vertices, const std::array<int, 2>& solid) {
  const int s0 = solid[0];
  // The modulo closes the quad: side 3 runs from vertex 3 back to vertex 0.
  const QV_LineSegmentEnhanced edge(vertices[s0 % 4], vertices[(s0 + 1) % 4]);
  if (edge.GetLineDirectionStatus() == 0) return {solid[0], solid[1]};
  return {solid[1], solid[0]};
}

// The expected module pitch of each axis, by how the refined quad's first edge runs.
std::array<int, 2> ModuleStepsOf(const FinderInput& input) {
  if (!input.firstEdgeVertical) return {input.edgeSteps[2], input.edgeSteps[0]};
  return {input.edgeSteps[0], input.edgeSteps[2]};
}

}  // namespace

std::optional<FinderSides> FindFinderSidesQuick(const FinderInput& input) {
  const std::optional<GridBandLists> bands =
      FindGridLinesFromDots({.binary = input.binary,
                             .grey = input.grey,
                             .range = input.range,
                             .dots = input.dots,
                             .columnStep = static_cast<float>(input.edgeSteps[0]),
                             .rowStep = static_cast<float>(input.edgeSteps[2]),
                             .timeout = input.timeout});
  // Too few bands on either axis discard the whole dot grid, and FindFinderSides then falls back
  // to the edge search.
  if (!bands || (*bands)[0].size() < kMinModulesPerAxis || (*bands)[1].size() < kMinModulesPerAxis) return std::nullopt;
  AxisModuleSizes sizes{};
  for (int k = 0; k < 4; ++k) sizes[k] = static_cast<float>(input.edgeSteps[k]);
  EstimateAxisModuleSizes(*bands, sizes);
  FinderSides sides{.bands = *bands};
  for (int k = 0; k < 4; ++k) sides.edgeSteps[k] = MathUtils::round(sizes[k]);
  return sides;
}

void RetrySparseAxes(GridBandLists& bands, const SparseAxesInput& input) {
  // An axis without bands keeps a coverage of 0 and its retry flag. Coverage above 0.35 clears the
  // flag, but between there and 0.5 irregular widths set it again, so 0.42 is accepted with even
  // bands alone.
  std::array<bool, 2> retry{true, true};
  std::array<bool, 2> done{};
  std::array<float, 2> raw{};
  for (int axis = 0; axis < 2; ++axis) {
    const std::optional<float> coverage = Coverage(bands[axis], axis, input.profileLengths[axis]);
    if (!coverage) continue;
    raw[axis] = *coverage;
    if (raw[axis] > kCovered) retry[axis] = false;
    if (!retry[axis] && raw[axis] < kFinderSidesWellCovered && IrregularWidths(bands[axis], axis)) retry[axis] = true;
  }
  if (!retry[0] && !retry[1]) return;

  const std::array<int, 2> sides = SidesOfAxes(input.vertices, input.solidSides);
  // The binary image is tried as it is first; joining the dots is a second attempt, made when the
  // smaller mark size is above 3.
  std::vector<int> sizes{1};
  if (input.smallerMarkSize > kJoinedDotsMinMark) sizes.push_back(kJoiningSize);
  std::array<std::vector<std::pair<std::vector<DpmGridBand>, float>>, 2> candidates;
  const auto pending = [&] { return (retry[0] && !done[0]) || (retry[1] && !done[1]); };
  SideProfiles profiles;
  for (int size : sizes) {
    // The binary image holds the marks at 255, so its dots are joined by growing the marks; an erosion would thin
    // them further apart.
    const QVMatrix image =
        size == 1 ? input.binary
                  : QVBlur::Morphology(input.binary, MorphOperation::Dilate, MorphShape::Rectangle, size, size);
    for (int axis = 0; axis < 2; ++axis) {
      // A read that has run out of time searches no further axis; the bands found so far stand.
      if (!retry[axis] || done[axis] || IsNeedExiting(input.timeout)) continue;
      ComputeSideProfile(image, input.vertices, input.range, sides[axis], false, profiles);
      // Refers into `profiles`, which the next ComputeSideProfile call works on again, so it is
      // used within this turn of the loop alone.
      const std::vector<double>& profile = profiles.inverted[axis];
      std::vector<DpmGridBand> found;
      SearchAxisBands(profile, axis, found,
                      {.image = image,
                       .alternate = &input.grey,
                       .range = input.range,
                       .moduleStep = input.moduleSteps[axis],
                       .moduleSize = input.moduleSize,
                       .firstPass = false,
                       .timeout = input.timeout});
      const float coverage = Coverage(found, axis, profile.size()).value_or(0.0f);
      const double gain = static_cast<double>(coverage - raw[axis]);
      // A result this good replaces the bands at once: 0.85 after 0.3 is a gain of 0.55. Weaker
      // ones wait as candidates until the attempts are over.
      if (coverage > kRetryAccepted && gain > kRetryGain) {
        bands[axis] = found;
        done[axis] = true;
        break;
      }
      // An axis that had no bands at all accepts a lower coverage, since there is nothing to lose.
      if ((coverage > kRetryCandidate && gain > kRetryGain) || (coverage > kRetryAfterNone && raw[axis] == 0)) {
        candidates[axis].emplace_back(std::move(found), coverage);
      }
    }
    if (!pending()) break;
  }
  for (int axis = 0; axis < 2; ++axis) {
    if (!retry[axis] || done[axis]) continue;
    const std::vector<DpmGridBand>* best = nullptr;
    float bestCoverage = 0;
    for (const auto& [list, coverage] : candidates[axis]) {
      // The strict comparison keeps the earlier candidate on a tie. Without a candidate the axis
      // keeps the bands it came with.
      if (coverage > bestCoverage) {
        best = &list;
        bestCoverage = coverage;
      }
    }
    if (best != nullptr) bands[axis] = *best;
  }
}

FinderSides FindFinderSidesByEdges(const FinderInput& input) {
  FinderSides sides;
  GridBandLists& bands = sides.bands;
  SideProfiles profiles;
  // Both solid sides must be profiled before the search, which reads one profile for each axis.
  for (int side : input.solidSides) ComputeSideProfile(input.grey, input.vertices, input.range, side, true, profiles);
  const std::array<int, 2> steps = ModuleStepsOf(input);
  for (int axis = 0; axis < 2; ++axis) {
    SearchAxisBands(profiles.raw[axis], axis, bands[axis],
                    {.image = input.grey,
                     .alternate = nullptr,
                     .range = input.range,
                     .moduleStep = steps[axis],
                     .moduleSize = input.moduleSize,
                     .firstPass = true,
                     .timeout = input.timeout});
  }
  RetrySparseAxes(bands, {.binary = input.binary,
                          .grey = input.grey,
                          .vertices = input.vertices,
                          .range = input.range,
                          .solidSides = input.solidSides,
                          .profileLengths = {profiles.raw[0].size(), profiles.raw[1].size()},
                          .moduleSteps = steps,
                          .moduleSize = input.moduleSize,
                          .smallerMarkSize = input.smallerMarkSize,
                          .timeout = input.timeout});
  AxisModuleSizes sizes{};
  for (int k = 0; k < 4; ++k) sizes[k] = static_cast<float>(input.edgeSteps[k]);
  EstimateAxisModuleSizes(bands, sizes);
  // Areas without dots check each axis against the mark size; the others check the two axes
  // against each other and band the smaller one again with the larger one's size. The sizes are
  // then estimated anew because the bands have changed.
  if (input.withoutDots) {
    DropOversizedAxes(bands, sizes, input.moduleSize);
  } else if (const std::optional<int> axis = AxisToReband(sizes)) {
    RebandAxisWithModuleSize(bands, *axis, MathUtils::round(sizes[2 * (1 - *axis)]), input.grey);
    EstimateAxisModuleSizes(bands, sizes);
  }
  for (int k = 0; k < 4; ++k) sides.edgeSteps[k] = MathUtils::round(sizes[k]);
  EvenOutPitchJumps(bands, sides.edgeSteps);
  FitBandLinesToModules(bands, input.grey, input.moduleSize, sides.edgeSteps);
  GrowBandsToEdges(bands, sides.edgeSteps,
                   {.grey = input.grey,
                    .range = input.range,
                    .validRange = input.validRange,
                    .moduleSize = input.moduleSize,
                    .timeout = input.timeout});
  // Clipping comes last, so that no later step can move the outer lines out of the image again.
  ClipOuterBoundaries(bands, input.grey);
  return sides;
}

void DropOversizedAxes(GridBandLists& bands, AxisModuleSizes& sizes, float markSize) {
  // An area whose marks were never measured (size 0) gives no size to hold an axis against: its bands are kept
  // rather than every axis dropped.
  if (markSize <= 0) return;
  for (int axis = 0; axis < 2; ++axis) {
    // With a mark size of 6, an axis size of 16 gives 2.67 and loses its bands, while 15 gives
    // exactly 2.5 and keeps them. The dropped axis gets 7 as its size, so later steps still have a
    // usable module size.
    if (sizes[2 * axis] / markSize > kMaxSizeOverMarks) {
      bands[axis].clear();
      sizes[2 * axis] = sizes[2 * axis + 1] = markSize + 1;
    }
  }
}

std::optional<int> AxisToReband(const AxisModuleSizes& sizes) {
  // Sizes 12 and 6 give a ratio of 2, so axis 1 is banded again. If one size is 0 the ratio is
  // infinite and that axis is chosen; two zeros give an undefined ratio, which the negated
  // comparison below turns into no axis.
  const float ratio = std::max(sizes[0], sizes[2]) / std::min(sizes[0], sizes[2]);
  if (!(ratio > kMaxAxisSizeRatio)) return std::nullopt;  // also two sizes of 0
  return sizes[2] <= sizes[0] ? 1 : 0;
}

void ClipOuterBoundaries(GridBandLists& bands, const QVMatrix& grey) {
  for (int axis = 0; axis < 2; ++axis) {
    std::vector<DpmGridBand>& list = bands[axis];
    if (list.empty()) continue;
    const int last = (axis == 0 ? grey.GetCols() : grey.GetRows()) - 1;
    // Moves just the coordinate across the lines. The first line is held at 0 or above and the
    // last at the final pixel, so in an image 640 pixels wide an outer x of 645 becomes 639; the
    // inner lines are left as they are.
    const auto clip = [axis](QV_LineSegmentEnhanced& line, auto bound) {
      const auto moved = [&](QVPoint p) {
        if (axis == 0) return QVPoint(bound(p.x), p.y);
        return QVPoint(p.x, bound(p.y));
      };
      line.SetVertices(moved(line.Start()), moved(line.End()));
    };
    clip(list.front().first, [](int v) { return std::max(v, 0); });
    clip(list.back().second, [last](int v) { return std::min(v, last); });
  }
}

// `quick` is also an output: it stays true if the dot grid gave the result and turns false if the
// edge search had to take over, so the caller can tell which one ran.
FinderSides FindFinderSides(const FinderInput& input, bool& quick) {
  if (quick) {
    if (std::optional<FinderSides> sides = FindFinderSidesQuick(input)) return *std::move(sides);
    quick = false;
  }
  return FindFinderSidesByEdges(input);
}

}  // namespace quorvex::qcr::dpm

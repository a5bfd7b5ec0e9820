/*
 * Works out the rows and columns of a Data Matrix area and replaces the sides that were not
 * recognised. ComplementDataMatrix binarises the image, checks the timing sides by their run
 * lengths, turns the area if the L allows it, counts modules and snaps the counts to a listed
 * symbol size. Sides that fail on the way join the undetermined list, and those on it are rebuilt
 * by moving the opposite side across the symbol. Module sizes, counts and region layout are
 * members that the steps refine in turn, so the order of the calls matters.
 */
#include "rectify/datamatrix_complementer.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "bounds/bound_input.h"
#include "codemodel/geometry.h"
#include "platform/imaging/image_process.h"
#include "symbology/datamatrix/version.h"

namespace quorvex::qcr {
namespace {

using codec::datamatrix::DMVersion;

constexpr int kDatamatrixComplementerBlockModules = 10;
constexpr int kDatamatrixComplementerThresholdCompensation = 5;
// A timing side shows at least this many runs, and at most this share of them irregular.
constexpr int kDatamatrixComplementerMinTimingRuns = 6;
constexpr float kMaxIrregularShare = 0.2f;
constexpr float kLongRunModules = 1.6f;
// A timing side whose module size lies this close to the expected one confirms it.
constexpr float kTimingSizeTolerance = 0.25f;
// Lines along a solid alignment pattern are nearly all ink.
constexpr float kSolidLineRatio = 0.8f;
constexpr float kPartlySolidLineRatio = 0.7f;
constexpr int kMinLineLength = 3;
// From a side to the middle of the first internal solid line, in modules beyond the region's data columns.
constexpr float kRegionLeadFromLeg = 2.5f;
constexpr float kRegionLeadFromTiming = 1.5f;
constexpr int kRegionProbeShifts = 9;
constexpr int kRebuildProbeShifts = 8;
constexpr int kSlidePasses = 10;
// Symbols from this size on have several data regions.
constexpr int kMultiRegionSize = 32;
// The classic ECC 200 sizes: the squares, then the rectangles.
constexpr int kSquareVersions = 24;
constexpr int kClassicVersions = 30;
// The sides of a quadrilateral shorter than this give no direction to follow.
constexpr float kMinEdgePixels = 3.0f;

// Side i runs from vertex i to vertex i + 1. Sides 0 and 2 are top and bottom and bound the rows
// (axis 0); sides 1 and 3 are right and left and bound the columns (axis 1).
int DatamatrixComplementerAxis(int side) { return side % 2; }
bool Holds(const std::vector<int>& list, int side) { return std::ranges::find(list, side) != list.end(); }
bool AxisUndetermined(const std::vector<int>& list, int axis) { return Holds(list, axis) || Holds(list, axis + 2); }

bool HasExtremelyShortEdge(const QV_Quad& quad) {
  return std::ranges::any_of(quad.GetEdges(), [](const auto& edge) { return edge.GetRealLength() < kMinEdgePixels; });
}

// The square or the rectangular sizes, by the aspect of the counts.
std::span<const DMVersion> VersionsForAspect(int rows, int columns) {
  // Squares and rectangles are told apart by their place in the list alone, so its order matters.
  // Counts of 12 x 26 have an aspect of 0.46 and select the rectangles; 20 x 24 has 0.83 and
  // selects the squares.
  const auto classic = codec::datamatrix::GetAllDataMatrixVersions().first(kClassicVersions);
  const float aspect = static_cast<float>(std::min(rows, columns)) / static_cast<float>(std::max(rows, columns));
  return aspect <= 0.5f ? classic.subspan(kSquareVersions) : classic.first(kSquareVersions);
}

int DatamatrixComplementerSizeDistance(const DMVersion& version, int rows, int columns) {
  return std::abs(version.symbolRows - rows) + std::abs(version.symbolColumns - columns);
}

}  // namespace

QV_BinaryImageProbeLine DataMatrixComplementer::Probe(const QV_LineSegmentEnhanced& line, bool fromInk) const {
  ScanParameters parameters(m_binary, line.Start(), line.End());
  // A speck of one pixel in a run would count as two more runs of a timing pattern.
  parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
  if (fromInk) parameters.firstRunColor = 255;
  return QV_BinaryImageProbeLine(parameters);
}

// Despite the name this is the share of ink, which has the value 255 in m_binary. A line whose two
// ends lie beyond the same image border gives -1 and a line without runs gives 0, so both count as
// not solid in the tests of this class.
float DataMatrixComplementer::WhiteRatio(const QV_BinaryImageProbeLine& line) const {
  const QVPoint a = line.Start(), b = line.End();
  const int right = m_binary.GetCols() - 1, bottom = m_binary.GetRows() - 1;
  if ((a.x < 0 && b.x < 0) || (a.y < 0 && b.y < 0) || (a.x > right && b.x > right) || (a.y > bottom && b.y > bottom))
    return -1.0f;
  int ink = 0, total = 0;
  for (const SegmentInfo& run : line.GetSegmentInfoVector()) {
    total += run.length;
    if (run.color == 255) ink += run.length;
  }
  return total > 0 ? static_cast<float>(ink) / static_cast<float>(total) : 0.0f;
}

// Gives the mean length of the inner runs, or 0 for fewer than three runs. Take ink-first runs of
// 4, 9, 7, 10, 8, 8, 5 with 8 expected: the two end runs go, 10 stays because it equals the upper
// limit, and background has one run too many, so its shortest, 8, goes too. That leaves 9 + 7 + 10
// + 8 = 34 over 4 runs, or 8.5.
float DataMatrixComplementer::EstimateModuleSizeFromRuns(const QV_BinaryImageProbeLine& line, float expected) {
  const auto& runs = line.GetSegmentInfoVector();
  const int count = static_cast<int>(runs.size());
  if (count < 3) return 0.0f;
  int shortest = 0, longest = 0, sum = 0;
  std::array<std::vector<int>, 2> lengths;  // background, ink
  for (int i = 0; i < count; ++i) {
    sum += runs[i].length;
    if (runs[i].length < runs[shortest].length) shortest = i;
    if (runs[i].length > runs[longest].length) longest = i;
    lengths[runs[i].color == 255 ? 1 : 0].push_back(runs[i].length);
  }
  const float lo = expected == 0 ? 0.0f : expected * 0.75f;
  const float hi = expected == 0 ? static_cast<float>(runs[longest].length + 1) : expected * 1.25f;
  const auto colour = [&](int i) { return runs[i].color == 255 ? 1 : 0; };
  // Runs alternate in colour, so each colour has half of them and an odd count gives the extra run
  // to the colour of the first.
  std::array<int, 2> counts{count / 2, count / 2};
  if (count % 2 == 1) ++counts[colour(0)];
  const auto leaveOut = [&](int i) {
    sum -= runs[i].length;
    --counts[colour(i)];
  };
  // The ends of the line may cut the first and last run short, so their lengths do not measure a
  // module.
  leaveOut(0);
  leaveOut(count - 1);
  for (const int extreme : {shortest, longest}) {
    const bool inner = extreme != 0 && extreme != count - 1;
    if (inner && (runs[extreme].length < lo || runs[extreme].length > hi)) leaveOut(extreme);
  }
  // Balance the colours by leaving out the extremes of the more frequent one.
  const int more = counts[1] > counts[0] ? 1 : 0;
  // Ink that spreads lengthens its own runs and shortens the background's, an error that cancels
  // in a mean over equally many runs of each colour. An odd excess takes one more from the short
  // end: an excess of 3 drops two short runs and one long one.
  const int excess = counts[more] - counts[1 - more];
  if (excess > 0) {
    std::vector<int>& list = lengths[more];
    std::ranges::sort(list);
    const int fromBottom = (excess + 1) / 2, fromTop = excess / 2;
    for (int i = 0; i < fromBottom && i < static_cast<int>(list.size()); ++i) sum -= list[i];
    for (int i = 0; i < fromTop && i < static_cast<int>(list.size()); ++i) sum -= list[list.size() - 1 - i];
    counts[more] = counts[1 - more];
  }
  const int used = counts[0] + counts[1];
  return used > 0 ? static_cast<float>(sum) / static_cast<float>(used) : 0.0f;
}

// The side's kind and the two lists must change together, because later steps consult both.
void DataMatrixComplementer::Demote(int side, SideList& timing, SideList& undetermined) {
  Kind(side) = SideType::Unknown;
  std::erase(timing, side);
  undetermined.push_back(side);
}

// Compares runs with the previous run of the same colour, two places back. With a module of 10
// pixels `half` is 5 and `big` is 16: a run of 9 after one of 15 is irregular, and so is a run of
// 17 whatever came before it. The line must hold at least one run.
bool DataMatrixComplementer::IsIrregularTiming(const QV_BinaryImageProbeLine& line) const {
  const auto& runs = line.GetSegmentInfoVector();
  const int count = static_cast<int>(runs.size());
  const int half = MathUtils::trunc((m_moduleSizes[0] + 1.0f) * 0.5f);
  const int big = MathUtils::trunc(m_moduleSizes[0] * kLongRunModules);
  const int first = runs[0].length > big ? 1 : 0;
  const bool startsWithInk = runs[0].color == 255;
  const auto irregularFrom = [&](int start) {
    int irregular = 0;
    // The last run is left out because the line's end may cut it, and starting at 3 or later keeps
    // the first run from serving as a reference.
    for (int i = start; i < count - 1; i += 2) {
      if (std::abs(runs[i].length - runs[i - 2].length) > half || runs[i].length > big) ++irregular;
    }
    return irregular;
  };
  const float limit = static_cast<float>(count) * kMaxIrregularShare;
  // In spite of the variable's name these starts select ink runs: index 4 when run 0 is ink, index
  // 3 when it is background. The sum below adds the background runs. With 20 runs the limit is 4,
  // so a fifth irregular run rejects the line.
  const int background = first + irregularFrom(startsWithInk ? 4 : 3);
  if (static_cast<float>(background) > limit) return true;
  return static_cast<float>(background + first + irregularFrom(startsWithInk ? 3 : 4)) > limit;
}

void DataMatrixComplementer::VerifyTimingSides(SideList& timing, SideList& undetermined) {
  std::array<float, 4> estimates{};
  // The loop walks a copy because Demote erases from `timing`.
  for (const int side : SideList(timing)) {
    // Half a module inwards the line runs along the middle of the timing row or column; a module
    // of 9 pixels gives a shift of 5.
    const QV_LineSegmentEnhanced inside = m_sides[side].Translated(
        Direction::Right, MathUtils::trunc((m_moduleSizes[DatamatrixComplementerAxis(side)] + 1.0f) * 0.5f));
    const QV_BinaryImageProbeLine line = Probe(inside);
    if (TimeIsUp()) return;
    if (line.RunCount() < kDatamatrixComplementerMinTimingRuns || IsIrregularTiming(line)) {
      Demote(side, timing, undetermined);
      if (timing.empty()) return;
      continue;
    }
    // Runs along a side measure the module size of the other axis: the top side's runs are column
    // widths.
    estimates[side] = EstimateModuleSizeFromRuns(line, m_moduleSizes[1 - DatamatrixComplementerAxis(side)]);
  }
  const float expected = m_moduleSizes[0];
  for (const int side : timing) {
    // With 8 pixels expected, an estimate must lie strictly between 6 and 10. A side with no
    // estimate holds 0 and fails here.
    if (std::abs(estimates[side] - expected) >= kTimingSizeTolerance * expected) continue;
    m_timingConfirmed[side] = true;
    m_moduleSizes[1 - DatamatrixComplementerAxis(side)] = estimates[side];
    // A lone timing side lends its estimate to both axes, since no second one measures the other.
    if (timing.size() == 1) m_moduleSizes[DatamatrixComplementerAxis(side)] = estimates[side];
  }
}

void DataMatrixComplementer::CountModules(SideList& undetermined, int& singleAxis) {
  for (const int axis : {0, 1}) {
    // This names the axis of the only undetermined side, so that SnapToSymbolSize can derive its
    // count from the other axis.
    if (undetermined.size() == 1 && AxisUndetermined(undetermined, axis)) singleAxis = axis;
    const QV_LineSegmentEnhanced& side = m_sides[axis];
    const QV_LineSegmentEnhanced& opposite = m_sides[axis + 2];
    const float span =
        std::abs(side.CalcDistanceToPoint(opposite.Start()) + side.CalcDistanceToPoint(opposite.End())) * 0.5f;
    // The distance between the outermost pixels is one less than the width in pixels: 159 at 10
    // pixels a module gives (159 + 1) / 10 = 16.
    m_counts[axis] = MathUtils::trunc((span + 1.0f) / m_moduleSizes[axis] + 0.5f);
    // An ECC 200 symbol has even counts, so an odd count along a timing side means it is misplaced.
    if (Kind(axis) == SideType::Timing && m_counts[axis] > 0 && m_counts[axis] % 2 == 1 && undetermined.empty()) {
      singleAxis = -1;
      undetermined.push_back(axis);
      Kind(axis) = SideType::Unknown;
    }
  }
}

void DataMatrixComplementer::SnapToSymbolSize(SideList& undetermined, int singleAxis) {
  int& rows = m_counts[0];
  int& columns = m_counts[1];
  const auto versions = VersionsForAspect(rows, columns);
  const bool squares = versions.size() == kSquareVersions;
  const DMVersion* chosen = nullptr;
  // In a square symbol the axis without a doubtful side settles the size: 24 columns give 24 rows,
  // whatever was counted for the rows. If no square has that count, the nearest size is taken
  // below.
  if (squares && singleAxis >= 0) {
    for (const DMVersion& version : versions) {
      if (singleAxis == 0 && version.symbolColumns == columns) {
        rows = version.symbolRows;
        chosen = &version;
        break;
      }
      if (singleAxis == 1 && version.symbolRows == rows) {
        columns = version.symbolColumns;
        chosen = &version;
        break;
      }
    }
  }
  if (!chosen) {
    chosen = &versions.front();
    for (const DMVersion& version : versions) {
      // Because of <= a tie goes to the version later in the list.
      if (DatamatrixComplementerSizeDistance(version, rows, columns) <=
          DatamatrixComplementerSizeDistance(*chosen, rows, columns))
        chosen = &version;
    }
    // All sides were known, yet the counts fit no listed size, so a side must lie wrong. The top
    // side is given up for the rows and the right side for the columns, to be rebuilt from the
    // sides opposite.
    if (undetermined.empty()) {
      if (rows != chosen->symbolRows && !AxisUndetermined(undetermined, 0)) {
        undetermined.push_back(0);
        Kind(0) = SideType::Unknown;
      }
      if (columns != chosen->symbolColumns && !AxisUndetermined(undetermined, 1)) {
        undetermined.push_back(1);
        Kind(1) = SideType::Unknown;
      }
    }
    rows = chosen->symbolRows;
    columns = chosen->symbolColumns;
  }
  if (rows >= kMultiRegionSize || columns >= kMultiRegionSize) {
    m_multiRegion = true;
    m_regionRows = chosen->dataRegionRows;
    m_regionColumns = chosen->dataRegionColumns;
    m_regionCount = chosen->getDataRegionCount();
  }
}

// True means that the region width of the chosen size fits the image. False sends the caller on to
// SnapToRegionWidth, with the width measured here or, if the line is too short to probe, the old
// one.
bool DataMatrixComplementer::CheckRegionWidth() {
  const bool useLeft = Kind(3) != SideType::Unknown;
  QV_LineSegmentEnhanced line = useLeft ? m_sides[3] : m_sides[1];
  const QVPoint origin = line.Start();
  const float module = m_moduleSizes[1];
  // The first region's solid line lies past its border column and its data: from the left leg of the L that is the
  // leg, the data and the region's timing column; from the right timing side only the timing column and the data.
  const float lead = useLeft ? kRegionLeadFromLeg : kRegionLeadFromTiming;
  line.TranslateBasedOnDirection(Direction::Right, MathUtils::trunc((m_regionColumns + lead) * module + 0.5f));
  if (line.GetRealLength() < kMinLineLength) return false;
  // The solid alignment line of the first region, where its width puts it, shows as one long run.
  constexpr int kMaxRunsOnAlignment = 4;
  if (Probe(line, true).RunCount() <= kMaxRunsOnAlignment) return true;

  // Goes back to where a region of 14 data columns would end, then tries nine more places one
  // module apart, which stand for widths up to 23. The place with the fewest runs wins, and the
  // first among equals.
  line.TranslateBasedOnDirection(Direction::Left, MathUtils::trunc((m_regionColumns - 14) * module + 0.5f));
  QV_BinaryImageProbeLine fewest = Probe(line, true);
  for (int i = 0; i < kRegionProbeShifts; ++i) {
    line.TranslateBasedOnDirection(Direction::Right, MathUtils::trunc(module + 0.5f));
    QV_BinaryImageProbeLine next = Probe(line, true);
    if (next.RunCount() < fewest.RunCount()) fewest = std::move(next);
  }
  const int inPixels = MathUtils::trunc(std::abs(fewest.CalcDistanceToPoint(origin)) - lead * module + 0.5f);
  m_regionColumns = MathUtils::trunc(static_cast<float>(inPixels) / module + 0.5f);
  if (m_regionColumns % 2 == 1) ++m_regionColumns;
  return false;
}

// The measured region width outranks the counts: a size with another width is passed over however
// near its rows and columns are.
void DataMatrixComplementer::SnapToRegionWidth() {
  const auto versions = VersionsForAspect(m_counts[0], m_counts[1]);
  const DMVersion* chosen = nullptr;
  for (const DMVersion& version : versions) {
    if (version.dataRegionColumns != m_regionColumns) continue;
    if (!chosen || DatamatrixComplementerSizeDistance(version, m_counts[0], m_counts[1]) <=
                       DatamatrixComplementerSizeDistance(*chosen, m_counts[0], m_counts[1]))
      chosen = &version;
  }
  // No size has regions of the measured width: the counts stay as measured.
  if (!chosen) return;
  m_counts = {chosen->symbolRows, chosen->symbolColumns};
}

// Divides the span by the snapped count, which is more exact than the estimate that led to it:
// distances of 159 at both ends over 16 modules give 10. An axis with an undetermined side keeps
// its estimate, because its span is still to be found.
void DataMatrixComplementer::MeasureKnownModuleSizes(const SideList& undetermined) {
  for (const int axis : {0, 1}) {
    if (AxisUndetermined(undetermined, axis)) continue;
    const QV_LineSegmentEnhanced& side = m_sides[axis];
    const float span = std::abs(side.CalcDistanceToPoint(m_area.GetVertex(axis + 3))) +
                       std::abs(side.CalcDistanceToPoint(m_area.GetVertex(axis + 2)));
    m_moduleSizes[axis] = (span * 0.5f + 1.0f) / static_cast<float>(m_counts[axis]);
  }
}

// Leaves the line in the middle of the solid band around it. With a module of 10 the step is 2; if
// the band is solid at -2, 2 and 4 but not at -4 and 6, the line goes to -4, jumps back 6 to 2,
// stops at 6 with three places listed, and returns by (1.5 + 1) * 2 = 5 to 1, midway between -2
// and 4. A module under 2.5 pixels makes the step 0 and the line stays put.
void DataMatrixComplementer::SlideToSymbolEdge(QV_LineSegmentEnhanced& line, int axis) {
  const int step = MathUtils::trunc(m_moduleSizes[axis] * 0.2f + 0.5f);
  int back = 2 * step, listed = 0;
  bool outward = true;
  for (int pass = 0; pass < kSlidePasses; ++pass) {
    if (outward) {
      line.TranslateBasedOnDirection(Direction::Left, step);
      if (WhiteRatio(Probe(line)) >= kSolidLineRatio) {
        ++listed;
        back += step;
        continue;
      }
      outward = false;
      line.TranslateBasedOnDirection(Direction::Right, back);
    } else {
      line.TranslateBasedOnDirection(Direction::Right, step);
    }
    if (WhiteRatio(Probe(line)) < kSolidLineRatio) break;
    ++listed;
  }
  line.TranslateBasedOnDirection(Direction::Left, MathUtils::trunc((listed * 0.5f + 1.0f) * step));
}

// Moves side `from`, the one opposite the missing side, across the symbol. It starts from the
// area's vertices and not from m_sides, so rebuilding one side does not disturb the next.
QV_LineSegmentEnhanced DataMatrixComplementer::RebuildSide(int from) {
  const int axis = DatamatrixComplementerAxis(from);
  const float module = m_moduleSizes[axis];
  const int below = from < 2 ? 1 : 0;
  QV_LineSegmentEnhanced line(m_area.GetVertex(from), m_area.GetVertex(from + 1));
  // Two regions lie side by side, so moving across the rows meets no inner alignment pattern.
  const bool singleRegion = m_regionCount < 2 || (m_regionCount == 2 && axis == 0);
  if (singleRegion) {
    // From the bottom side, 16 modules of 10 pixels give a shift of 159, the span that
    // CountModules would turn back into 16.
    line.TranslateBasedOnDirection(Direction::Right, MathUtils::trunc(m_counts[axis] * module - below - 0.5f));
    return line;
  }

  // Across whole data regions to the last alignment pattern inside the symbol, then across one region more.
  const float regionsAcross = m_regionCount > 2 ? std::sqrt(static_cast<float>(m_regionCount)) - 1.0f : 1.0f;
  // Ends in the middle of a solid line, hence the half module. From the left leg with 14 data
  // columns, four regions give (14 + 2) * 1 + 0.5 = 16.5 modules: leg, data, timing column and
  // half the next solid one. Sixteen regions give 48.5. The region's columns serve for rows too,
  // as symbols with more than two regions are square.
  const float toAlignment =
      static_cast<float>(m_regionColumns - below + 2) * static_cast<float>(MathUtils::trunc(regionsAcross)) + 0.5f;
  line.TranslateBasedOnDirection(Direction::Right, MathUtils::trunc(toAlignment * module + 0.5f));
  if (WhiteRatio(Probe(line)) < kPartlySolidLineRatio) {
    // The search covers places from three modules before the predicted one to four beyond it and
    // stops at the first solid line.
    line.TranslateBasedOnDirection(Direction::Left, MathUtils::trunc(module * 4 + 0.5f));
    Probe(line);
    for (int i = 0; i < kRebuildProbeShifts; ++i) {
      line.TranslateBasedOnDirection(Direction::Right, MathUtils::trunc(module + 0.5f));
      if (WhiteRatio(Probe(line)) > kSolidLineRatio) break;
    }
  }
  // The alignment pattern found, before the slide to its edge, tells the module size across the regions.
  const float measured = static_cast<float>(line.Start().DistanceTo(m_area.GetVertex(from))) / toAlignment;
  SlideToSymbolEdge(line, axis == 0 ? 1 : 0);
  // From the middle of the alignment line to the far side of the last region. Coming from the
  // left, 14 data columns need 0.5 + 14 + 1 = 15.5 modules; coming from the right the region's
  // timing column and its solid line both lie ahead, which makes 16.5.
  line.TranslateBasedOnDirection(Direction::Right,
                                 MathUtils::trunc((m_regionColumns + below + 1.5f) * measured - 0.5f));
  return line;
}

// Renumbers the corners so that the L has its legs at side 2 (bottom) and side 3 (left). It acts
// only if one side is solid, the single undetermined side adjoins it and a timing side faces the
// undetermined one, which makes that side the missing leg. With 0 solid and 3 missing, 3 is the
// bottom and corner 1 becomes the first, so 3 turns into 2 and 0 into 3.
void DataMatrixComplementer::OrientByFinder(SideList& timing, SideList& undetermined) {
  const auto solid = std::ranges::find(m_area.dataMatrix.sides, SideType::Solid, &CodeAreaSideFeature::type);
  if (std::ranges::count(m_area.dataMatrix.sides, SideType::Solid, &CodeAreaSideFeature::type) != 1 ||
      undetermined.size() != 1)
    return;
  const int known = static_cast<int>(solid - m_area.dataMatrix.sides.begin()), missing = undetermined.front();
  const bool adjacent = ((missing - known) & 1) == 1;
  if (!adjacent || Kind(missing + 2) != SideType::Timing) return;
  // The leg that ends at the corner of the L becomes the bottom edge.
  const int bottom = ((missing + 1) & 3) == known ? missing : known;
  const int corner = (bottom + 2) & 3;
  if (corner == 0) return;
  CodeAreaBdInfo(m_area).RestartAtCorner(corner);
  m_area.UpdateAngle();
  m_restartCorner = corner;
  // Whatever is indexed by side must follow the new numbering: both lists, the side lines, the
  // confirmations and the module sizes.
  for (SideList* list : {&timing, &undetermined}) {
    for (int& side : *list) side = (side - corner) & 3;
  }
  for (int side = 0; side < 4; ++side) {
    m_sides[side] = QV_LineSegmentEnhanced(m_area.GetVertex(side), m_area.GetVertex(side + 1));
  }
  std::ranges::rotate(m_timingConfirmed, m_timingConfirmed.begin() + corner);
  // A quarter turn exchanges rows and columns.
  if (corner % 2 == 1) std::swap(m_moduleSizes[0], m_moduleSizes[1]);
}

// Undoes the turn made by OrientByFinder, so that a failed run hands back the corners in their old
// order. It returns false so that callers can return its result directly.
bool DataMatrixComplementer::GiveUp() {
  if (m_restartCorner != 0) {
    CodeAreaBdInfo(m_area).RestartAtCorner(4 - m_restartCorner);
    m_area.UpdateAngle();
  }
  return false;
}

bool DataMatrixComplementer::ComplementDataMatrix() {
  if (m_moduleSizes[0] <= 0 || m_image.empty() || HasExtremelyShortEdge(m_area)) return false;
  // Setting the lowest bit makes the block size odd, so that the block has a centre pixel: a
  // module of 8 gives 80 and then 81.
  const auto block = [](float module) { return MathUtils::trunc(module * kDatamatrixComplementerBlockModules) | 1; };
  m_binary = QVThreshold::AdaptiveThshold(m_image, block(m_moduleSizes[0]), block(m_moduleSizes[1]),
                                          kDatamatrixComplementerThresholdCompensation);
  for (int side = 0; side < 4; ++side) {
    m_sides[side] = QV_LineSegmentEnhanced(m_area.GetVertex(side), m_area.GetVertex(side + 1));
    if (!m_image.isValidPoint(m_area.GetVertex(side).x, m_area.GetVertex(side).y)) return false;
  }

  SideList timing, undetermined;
  for (int side = 0; side < 4; ++side) {
    if (Kind(side) == SideType::Timing) timing.push_back(side);
    if (Kind(side) == SideType::Unknown) undetermined.push_back(side);
  }
  // Nothing has been turned yet, so a plain false is enough; exits after OrientByFinder go through
  // GiveUp.
  if (TimeIsUp()) return false;
  VerifyTimingSides(timing, undetermined);
  OrientByFinder(timing, undetermined);

  int singleAxis = -1;
  CountModules(undetermined, singleAxis);
  SnapToSymbolSize(undetermined, singleAxis);
  if (TimeIsUp()) return GiveUp();
  // The existing quadrilateral stands, and the counts stay in m_counts without being written to
  // the area.
  if (undetermined.empty()) return true;

  if (m_multiRegion && !CheckRegionWidth()) SnapToRegionWidth();
  // This must follow the final choice of counts, which it divides by, and precede RebuildSide,
  // which multiplies by the module sizes.
  MeasureKnownModuleSizes(undetermined);
  for (const int side : undetermined) m_sides[side] = RebuildSide((side + 2) & 3);
  if (TimeIsUp()) return GiveUp();

  QuadPoints corners = m_area.GetVertices();
  for (int corner = 0; corner < 4; ++corner) {
    // Parallel neighbours meet nowhere; the old vertex stays, where a point at the image's origin would wreck the
    // quadrilateral.
    QVPoint crossing = corners[corner];
    GetLineSegmentsIntersection(m_sides[(corner + 3) & 3], m_sides[corner], crossing);
    corners[corner] = crossing;
  }
  m_area.SetVertices(corners);
  for (const int side : undetermined) m_area.dataMatrix.refineEdge[side] = false;
  m_area.dataMatrix.rows = m_counts[0];
  m_area.dataMatrix.columns = m_counts[1];
  return true;
}

}  // namespace quorvex::qcr

/*
 * Finds the centre of an alignment pattern by tracing straight contour lines into closed outlines
 * with four turns. The grey window is binarised, and the lines of its contours are made to run
 * left to right or top to bottom before a spatial index files them. Lines near the expected place
 * become candidates that a tracer chains end to end, using up those it passes. An outline that
 * encloses a later one, with mostly dark pixels at the inner one's centre, sets the result.
 * Without one, the ring search gets the same binary window.
 */
#include <algorithm>
#include <array>
#include <vector>

#include "platform/analysis/contour_image.h"
#include "platform/analysis/line_set.h"
#include "platform/core/quad.h"
#include "platform/imaging/image_process.h"
#include "symbology/qr/alignment_centre_search.h"

namespace quorvex::qcr {
namespace {

// The window is binarised against the mean of 21 x 21 pixels; dark pixels 10 levels below it become 255.
constexpr int kThresholdBlock = 21;
constexpr int kThresholdCompensation = 10;
// The outlines are looked for within three modules of the expected centre.
constexpr float kSearchRadiusModules = 3;
// Two lines of an outline may leave a third of a module between them.
constexpr float kJointGapModules = 1.0f / 3;
// The dark centre module is tested over half a module around the centre.
constexpr float kCentreBlockHalfModules = 0.25f;
constexpr int kCornerCount = 4;

// The finest cells of the line index grow with the module: 32 pixels below 32-pixel modules, up to 256.
int IndexBlockSize(float moduleSize) {
  // The result is an exponent, not a size: a 40-pixel module gives 6, so cells of 64 pixels. The
  // index and the lookup in LinesNear have to use the same value.
  if (moduleSize < 32) return 5;
  if (moduleSize < 64) return 6;
  if (moduleSize < 128) return 7;
  return 8;
}

// The values index ContourQuadrilateral::corners and run clockwise from the top left, the order in
// which QV_Quad is given its corners here.
enum class AlignmentContourSearchCorner { TopLeft = 0, TopRight = 1, BottomRight = 2, BottomLeft = 3 };

struct ContourQuadrilateral {
  std::array<QVPoint, kCornerCount> corners{};
  // Counts changes of direction only, so a side broken into several lines along one axis adds
  // none.
  int turns = 0;
};

// `line` indexes the vector of contour lines. Once `available` is false it stays so, which limits
// a line to one trace.
struct Candidate {
  int line = 0;
  bool available = true;
};

// Which end of a line a trace goes on from.
enum class AlignmentContourSearchEnd { Last = 0, First = 1 };

struct LineJoinCandidate {
  int position = 0;  // In the candidate list.
  int line = 0;
  float distance = 0;
  // Tells which end touches the joint; the trace then leaves by the opposite end.
  bool joinsWithEnd = false;
  QuadRelation startRelation = QuadRelation::Inside;
  QuadRelation endRelation = QuadRelation::Inside;
};

QV_Quad SquareAround(QVPoint centre, int half) {
  return QV_Quad(centre + QVPoint(-half, -half), centre + QVPoint(half, -half), centre + QVPoint(half, half),
                 centre + QVPoint(-half, half));
}

int Coordinate(QVPoint point, int axis) { return axis == 0 ? point.x : point.y; }

// Where a turn from a line of one direction leaves its corner.
AlignmentContourSearchCorner TurnCorner(int direction, AlignmentContourSearchEnd from, bool joinsWithEnd) {
  // Direction 0 is horizontal. As lines run right or down, Last is the right or bottom end, and
  // `joinsWithEnd` means the same for the joined line. Leaving a horizontal line at its right end
  // for the top of a vertical one thus gives TopRight.
  if (direction == 0) {
    if (from == AlignmentContourSearchEnd::Last)
      return joinsWithEnd ? AlignmentContourSearchCorner::BottomRight : AlignmentContourSearchCorner::TopRight;
    return joinsWithEnd ? AlignmentContourSearchCorner::BottomLeft : AlignmentContourSearchCorner::TopLeft;
  }
  if (from == AlignmentContourSearchEnd::Last)
    return joinsWithEnd ? AlignmentContourSearchCorner::BottomRight : AlignmentContourSearchCorner::BottomLeft;
  return joinsWithEnd ? AlignmentContourSearchCorner::TopRight : AlignmentContourSearchCorner::TopLeft;
}

// Follows lines greedily from joint to joint without backtracking. It holds references, so both
// vectors must outlive it, and it changes the candidates.
class QuadrilateralTracer {
 public:
  QuadrilateralTracer(const std::vector<QV_ContourLine>& lines, std::vector<Candidate>& candidates, int maxGap)
      : m_lines(lines), m_candidates(candidates), m_maxGap(maxGap) {}

  std::vector<ContourQuadrilateral> TraceAll() {
    std::vector<ContourQuadrilateral> closed;
    // The start stays available during its own trace, since reaching it again is what closes the
    // outline. It is retired afterwards, whether or not the trace closed.
    for (Candidate& start : m_candidates) {
      if (!start.available) continue;
      ContourQuadrilateral quad;
      int current = start.line;
      AlignmentContourSearchEnd from = AlignmentContourSearchEnd::Last;
      // Each step uses up one candidate, so the loop ends even when the lines never close.
      while (true) {
        const int next = FindNextContourLine(quad, current, from);
        if (next < 0 || quad.turns > kCornerCount) break;
        if (next == start.line) {
          // A start in the middle of a broken side works too: the last join goes straight on and
          // the count is already four.
          if (quad.turns == kCornerCount) closed.push_back(quad);
          break;
        }
        current = next;
      }
      start.available = false;
    }
    return closed;
  }

 private:
  int FindNextContourLine(ContourQuadrilateral& quad, int current, AlignmentContourSearchEnd& from) {
    const QV_ContourLine& line = m_lines[current];
    const QVPoint joint = from == AlignmentContourSearchEnd::Last ? line.End() : line.Start();
    // The end by which the trace entered the current line; JoinOf uses it to refuse joins behind
    // the trace.
    const QVPoint other = from == AlignmentContourSearchEnd::Last ? line.Start() : line.End();
    const int direction = line.GetLineDirectionStatus();
    // At least one pixel each way: a 2-pixel module gives a gap of 0, yet neighbouring line ends
    // may still differ by a pixel.
    const QV_Quad jointBox = SquareAround(joint, std::max(1, m_maxGap));

    std::vector<LineJoinCandidate> joins;
    for (int position = 0; position < std::ssize(m_candidates); ++position) {
      const Candidate& candidate = m_candidates[position];
      if (!candidate.available || candidate.line == current) continue;
      if (auto join = JoinOf(position, jointBox, joint, other, direction, from)) joins.push_back(*join);
    }
    if (joins.empty()) return -1;
    // Equal distances keep the candidate order, which is that of the line numbers.
    std::ranges::stable_sort(joins, {}, &LineJoinCandidate::distance);

    const LineJoinCandidate& nearest = joins.front();
    const bool nearestLeavesBox =
        nearest.startRelation == QuadRelation::Outside || nearest.endRelation == QuadRelation::Outside;
    const auto sameDirection = [&](const LineJoinCandidate& join) {
      return m_lines[join.line].GetLineDirectionStatus() == direction;
    };
    // When the nearest line reaches out of the box and the joins offer both going straight on and
    // turning, the path is ambiguous and the trace ends. No further line is used up by this.
    if (nearestLeavesBox && std::ranges::any_of(joins, sameDirection) && !std::ranges::all_of(joins, sameDirection)) {
      return -1;
    }

    m_candidates[nearest.position].available = false;
    if (!sameDirection(nearest)) {
      ++quad.turns;
      // The corner is the end of the line being left, not the intersection of both lines, so it
      // can be off by about the joint gap.
      quad.corners[static_cast<int>(TurnCorner(direction, from, nearest.joinsWithEnd))] = joint;
    }
    from = nearest.joinsWithEnd ? AlignmentContourSearchEnd::First : AlignmentContourSearchEnd::Last;
    return nearest.line;
  }

  // Tests whether a candidate continues the trace at the joint, and by which of its ends.
  std::optional<LineJoinCandidate> JoinOf(int position, const QV_Quad& jointBox, QVPoint joint, QVPoint other,
                                          int direction, AlignmentContourSearchEnd from) const {
    const QV_ContourLine& line = m_lines[m_candidates[position].line];
    const QuadRelation startRelation = jointBox.CalcPointPositionRelation(line.Start());
    const QuadRelation endRelation = jointBox.CalcPointPositionRelation(line.End());
    const auto toStart = static_cast<float>(joint.DistanceTo(line.Start()));
    const auto toEnd = static_cast<float>(joint.DistanceTo(line.End()));
    // A line along the same axis has to go on the same way.
    if (line.GetLineDirectionStatus() == direction &&
        !(from == AlignmentContourSearchEnd::Last ? toStart < toEnd : toEnd < toStart)) {
      return std::nullopt;
    }
    const QVPoint nearer = toEnd > toStart ? line.Start() : line.End();
    // Matters for lines shorter than the box. With the joint at x = 12, the other end at 10 and a
    // gap of 3, a line ending at 9 is within the box but nearer to the other end, and is refused.
    if (nearer.DistanceTo(joint) > nearer.DistanceTo(other)) return std::nullopt;

    LineJoinCandidate join{.position = position,
                           .line = m_candidates[position].line,
                           .startRelation = startRelation,
                           .endRelation = endRelation};
    // Only the nearer end may join, and it must not be outside the box. A line with both ends
    // equally far from the joint is dropped.
    if (startRelation != QuadRelation::Outside && toEnd > toStart) {
      join.distance = toStart;
    } else if (endRelation != QuadRelation::Outside && toStart > toEnd) {
      join.distance = toEnd;
      join.joinsWithEnd = true;
    } else {
      return std::nullopt;
    }
    return join;
  }

  const std::vector<QV_ContourLine>& m_lines;
  std::vector<Candidate>& m_candidates;
  int m_maxGap;
};

// The lines that the index files in the cells of a square around the expected centre, each once.
std::vector<Candidate> LinesNear(const QVSpatialIndexOfLines& index, QVPoint centre, float moduleSize, int width,
                                 int height, int blockSize) {
  // A 10-pixel module gives 30 pixels each way. Whole cells are read, so lines beyond this square
  // can come along.
  const QV_Quad square = SquareAround(centre, MathUtils::round(kSearchRadiusModules * moduleSize));
  std::vector<int> lines;
  for (QVPoint cell : square.GetAllPixels(blockSize, width, height)) {
    for (const QVSpatialIndexOfLines::Entry& entry : index.EntriesInCell(cell)) lines.push_back(entry.line);
  }
  // Several cells can list the same line. Availability is kept per candidate, so a duplicate could
  // be used twice.
  std::ranges::sort(lines);
  const auto [last, end] = std::ranges::unique(lines);
  lines.erase(last, end);
  std::vector<Candidate> candidates;
  candidates.reserve(lines.size());
  for (int line : lines) candidates.push_back({line, true});
  return candidates;
}

// More than half of the pixels within `half` of the centre are dark; the block is clipped to the window.
bool IsMostlyDark(const QVMatrix& binaryWindow, QVPoint centre, int half) {
  const int top = std::max(centre.y - half, 0);
  const int bottom = std::min(centre.y + half, binaryWindow.GetRows() - 1);
  const int left = std::max(centre.x - half, 0);
  const int right = std::min(centre.x + half, binaryWindow.GetCols() - 1);
  if (top > bottom || left > right) return false;
  int dark = 0;
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) dark += binaryWindow.at(x, y) == kInk;
  }
  // The clipped area is what counts: a full 5 x 5 block needs 13 dark pixels, and exactly half is
  // not enough.
  return 2 * dark > (bottom - top + 1) * (right - left + 1);
}

QVPoint CentreOf(const ContourQuadrilateral& quad) {
  QVPoint sum;
  for (QVPoint corner : quad.corners) sum = sum + corner;
  // Integer division drops the fraction, so the centre is a whole pixel.
  return {sum.x / kCornerCount, sum.y / kCornerCount};
}

// One corner of the inner outline that is not Inside rejects the pair.
bool AlignmentContourSearchContains(const ContourQuadrilateral& outer, const ContourQuadrilateral& inner) {
  const QV_Quad outline(outer.corners[0], outer.corners[1], outer.corners[2], outer.corners[3]);
  return std::ranges::all_of(
      inner.corners, [&](QVPoint corner) { return outline.CalcPointPositionRelation(corner) == QuadRelation::Inside; });
}

}  // namespace

// `index` must have been built from these `lines` with this `blockSize`, because its entries are
// positions in that vector. The record is left as it was when no pair fits.
void FindNestedQuadrilaterals(AlignmentSearchRecord& record, const QVMatrix& binaryWindow,
                              const QVSpatialIndexOfLines& index, const std::vector<QV_ContourLine>& lines,
                              float moduleSize, int blockSize) {
  const int width = binaryWindow.GetCols();
  const int height = binaryWindow.GetRows();
  const QVPoint laidOut = record.laidOut;
  if (laidOut.x < 0 || laidOut.x > width || laidOut.y < 0 || laidOut.y > height) return;
  std::vector<Candidate> candidates = LinesNear(index, laidOut, moduleSize, width, height, blockSize);
  if (candidates.empty()) return;

  QuadrilateralTracer tracer(lines, candidates, MathUtils::trunc(moduleSize * kJointGapModules));
  const std::vector<ContourQuadrilateral> quads = tracer.TraceAll();
  // Below 4-pixel modules this is 0, and the centre pixel alone decides.
  const int half = MathUtils::trunc(moduleSize * kCentreBlockHalfModules);
  for (size_t i = 0; i < quads.size(); ++i) {
    // An outline is only tested against later ones, so the enclosing one has to be traced first.
    // The edges of the dark ring and of the centre module share one centre, so different nested
    // pairs give about the same result.
    for (size_t j = i + 1; j < quads.size(); ++j) {
      if (!AlignmentContourSearchContains(quads[i], quads[j])) continue;
      const QVPoint centre = CentreOf(quads[j]);
      if (IsMostlyDark(binaryWindow, centre, half)) {
        record.found = centre;
        return;
      }
    }
  }
}

// Expects `found` at its default: a positive x left from an earlier search would survive a failed
// trace and keep the ring search from running.
void SearchAlignmentPatternCentre(AlignmentSearchRecord& record, const QVMatrix& window, float moduleSize,
                                  const QVTimeoutChecker* timeout) {
  const QVMatrix binaryWindow =
      QVThreshold::AdaptiveThshold(window, kThresholdBlock, kThresholdBlock, kThresholdCompensation);
  if (binaryWindow.empty()) return;
  const QVContourImg contours(binaryWindow, timeout);
  const QVImgLineSet lineSet(contours);
  // Every line runs the way its main axis grows: left to right, or top to bottom.
  std::vector<QV_ContourLine> lines(lineSet.GetLinesVec().begin(), lineSet.GetLinesVec().end());
  // TurnCorner and the straight-on test in JoinOf depend on this order of the ends.
  for (QV_ContourLine& line : lines) {
    const int axis = line.GetLineDirectionStatus();
    if (Coordinate(line.Start(), axis) > Coordinate(line.End(), axis)) line.SwapVertices();
  }
  const int blockSize = IndexBlockSize(moduleSize);
  // Built after the swaps, from the same vector that the tracer reads by line number.
  const QVSpatialIndexOfLines index(window.GetRows(), window.GetCols(), lines, blockSize);

  FindNestedQuadrilaterals(record, binaryWindow, index, lines, moduleSize, blockSize);
  if (record.found.x <= 0) LocateAlignmentCentreByRing(window, binaryWindow, moduleSize, record, timeout);
}

}  // namespace quorvex::qcr

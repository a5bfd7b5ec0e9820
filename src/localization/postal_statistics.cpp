#include "localization/postal_statistics.h"

#include <algorithm>
#include <array>

#include "codemodel/geometry.h"

namespace quorvex::qcr {
namespace {

using PostalStatisticsLine = QV_LineSegmentEnhanced;
using MathUtils::AngleDistance;
using MathUtils::Wrap;

constexpr int kHalfTurn = 180;
constexpr size_t kMinBandMembers = 10;

// How far a point lies in a direction.
double PostalStatisticsAlong(QVPoint point, int degrees) {
  const double radians = MathUtils::ToRadians(degrees);
  return point.x * std::cos(radians) + point.y * std::sin(radians);
}

struct Bar {
  QVPoint centre;
  float length;
};

// Bars of one height stand on one level, so the commonest direction between two such bars is that of the code.
int RefineAxisAngle(std::span<const Bar> bars, int estimate) {
  constexpr int kMaxDeviation = 15;
  std::array<int, 2 * kMaxDeviation + 1> votes{};
  for (size_t i = 0; i < bars.size(); ++i) {
    for (const Bar& other : bars.subspan(i + 1)) {
      const float length = std::trunc(bars[i].length);
      if (length < 0.9f * other.length || length > 1.1f * other.length) continue;
      const size_t bin =
          Wrap(PostalStatisticsLine(bars[i].centre, other.centre).GetAngle() - estimate + kMaxDeviation, kHalfTurn);
      if (bin < votes.size()) ++votes[bin];
    }
  }
  const auto best = std::ranges::max_element(votes);
  return *best == 0 ? estimate : Wrap(estimate - kMaxDeviation + static_cast<int>(best - votes.begin()), kHalfTurn);
}

// How many bars cover each level across the axis of a code.
class BandHistogram {
 public:
  // The levels span the bounding box of the points.
  BandHistogram(std::span<const QVPoint> points, int axis, float binSize) : m_across(axis - 90), m_binSize(binSize) {
    const QVRect box = BoundingRectOfPoints(points);
    const int right = box.Right() - 1, bottom = box.Bottom() - 1;
    const auto [low, high] = std::minmax(
        {PostalStatisticsAlong({box.x, box.y}, m_across), PostalStatisticsAlong({right, box.y}, m_across),
         PostalStatisticsAlong({box.x, bottom}, m_across), PostalStatisticsAlong({right, bottom}, m_across)});
    m_origin = low;
    m_counts.resize(MathUtils::trunc((high - low) / binSize) + 1);
  }

  double Level(QVPoint point) const { return PostalStatisticsAlong(point, m_across) - m_origin; }

  // Returns the bins between the two levels.
  MemberRange Add(double from, double to) {
    const MemberRange bins{Bin(std::min(from, to)), Bin(std::max(from, to))};
    for (int bin = bins.first; bin <= bins.last; ++bin) ++m_counts[bin];
    return bins;
  }

  // The well covered bins around the best covered one; an empty range when even that has few bars.
  MemberRange DensestBand() const {
    const auto peak = std::ranges::max_element(m_counts);
    if (*peak < static_cast<int>(kMinBandMembers)) return {0, -1};
    const auto isSparse = [threshold = std::max(2, *peak / 4)](int count) { return count <= threshold; };
    const auto first = std::find_if(std::make_reverse_iterator(peak), m_counts.rend(), isSparse).base();
    const auto end = std::find_if(peak, m_counts.end(), isSparse);
    return {static_cast<int>(first - m_counts.begin()), static_cast<int>(end - m_counts.begin()) - 1};
  }

 private:
  int Bin(double level) const { return std::clamp<int>(MathUtils::trunc(level / m_binSize), 0, m_counts.size() - 1); }

  int m_across;
  float m_binSize;
  double m_origin;
  std::vector<int> m_counts;
};

std::vector<QVPoint> BlockCentres(const QVContourImg& source) {
  std::vector<QVPoint> centres;
  for (int block = 0; block < source.BarBlockCount(); ++block) centres.push_back(source.BarBlock(block).center);
  return centres;
}

std::vector<QVPoint> LineMiddles(const QVImgLineSet& lineSet) {
  std::vector<QVPoint> middles;
  for (const QV_ContourLine& line : lineSet.GetLinesVec()) middles.push_back(line.GetMidPoint());
  return middles;
}

using AngleHistogram = std::array<int, kHalfTurn>;

// The foot of a peak on one side: down its slope, and over any rise that stays above half its height. A range does not
// grow through 179 and 0, whichever side it grows on; only merging two peaks makes one that runs through them.
int FindPeakFoot(const AngleHistogram& counts, const std::array<bool, kHalfTurn>& covered, int peak, int step) {
  int bin = peak;
  for (int next = bin + step; next >= 0 && next < kHalfTurn && !covered[next]; bin = next, next += step) {
    // A slope goes down to bins of half the least peak count, which is a single angle.
    const bool falls = counts[next] <= counts[bin] && counts[next] > 0;
    if (!falls && (bin == peak || 2 * counts[bin] <= counts[peak])) break;
  }
  return bin;
}

void AddAnglePeak(std::vector<AnglePeak>& peaks, const AnglePeak& peak) {
  constexpr int kSamePeak = 5;
  const auto near = std::ranges::find_if(
      peaks, [&](const AnglePeak& other) { return AngleDistance(other.angle, peak.angle, kHalfTurn) <= kSamePeak; });
  if (near == peaks.end()) return peaks.push_back(peak);
  if (Wrap(near->first - peak.first, kHalfTurn) < 90) near->first = peak.first;
  if (Wrap(peak.last - near->last, kHalfTurn) < 90) near->last = peak.last;
}

}  // namespace

std::vector<AnglePeak> FindAnglePeaks(std::span<const int> angles) {
  constexpr int kMinCount = 3;
  AngleHistogram counts{};
  for (const int angle : angles) ++counts[angle];

  std::vector<AnglePeak> peaks;
  std::array<bool, kHalfTurn> covered{};
  // `FindNextAnglePeak` is folded into this loop: each pass takes the highest bin not yet covered and bounds its peak,
  // and the loop ends when none reaches the minimum count.
  while (true) {
    int highest = -1;
    for (int bin = 0; bin < kHalfTurn; ++bin) {
      if (!covered[bin] && counts[bin] >= (highest < 0 ? kMinCount : counts[highest])) highest = bin;
    }
    if (highest < 0) return peaks;
    AddAnglePeak(peaks,
                 {highest, FindPeakFoot(counts, covered, highest, -1), FindPeakFoot(counts, covered, highest, 1)});
    // A peak merged into a neighbour whose range cannot reach it would be chosen again and again: it is taken once.
    covered[highest] = true;
    for (int bin = 0; bin < kHalfTurn; ++bin) {
      covered[bin] |= std::ranges::any_of(peaks, [bin](const AnglePeak& peak) { return peak.Covers(bin); });
    }
  }
}

PointCrowd::PointCrowd(const QVMatrix& image, int blockSize, std::vector<QVPoint> points)
    : m_index(image.GetRows(), image.GetCols(), blockSize), m_points(std::move(points)), m_used(m_points.size()) {
  for (int id = 0; id < std::ssize(m_points); ++id)
    m_index.InsertCentralPointOfPolygonsToSpatialIndex(m_points[id], id);
}

void PointCrowd::Consume(std::span<const int> ids) {
  for (const int id : ids) {
    if (!m_used[id]) m_index.EraseGivenPolygonsCountInfo(m_points[id]);
    m_used[id] = true;
  }
}

void PointCrowd::ConsumeInQuad(const QV_Quad& quad) {
  for (const QVPoint cell : m_index.CellsOfQuad(quad.GetVertices())) Consume(m_index.IdsInCell(cell));
}

void PointCrowd::ConsumeInsideQuad(const QV_Quad& quad) {
  const QuadPoints& corners = quad.GetVertices();
  for (const QVPoint cell : m_index.CellsOfQuad(corners)) {
    const std::span<const int> filed = m_index.IdsInCell(cell);
    std::vector<int> ids(filed.begin(), filed.end());
    std::erase_if(ids, [&](int id) { return !IsPointInsideQuad(m_points[id], corners); });
    Consume(ids);
  }
}

// A `PolygonIndexSetInBlock` is merged into the plain list of ids that the index gives for the block.
std::vector<int> PointCrowd::UnusedIn(const QVSpatialIndexOfPolygons::Block& block, Removal removal) const {
  std::vector<int> ids = m_index.GetPolygonIndexSetInBlock(block);
  if (removal == Removal::KeepOrder) {
    std::erase_if(ids, [this](int id) { return m_used[id]; });
    return ids;
  }
  // Each used one takes the last in its place; the order of the rest decides which block leads a group.
  for (size_t i = 0; i < ids.size();) {
    if (!m_used[ids[i]]) {
      ++i;
      continue;
    }
    ids[i] = ids.back();
    ids.pop_back();
  }
  return ids;
}

PostalBlockStatistics::PostalBlockStatistics(const QVContourImg& source)
    : PointCrowd(source.GetBinImg(), QVSpatialIndex::kDefaultBlockSize, BlockCentres(source)), m_source(source) {}

std::optional<ContourZoneInfo> PostalBlockStatistics::NextBlockGroup() {
  constexpr int kCrowd = 15, kAngleTolerance = 10;
  const auto cell = m_index.GetMinBlockWithGivenNumOfPolygons(kCrowd);
  if (!cell) return std::nullopt;
  // A cell that holds no group leaves the index; the search ends there all the same.
  const std::vector<int> cellBlocks = UnusedIn(*cell, Removal::SwapWithLast);
  const std::optional<int> angle = FindDominantBlockAngle(cellBlocks);
  if (!angle) {
    Consume(cellBlocks);
    return std::nullopt;
  }

  std::vector<int> blocks = cellBlocks;
  std::erase_if(blocks, [&](int block) {
    return AngleDistance(m_source.BarBlock(block).angle, *angle, kHalfTurn) > kAngleTolerance;
  });
  std::vector<int> group = SelectDensestBand(blocks, *angle);
  if (group.size() <= kMinBandMembers) {
    Consume(cellBlocks);
    return std::nullopt;
  }
  return OrderGroupAlongAxis(std::move(group), *angle);
}

std::optional<int> PostalBlockStatistics::FindDominantBlockAngle(std::span<const int> blocks) const {
  constexpr int kSpread = 4;
  constexpr double kMinShare = 0.6;
  AngleHistogram counts{};
  for (const int block : blocks) ++counts[Wrap(m_source.BarBlock(block).angle, kHalfTurn)];
  const int angle = static_cast<int>(std::ranges::max_element(counts) - counts.begin());
  int near = 0;
  for (int offset = -kSpread; offset <= kSpread; ++offset) near += counts[Wrap(angle + offset, kHalfTurn)];
  // Kept: a cell without blocks has no direction, so it fails rather than pass on an angle no block has. It changes
  // nothing seen from outside: the cell that the index offers still holds the crowd of unused blocks it was chosen for.
  if (near == 0 || near < kMinShare * blocks.size()) return std::nullopt;
  return angle;
}

// The blocks whose middle lies in the band.
std::vector<int> PostalBlockStatistics::SelectDensestBand(std::span<const int> blocks, int angle) const {
  constexpr float kBinSize = 2;
  std::vector<Bar> bars;
  std::vector<QVPoint> points;
  for (const int index : blocks) {
    const CodeConnBlock& block = m_source.BarBlock(index);
    bars.push_back({block.center, static_cast<float>(block.length)});
    points.insert(points.end(), block.vertices.begin(), block.vertices.end());
  }
  BandHistogram histogram(points, RefineAxisAngle(bars, angle), kBinSize);
  // Bar blocks are built with their long sides from the second vertex to the third, so that side is taken with no flag
  // to ask; the refined axis is never negative, so every angle selects.
  std::vector<int> middles;
  for (const int index : blocks) {
    const auto& vertices = m_source.BarBlock(index).vertices;
    const MemberRange bins = histogram.Add(histogram.Level(vertices[1]), histogram.Level(vertices[2]));
    middles.push_back((bins.first + bins.last) / 2);
  }

  const MemberRange band = histogram.DensestBand();
  std::vector<int> group;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (middles[i] >= band.first && middles[i] <= band.last) group.push_back(blocks[i]);
  }
  return group;
}

// The group runs from the first block's first vertex towards its second, across the bars. Groups of ten blocks or fewer
// were turned away before, so there is no count to test here.
ContourZoneInfo PostalBlockStatistics::OrderGroupAlongAxis(std::vector<int> blocks, int angle) const {
  const int barAngle = (angle + 90) % kHalfTurn;
  const double slope = std::tan(MathUtils::ToRadians(barAngle));
  const auto keyOf = [&](QVPoint point) {
    return barAngle == 90 ? point.x : MathUtils::trunc(point.x * slope - point.y);
  };
  // The long sides of a bar block run from its second vertex to its third.
  const auto& vertices = m_source.BarBlock(blocks.front()).vertices;
  const auto centreKey = [&](int block) { return keyOf(m_points[block]); };
  if (keyOf(vertices[0]) < keyOf(vertices[1])) {
    std::ranges::stable_sort(blocks, std::less(), centreKey);
  } else {
    std::ranges::stable_sort(blocks, std::greater(), centreKey);
  }
  const int direction = Wrap(PostalStatisticsLine(vertices[1], vertices[2]).GetAngle() + 270, 360);
  return {.blockIndices = std::move(blocks), .directionAngle = direction};
}

// `InsertLinesIntoSpatialIndex` is folded into this constructor: the lines enter the index by their middle points, as
// every other point crowd's points do.
PostalLineStatistics::PostalLineStatistics(const QVContourImg& source, const QVImgLineSet& lineSet)
    : PointCrowd(source.GetBinImg(), QVSpatialIndex::kDefaultBlockSize + 1, LineMiddles(lineSet)),
      m_lines(lineSet.GetLinesVec()) {}

std::vector<ZoneMemberRecord> PostalLineStatistics::NextLineGroup() {
  constexpr int kCrowd = 40;
  while (const auto cell = m_index.GetMinBlockWithGivenNumOfPolygons(kCrowd)) {
    std::vector<ZoneMemberRecord> edges = FindLineGroup(UnusedIn(*cell, Removal::KeepOrder));
    if (!edges.empty()) return edges;
    m_index.ExcludeBlock(*cell);
  }
  return {};
}

std::vector<ZoneMemberRecord> PostalLineStatistics::FindLineGroup(std::span<const int> lines) {
  std::vector<int> angles;
  for (const int line : lines) angles.push_back(m_lines[line].GetAngle(AngleDomain::Undirected));
  for (const AnglePeak& peak : FindAnglePeaks(angles)) {
    std::vector<int> members;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (peak.Covers(angles[i])) members.push_back(lines[i]);
    }
    if (members.size() < kMinBandMembers) continue;
    std::vector<int> group = SelectDensestBand(members, peak.angle);
    const bool found = group.size() >= kMinBandMembers;
    // A group's lines are consumed here as it is returned, so that the caller need not mark them.
    Consume(found ? group : members);
    if (found) return OrderLinesAlongAxis(std::move(group), peak.angle);
  }
  return {};
}

// The lines that lie wholly in the band. The axis is refined here, from the bars' direction turned a quarter turn, as
// for the blocks: both searches call the refinement only on their way into the band.
std::vector<int> PostalLineStatistics::SelectDensestBand(std::span<const int> lines, int angle) const {
  constexpr float kBinSize = 5;
  std::vector<Bar> bars;
  std::vector<QVPoint> points;
  for (const int line : lines) {
    bars.push_back({m_points[line], m_lines[line].GetRealLength()});
    points.insert(points.end(), {m_lines[line].Start(), m_lines[line].End()});
  }
  BandHistogram histogram(points, RefineAxisAngle(bars, (angle + 90) % kHalfTurn), kBinSize);
  std::vector<MemberRange> covered;
  for (const Bar& bar : bars) {
    const int middle = MathUtils::trunc(histogram.Level(bar.centre));
    covered.push_back(histogram.Add(middle - bar.length / 2, middle + bar.length / 2));
  }

  const MemberRange band = histogram.DensestBand();
  std::vector<int> group;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (covered[i].first >= band.first && covered[i].last <= band.last) group.push_back(lines[i]);
  }
  return group;
}

// The lines run across the bars; each offset is the distance from the first line towards that line's left.
std::vector<ZoneMemberRecord> PostalLineStatistics::OrderLinesAlongAxis(std::vector<int> lines, int angle) const {
  const double slope = std::tan(MathUtils::ToRadians(angle));
  const auto keyOf = [&](int line) {
    const QVPoint middle = m_points[line];
    return angle == 90 ? middle.x : MathUtils::trunc(middle.y - middle.x * slope);
  };
  if (angle > 90) {
    std::ranges::stable_sort(lines, std::less(), keyOf);
  } else {
    std::ranges::stable_sort(lines, std::greater(), keyOf);
  }

  const int firstAngle = m_lines[lines.front()].GetAngle();
  const bool upright = firstAngle == 90 || firstAngle == 270;
  const double across = upright ? 1.0 : std::abs(std::cos(MathUtils::ToRadians(firstAngle)));
  // Offsets grow towards the first line's left, as the postal line locator counts the lines it adds, so that it
  // searches beyond the outermost edges and not back over the bars. Negating when that line points into the lower
  // half-turn gives the left only for an upright line: any other direction would grow the group inwards (a POSTNET
  // turned 17 degrees, of 84 drawn postal symbols, and one turned 30 degrees, are then no longer read).
  const double scale = (firstAngle < kHalfTurn) == upright ? -across : across;
  const int firstKey = keyOf(lines.front());

  std::vector<ZoneMemberRecord> edges;
  for (const int line : lines) {
    const int turn = std::abs(m_lines[line].GetAngle() - firstAngle);
    edges.push_back({line, static_cast<float>(std::abs(keyOf(line) - firstKey) * scale), turn < 91 || turn > 270});
  }
  return edges;
}

}  // namespace quorvex::qcr

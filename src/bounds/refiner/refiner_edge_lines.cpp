// Finding where the module edges of a code begin and end, on the code's quadrilateral rectified to an upright
// rectangle: column and row grey profiles give the rectangle, the module pitches and the edge contrast.
#include <algorithm>
#include <cmath>
#include <optional>

#include "bounds/refiner/dpm_statistics.h"
#include "bounds/refiner/quad_refiner.h"
#include "bounds/refiner/refiner_profiles.h"
#include "platform/core/math_utils.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {
namespace {

constexpr int kMinWarpSize = 5;
constexpr int kRefinerEdgeLinesMaxWarpSize = 10000;
// Mark grids this sure of equal pitches above this size keep their pitches.
constexpr int kSurePitchConfidence = 100;
constexpr int kMinPitchForSureGrid = 10;
// Gaps between module edges larger than this many mean gaps cut off stray edges.
constexpr float kStrayGap = 3.0f;
constexpr float kStrayGapOnMarks = 4.0f;
constexpr float kContrastDecay = 0.9f;

struct Rectified {
  Matrix3 transform;
  bool upright = true;  // the second corner's line points down from the first
};

// The map that turns the quadrilateral's corner 1 into a right angle with edge 1-0 horizontal.
std::optional<Rectified> RectifyingTransform(const std::array<QVPoint, 4>& corners) {
  QV_LineSegmentEnhanced a(corners[1], corners[0]);
  QV_LineSegmentEnhanced b(corners[1], corners[2]);
  SquareUp(a, b);
  const bool upright = !(b.End().y < a.End().y);
  QuadPointsF target{ToFloat(a.End()), ToFloat(corners[1]), ToFloat(b.End()), ToFloat(b.End() + a.End() - corners[1])};
  float minX = target[0].x;
  float minY = target[0].y;
  for (const QVPointF p : target) {
    minX = std::min(minX, p.x);
    minY = std::min(minY, p.y);
  }
  for (QVPointF& p : target) p = {p.x - std::min(minX, 0.0f), p.y - std::min(minY, 0.0f)};
  const QuadPointsF source{ToFloat(corners[0]), ToFloat(corners[1]), ToFloat(corners[2]), ToFloat(corners[3])};
  // Three corners on a line have no rectifying map; such a quadrilateral is left as it is.
  const std::optional<Matrix3> transform = QVTransform::GetPerspectiveTransform(source, target);
  if (!transform) return std::nullopt;
  return Rectified{*transform, upright};
}

std::array<int, 4> MappedBox(const Matrix3& transform, const std::array<QVPoint, 4>& points) {
  std::array<QVPoint, 4> mapped = transform.Map(points);
  return CodeAreaQuadRefiner::GetCornersBoundingBox(mapped);
}

// Mean grey per column (axis 0) or per row (axis 1) of a rectangle of the image, summed a pixel at a time: byte sums
// are exact in double, and the mean is taken in single precision.
std::vector<double> AxisProfile(const QVMatrix& image, const QVRect& rect, int axis, bool inverted) {
  const int length = axis == 0 ? rect.width : rect.height;
  const int across = axis == 0 ? rect.height : rect.width;
  std::vector<double> profile(std::max(0, length), 0.0);
  for (int y = rect.y; y < rect.Bottom(); ++y) {
    const std::uint8_t* row = image.ptr(y);
    for (int x = rect.x; x < rect.Right(); ++x) profile[axis == 0 ? x - rect.x : y - rect.y] += row[x];
  }
  for (double& value : profile) {
    value = static_cast<float>(value) / static_cast<float>(across);
    if (inverted) value = 255.0 - value;
  }
  return profile;
}

double MeanOfSortedRange(std::vector<double> values, int from, int to) {
  std::sort(values.begin(), values.end());
  // Too few turning points leave the share empty; its mean is then 0, so the levels of the other kind alone set the
  // swing.
  if (from < 0) from = 0;
  if (to > static_cast<int>(values.size())) to = static_cast<int>(values.size());
  if (from >= to) return 0.0;
  double sum = 0.0;
  for (int i = from; i < to; ++i) sum += values[i];
  return sum / (to - from);
}

std::vector<double> LevelsAt(const std::vector<double>& profile, const std::vector<int>& positions) {
  std::vector<double> levels;
  for (const int i : positions) levels.push_back(profile[i]);
  return levels;
}

std::vector<int> RefinerEdgeLinesGaps(const std::vector<int>& positions) {
  std::vector<int> gaps;
  for (std::size_t i = 1; i < positions.size(); ++i) gaps.push_back(positions[i] - positions[i - 1]);
  return gaps;
}

struct AxisEdges {
  std::vector<int> maxima;
  std::vector<int> minima;
  std::vector<int> merged;  // ascending
};

// The strong turning points of a difference profile: the rises and falls at the module edges.
AxisEdges FindModuleEdges(const std::vector<double>& d) {
  AxisEdges edges;
  // Kept for safety only: the box is at least three pixels across, so a difference profile is never empty here.
  if (d.empty()) return edges;
  const auto [low, high] = std::minmax_element(d.begin(), d.end());
  FindProfileExtrema(d, edges.maxima, edges.minima, {1, 0, -1.0, std::max(2.0, 0.1 * (*high - *low))});
  const int m = static_cast<int>(edges.maxima.size());
  const int n = static_cast<int>(edges.minima.size());
  const double rise = MeanOfSortedRange(LevelsAt(d, edges.maxima), static_cast<int>(0.39999998 * m), m - 1);
  const double fall = MeanOfSortedRange(LevelsAt(d, edges.minima), 1, static_cast<int>(0.6 * n));
  const double swing = std::abs(rise - fall);
  const double half = swing * 0.5;
  AxisEdges second;
  FindProfileExtrema(d, second.maxima, second.minima, {1, 0, -1.0, 0.2 * swing});
  int start = 0;
  if (!second.maxima.empty() && !second.minima.empty()) {
    const int f = std::min(second.maxima[0], second.minima[0]);
    start = f >= 5 && d[f] > 1.5 * half && d[f] - d[f - 3] > half ? f - 3 : f;
  }
  edges = {};
  FindProfileExtrema(d, edges.maxima, edges.minima, {1, start, -1.0, half});
  edges.merged = edges.maxima;
  edges.merged.insert(edges.merged.end(), edges.minima.begin(), edges.minima.end());
  std::sort(edges.merged.begin(), edges.merged.end());
  return edges;
}

// Drops stray edges beyond a gap much larger than the mean gap; gives the mean gap.
float DropStrayEdges(std::vector<int>& positions, int profileLength, bool onMarks) {
  const int least = std::max(2, profileLength / 50);
  float sum = 0.0f;
  int count = 0;
  for (const int gap : RefinerEdgeLinesGaps(positions))
    if (gap > least) {
      sum += static_cast<float>(gap);
      ++count;
    }
  const float mean = count > 0 ? sum / static_cast<float>(count) : static_cast<float>(least);
  const float limit = (onMarks ? kStrayGapOnMarks : kStrayGap) * mean;
  // From the last gap down to the first, so that one stray edge before the code goes as one after it does.
  for (int i = static_cast<int>(positions.size()) - 1; i >= 1 && i < static_cast<int>(positions.size()); --i) {
    if (static_cast<float>(positions[i] - positions[i - 1]) <= limit) continue;
    if (i < static_cast<int>(positions.size()) / 2) {
      positions.erase(positions.begin(), positions.begin() + i);
      break;
    }
    positions.erase(positions.begin() + i, positions.end());
  }
  return mean;
}

int CountIn(const std::vector<int>& coordinates, float from, float to, bool closedFrom) {
  int count = 0;
  for (const int c : coordinates)
    if ((closedFrom ? c >= from : c > from) && (closedFrom ? c < to : c <= to)) ++count;
  return count;
}

// Narrows the range to the outermost module edges that marks lie beyond.
void NarrowToMarks(const std::vector<int>& positions, const std::vector<int>& marks, float meanGap, float markSize,
                   int& lo, int& hi) {
  const int last = static_cast<int>(positions.size()) - 1;
  const float reach = std::min(2.0f * markSize, 1.5f * meanGap);
  bool leftOpen = true;
  bool rightOpen = true;
  for (int s = 0; s < static_cast<int>(positions.size()) / 2 && (leftOpen || rightOpen); ++s) {
    if (leftOpen) {
      const int a = positions[s];
      if (s >= 1) lo = positions[s - 1];
      const int count = CountIn(marks, static_cast<float>(lo), static_cast<float>(a), true);
      if (count >= 2 || (count == 1 && CountIn(marks, static_cast<float>(a), a + reach, true) > 0)) leftOpen = false;
    }
    if (rightOpen) {
      const int b = positions[last - s];
      if (s >= 1) hi = positions[last - s + 1];
      const int count = CountIn(marks, static_cast<float>(b), static_cast<float>(hi), false);
      if (count >= 2 || (count == 1 && CountIn(marks, b - reach, static_cast<float>(b), true) > 0)) rightOpen = false;
    }
  }
}

struct AxisContrast {
  float contrast = 0.0f;
  float high = 0.0f;
  int turningPoints = 0;
};

AxisContrast MeasureContrast(const std::vector<double>& profile) {
  AxisContrast result;
  const int n = static_cast<int>(profile.size());
  std::vector<double> sorted = profile;
  std::sort(sorted.begin(), sorted.end());
  const int quarter = n / 4;
  int spread = 0;
  for (int i = 0; i < quarter; ++i) spread = static_cast<int>(spread + (sorted[n - 1 - i] - sorted[i]));
  spread = quarter > 0 ? spread / quarter : 0;
  std::vector<int> maxima;
  std::vector<int> minima;
  FindProfileExtrema(profile, maxima, minima, {1, 0, -1.0, std::max(2.0, 0.6 * spread)});
  result.turningPoints = static_cast<int>(std::max(maxima.size(), minima.size()));
  // A profile without maxima has a high level of 0, and so gives the edge contrast 0 for that axis.
  const auto meanAt = [&](const std::vector<int>& at) {
    double sum = 0.0;
    for (const int i : at) sum += profile[i];
    return at.empty() ? 0.0 : sum / static_cast<double>(at.size());
  };
  result.high = static_cast<float>(meanAt(maxima));
  result.contrast = maxima.size() < 2 || minima.size() < 2 ? 0.6f * static_cast<float>(spread)
                                                           : static_cast<float>(std::abs(result.high - meanAt(minima)));
  return result;
}

}  // namespace

// The edge contrast and the returned contrast are the only contrasts this search yields: no pass contrast is kept
// beside them, as nothing would read one.
EdgeLineSearch CodeAreaQuadRefiner::SearchEdgeLines() {
  EdgeLineSearch result;
  CodeAreaRefineInfo& record = Record();
  bool measurePitch = true;
  const int pmax = std::max(record.pitchA, record.pitchB);
  const int pmin = std::min(record.pitchA, record.pitchB);
  if (record.markConfidence >= kSurePitchConfidence && pmin > kMinPitchForSureGrid &&
      (static_cast<float>(pmax) / static_cast<float>(pmin) < 1.1f || pmax - pmin < 2)) {
    measurePitch = false;
  } else {
    // Pitches more than twice the mark size are measured again only when they exceed it by less than 9 pixels; a
    // mark size of 0 makes every positive pitch more than twice it.
    const int smaller = std::min(record.markWidth, record.markHeight);
    const bool farAboveMarks =
        smaller > 0 ? static_cast<float>(pmin) / static_cast<float>(smaller) > 2.0f : smaller == 0 && pmin > 0;
    if (farAboveMarks) measurePitch = pmin - smaller < 9;
  }

  const std::optional<Rectified> rectified = RectifyingTransform(record.vertices);
  // No map, or no image to rectify: the quadrilateral stays as it is.
  if (!rectified || m_profileImage.empty()) return result;
  const Matrix3& transform = rectified->transform;
  const std::array<int, 4> imageBox = MappedBox(
      transform, {QVPoint(0, 0), QVPoint(m_profileImage.GetCols(), 0),
                  QVPoint(m_profileImage.GetCols(), m_profileImage.GetRows()), QVPoint(0, m_profileImage.GetRows())});
  const int width = std::clamp(imageBox[1], kMinWarpSize, kRefinerEdgeLinesMaxWarpSize);
  const int height = std::clamp(imageBox[3], kMinWarpSize, kRefinerEdgeLinesMaxWarpSize);
  const std::array<int, 4> quadBox = MappedBox(transform, record.vertices);
  const QVPoint origin(std::max(0, quadBox[0]), std::max(0, quadBox[2]));
  const QVPoint far(std::min(quadBox[1] - 1, width - 1), std::min(quadBox[3] - 1, height - 1));
  // A box less than three pixels across, or one past the rectified image, has no module edges to read: the
  // quadrilateral stays, where a range from it would fold the corners onto a line.
  if (far.x <= origin.x + 1 || far.y <= origin.y + 1) return result;
  const QVRect crop{origin.x, origin.y, far.x - origin.x + 1, far.y - origin.y + 1};
  // Only the quad's box of the rectified image is read: that part alone is warped, its pixels as in the whole.
  const QVMatrix warped =
      QVTransform::QVWarpPerspectivePart(m_profileImage, transform, width, height, crop, Interpolation::Linear, 0);
  // A part the warp could not fill has no profile to read: the quadrilateral stays.
  if (warped.empty()) return result;
  const auto inWarped = [&](const QVRect& rect) {
    return QVRect{rect.x - origin.x, rect.y - origin.y, rect.width, rect.height};
  };
  std::array<std::vector<int>, 2> markCoordinates;
  if (m_isMarkCode)
    for (const QVPoint mark : record.markPoints) {
      const QVPoint p = transform.Map(mark) - origin;
      markCoordinates[0].push_back(p.x);
      markCoordinates[1].push_back(p.y);
    }

  std::array<int, 2> lo{};
  std::array<int, 2> hi{};
  for (int axis = 0; axis < 2; ++axis) {
    const std::vector<double> profile = AxisProfile(warped, inWarped(crop), axis, m_isMarkCode);
    std::vector<double> d;
    for (std::size_t i = 0; i + 1 < profile.size(); ++i) d.push_back(profile[i + 1] - profile[i]);
    AxisEdges edges = FindModuleEdges(d);
    if (measurePitch && edges.maxima.size() > 5) {
      const float gaps = 0.5f * (CalcIntVectorMean(RefinerEdgeLinesGaps(edges.maxima), 1.0f) +
                                 CalcIntVectorMean(RefinerEdgeLinesGaps(edges.minima), 1.0f));
      const int pitch = MathUtils::round(gaps);
      const int j = axis == 0 ? 1 : 0;
      m_edgeSteps[2 * j] = m_edgeSteps[2 * j + 1] = pitch;
    }
    const int size = axis == 0 ? crop.width : crop.height;
    if (edges.merged.empty()) {
      lo[axis] = 0;
      hi[axis] = static_cast<int>(d.size()) - 1;
    } else {
      const float meanGap = DropStrayEdges(edges.merged, static_cast<int>(d.size()), m_isMarkCode);
      lo[axis] = static_cast<int>(edges.merged.front() - meanGap);
      hi[axis] = static_cast<int>(edges.merged.back() + meanGap);
      if (m_isMarkCode) NarrowToMarks(edges.merged, markCoordinates[axis], meanGap, m_markSize, lo[axis], hi[axis]);
    }
    lo[axis] = std::max(0, lo[axis]);
    hi[axis] = std::min(size - 1, hi[axis]);
  }
  // The ranges hold at least one column and row for a box of three pixels; an empty one is never profiled.
  if (hi[0] < lo[0] || hi[1] < lo[1]) return result;

  // Shifted by the crop's origin, which is the corner of the quadrilateral's box: the target corners start at 0, so
  // the box never begins outside the rectified image.
  const QVRect range{crop.x + lo[0], crop.y + lo[1], hi[0] - lo[0] + 1, hi[1] - lo[1] + 1};
  for (int axis = 0; axis < 2; ++axis) {
    const AxisContrast measured = MeasureContrast(AxisProfile(warped, inWarped(range), axis, m_isMarkCode));
    result.turningPoints[axis] = measured.turningPoints;
    if (axis == 0) {
      result.contrast = measured.contrast;
      m_edgeContrast = measured.high;
    } else {
      result.contrast = (measured.contrast + result.contrast) / 2;
      m_edgeContrast = (measured.high + m_edgeContrast) / 2;
    }
    result.contrast *= kContrastDecay;
  }
  const auto differ = [](int a, int b) {
    return static_cast<float>(std::max(a, b)) > 1.1f * static_cast<float>(std::min(a, b));
  };
  result.differs =
      differ(quadBox[1] - quadBox[0], range.width - 1) || differ(quadBox[3] - quadBox[2], range.height - 1);

  const int x0 = range.x;
  const int y0 = range.y;
  const int x1 = range.Right() - 1;
  const int y1 = range.Bottom() - 1;
  const std::array<QVPoint, 4> corners =
      rectified->upright ? std::array{QVPoint(x0, y0), QVPoint(x1, y0), QVPoint(x1, y1), QVPoint(x0, y1)}
                         : std::array{QVPoint(x1, y1), QVPoint(x0, y1), QVPoint(x0, y0), QVPoint(x1, y0)};
  const Matrix3 back = transform.Inverted();
  for (int i = 0; i < 4; ++i) record.vertices[i] = back.Map(corners[i]);
  return result;
}

}  // namespace quorvex::qcr

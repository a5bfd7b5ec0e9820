// Pushing each edge of the refiner's quadrilateral out to the last module row of the code, recognising solid finder
// sides and alternating timing sides on the way, and writing the final quadrilateral into the code area.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "bounds/refiner/dpm_statistics.h"
#include "bounds/refiner/quad_refiner.h"
#include "bounds/refiner/refiner_profiles.h"
#include "platform/core/math_utils.h"
#include "platform/core/quad.h"

namespace quorvex::qcr {
namespace {

constexpr Direction kOutward = Direction::Left;
constexpr Direction kInward = Direction::Right;
// Edge contrasts below this leave a pure white pixel beside a line as the sign of background.
constexpr float kLowEdgeContrast = 200.0f;
constexpr float kWhiteSide = 250.0f;
constexpr int kBorderShortening = 5;
constexpr int kPullBackStep = 3;

bool RefinerEdgeFittingNearBorder(const QVMatrix& image, QVPoint p) {
  return p.x <= 1 || p.y <= 1 || p.x >= image.GetCols() - 2 || p.y >= image.GetRows() - 2;
}

bool HasWhiteSide(const std::vector<float>& levels) {
  return std::any_of(levels.begin(), levels.end(), [](float level) { return level > kWhiteSide; });
}

float MeanOf(const std::vector<float>& values) {
  if (values.empty()) return 0.0f;
  return std::accumulate(values.begin(), values.end(), 0.0f) / static_cast<float>(values.size());
}

float Span(const std::vector<int>& grid, int length) {
  if (grid.size() < 2 || length <= 0) return 0.0f;
  return static_cast<float>(grid.back() - grid.front()) / static_cast<float>(length);
}

// The valleys on the module grid and their strengths, grown from the second strongest valley.
void GridOfValleys(const std::vector<int>& positions, const std::vector<float>& strengths, float step,
                   std::vector<int>& grid, std::vector<float>& levels) {
  std::vector<int> order(positions.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return strengths[a] < strengths[b]; });
  std::vector<int> byStrength;
  for (const int i : order) byStrength.push_back(positions[i]);
  const int start = byStrength.size() < 2 ? 0 : static_cast<int>(byStrength.size()) - 2;
  grid = GrowGridPositions(byStrength, start, step);
  levels.clear();
  for (const int position : grid) {
    const auto at = std::find(positions.begin(), positions.end(), position);
    levels.push_back(strengths[at - positions.begin()]);
  }
}

// Whether the gaps of a grid, folded onto one module, jump about too much for a row of modules.
bool IsIrregularGrid(const std::vector<int>& grid, int step) {
  constexpr int kMinRegularGrid = 8;
  // Without a module pitch no gap can be folded onto a module; such a grid is left as it is.
  if (static_cast<int>(grid.size()) < kMinRegularGrid || step <= 0) return false;
  std::vector<int> folded;
  for (std::size_t i = 1; i < grid.size(); ++i) {
    const int gap = grid[i] - grid[i - 1];
    const float modules = static_cast<float>(gap) / static_cast<float>(step);
    if (modules <= 1.5f) {
      folded.push_back(gap);
      continue;
    }
    folded.push_back(gap % step + (modules - std::floor(modules) <= 0.5f ? step : 0));
  }
  if (folded.size() < 3) return false;
  float sum = 0.0f;
  for (std::size_t i = 1; i < folded.size(); ++i) sum += static_cast<float>(std::abs(folded[i] - folded[i - 1]));
  const float mean = sum / static_cast<float>(folded.size() - 1);
  return mean > 0.2f * step && mean > 2.5f;
}

}  // namespace

bool CodeAreaQuadRefiner::IsBeyondCode(DpmLineSegment& line, const DpmLineSegment& reference, float referenceLowMean,
                                       int step, float markSize, float contrast) {
  const std::vector<QVPoint> pixels = line.Pixelate();
  if (m_isMarkCode) EraseOffSizeMarks(m_profileImage, pixels);
  const std::vector<double> profile = GreyProfile(pixels);
  const int n = static_cast<int>(profile.size());
  // Shares and module counts are taken against the module pitch; without one there is no row of modules to cross.
  if (step <= 0) return true;
  const float r = markSize / static_cast<float>(step);
  // A profile of two samples or fewer has no means of its own: the line keeps those it had.
  std::pair<float, float> lowHigh{line.lowMean, line.highMean};
  LowHighMeans(profile, lowHigh, m_isMarkCode ? std::max(0.1f, 0.25f * r) : std::max(1.0f / 6.0f, 0.5f * r));
  line.lowMean = lowHigh.first;
  line.highMean = lowHigh.second;
  const std::array<float, 2> shares = m_isMarkCode ? std::array{std::min(1.0f, 0.25f * r), std::min(1.0f, 0.5f * r)}
                                                   : std::array{std::min(1.0f, 0.5f * r), std::min(1.0f, r)};
  LineSideLevels sides = SideGreyLevels(pixels, PerpendicularStep(line.GetAngle(AngleDomain::Full)),
                                        static_cast<int>(0.25 * step), shares);
  line.sideStep = sides.outer[0] - sides.inner[0];
  line.sideStepInner = sides.outer[1] - sides.inner[1];
  line.sideALevels = std::move(sides.outerValues);
  line.sideBLevels = std::move(sides.innerValues);
  if (m_isMarkCode && line.lowMean == 255.0f && line.highMean == 255.0f && sides.outer[0] > kWhiteSide &&
      sides.outer[1] > kWhiteSide) {
    line.extremaCount = 0;
    line.minimaCount = 0;
    return true;
  }

  std::vector<double> smooth = profile;
  MovingAverageProfile(smooth, static_cast<int>(0.5f * markSize));
  // The spread comes with the mean; nothing on this road reads it.
  CalcDoubleMeanAndDeviation(smooth, &line.meanGrey, &line.greySpread);
  std::vector<int> maxima;
  std::vector<int> minima;
  FindProfileExtrema(smooth, maxima, minima, {ExtremaMinDistance(n), 0, -1.0, contrast});
  line.extremaCount = static_cast<int>(maxima.size());
  line.minimaCount = static_cast<int>(minima.size());
  std::vector<int> strongMaxima;
  std::vector<int> strongMinima;
  FindProfileExtrema(smooth, strongMaxima, strongMinima, {ExtremaMinDistance(n), 0, -1.0, 1.5 * contrast});
  const int modules = static_cast<int>(line.GetRealLength() / static_cast<float>(step));
  const ProfileValleys valleys = FindProfileValleys(profile, modules, contrast, step);
  GridOfValleys(valleys.positions, valleys.strengths, static_cast<float>(step), line.gridPositions1, line.gridLevels1);
  if (IsIrregularGrid(line.gridPositions1, step)) {
    line.gridPositions1.clear();
    line.gridLevels1.clear();
  }
  GridOfValleys(valleys.strongPositions, valleys.strongStrengths, static_cast<float>(step), line.gridPositions2,
                line.gridLevels2);
  line.gridMeanLevel2 = line.gridLevels2.empty() ? -1.0f : MeanOf(line.gridLevels2);
  line.gridSpan1 = Span(line.gridPositions1, n);
  line.gridSpan2 = Span(line.gridPositions2, n);

  const int gridLimit = static_cast<int>(std::max(1.0f, (0.5f * modules - 2.0f) * 0.5f));
  if (line.gridMeanLevel2 < 0.45f * reference.gridMeanLevel2 && line.sideStep < std::max(30.0f, 1.5f * contrast) &&
      !m_withoutMarks)
    return true;
  if (m_edgeContrast < kLowEdgeContrast && HasWhiteSide(line.sideALevels)) return true;
  if (line.sideStep > 0.8f * contrast && (m_isMarkCode || line.lowMean - referenceLowMean < 30.0f)) return false;
  if (line.sideStep < 0.3f * contrast && line.meanGrey > reference.meanGrey + 0.8f * contrast) return true;
  if (m_withoutMarks && sides.outer[0] < 10.0f && sides.inner[0] < 10.0f) return false;
  const bool flat = line.extremaCount <= 2 && line.minimaCount <= 2;
  const bool sparse = static_cast<int>(line.gridPositions1.size()) <= gridLimit &&
                      static_cast<float>(std::min(strongMaxima.size(), strongMinima.size())) < 0.3f * modules;
  return flat || sparse;
}

bool CodeAreaQuadRefiner::BeyondCopiesOutward(const DpmLineSegment& candidate, float contrast, int step, float markSize,
                                              std::array<float, 3> shifts, std::optional<float> greyRise) {
  for (const float shift : shifts) {
    DpmLineSegment copy(candidate.Translated(kOutward, static_cast<int>(shift)));
    if (!InsideImage(m_profileImage, copy)) continue;
    if (!IsBeyondCode(copy, candidate, candidate.lowMean, step, markSize, contrast)) return false;
    if (greyRise && !(copy.meanGrey > candidate.meanGrey + *greyRise)) return false;
  }
  return true;
}

bool CodeAreaQuadRefiner::IsFinderSide(DpmLineSegment& candidate, float contrast, float referenceLowMean, int step,
                                       float markSize) {
  const float modules = static_cast<float>(static_cast<int>(candidate.GetRealLength() / static_cast<float>(step)));
  const float gridCount = static_cast<float>(candidate.gridPositions1.size());
  const float mostExtrema = static_cast<float>(std::max(candidate.extremaCount, candidate.minimaCount));
  const bool regular = gridCount > 0.8f * modules && candidate.gridSpan1 > 0.8f &&
                       static_cast<float>(candidate.minimaCount) > 0.5f * modules;
  const bool uniform = std::abs(candidate.meanGrey - referenceLowMean) < 0.3f * contrast &&
                       candidate.highMean - candidate.lowMean < 0.2f * contrast;
  const bool stepped = candidate.sideStepInner > 2.0f * contrast &&
                       (gridCount > 0.8f * modules || mostExtrema < 0.2f * modules) &&
                       !(m_edgeContrast < kLowEdgeContrast && HasWhiteSide(candidate.sideALevels));
  if (!regular && !uniform && !stepped) return false;
  const float d =
      regular || uniform ? static_cast<float>(step) : static_cast<float>(step - static_cast<int>(markSize) / 2);
  const std::array<float, 3> shifts{0.5f * d, d, 1.2f * d};
  if (regular) {
    if (gridCount >= modules - 1 && mostExtrema >= 0.8f * modules) return true;
    return BeyondCopiesOutward(candidate, contrast, step, markSize, shifts, 0.5f * contrast);
  }
  return BeyondCopiesOutward(candidate, contrast, step, markSize, shifts, std::nullopt);
}

bool CodeAreaQuadRefiner::IsTimingSide(DpmLineSegment& candidate, const DpmLineSegment& reference, float contrast,
                                       int step, float markSize) {
  if (candidate.gridMeanLevel2 < 0.5f * reference.gridMeanLevel2) return false;
  const int period = 2 * step;
  const int tolerance = MathUtils::round(0.2 * period);
  const auto alternates = [&](const std::vector<int>& grid) {
    for (std::size_t i = 1; i < grid.size(); ++i) {
      const int gap = grid[i] - grid[i - 1];
      if (gap < period - tolerance) return false;
      if (m_withoutMarks) {
        if (gap > period + tolerance) return false;
      } else if (period > 0) {  // no pitch, no remainder to test
        const int remainder = gap % period;
        if (remainder > tolerance && remainder < period - tolerance) return false;
      }
    }
    return true;
  };
  const std::array<float, 3> shifts{0.5f * step, static_cast<float>(step), 1.2f * step};
  for (int grid = 0; grid < 2; ++grid) {
    const float span = grid == 0 ? candidate.gridSpan1 : candidate.gridSpan2;
    if (span <= 0.8f || !alternates(grid == 0 ? candidate.gridPositions1 : candidate.gridPositions2)) continue;
    if (BeyondCopiesOutward(candidate, contrast, step, markSize, shifts, std::nullopt)) return true;
  }
  return false;
}

DpmLineSegment CodeAreaQuadRefiner::ExtendSideOutward(const DpmLineSegment& side, float contrast,
                                                      float referenceLowMean, int step, float markSize, bool isFinder) {
  const int reach = MathUtils::round(0.6 * markSize);
  const int stride = reach / 15 + 1;
  DpmLineSegment out = side;
  DpmLineSegment copy = side;
  const float sideGrid = MeanOf(side.gridLevels1);
  int sinceTaken = 0;
  for (int moves = 0; moves < 3 * reach; ++moves) {
    copy.TranslateBasedOnDirection(kOutward, stride);
    sinceTaken += stride;
    // Kept: the position a whole reach past the last one taken is still examined; the walk ends only once it would go
    // beyond it. Ending the walk on that position instead leaves small-module sides short: at four pixels a module the
    // reach is two strides, and the solid side of a DataMatrix then ends two pixels inside its outer modules.
    if (!InsideImage(m_profileImage, copy) || sinceTaken > reach) break;
    bool beyond = IsBeyondCode(copy, side, referenceLowMean, step, markSize, contrast);
    const int modules = static_cast<int>(copy.GetRealLength() / static_cast<float>(step) - 2.0f);
    if (std::abs(copy.sideStep) < 0.3f * contrast && static_cast<int>(copy.gridPositions1.size()) >= modules &&
        copy.gridMeanLevel2 > 0.8f * contrast)
      beyond = false;
    // Kept: the valley count asked for is the copy's, not the side's: the walk is held back only where the copy is
    // itself still a row of valleys, fainter and lighter than the side. On the side's count the reads of DataMatrix and
    // QR symbols (camera, blurred, marked, close and damaged pictures) come out the same.
    if (isFinder && static_cast<float>(copy.gridPositions1.size()) > 0.8f * modules &&
        MeanOf(copy.gridLevels1) < 0.65f * sideGrid && copy.meanGrey > 0.8f * side.meanGrey)
      continue;
    if (!beyond) {
      out = copy;
      sinceTaken = 0;
    }
  }
  out.score = 0.0f;
  return out;
}

bool CodeAreaQuadRefiner::FitEdge(RefinerEdges& edges, int k, float contrast) {
  DpmLineSegment& edge = edges[k];
  const float halfSpread = 0.5f * std::abs(edge.lowMean - edge.highMean);
  const int step = EdgeStep(k);
  const int range = MathUtils::round(1.8 * step);
  int moveStep = range / 15 + 1;
  // Against a mark size of 0 the step is out of all proportion, and so comes down to one pixel.
  if (m_markSize == 0.0f || static_cast<float>(moveStep) / m_markSize > 0.6f)
    moveStep = static_cast<int>(m_markSize / 15 + 1.0f);
  const int tries = step / moveStep;
  const QV_Quad quad(QuadEdges{edges[0], edges[1], edges[2], edges[3]});
  const Direction outward =
      edge.CalcPointPositionStatus(quad.CalcCentralPoint(), 1) == LineSide::Left ? kInward : kOutward;
  const float incomingLow = edge.lowMean;
  const float incomingHigh = edge.highMean;
  IsBeyondCode(edge, edge, incomingLow, step, m_markSize, contrast);
  const DpmLineSegment reference = edge;

  for (bool moved = true; moved;) {
    if (Stopped()) return false;
    moved = false;
    int weak = 0;
    for (int offset = moveStep; offset <= range && weak < tries; offset += moveStep) {
      DpmLineSegment copy(edge.Translated(outward, offset));
      for (int end = 0; end < 2; ++end) {
        if (!RefinerEdgeFittingNearBorder(m_profileImage, copy.GetVertex(end))) continue;
        if (copy.GetRealLength() <= kBorderShortening * moveStep) return false;
        copy.StretchLength(end == 0 ? Alignment::Start : Alignment::End, -kBorderShortening * moveStep,
                           StretchMode::Pixels);
      }
      // Only a copy that lies inside the image can be examined; one beyond its border is no position of the code.
      if (!InsideImage(m_profileImage, copy)) continue;
      const bool beyond = IsBeyondCode(copy, reference, incomingLow, step, m_markSize, contrast);
      if (!m_isMarkCode) {
        const bool finder = IsFinderSide(copy, contrast, incomingLow, step, m_markSize);
        if (finder || IsTimingSide(copy, reference, contrast, step, m_markSize)) {
          edge = ExtendSideOutward(copy, contrast, incomingLow, step, m_markSize, finder);
          if (finder) m_finderSides.push_back(k);
          return true;
        }
      }
      const bool isWeak = copy.extremaCount <= 2 && copy.lowMean > incomingHigh - halfSpread;
      weak = isWeak ? weak + 1 : 0;
      if (!beyond) {
        copy.score = 0.0f;
        edge = copy;
        moved = true;
        break;
      }
    }
  }
  return true;
}

bool CodeAreaQuadRefiner::FitEdges(RefinerEdges& edges, float contrast, const EdgeFlags& active) {
  m_finderSides.clear();
  const std::array<int, 4> order =
      edges[0].GetRealLength() <= edges[1].GetRealLength() ? std::array{1, 3, 0, 2} : std::array{0, 2, 1, 3};
  for (const int k : order)
    if (active[k] && !FitEdge(edges, k, contrast)) return false;
  const QV_Quad quad(QuadEdges{edges[0], edges[1], edges[2], edges[3]});
  for (int k = 0; k < 4; ++k) edges[k] = quad.GetEdge(k);
  return true;
}

void CodeAreaQuadRefiner::FinalizeQuad(float contrast) {
  const int n = std::max(2, MathUtils::round(0.5 * m_markSize));
  const int stride = n / 15 + 1;
  // Kept: a refiner whose search has not yet set its four edges has fewer to walk, and only those are written.
  for (int k = 0; k < 4 && k < static_cast<int>(m_edges.size()); ++k) {
    DpmLineSegment& refined = m_edges[k];
    bool lastBeyond = false;
    bool inRun = false;
    for (int offset = stride; offset < n; offset += stride) {
      DpmLineSegment copy(refined.Translated(kOutward, offset));
      if (!InsideImage(m_profileImage, copy)) break;
      lastBeyond = IsBeyondCode(copy, refined, refined.lowMean, EdgeStep(k), m_markSize, contrast);
      if (!lastBeyond) {
        inRun = false;
        continue;
      }
      if (inRun) break;
      inRun = true;
      m_codeArea->SetEdge(k, copy);
    }
    if (lastBeyond) continue;
    QV_LineSegmentEnhanced edge = refined.Translated(kOutward, n);
    const auto withinImage = [&](QVPoint p) {
      return p.x >= 2 && p.y >= 2 && p.x < m_profileImage.GetCols() - 1 && p.y < m_profileImage.GetRows() - 1;
    };
    if (!InsideImage(m_profileImage, edge))
      for (int back = 0; back < m_markSize && !(withinImage(edge.Start()) && withinImage(edge.End()));
           back += kPullBackStep)
        edge.TranslateBasedOnDirection(kInward, kPullBackStep);
    m_codeArea->SetEdge(k, edge);
  }
  const int width = m_codeArea->imageWidth;
  const int height = m_codeArea->imageHeight;
  m_codeArea->imageWidth = m_profileImage.GetCols();
  m_codeArea->imageHeight = m_profileImage.GetRows();
  m_codeArea->InitQuad();
  m_codeArea->imageWidth = width;
  m_codeArea->imageHeight = height;
}

}  // namespace quorvex::qcr

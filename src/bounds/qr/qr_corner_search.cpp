#include "bounds/qr/qr_corner_search.h"

#include <algorithm>

#include "bounds/probes/ring_pattern.h"
#include "bounds/quad_measures.h"

namespace quorvex::qcr {
namespace {

constexpr float kQrCornerSearchMinTolerance = 2.0f;
// A finder pattern lies within this share of the symbol from its corner.
constexpr float kCornerShare = 0.4f;
constexpr int kFinderModules = RingCrossing::kPlainModules;
// The float just above 60: a few crossings that would come out a point short at 60 keep the point.
constexpr float kBrokenCentreFullScore = 60.000004f;

// The members' own scores, and how well they agree in width and position.
int ClusterScore(const RingCluster& cluster, int lengthU) {
  const float module = cluster.ModuleSize();
  int consistency = 0;
  for (const RingCrossing& row : cluster.Rows()) {
    const float widthError = std::abs(row.width - kFinderModules * module) / (3 * module);
    const float centreError = std::abs(row.centre - cluster.Centre()) / (2 * module * kFullScale / lengthU);
    consistency += (MathUtils::trunc(100 * (1 - widthError)) + MathUtils::trunc(100 * (1 - centreError))) / 2;
  }
  const size_t count = cluster.Rows().size();
  const int mean = MathUtils::trunc((0.2 * consistency + 0.8 * cluster.ScoreSum()) / count);
  return count < 3 ? MathUtils::trunc(0.8 * mean) : mean;
}

float NormalizedModule(const RingCluster& cluster, const QV_LineSegmentEnhanced& line) {
  return cluster.ModuleSize() * kFullScale / line.GetPixelLength();
}

class QRCornerSearch {
 public:
  QRCornerSearch(const QVMatrix& image, const QV_Quad& quad, int barValue)
      : m_image(image),
        m_quad(quad),
        m_barValue(barValue),
        m_frame{EdgePairPixelLengths(quad, 0).first, EdgePairPixelLengths(quad, 1).first} {}

  std::optional<CodeAreaFinderPattern> SearchFinder() {
    const RingFrame outer{EdgePairPixelLengths(m_quad, 0).second, EdgePairPixelLengths(m_quad, 1).second};
    std::vector<std::pair<RingCluster, int>> scored;
    for (const RingCluster& cluster : ClusterRingCrossings(ScanRows(outer.lengthV), outer)) {
      scored.emplace_back(cluster, ClusterScore(cluster, outer.lengthU));
    }
    std::ranges::stable_sort(scored, {},
                             [](const auto& entry) { return std::pair(entry.first.Kind(), -entry.second); });
    for (auto& [cluster, score] : scored) {
      if (auto finder = Validate(cluster, score)) return finder;
    }
    return std::nullopt;
  }

 private:
  // The number of rows adapts to the size of what they meet.
  std::vector<RingCrossing> ScanRows(int depthOfQuad) {
    constexpr int kRowSpacing = 3;
    constexpr int kLeadIn = 10;
    std::vector<RingCrossing> crossings;
    // The quadrilateral needs no test of being deeper than 1 / 0.4 pixels: the first row, at depth 1, asks for that.
    // The row limit only shrinks on a row that met a pattern; it starts at 5 and grows by finite steps, so it is never
    // unbounded there. Kept: the start value is a constant here, not a parameter, as the one caller always starts at 5.
    int lastRow = 5;
    for (int i = 0; i <= lastRow && 1 + kRowSpacing * i < kCornerShare * depthOfQuad; ++i) {
      const QV_LineSegmentEnhanced row = m_quad.GetTranslatedEdge(0, EdgeMove::Inward, 1 + kRowSpacing * i);
      const auto found =
          MatchFinderRuns(row, -kLeadIn * kFullScale / row.GetPixelLength(), kCornerShare * kFullScale, true);
      crossings.insert(crossings.end(), found.begin(), found.end());
      if (!found.empty()) {
        lastRow = std::min(lastRow, MathUtils::round(1.2 * found.back().width / kRowSpacing));
      } else if (crossings.empty()) {
        lastRow = std::max(lastRow, 2 * LongestBar(m_lines.back()) / kRowSpacing);
      }
    }
    return crossings;
  }

  // Of the bar colour, as the runs are read in MatchFinderRuns.
  int LongestBar(const QV_BinaryImageProbeLine& line) const {
    int longest = 0;
    for (const SegmentInfo& run : line.GetSegmentInfoVector()) {
      if (run.color == m_barValue) longest = std::max(longest, run.length);
    }
    return longest;
  }

  // Among the first runs of a stretch of the line.
  std::vector<RingCrossing> MatchFinderRuns(const QV_LineSegmentEnhanced& segment, float from, float to,
                                            bool bridgeGaps) {
    constexpr int kLastStartRun = 8;
    ScanParameters parameters(m_image, segment);
    parameters.rangeStart = MathUtils::trunc(from);
    parameters.rangeEnd = MathUtils::trunc(to);
    // Runs are read from the area's bar colour rather than from the value 255: on a light-on-dark area 255 is the
    // paper, and a search for rings of it would never meet the finder. The shares behind the pattern below are the
    // same either way, as their bounds lie evenly about one half.
    parameters.firstRunColor = m_barValue;
    if (bridgeGaps) parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
    const QV_BinaryImageProbeLine& line = m_lines.emplace_back(parameters);

    std::vector<RingCrossing> crossings;
    for (int first = 0; first <= std::min(kLastStartRun, line.RunCount() - 5); first += 2) {
      if (const auto crossing = MatchRingRuns(line, first, kQrCornerSearchMinTolerance)) {
        crossings.push_back(*crossing);
      } else {
        MatchBrokenCentres(line, first, crossings);
      }
    }
    for (RingCrossing& crossing : crossings) {
      crossing.line = static_cast<int>(m_lines.size()) - 1;
      crossing.across = RowPosition(m_quad, segment);
    }
    return crossings;
  }

  std::vector<RingCrossing> MatchWithin(const QV_LineSegmentEnhanced& line, float from, float to, float moduleSize) {
    constexpr float kMinModuleToBridgeGaps = 3.0f;
    return MatchFinderRuns(line, from, to, moduleSize > kMinModuleToBridgeGaps);
  }

  void AddSupportingRows(RingCluster& cluster) {
    constexpr int kReachInModules = 8;
    // Every support row is laid beside the one first row and searched about the centre the cluster came with: a row
    // that joins moves neither, so the four rows probe the same stretch of the pattern.
    const RingCluster lone = cluster;
    for (int shift : kSupportRowShifts) {
      const QV_LineSegmentEnhanced row = lone.ShiftedRow(m_quad, shift);
      const float reach = kReachInModules * NormalizedModule(lone, row);
      const auto found =
          MatchWithin(row, std::max(0.0f, lone.Centre() - reach), lone.Centre() + reach, lone.ModuleSize());
      if (!found.empty() && cluster.AcceptsRow(found.front(), m_frame)) cluster.AddRow(found.front());
    }
  }

  std::optional<CodeAreaFinderPattern> Validate(RingCluster& cluster, int score) {
    constexpr int kConvincingScore = 60;
    // A lone row that the rows beside it join goes on to the columns as a cluster of several rows would; one that
    // none joins is refused. A cluster of no score is refused at once: no finder it could give would count.
    if (cluster.Rows().size() < 2) AddSupportingRows(cluster);
    if (cluster.Rows().size() < 2 || score < 1) return std::nullopt;
    for (int steps = -2; steps <= 2; ++steps) {
      const QV_LineSegmentEnhanced column = cluster.ShiftedColumn(m_quad, steps * cluster.ColumnStep());
      const float module = NormalizedModule(cluster, column);
      const auto found = MatchWithin(column, -3 * module, 2 * kFinderModules * module, cluster.ModuleSize());
      const auto crossing =
          std::ranges::find_if(found, [&](const auto& c) { return cluster.AcceptsColumn(c, m_frame); });
      if (crossing == found.end()) continue;
      cluster.AddColumn(*crossing);
      const CodeAreaFinderPattern finder = MakeFinder(cluster, *crossing, score);
      if (score >= kConvincingScore || HasModulesBehind(cluster, finder.moduleSize)) return finder;
    }
    return std::nullopt;
  }

  CodeAreaFinderPattern MakeFinder(const RingCluster& cluster, const RingCrossing& column, int score) const {
    const QVPointF centre(cluster.Centre() / kFullScale, column.centre / kFullScale);
    const QVPointF pixel(1.0f / m_frame.lengthU, 1.0f / m_frame.lengthV);
    // Half the column's width is taken exactly, not cut to whole pixels: the box stays centred on the crossing for odd
    // widths as for even ones, as the half of the seven modules across is.
    const QVPointF half(0.5f * kFinderModules * cluster.ModuleSize() * pixel.x, 0.5f * column.width * pixel.y);
    CodeAreaFinderPattern finder;
    finder.centre = ToFloat(m_quad.CalcPointFromRelativeCoord(centre.x, centre.y));
    finder.corners = RelativeRectangle(m_quad, centre - half, centre + half - pixel);
    finder.innerCorner = 2;
    finder.moduleSize = MeanSideInPixels(finder.corners) / kFinderModules;
    finder.score = score;
    return finder;
  }

  // Past a true finder pattern, most lines go on through modules that are about half dark.
  bool HasModulesBehind(const RingCluster& cluster, float moduleSize) const {
    const auto isOneSided = [&](const RingCrossing& crossing) { return IsOneSidedBehind(crossing, moduleSize); };
    const size_t oneSided =
        std::ranges::count_if(cluster.Rows(), isOneSided) + std::ranges::count_if(cluster.Columns(), isOneSided);
    return oneSided <= (cluster.Rows().size() + cluster.Columns().size()) / 2;
  }

  bool IsOneSidedBehind(const RingCrossing& crossing, float moduleSize) const {
    constexpr int kModulesBehind = 20;
    int total = 0;
    int bars = 0;
    for (const SegmentInfo& run :
         std::span(m_lines[crossing.line].GetSegmentInfoVector()).subspan(crossing.firstRun + 5)) {
      total += run.length;
      if (run.color == m_barValue) bars += run.length;
      if (total > kModulesBehind * moduleSize) return 4 * bars < total || 4 * bars > 3 * total;
    }
    return false;
  }

  const QVMatrix& m_image;
  const QV_Quad& m_quad;
  const int m_barValue;
  const RingFrame m_frame;
  std::vector<QV_BinaryImageProbeLine> m_lines;
};

}  // namespace

void MatchBrokenCentres(const QV_BinaryImageProbeLine& line, int first, std::vector<RingCrossing>& crossings) {
  const auto width = [&](int i) { return line.GetSegmentInfoVector()[i].length; };
  for (int end = first + 5; end <= line.RunCount(); end += 2) {
    RingCrossing crossing{.kind = RingKind::BrokenCentre};
    crossing.Cover(line, first, end);
    const ModuleWindow window(crossing.ModuleSize(), kQrCornerSearchMinTolerance);
    if (width(first) < window.low) return;
    const auto rings = {width(first), width(first + 1), width(end - 2), width(end - 1)};
    if (!std::ranges::all_of(rings, [&](int ring) { return window.Holds(ring); })) continue;
    crossing.score = window.Score(rings, kBrokenCentreFullScore);
    crossings.push_back(crossing);
  }
}

std::optional<CodeAreaFinderPattern> SearchFinderInCorner(const QVMatrix& binaryImage, const QV_Quad& quad,
                                                          int barValue) {
  return QRCornerSearch(binaryImage, quad, barValue).SearchFinder();
}

}  // namespace quorvex::qcr

#include "symbology/qr/finder_pattern_finder.h"

#include <algorithm>
#include <vector>

#include "symbology/qr/finder_measurement.h"
#include "symbology/qr/finder_window_search.h"

namespace quorvex::codec::qrcode {
namespace {

// Clockwise: by vertex of the code area, or by corner of the image from the top left.
using CornerPatterns = std::array<std::optional<FinderPattern>, 4>;

int CountEmpty(const CornerPatterns& patterns) {
  return static_cast<int>(std::ranges::count_if(patterns, [](const auto& pattern) { return !pattern; }));
}

float ConfidenceOf(const std::optional<FinderPattern>& pattern) { return pattern ? pattern->confidence : -1; }

FinderPattern TakeOver(const qcr::CodeAreaFinderPattern& proposal) {
  return {.centres = {proposal.centre},
          .moduleSize = {proposal.moduleSize, proposal.moduleSize},
          .confidence = proposal.score / 100.0f};
}

// What has become of the patterns that localisation proposed.
struct Proposals {
  CornerPatterns byVertex;
  std::array<QVPointF, 4> proposedCentres;  // Where localisation put each pattern.
  std::vector<int> missing;                 // Vertices without a proposal, or whose proposal could not be measured.
  bool takenOver = false;
};

Proposals MeasureProposals(const QVMatrix& image, const qcr::QCR_CodeArea& area, bool takeOverDoubtful) {
  constexpr int kMinScore = 55;
  constexpr int kTrustedScore = 75;
  constexpr int kMinMeasurableConfidence = 40;

  Proposals proposals;
  for (int vertex = 0; vertex < 4; ++vertex) {
    const qcr::CodeAreaFinderPattern& proposal = area.qr.finders[vertex];
    std::optional<FinderPattern>& pattern = proposals.byVertex[vertex];
    proposals.proposedCentres[vertex] = proposal.centre;
    if (proposal.score >= kMinScore && takeOverDoubtful && proposal.confidence < kMinMeasurableConfidence) {
      pattern = TakeOver(proposal);
      proposals.takenOver = true;
    } else if (proposal.score >= kMinScore) {
      pattern = MeasureCandidate(image, proposal.centre, {proposal.moduleSize, proposal.moduleSize});
    }
    if (pattern) continue;
    proposals.missing.push_back(vertex);
    if (proposal.score >= kTrustedScore) pattern = TakeOver(proposal);
  }
  return proposals;
}

// Searches the corners of a code area's bounding box for the patterns that have not been measured yet.
class CornerSearch {
 public:
  CornerSearch(const QVMatrix& image, const qcr::QCR_CodeArea& area) : m_image(image), m_box(area.GetBoundingRect()) {}

  // The patterns by corner of the image; none at all when the box touches the image's border.
  CornerPatterns Run(const Proposals& proposals, int patternCount) {
    // A third pass at the first margin would search the same windows with the same module size, so it could find
    // nothing that the first did not; it is not run.
    constexpr int kMarginsInModules[] = {3, 17};
    if (m_box.x < 0 || m_box.y < 0 || !m_image.isValidPoint(m_box.Right(), m_box.Bottom())) return {};

    for (int vertex = 0; vertex < 4; ++vertex) {
      if (proposals.byVertex[vertex])
        FileByNearestCorner(*proposals.byVertex[vertex], proposals.proposedCentres[vertex]);
    }
    EstimateModuleSize(proposals.byVertex);
    if (proposals.missing.size() == 2) NarrowSearchBox();
    for (const int margin : kMarginsInModules) {
      for (int corner = 0; corner < 4; ++corner) SearchCorner(corner, margin);
      if (CountEmpty(m_patterns) <= 1 || CountEmpty(m_patterns) == 4 - patternCount) break;
    }
    return m_patterns;
  }

 private:
  static bool IsRight(int corner) { return corner == 1 || corner == 2; }
  static bool IsBottom(int corner) { return corner >= 2; }

  // The corner windows are placed by corner of the image, so a proposal is filed under the corner nearest to where
  // localisation put it, also when it was taken over unmeasured; equal distances go to the earlier corner. Two
  // proposals near one corner do not add up: a measured one replaces one taken over, otherwise the first stays.
  void FileByNearestCorner(const FinderPattern& pattern, QVPointF proposedCentre) {
    const float cols = static_cast<float>(m_image.GetCols()), rows = static_cast<float>(m_image.GetRows());
    const std::array<QVPointF, 4> corners = {QVPointF(0, 0), QVPointF(cols, 0), QVPointF(cols, rows),
                                             QVPointF(0, rows)};
    const auto nearest = std::ranges::min_element(
        corners, {}, [&](QVPointF corner) { return ResultPoint::distance(corner, proposedCentre); });
    std::optional<FinderPattern>& filed = m_patterns[nearest - corners.begin()];
    if (!filed || pattern.measured) filed = pattern;
  }

  void EstimateModuleSize(const CornerPatterns& patterns) {
    int count = 0;
    for (const auto& pattern : patterns) {
      if (!pattern || !pattern->measured) continue;
      m_moduleSize += pattern->moduleSize;
      ++count;
    }
    if (count > 0) {
      m_moduleSize = m_moduleSize / static_cast<float>(count);
      m_measuredSize = (m_moduleSize.x + m_moduleSize.y) / 2;
    } else {
      m_moduleSize.x = m_moduleSize.y = static_cast<float>(EstimateModuleSizeInBox(m_image, m_box));
    }
  }

  // Two patterns that span much less than the box tell where the third has to be.
  void NarrowSearchBox() {
    constexpr float kMarginModules = 8;
    constexpr int kMinSide = 20;
    std::vector<int> found;
    for (int corner = 0; corner < 4; ++corner) {
      if (m_patterns[corner]) found.push_back(corner);
    }
    if (found.size() < 2) return;

    const QVPointF first = m_patterns[found[0]]->position(), second = m_patterns[found[1]]->position();
    const float distance = ResultPoint::distance(first, second);
    const QVPointF span = found[1] - found[0] == 2
                              ? QVPointF(std::abs(first.x - second.x), std::abs(first.y - second.y))
                              : QVPointF(distance, distance);
    const float oldArea = static_cast<float>(m_box.width) * m_box.height;
    if (span.x * span.y > oldArea / 2) return;

    const QVPointF margin = m_moduleSize * kMarginModules;
    QVPointF size = span + margin * 2;
    QVPointF origin = first - margin;
    if (found[0] != 0 && found[1] == 3) origin = second - QVPointF(margin.x, size.y);
    if (found[0] != 0 && found[1] != 3) {
      origin = QVPointF(std::min(first.x, second.x), std::min(first.y, second.y)) - QVPointF(size.x, margin.y);
    }

    // The sides are cut at the image's last column and row, and weighed before they are truncated.
    const QVPoint corner = TruncPoint(ResultPoint(origin));
    const QVPoint last(m_image.GetCols() - 1, m_image.GetRows() - 1);
    for (const int axis : {0, 1}) {
      if (corner[axis] + size[axis] - 1 > last[axis]) size[axis] = static_cast<float>(last[axis] - corner[axis]);
    }
    if (size.x > kMinSide && size.y > kMinSide && size.x * size.y <= oldArea) {
      m_box = {corner.x, corner.y, MathUtils::trunc(size.x), MathUtils::trunc(size.y)};
    }
  }

  // The window reaches `margin` modules to either side of where a pattern would lie, but not past the box's centre.
  void SearchCorner(int corner, int margin) {
    if (m_patterns[corner] && m_patterns[corner]->measured) return;
    const QVPointF reach = m_moduleSize * static_cast<float>(margin);
    const QVPoint size = TruncPoint(m_moduleSize * static_cast<float>(2 * margin + kFinderModules + 1));
    const QVPoint imageSize(m_image.GetCols(), m_image.GetRows());
    QVPoint from = TruncPoint(ResultPoint(ToFloat(QVPoint(m_box.x, m_box.y)) - reach));
    QVPoint to = TruncPoint(ToFloat(QVPoint(m_box.Right(), m_box.Bottom())) + reach);
    for (const int axis : {0, 1}) {
      to[axis] = std::min(to[axis], imageSize[axis]);
      if (axis == 0 ? IsRight(corner) : IsBottom(corner)) {
        from[axis] = std::max(to[axis] - size[axis], m_box.Centre()[axis]);
      } else {
        to[axis] = std::min(from[axis] + size[axis], m_box.Centre()[axis]);
      }
    }
    if (auto pattern = SearchFinderInWindow(m_image, from, to, m_measuredSize)) m_patterns[corner] = pattern;
  }

  const QVMatrix& m_image;
  QVRect m_box;
  CornerPatterns m_patterns;
  QVPointF m_moduleSize;
  std::optional<float> m_measuredSize;  // The mean of both directions, unless it is only a guess.
};

// The three patterns that follow the corner without one.
FinderPatternInfo PatternsAfter(int corner, const CornerPatterns& patterns, bool takenOver) {
  return {*patterns[(corner + 1) % 4], *patterns[(corner + 2) % 4], *patterns[(corner + 3) % 4], takenOver};
}

}  // namespace

std::optional<FinderPatternInfo> FindQRFinderPatterns(const QVMatrix& binaryImage, const qcr::QCR_CodeArea& area) {
  const Proposals proposals = MeasureProposals(binaryImage, area, true);
  // Without a search the patterns stay filed by the vertex they were proposed for, the numbering in which one of them
  // is missing: filed by image corner, a turned symbol would give the missing vertex's number to a corner that holds a
  // pattern, and an empty corner would stand for a pattern at the origin.
  if (proposals.missing.size() == 1)
    return PatternsAfter(proposals.missing[0], proposals.byVertex, proposals.takenOver);

  const CornerPatterns patterns = CornerSearch(binaryImage, area).Run(proposals, 3);
  if (CountEmpty(patterns) > 1) return std::nullopt;
  const auto weakest = std::ranges::min_element(patterns, {}, ConfidenceOf);
  return PatternsAfter(static_cast<int>(weakest - patterns.begin()), patterns, proposals.takenOver);
}

std::optional<FinderPattern> FindMicroQRFinderPattern(const QVMatrix& binaryImage, const qcr::QCR_CodeArea& area) {
  const Proposals proposals = MeasureProposals(binaryImage, area, false);
  // A pattern taken over unmeasured stands at its proposed centre with its proposed size, as in a QR symbol; and when
  // no corner holds a pattern there is none, rather than one at the origin.
  const CornerPatterns patterns =
      proposals.missing.size() < 4 ? proposals.byVertex : CornerSearch(binaryImage, area).Run(proposals, 1);
  return std::ranges::max(patterns, {}, ConfidenceOf);
}

}  // namespace quorvex::codec::qrcode

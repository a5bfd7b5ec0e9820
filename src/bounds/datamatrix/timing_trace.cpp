/*
 * Walks along an edge in short pieces and tests whether the runs on each alternate evenly, which
 * yields a module size. A piece that fails is moved onto the edge found near it and tested once
 * more. The pieces share one running module size, which also sets the length of the next piece and
 * how far the edge search reaches.
 */
#include "bounds/datamatrix/timing_trace.h"

#include <algorithm>
#include <array>

#include "bounds/edge_search/pix_bound_detector.h"
#include "bounds/quad_measures.h"
#include "platform/analysis/probe_line.h"

namespace quorvex::qcr {
namespace {

constexpr float kWidthTolerance = 0.2f;

class TimingTracer {
 public:
  // Edges 2 and 3 are walked backwards, which swaps left and right, so the `edge >= 2` test must
  // stay the same for path and inward direction.
  TimingTracer(const QVMatrix& image, const QV_Quad& area, int edge, std::span<const int> offsets, int moduleValue)
      : m_image(image),
        m_offsets(offsets),
        m_moduleValue(moduleValue),
        m_side(kUprightSides[edge]),
        m_path(edge >= 2 ? Reversed(area.GetEdge(edge)) : area.GetEdge(edge)),
        m_inward((edge >= 2) == area.IsClockWise() ? Direction::Left : Direction::Right) {}

  std::optional<float> Trace() {
    constexpr int kConvincingPieces = 3;
    constexpr int kModulesPerPiece = 8;
    constexpr int kMinPieceLength = 4;
    const float length = m_path.GetRealLength();
    float pieceLength = std::max(1.0f, length / 5);
    QVPoint from = m_path.Start();
    int tries = 0;
    int successes = 0;
    // The extra pixel lets the last piece fit in spite of rounding.
    for (float walked = 0; walked + pieceLength <= length + 1; ++tries) {
      QV_LineSegmentEnhanced piece(from, m_path.CalcTranslatedPoint(from, Direction::Forward, pieceLength));
      walked += pieceLength;
      bool alternates = TestTimingSegment(piece, tries == 0);
      from = piece.End();
      if (!alternates) {
        piece = FindTrueEdge(piece);
        if (piece.GetPixelLength() < kMinPieceLength) return std::nullopt;
        // The walk goes on from the found edge only if that loses no ground, so `walked` cannot
        // shrink and the loop ends.
        if (const float reached = m_path.CalcRelativeCoordFromPoint(piece.End()) * length; reached >= walked) {
          from = piece.End();
          walked = reached;
        }
        alternates = TestTimingSegment(piece, tries == 0);
      }
      if (!alternates) continue;
      // A slanted piece is longer than its steps: length 141, pixel length 101 and module 5 give 8
      // x 5 x 1.41, about 56.
      if (++successes == kConvincingPieces) return m_moduleSize;
      // Run lengths count steps along the main axis.
      pieceLength = kModulesPerPiece * m_moduleSize * length / std::max(1, m_path.GetPixelLength() - 1);
    }
    // With fewer than three successes, half the tries must have passed: 2 of 4 will do, 2 of 5
    // will not.
    return successes > 0 && 2 * successes >= tries ? std::optional(m_moduleSize) : std::nullopt;
  }

 private:
  QV_LineSegmentEnhanced FindTrueEdge(const QV_LineSegmentEnhanced& piece) const {
    constexpr float kAssumedModuleSize = 10.0f;
    const float module = m_moduleSize > 0 ? m_moduleSize : kAssumedModuleSize;
    const Direction aside = m_path.GetLineDirectionStatus() == 0 ? Direction::Left : Direction::Right;
    return DetectPixBoundary(m_image, piece.Translated(aside, module), m_side, MathUtils::trunc(module)).line;
  }

  bool TestTimingSegment(const QV_LineSegmentEnhanced& piece, bool isFirst) {
    constexpr float kMaxLastRunShare = 0.4f;
    // The first offset that passes wins, and only its runs change the module size.
    for (int offset : m_offsets) {
      // Only the gap bridging and the colour of the first run are set. The colour pair is already in that colour, and
      // the probe line takes no further flags, none of which would change its runs.
      ScanParameters parameters(m_image, piece.Translated(m_inward, offset));
      parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
      if (isFirst) parameters.firstRunColor = m_moduleValue;
      const QV_BinaryImageProbeLine line(parameters);
      const std::span<const SegmentInfo> runs = line.GetSegmentInfoVector();
      // The piece may end inside a run, so the last one is kept out of the width check.
      if (line.IsValidInImgRange() && !runs.empty() && runs.back().length <= kMaxLastRunShare * line.PixelCount() &&
          CheckAlternatingRuns(runs.first(runs.size() - 1))) {
        return true;
      }
    }
    return false;
  }

  // Each colour has its own mean, so 6, 4, 6, 4 passes with module size 5.
  bool CheckAlternatingRuns(std::span<const SegmentInfo> runs) {
    const int count = static_cast<int>(runs.size());
    if (count < 3) return false;
    std::array<float, 2> sums{};
    for (int i = 0; i < count; ++i) sums[i % 2] += runs[i].length;
    const std::array<float, 2> means = {sums[0] / ((count + 1) / 2), sums[1] / (count / 2)};
    for (int i = 0; i < count; ++i) {
      if (std::abs(runs[i].length - means[i % 2]) > kWidthTolerance * means[i % 2]) return false;
    }
    const float mean = (sums[0] + sums[1]) / count;
    // Weighted by runs: 5 from 6 runs and 5.5 from 4 give 5.2.
    if (std::abs(mean - m_moduleSize) <= kWidthTolerance * m_moduleSize) {
      m_moduleSize = (m_moduleSize * m_supportingRuns + mean * count) / (m_supportingRuns + count);
      // A size that disagrees takes over only with more runs behind it, yet the piece still counts
      // as alternating.
      m_supportingRuns += count;
    } else if (count > m_supportingRuns) {
      m_moduleSize = mean;
      m_supportingRuns = count;
    }
    return true;
  }

  const QVMatrix& m_image;
  const std::span<const int> m_offsets;
  const int m_moduleValue;
  const ImageSide m_side;
  const QV_LineSegmentEnhanced m_path;
  const Direction m_inward;
  float m_moduleSize = 0.0f;
  int m_supportingRuns = 0;
};

}  // namespace

std::optional<float> TraceTimingSide(const QVMatrix& binaryImage, const QV_Quad& area, int edge,
                                     std::span<const int> offsets, int moduleValue) {
  return TimingTracer(binaryImage, area, edge, offsets, moduleValue).Trace();
}

}  // namespace quorvex::qcr

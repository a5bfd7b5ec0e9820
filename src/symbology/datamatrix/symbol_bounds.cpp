#include "symbology/datamatrix/symbol_bounds.h"

#include <algorithm>

#include "platform/analysis/probe_line.h"
#include "symbology/datamatrix/timing_runs.h"

namespace quorvex::codec::datamatrix {
namespace {

// Scans the rows or columns across one side of the rough bounds, from the inside outwards.
class SideScan {
 public:
  // The side lies across `axis`, at its high end when outward is 1 and at its low end when it is -1.
  SideScan(const QVMatrix& image, QVPoint topLeft, QVPoint bottomRight, int margin, int axis, int outward)
      : m_image(image), m_from(topLeft), m_to(bottomRight), m_margin(margin), m_axis(axis), m_outward(outward) {}

  int Length() const { return m_to[1 - m_axis] - m_from[1 - m_axis]; }

  // Behind the solid line itself, a line may hold up to limitBehindLine dark pixels and still be outside.
  int FindSolidSide(int emptyLimit, int limitBehindLine) {
    constexpr float kSolidShare = 0.9f;
    int bound = RoughPosition();
    Scan(
        [&](int) {
          // The solid line itself is judged by the limit before it.
          const int dark = m_probe.CountWhitePixelNumber();
          const bool nearlyEmpty = dark < emptyLimit;
          if (dark > kSolidShare * Length()) emptyLimit = limitBehindLine;
          return nearlyEmpty;
        },
        [&](int position) { bound = position; });
    return bound;
  }

  // Clutter may hide the quiet zone; then the bound is put just outside the last line that is a timing pattern.
  int FindTimingSide(int emptyLimit) {
    int timingLine = 0;
    float moduleSize = 0;
    const auto outsideTimingLine = [&] { return Clamp(MathUtils::trunc(timingLine + m_outward * moduleSize / 3)); };
    std::optional<int> bound;
    Scan(
        [&](int position) {
          if (const auto meanDarkRun = MeasureTimingPattern(InnerRuns())) {
            timingLine = position;
            moduleSize = *meanDarkRun;
          }
          return m_probe.CountWhitePixelNumber() < emptyLimit;
        },
        [&](int position) {
          bound = timingLine > 0 && std::abs(position - timingLine) > moduleSize ? outsideTimingLine() : position;
        });
    return bound.value_or(timingLine > 0 ? outsideTimingLine() : RoughPosition());
  }

 private:
  int RoughPosition() const { return (m_outward > 0 ? m_to : m_from)[m_axis]; }
  int Clamp(int position) const { return m_image.ClampPoint({position, position})[m_axis]; }

  // Reports where each streak of nearly empty lines begins, and ends in the first that reaches the rough bound.
  template <typename IsNearlyEmpty, typename OnStreak>
  void Scan(IsNearlyEmpty isNearlyEmpty, OnStreak onStreak) {
    const int end = Clamp(RoughPosition() + m_outward * m_margin) + m_outward;
    bool inStreak = false;
    for (int position = Clamp(RoughPosition() - m_outward * m_margin); position != end; position += m_outward) {
      QVPoint from = m_from, to = m_to;
      from[m_axis] = to[m_axis] = position;
      m_probe.Reset({m_image, from, to});

      const bool nearlyEmpty = isNearlyEmpty(position);
      if (nearlyEmpty && !inStreak) onStreak(position);
      inStreak = nearlyEmpty;
      if (inStreak && (position - RoughPosition()) * m_outward >= 0) return;
    }
  }

  // The closed runs of the current line that reach into its part between the margins. The list is kept for the next
  // line, so that its room is reused.
  const RunList& InnerRuns() {
    const int first = m_margin, last = Length() - m_margin;
    RunList& inner = m_inner;
    inner.lengths.clear();
    inner.startsDark = false;
    for (const SegmentInfo& run : m_probe.GetSegmentInfoVector()) {
      if (run.endOffset < first || run.startOffset > last || run.endOffset == Length()) continue;
      if (inner.lengths.empty()) inner.startsDark = run.color == kInk;
      inner.lengths.push_back(run.length);
    }
    return inner;
  }

  const QVMatrix& m_image;
  const QVPoint m_from;
  const QVPoint m_to;
  const int m_margin;
  const int m_axis;
  const int m_outward;
  QV_BinaryImageProbeLine m_probe;
  RunList m_inner;
};

}  // namespace

WhiteRectangleDetector::Rectangle FindWhiteRectangleBounds(const QVMatrix& binaryImage, const qcr::QCR_CodeArea& area,
                                                           int margin) {
  constexpr float kMinEmptyLimit = 5;
  constexpr int kMinLimitBehindLine = 4;
  const auto& [topLeft, topRight, bottomRight, bottomLeft] = area.GetVertices();
  const QVPoint from = binaryImage.ClampPoint({MidPoint(topLeft, bottomLeft).x, MidPoint(topLeft, topRight).y});
  const QVPoint to = binaryImage.ClampPoint({MidPoint(topRight, bottomRight).x, bottomRight.y});
  const int emptyLimit = MathUtils::trunc(std::max(area.moduleSize, kMinEmptyLimit));
  const auto side = [&](int axis, int outward) { return SideScan(binaryImage, from, to, margin, axis, outward); };
  const auto shareOf = [&](int length, double share) {
    return std::max(MathUtils::round(share * length), kMinLimitBehindLine);
  };

  return {.left = side(0, -1).FindSolidSide(emptyLimit, shareOf(to.y - from.y, 0.3)),
          .right = side(0, 1).FindTimingSide(emptyLimit),
          .up = side(1, -1).FindTimingSide(emptyLimit),
          .down = side(1, 1).FindSolidSide(emptyLimit, 2 * shareOf(to.x - from.x, 0.15))};
}

}  // namespace quorvex::codec::datamatrix

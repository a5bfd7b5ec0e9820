#include "symbology/qr/alignment_pattern_finder.h"

#include <algorithm>
#include <vector>

#include "platform/analysis/probe_line.h"

namespace quorvex::codec::qrcode {
namespace {

// Three runs across a pattern.
struct CrossSection {
  int Total() const { return lightBefore + dark + lightAfter; }
  float SpanCentre() const { return end - (Total() + 1) / 2.0f; }
  float DarkCentre() const { return end - lightAfter - (dark + 1) / 2.0f; }

  int lightBefore;
  int dark;
  int lightAfter;
  int end;  // The position of the first pixel after them.
};

class AlignmentPatternFinder {
 public:
  AlignmentPatternFinder(const QVMatrix& image, float moduleSize) : m_image(image), m_moduleSize(moduleSize) {}

  std::optional<AlignmentPattern> Find(const QVRect& window) {
    QV_BinaryImageProbeLine probe;
    for (int i = 0; i < window.height; ++i) {
      const int row = window.Centre().y + (i % 2 == 0 ? i / 2 : -(i + 1) / 2);
      probe.Reset({m_image, {window.x, row}, {window.Right() - 1, row}});
      // A light run at the window's left edge is of unknown length.
      const std::vector<SegmentInfo>& runs = probe.GetSegmentInfoVector();
      for (size_t dark = probe.StartColor() == kInk ? 2 : 3; dark + 1 < runs.size(); dark += 2) {
        const SegmentInfo& after = runs[dark + 1];
        const CrossSection section = {runs[dark - 1].length, runs[dark].length, after.length, after.endPoint.x + 1};
        if (!FoundPatternCross(section)) continue;
        if (const auto confirmed = HandlePossibleCentre(section, row)) return confirmed;
      }
    }
    if (m_possibleCentres.empty()) return std::nullopt;
    return m_possibleCentres.front();
  }

 private:
  bool FoundPatternCross(const CrossSection& section) const {
    constexpr float kRunTolerance = 0.8f;
    constexpr float kTotalTolerance = 0.38f;
    for (const int length : {section.lightBefore, section.dark, section.lightAfter}) {
      if (std::abs(m_moduleSize - length) >= kRunTolerance * m_moduleSize) return false;
    }
    return std::abs(3 * m_moduleSize - section.Total()) < kTotalTolerance * 3 * m_moduleSize;
  }

  // Returns the pattern when it has been seen before.
  std::optional<AlignmentPattern> HandlePossibleCentre(const CrossSection& horizontal, int row) {
    const int total = horizontal.Total();
    const int maxRun = 2 * MathUtils::round(total / 3.0);
    const auto vertical = Cross({MathUtils::trunc(horizontal.DarkCentre()), row}, {0, 1}, maxRun);
    if (!vertical || vertical->dark > maxRun || 5 * std::abs(vertical->Total() - total) >= 2 * total)
      return std::nullopt;

    const AlignmentPattern seen = {{horizontal.SpanCentre(), vertical->SpanCentre()},
                                   {horizontal.DarkCentre(), vertical->DarkCentre()},
                                   total / 3.0f};
    if (!CrossCheckDiagonals(seen.darkCentre, maxRun, total)) return std::nullopt;
    for (const AlignmentPattern& known : m_possibleCentres) {
      if (IsAboutEqual(known, seen)) return CombineEstimates(known, seen);
    }
    m_possibleCentres.push_back(seen);
    return std::nullopt;
  }

  bool CrossCheckDiagonals(QVPointF centre, int maxRun, int expectedTotal) const {
    constexpr float kTotalTolerance = 0.8f;
    constexpr float kMaxDiagonalDifference = 0.2f;
    const auto fits = [&](const std::optional<CrossSection>& diagonal) {
      return diagonal && std::abs(diagonal->Total() - expectedTotal) < kTotalTolerance * expectedTotal;
    };
    // A centre between four pixels has its rising diagonal through the upper right one. Through the upper left one,
    // the truncated centre, the rising diagonal of a dark module two pixels wide meets one dark pixel only, and a
    // version-3 symbol drawn at two pixels a module no longer reads.
    const QVPoint pixel = TruncPoint(centre);
    const auto rising = Cross({MathUtils::round(centre.x), pixel.y}, {-1, 1}, maxRun - 1);
    if (!fits(rising)) return false;
    const auto falling = Cross(pixel, {1, 1}, maxRun);
    return fits(falling) && std::abs(falling->Total() - rising->Total()) < kMaxDiagonalDifference * rising->Total();
  }

  // The section through a pixel in a downward direction, when it is that of a pattern. Its end is a row.
  std::optional<CrossSection> Cross(QVPoint centre, QVPoint down, int maxLightRun) const {
    const QVPoint up = down * -1;
    QVPoint above = centre, below = centre + down;
    CrossSection section{};
    section.dark = Walk(above, up, kInk) + Walk(below, down, kInk);
    if (!m_image.isValidPoint(above) || !m_image.isValidPoint(below)) return std::nullopt;
    section.lightBefore = Walk(above, up, kPaper);
    section.lightAfter = Walk(below, down, kPaper);
    section.end = below.y;
    if (std::max(section.lightBefore, section.lightAfter) > maxLightRun) return std::nullopt;
    return FoundPatternCross(section) ? std::optional(section) : std::nullopt;
  }

  // Moves the point past the pixels of one colour and counts them, but no further than a run of a pattern can be.
  int Walk(QVPoint& point, QVPoint step, int colour) const {
    int count = 0;
    for (; count <= 2 * m_moduleSize && m_image.GetPixelOr(point, -1) == colour; ++count) point += step;
    return count;
  }

  const QVMatrix& m_image;
  const float m_moduleSize;
  std::vector<AlignmentPattern> m_possibleCentres;
};

}  // namespace

bool IsAboutEqual(const AlignmentPattern& known, const AlignmentPattern& seen) {
  const QVPointF offset = seen.darkCentre - known.spanCentre;
  return std::abs(offset.x) <= seen.moduleSize && std::abs(offset.y) <= seen.moduleSize &&
         std::abs(seen.moduleSize - known.moduleSize) <= std::max(1.0f, known.moduleSize);
}

AlignmentPattern CombineEstimates(const AlignmentPattern& a, const AlignmentPattern& b) {
  return {MidPoint(a.spanCentre, b.spanCentre), MidPoint(a.darkCentre, b.darkCentre),
          (a.moduleSize + b.moduleSize) / 2};
}

std::optional<AlignmentPattern> FindAlignmentInRegion(const QVMatrix& binaryImage, float moduleSize, QVPoint estimate,
                                                      float allowanceFactor) {
  const int allowance = MathUtils::trunc(moduleSize * allowanceFactor);
  const QVPoint from = binaryImage.ClampPoint(estimate - QVPoint(allowance, allowance));
  const QVPoint to = binaryImage.ClampPoint(estimate + QVPoint(allowance, allowance));
  const QVRect window{from.x, from.y, to.x - from.x, to.y - from.y};
  if (std::min(window.width, window.height) < 3 * moduleSize) return std::nullopt;
  return AlignmentPatternFinder(binaryImage, moduleSize).Find(window);
}

}  // namespace quorvex::codec::qrcode

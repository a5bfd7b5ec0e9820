#include "bounds/edge_search/pix_bound_line.h"

#include <optional>
#include <vector>

#include "bounds/edge_search/half_bias.h"
#include "bounds/probes/pixel_profile.h"

namespace quorvex::qcr {
namespace {

// The `PixLineCounts` of one line, behind or in front of the side line.
struct InkCounts {
  int Sum() const { return halves[0] + halves[1]; }

  std::array<int, 2> halves{};
  int middle = 0;  // on the middle third
  int total = 0;
  int changes = 0;
};

// One judgement, from the counts to the state. The counts of a shifted copy of the pixels are taken in one walk by
// `Count`, so points are neither copied nor counted by range apart (`ShiftPointsAcrossSide` is MovedOutward inside
// that walk, and `CountValuePixels` is that walk too); the white ratio of a line, `CalcLineWhiteRatio`, is
// `CalcSegmentWhiteRatio`.
class PixLineJudge {
 public:
  PixLineJudge(const QVMatrix& image, const QV_LineSegmentEnhanced& line, ImageSide side)
      : m_image(image),
        m_side(side),
        m_pixels(line.Pixelate(SamplingStepFor(line))),
        m_count(static_cast<int>(m_pixels.size())),
        m_half(m_count / 2),
        m_behind(Count(-1)),
        m_front(Count(1)) {}

  // The whole evaluation of one line (`EvaluateProbeLine`): it is all that judging a line does, as no far distance
  // is taken.
  PixBoundLineRecord Judge() {
    constexpr int kManyChanges = 40;
    const int rest = m_count - m_half;
    m_record.innerRatios = {ShareOf(m_behind.halves[0], m_half), ShareOf(m_behind.halves[1], m_half)};
    m_record.outerRatios = {ShareOf(m_front.halves[0], rest), ShareOf(m_front.halves[1], rest)};
    m_record.state = DecideState();
    if (m_farIsTelling) m_record.outerRatios = {ShareOf(Far().halves[0], m_half), ShareOf(Far().halves[1], rest)};
    if (m_record.state == PixLineState::Inside && m_front.changes > kManyChanges && HasOuterTransitionExcess()) {
      m_record.state = PixLineState::Boundary;
    }
    return m_record;
  }

 private:
  // On the line moved outward by `offset`. In front of the line the middle pixel belongs to neither half, and the
  // colour changes are counted on each half apart.
  InkCounts Count(int offset) const {
    const int third = m_count / 3;
    InkCounts counts;
    int previous = -1;
    for (int i = 0; i < m_count; ++i) {
      if (offset == 1 && (i == m_half || i == m_half + 1)) previous = -1;
      const int value = m_image.GetPixelOr(MovedOutward(m_pixels[i], m_side, offset), -1);
      if (value < 0) continue;
      counts.changes += previous >= 0 && value != previous;
      previous = value;
      if (value != kInk) continue;
      ++counts.total;
      counts.halves[i >= m_half] += offset < 0 || i != m_half;
      counts.middle += i >= third && i < m_count - third;
    }
    return counts;
  }

  // Two pixels in front, which settles the cases where a little ink may be just a ragged edge.
  const InkCounts& Far() {
    if (!m_far) m_far = Count(2);
    return *m_far;
  }

  // Ink on more than a fifth of the middle behind makes the line inside. Beside a solid edge no line is a boundary,
  // then: the line on the ink's last row is inside and the next one out empty, and the search stops between the two.
  bool IsMiddleInside() {
    const int middleSize = m_count - 2 * (m_count / 3);
    const int excess = MathUtils::trunc(m_behind.middle - 0.2f * middleSize);
    if (excess <= 0) return false;
    // A line is sampled to some 256 pixels at most, so its middle third holds no more than 86 and the last test
    // (a twentieth of it) only ever holds where the first does; it is kept as the rule reads.
    const bool slight = (excess < 10 && excess < 0.25f * middleSize) || excess < 0.05f * middleSize;
    m_farIsTelling = slight && Far().middle <= 0.2f * middleSize;
    return !m_farIsTelling;
  }

  bool IsFrontInked() {
    if (m_far && m_far->Sum() < 0.1f * m_count) return false;
    const int excess = MathUtils::trunc(m_front.Sum() - 0.1f * m_count);
    if (excess <= 0) return false;
    if ((excess >= 10 && excess >= 0.05f * m_count) || Far().Sum() > 0.1f * m_count) return true;
    m_farIsTelling = true;
    return false;
  }

  bool IsHalfBlank(int half) const { return m_record.innerRatios[half] < 0.1f && m_record.outerRatios[half] < 0.1f; }

  PixLineState DecideState() {
    if (IsMiddleInside()) return PixLineState::Inside;
    if (IsHalfBlank(0) || IsHalfBlank(1)) {
      return Count(0).total > 0.8f * m_count ? PixLineState::Boundary : PixLineState::Empty;
    }
    if (IsFrontInked()) return PixLineState::Inside;
    if (m_behind.Sum() < 0.2f * m_count) return PixLineState::Empty;
    m_record.tiltDirection = HeavierHalf(m_record.outerRatios, kCoarseBiasMargin);
    if (m_record.tiltDirection == 0) m_record.tiltDirection = HeavierHalf(m_record.innerRatios);
    return PixLineState::Boundary;
  }

  // What lies in front is much busier than the code, so it is something else.
  bool HasOuterTransitionExcess() const {
    constexpr float kBusierFactor = 1.7f;
    const auto meanChanges = [this](int sign) {
      return (Count(2 * sign).changes + Count(4 * sign).changes + Count(8 * sign).changes) / 3;
    };
    return meanChanges(1) > kBusierFactor * meanChanges(-1);
  }

  const QVMatrix& m_image;
  const ImageSide m_side;
  const std::vector<QVPoint> m_pixels;
  const int m_count;
  const int m_half;
  const InkCounts m_behind;
  const InkCounts m_front;
  std::optional<InkCounts> m_far;
  bool m_farIsTelling = false;
  PixBoundLineRecord m_record;
};

}  // namespace

PixBoundLineRecord JudgeProbeLine(const QVMatrix& binaryImage, const QV_LineSegmentEnhanced& line, ImageSide side) {
  return PixLineJudge(binaryImage, line, side).Judge();
}

}  // namespace quorvex::qcr

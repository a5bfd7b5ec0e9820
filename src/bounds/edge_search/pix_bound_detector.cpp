#include "bounds/edge_search/pix_bound_detector.h"

#include <algorithm>

#include "bounds/edge_search/half_bias.h"
#include "bounds/edge_search/pix_bound_line.h"
#include "bounds/probes/pixel_profile.h"

namespace quorvex::qcr {
namespace {

constexpr int kMaxClampedIterations = 5;
constexpr int kMaxSettledIterations = 15;
// A search that swings between tilting and moving meets none of the other limits.
constexpr int kMaxIterations = 2000;

// Moves outward while inside the code and inward while outside, halving the step at every turn once the boundary is
// bracketed, and tilts a line whose halves disagree.
class PixBoundDetector {
 public:
  PixBoundDetector(const QVMatrix& image, const QV_LineSegmentEnhanced& line, ImageSide side, int step)
      : m_image(image), m_side(side), m_slope(SlopeAlong(line.Start(), line.End(), side)), m_line(line) {
    const QVPoint delta = line.Delta();
    const int along = std::abs(Along(delta, side));
    m_tiltMargin = std::max(3, along / 5) + std::max(0, std::abs(Across(delta, side)) - along);
    m_step = step >= 1 ? step : std::max(2, along / 10);
    m_travelCap = std::min(MathUtils::trunc(0.35f * along), 3 * m_step);
    m_stride = std::clamp(along / 50, 1, 5);
    for (int i = 0; i < 2; ++i) m_ends[i] = QVPoint_<double>(line.GetVertex(i).x, line.GetVertex(i).y);
  }

  // The line and the record of its last judgement; a line that ended on the border or turned too far has none.
  std::pair<QV_LineSegmentEnhanced, PixBoundLineRecord> DetectBoundary() {
    for (int iteration = 0; iteration < kMaxIterations; ++iteration) {
      if (!PlaceLine()) return {m_line, {}};
      m_record = JudgeProbeLine(m_image, m_line, m_side);
      if (iteration == 0) m_startedOutside = m_record.state == PixLineState::Empty;
      if (ReactToState() || (m_fineCount > 0 && CloseIn())) break;
      // Out of iterations, the search keeps the line where it stands, as it does after any break here: there is no
      // handler of its own for that (`PixBoundDetector::SetSideLine`), as the line and its record are returned as
      // they are.
      if (m_fineCount > (m_startedOutside ? 30 : 25) || m_settledCount > kMaxSettledIterations) break;
      PlanMove();
      PlanTilt();
      if (IsLostInSolidInk()) return {m_solidRunStart, m_solidRunRecord};
    }
    return {m_line, m_record};
  }

 private:
  // False when the line has run into the image border too often, or has turned too far.
  bool PlaceLine() {
    const int outward = OutwardSign(m_side);
    const QVPoint last(m_image.GetCols() - 1, m_image.GetRows() - 1);
    bool clamped = false;
    for (int i = 0; i < 2; ++i) {
      Across(m_ends[i], m_side) += (m_move + (i == 0 ? m_tilt : -m_tilt)) * outward;
      Along(m_ends[i], m_side) -= m_move * m_slope * outward;
      QVPoint pixel;
      for (int axis = 0; axis < 2; ++axis) {
        const int rounded = MathUtils::trunc(m_ends[i][axis] + 0.5);
        pixel[axis] = std::max(0, std::min(rounded, last[axis]));
        if (pixel[axis] == rounded) continue;
        m_ends[i][axis] = pixel[axis];
        clamped = true;
      }
      m_line.SetVertex(i, pixel);
    }
    const QVPoint delta = m_line.Delta();
    m_clampCount += clamped;
    return m_clampCount < kMaxClampedIterations &&
           std::abs(Across(delta, m_side)) < m_tiltMargin + std::abs(Along(delta, m_side));
  }

  // This and the next ones return true when the search is over. An inside and an empty line are handled here alike,
  // so the empty one has no handler of its own (`PixBoundDetector::OnEmptyLine`): either sets whether the line is
  // inside, and halving starts at the first empty verdict or, for a search that began outside, at the first inside one.
  bool ReactToState() {
    if (m_record.state == PixLineState::Boundary) return AcceptSideLine();
    m_insideNow = m_record.state == PixLineState::Inside;
    m_halving = m_halving || m_insideNow == m_startedOutside;
    m_phase = m_record.state;
    return false;
  }

  bool AcceptSideLine() {
    m_step = m_step > 0 ? 1 : -1;
    const int direction = m_record.tiltDirection;
    if (direction == 0) return true;
    const auto [thinner, fuller] = std::ranges::minmax(m_record.innerRatios);
    if (thinner > 0.2f) {
      if (fuller >= 2 * thinner) {
        m_stride = 1;
      } else if (FullerHalf(m_record.outerRatios) != direction) {
        return true;
      }
    }
    if (HasTiltedPastBalance()) return true;
    Settle();
    return false;
  }

  // At steps of one pixel, a verdict that still flips means that the line lies askew on the boundary.
  bool CloseIn() {
    if (!IsSettled() && m_previousPhase != PixLineState::Boundary && m_phase != m_previousPhase) {
      // A clearly heavier outer half overrides the judgement's tilt; failing both, the fuller inner half decides.
      int& direction = m_record.tiltDirection;
      if (const int heavier = HeavierHalf(m_record.outerRatios, kFineBiasMargin); heavier != 0) direction = heavier;
      if (direction == 0) direction = FullerHalf(m_record.innerRatios);
      if (direction == 0) return true;
      Settle();
    }
    return HasTiltedPastBalance();
  }

  bool HasTiltedPastBalance() const {
    return m_record.tiltDirection != 0 && m_tilt == -m_record.tiltDirection &&
           m_record.InnerImbalance() < m_previousImbalance;
  }

  bool IsSettled() const { return m_phase == PixLineState::Boundary; }
  void Settle() {
    m_phase = PixLineState::Boundary;
    m_move = 0;
  }

  void PlanMove() {
    m_travelled += m_move;
    if (!m_slowedDown && m_travelled >= m_travelCap) {
      m_slowedDown = true;
      m_step = std::abs(m_step) >= 10 ? m_step / 5 : m_step < 0 ? -2 : 2;
    }
    m_previousPhase = m_phase;
    m_previousImbalance = m_record.InnerImbalance();
    if (IsSettled()) {
      ++m_settledCount;
      return;
    }
    if (m_insideBefore != m_insideNow) m_step = -m_step;
    if (m_halving && std::abs(m_step) <= 1) {
      ++m_fineCount;
    } else if (m_halving) {
      m_step /= 2;
    }
    m_move = m_step;
    m_insideBefore = m_insideNow;
  }

  void PlanTilt() {
    if (m_firstTilt == 0) m_firstTilt = m_record.tiltDirection;
    if (m_record.tiltDirection * m_firstTilt < 0) m_stride = 1;
    m_tilt = m_stride * m_record.tiltDirection;
  }

  bool IsLostInSolidInk() {
    constexpr int kMaxIterationsInInk = 10;
    constexpr int kMaxTravelInInk = 40;
    if (m_record.outerRatios[0] + m_record.outerRatios[1] <= kSolidRatioSum) {
      m_solidRunCount = m_solidRunTravel = 0;
    } else if (m_solidRunCount++ == 0) {
      m_solidRunStart = m_line;
      m_solidRunRecord = m_record;
    } else {
      m_solidRunTravel += m_move;
    }
    return m_solidRunCount > kMaxIterationsInInk && m_solidRunTravel > kMaxTravelInInk;
  }

  const QVMatrix& m_image;
  const ImageSide m_side;
  const double m_slope;
  int m_tiltMargin;
  int m_travelCap;  // from here on the steps are small

  std::array<QVPoint_<double>, 2> m_ends;
  QV_LineSegmentEnhanced m_line;
  PixBoundLineRecord m_record;
  float m_previousImbalance = 100.0f;
  // Boundary stands for a line that no longer moves and only tilts.
  PixLineState m_phase = PixLineState::Boundary;
  PixLineState m_previousPhase = PixLineState::Boundary;
  bool m_insideNow = true;
  bool m_insideBefore = true;
  bool m_startedOutside = false;
  bool m_halving = false;
  bool m_slowedDown = false;

  int m_step;    // positive outward
  int m_stride;  // of a tilt, at each end
  int m_move = 0;
  int m_tilt = 0;
  int m_firstTilt = 0;
  int m_travelled = 0;
  int m_fineCount = 0;
  int m_settledCount = 0;
  int m_clampCount = 0;

  QV_LineSegmentEnhanced m_solidRunStart;
  PixBoundLineRecord m_solidRunRecord;
  int m_solidRunCount = 0;
  int m_solidRunTravel = 0;
};

}  // namespace

PixBoundary DetectPixBoundary(const QVMatrix& binaryImage, const QV_LineSegmentEnhanced& sideLine, ImageSide side,
                              int step) {
  constexpr float kMinInkOnBoundary = 0.1f;
  const auto [found, record] = PixBoundDetector(binaryImage, sideLine, side, step).DetectBoundary();
  // Whether the final line lies clear of the code is not judged (`IsBoundaryClear`, or
  // `PixBoundDetector::IsBoundaryClear`, has no counterpart): no caller asks, so a line moved inward below is not
  // judged again either.
  PixBoundary boundary{found, (record.innerRatios[0] + record.innerRatios[1]) * 0.5f};
  QV_LineSegmentEnhanced& line = boundary.line;
  if (CalcSegmentWhiteRatio(binaryImage, line.Start(), line.End()) < kMinInkOnBoundary) {
    for (int i = 0; i < 2; ++i) {
      const QVPoint inward = MovedOutward(line.GetVertex(i), side, -1);
      if (binaryImage.isValidPoint(inward)) line.SetVertex(i, inward);
    }
  }
  return boundary;
}

}  // namespace quorvex::qcr

#include "locators/scan/stacked_zone.h"

#include <algorithm>

#include "codemodel/geometry.h"
#include "locators/scan/run_extension.h"
#include "locators/scan/scan_locator_base.h"
#include "platform/analysis/line_fit.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

// How far two parallel probes saw the same runs. Only the matched ends and the count are kept: nothing reads the
// kept runs' outer ends, a second count or the rotation of the probes.
struct Agreement {
  Line ends;  // on the upper and on the lower probe
  int runCount = 0;
};

// Two pixels apart, or up to a fifth of the narrower width; one pixel apart is within the two.
bool WidthsAgreeWithinAFifth(int a, int b) { return std::abs(a - b) <= std::max(2.0f, 0.2f * std::min(a, b)); }

// Swings two probes about the upper and the lower corner of one side. Those that stay in the symbol up to its last bar
// all agree on the same number of runs.
class SideSweep {
 public:
  SideSweep(const QVMatrix& image, const Line& side, int outwardAngle, int runLimit)
      : m_image(image), m_side(side), m_outwardAngle(outwardAngle), m_runLimit(runLimit) {}

  std::vector<Agreement> Run() {
    // The second sweep starts one step past the side's heading, which the first has already tried, rather than from
    // where the first one stopped turning.
    Sweep(0, -1);
    Sweep(1, 1);
    const std::optional<int> chosen = m_votes.ChosenCount();
    std::erase_if(m_records, [&](const Agreement& record) { return record.runCount != chosen; });
    return m_records;
  }

 private:
  void Sweep(int firstPosition, int step) {
    constexpr int kDegreesPerPosition = 3;
    constexpr int kMinProbeLength = 15;
    constexpr int kMinAngleToBars = 10;
    int misses = 0;
    // Kept: the rotation that bounds the sweep at 100 and widens the run limit by half of it counts turns, one a
    // position, not their degrees (three a position), though the probe's record would call it an angle; counted in
    // degrees the limit would fall at 33 turns and the run limit would widen three times as fast.
    for (int position = firstPosition; std::abs(position) < 100; position += step) {
      // Each position turns the probe afresh from the side's heading. A corner lies on the image, and a ray from a
      // point on the image always meets the border ahead of it, so a turn never needs a further step to find one.
      // That is `RotateProbeToBorder`: the turn and the new border ends are this lambda, and its retries never arise.
      const auto probeFrom = [&](QVPoint corner) {
        return RayToBorder(m_image, Line(corner, m_outwardAngle + kDegreesPerPosition * position, 100));
      };
      const Line upper = probeFrom(m_side.Start());
      if (upper.GetPixelLength() < kMinProbeLength) return;
      const Agreement agreement = Compare(upper, probeFrom(m_side.End()), m_runLimit + std::abs(position) / 2);
      if (m_records.size() >= 3) m_votes.UpdateMode();
      if (m_votes.IsMiss(agreement.runCount)) {
        if (m_votes.MissesEndSweep(++misses)) return;
      } else {
        misses = 0;
        m_votes.Add(agreement.runCount);
        m_records.push_back(agreement);
      }
      if (upper.CalcAngleBetweenLines(m_side, AngleDomain::Acute) < kMinAngleToBars) return;
    }
  }

  Agreement Compare(const Line& upper, const Line& lower, int limit) const {
    constexpr int kMaxSkew = 15;
    SideRuns a = ReadRunsToQuietZone(m_image, upper, limit, m_runLimit > kMaxUnbridgedWidth);
    SideRuns b = ReadRunsToQuietZone(m_image, lower, limit, m_runLimit > kMaxUnbridgedWidth);
    if (AlignRunEnds(a, b, std::max(6, m_runLimit / 4)) == EndAgreement::Never || std::min(a.size(), b.size()) < 2)
      return {};
    a.Keep(static_cast<int>(std::ranges::mismatch(a.widths, b.widths, WidthsAgreeWithinAFifth).in1 - a.widths.begin()));
    a.DropTrailingSpace();
    if (a.size() == 0) return {};  // no agreeing run left once a trailing space is dropped: a miss, with no ends
    const Line ends(a.ends[a.size() - 1], b.ends[a.size() - 1]);
    return ends.CalcAngleBetweenLines(m_side, AngleDomain::Acute) > kMaxSkew ? Agreement() : Agreement{ends, a.size()};
  }

  const QVMatrix& m_image;
  Line m_side;
  int m_outwardAngle;
  int m_runLimit;
  std::vector<Agreement> m_records;
  RunCountVotes m_votes;
};

struct EndBar {
  Line line;  // downwards
  QVPoint middle;
};

std::optional<EndBar> FitEndBar(const QVMatrix& image, const std::vector<Agreement>& records) {
  std::vector<QVPoint> points;
  for (const Agreement& record : records) points.insert(points.end(), {record.ends.Start(), record.ends.End()});
  std::ranges::sort(points, {}, [](QVPoint p) { return std::pair(p.y, p.x); });
  const std::optional<Line> line = QVLineSegmentAlgorithm::FitLine(points, image.GetCols(), image.GetRows());
  return line ? std::optional(EndBar{*line, MidPoint(points.front(), points.back())}) : std::nullopt;
}

}  // namespace

void RunCountVotes::Add(int runCount) { ++m_votes[runCount]; }

// Probes that leave the symbol early agree on fewer runs, so a well-supported count removes the clearly smaller ones.
void RunCountVotes::UpdateMode() {
  const float support = std::max(3.0f, m_votes.contains(m_mode) ? 0.6f * m_votes[m_mode] : 0);
  int supported = 0;
  for (const auto& [runCount, votes] : m_votes) supported = votes >= support ? runCount : supported;
  std::erase_if(m_votes, [&](const auto& entry) { return entry.first < 0.8f * supported; });

  int most = 0;
  int total = 0;
  for (const auto& [runCount, votes] : m_votes) {
    total += votes;
    if (votes >= most) m_mode = runCount;
    most = std::max(most, votes);
  }
  if (most <= 0.3f * total) m_mode = kNoMode;
}

bool RunCountVotes::IsMiss(int runCount) const { return runCount == 0 || runCount < kLeastShareOfMode * m_mode; }

bool RunCountVotes::MissesEndSweep(int misses) const {
  constexpr int kLongSymbolRuns = 20;
  return misses >= 2 && m_mode >= kLongSymbolRuns;
}

std::optional<int> RunCountVotes::ChosenCount() const {
  const auto mode = m_votes.find(m_mode);
  const int modeVotes = mode == m_votes.end() ? 0 : mode->second;
  const auto chosen = std::ranges::find_if(
      m_votes, [&](const auto& entry) { return entry.second >= std::max(1.0f, 0.2f * modeVotes); });
  return chosen == m_votes.end() ? std::nullopt : std::optional(chosen->first);
}

std::optional<QuadPoints> TraceStackedZone(const QVMatrix& image, QuadPoints corners, int runLimit, int tilt) {
  const QVPoint onePixel(1, 0);
  // Moving both sides out by a pixel leaves the centre and the height as they were.
  const std::array<Line, 2> sides{Line(corners[0] - onePixel, corners[3] - onePixel),
                                  Line(corners[1] + onePixel, corners[2] + onePixel)};
  const std::array<std::vector<Agreement>, 2> records{SideSweep(image, sides[0], tilt + 180, runLimit).Run(),
                                                      SideSweep(image, sides[1], tilt, runLimit).Run()};
  // A side left without records has no points to fit, so its end bar fails here and the trace with it: no separate
  // test for empty sides is needed.
  const std::array<std::optional<EndBar>, 2> bars{FitEndBar(image, records[0]), FitEndBar(image, records[1])};
  if (!bars[0] || !bars[1]) return std::nullopt;

  // A band as high as the patch, through its centre, from end bar to end bar. Both fitted lines run downwards, their
  // points being sorted by row, so the sum of their directions is the mean bar direction pointing down, with no wrap
  // at 0 and 180 degrees to mend. A direction turned to agree with the line across the middles would point upwards
  // for bars leaning past its perpendicular, and the upper and lower copies below would change places.
  const QVPointF down = bars[0]->line.UnitVector() + bars[1]->line.UnitVector();
  const double barAngle = MathUtils::ToDegrees(std::atan2(down.y, down.x));
  const int halfHeight = MathUtils::round((sides[0].GetRealLength() + sides[1].GetRealLength()) / 4);
  Line upper(QV_Quad(corners).CalcCentralPoint(), Line(bars[0]->middle, bars[1]->middle).GetAngle(), 100);
  Line lower = upper;
  upper.TranslateBasedOnAngle(barAngle, -halfHeight);
  lower.TranslateBasedOnAngle(barAngle, halfHeight);

  for (int side = 0; side < 2; ++side) {
    // An end bar parallel to the band meets neither copy; the side as it came in then gives the corners to aim for.
    const Line wanted = CutLineBetween(bars[side]->line, upper, lower).value_or(sides[side]);
    // The nearest record is taken outright, however far it lies: a side always has records here, and a bound on the
    // summed distance (such as 9999 pixels) would only ever leave the corners at the fit's crossings with the band when
    // those lie thousands of pixels from every matched end, off the symbol.
    Line ends = std::ranges::min(records[side], {}, [&](const Agreement& record) {
                  return record.ends.Start().DistanceTo(wanted.Start()) + record.ends.End().DistanceTo(wanted.End());
                }).ends;
    for (int end = 0; end < 2; ++end) {
      QVPoint corner = ends.GetVertex(end);
      // A bridged gap may have left the corner beside its bar.
      while (runLimit > kMaxUnbridgedWidth && image.GetPixelOr(corner, kInk) == kPaper) corner.x += side == 0 ? 1 : -1;
      corners[end == 0 ? side : 3 - side] = corner;
    }
  }
  return corners;
}

}  // namespace quorvex::qcr

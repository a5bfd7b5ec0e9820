#include "locators/scan/run_extension.h"

#include <algorithm>
#include <cstdint>
#include <numeric>

#include "locators/scan/scan_locator_base.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

constexpr int kLeft = 0;
constexpr int kRunExtensionRight = 1;
// From this many runs on, a symbol is judged by the bulk of its runs.
constexpr int kManyRuns = 40;

bool IsUniformWidthZone(const std::array<std::vector<int>, 2>& sortedWidths) {
  const int shorter = static_cast<int>(std::min(sortedWidths[0].size(), sortedWidths[1].size()));
  if (shorter < kManyRuns) return false;
  float uniformity = 0;
  for (const std::vector<int>& widths : sortedWidths) {
    const int median = widths[widths.size() / 2];
    const float tolerance = std::max(1.0f, 0.1f * median);
    const float equal = std::ranges::count(widths, median);
    const float near = std::ranges::count_if(widths, [&](int width) { return std::abs(width - median) <= tolerance; });
    uniformity += (std::min(1.0f, equal / (0.8f * widths.size())) + near / widths.size()) / 4;
  }
  return 100 * uniformity > std::max(70.0f, 85 - (shorter - kManyRuns) * 0.5f);
}

// Three pixels apart, or less than a fifth of the narrower width.
bool WidthsAgreeUnderAFifth(int a, int b) { return std::abs(a - b) <= 3 || std::min(a, b) > 5 * std::abs(a - b); }

}  // namespace

int SideRuns::Total(int count) const { return std::accumulate(widths.begin(), widths.begin() + count, 0); }

void SideRuns::DropTrailingSpace() {
  if (size() > 0 && !IsInk(size() - 1)) Keep(size() - 1);
}

namespace {

// Along a row, a pixel that differs from its run still belongs to it when the pixel above or below it does not differ.
SideRuns ReadRowRuns(const QVMatrix& image, QVPoint start, int step, int limit, bool bridgeAcrossRows) {
  SideRuns side;
  if (!image.isValidPoint(start)) return side;  // a window at the border: the side ends before its first pixel
  const int y = start.y;
  const auto continuesRun = [&](int x, std::uint8_t value) {
    if (image.at(x, y) == value) return true;
    return bridgeAcrossRows &&
           ((y + 1 < image.GetRows() && image.at(x, y + 1) == value) || (y > 0 && image.at(x, y - 1) == value));
  };
  std::uint8_t value = image.at(start);
  side.startsWithInk = value == kInk;
  int width = 0;
  // The run that reaches the border is not kept: its width is not known.
  for (int x = start.x; image.isValidPoint(x, y); x += step) {
    if (continuesRun(x, value)) {
      ++width;
      continue;
    }
    if (width > limit) break;
    side.widths.push_back(width);
    side.ends.push_back({x - step, y});
    value = image.at(x, y);
    width = 1;
  }
  return side;
}

// The runs before the first one longer than the limit, whatever colour the last of them has.
SideRuns ReadLineRuns(const QVMatrix& image, const Line& line, int limit, bool bridgeGaps) {
  ScanParameters parameters(image, line);
  if (bridgeGaps) parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
  const QV_BinaryImageProbeLine probe(parameters);
  SideRuns side{.startsWithInk = probe.StartColor() == kInk};
  // The last run reaches the border, so its width is not known.
  for (int i = 0; i + 1 < probe.RunCount() && probe.GetSegmentInfoVector()[i].length <= limit; ++i) {
    side.widths.push_back(probe.GetSegmentInfoVector()[i].length);
    side.ends.push_back(probe.GetSegmentInfoVector()[i].endPoint);
  }
  return side;
}

}  // namespace

SideRuns ReadRunsToQuietZone(const QVMatrix& image, const Line& line, int limit, bool bridgeGaps) {
  SideRuns side = ReadLineRuns(image, line, limit, bridgeGaps);
  side.DropTrailingSpace();
  return side;
}

EndAgreement AlignRunEnds(SideRuns& a, SideRuns& b, int tolerance, EndMatching matching) {
  constexpr int kMaxUnevenRuns = 4;
  const bool alongRows = matching == EndMatching::Rows;
  const bool endsMeet = std::abs(a.Total() - b.Total()) <= tolerance;
  if (endsMeet && (alongRows || (a.size() > 0) == (b.size() > 0))) return EndAgreement::AtOnce;
  if (a.size() == 0 || b.size() == 0) {
    a.Keep(0);
    b.Keep(0);
    return EndAgreement::AfterTrimming;
  }
  // Whichever reaches farther gives way, which finds the outermost ends that agree.
  const int fewestRuns = alongRows ? 0 : 1;
  std::array<int, 2> counts{a.size(), b.size()};
  std::array<int, 2> totals{a.Total(), b.Total()};
  while (std::abs(totals[0] - totals[1]) > tolerance) {
    const int farther = totals[0] > totals[1] ? 0 : 1;
    const std::vector<int>& widths = (farther == 0 ? a : b).widths;
    if (counts[farther] - 2 < fewestRuns) return EndAgreement::Never;
    counts[farther] -= 2;
    totals[farther] -= widths[counts[farther]] + widths[counts[farther] + 1];
  }
  const int unevenness = std::abs((a.size() - b.size()) - (counts[0] - counts[1]));
  a.Keep(counts[0]);
  b.Keep(counts[1]);
  return unevenness > kMaxUnevenRuns ? EndAgreement::AfterUnevenTrimming : EndAgreement::AfterTrimming;
}

void RunExtender::ReadSides(const std::array<Line, 2>& windows, bool alongRows) {
  const bool bridge = m_limit > kMaxUnbridgedWidth;
  // The window runs go to the colour lists by the colour of the window's first run, which is what the polarity of the
  // image decides; filing them needs no function of its own, which is why there is no `SplitWindowRuns`.
  for (const SixRuns& runs : m_windowRuns) {
    for (int i = 0; i < 6; ++i) m_sortedWidths[(i % 2 == 0) == m_window.startsWithInk].push_back(runs[i]);
  }
  // Probe lines go round the zone, so the lower probe's right side comes before its left one.
  for (int probe = 0; probe < 2; ++probe) {
    const bool rightFirst = !alongRows && probe == 1;
    for (const int side : {rightFirst ? kRunExtensionRight : kLeft, rightFirst ? kLeft : kRunExtensionRight}) {
      // Each probe line goes on from its window's end along the window's own direction until it leaves the image: at
      // the left or right border, or at the top or bottom where the line leaves the image there first. That is the
      // crossing of the window's line with the border, so no separate step extends the quadrilateral's edges:
      // `ExtendQuadEdgesToBorder` is this call of RayToBorder, one corner at a time.
      const QVPoint start = windows[probe].GetVertex(side);
      const Line outward(start, start + (start - windows[probe].GetVertex(1 - side)));
      SideRuns& runs = m_sides[side][probe] =
          alongRows ? ReadRowRuns(m_image, start, side == kLeft ? -1 : 1, m_limit, bridge)
                    : ReadLineRuns(m_image, RayToBorder(m_image, outward), m_limit, bridge);
      AddToColourLists(runs);
    }
  }
  for (std::vector<int>& widths : m_sortedWidths) std::ranges::sort(widths);
}

// A side ends with a bar: a space it gives up at its end stays among the space widths, and the bars lose their latest
// width in its place.
void RunExtender::AddToColourLists(SideRuns& runs) {
  for (int i = 0; i < runs.size(); ++i) m_sortedWidths[runs.IsInk(i)].push_back(runs.widths[i]);
  if (runs.size() == 0 || runs.IsInk(runs.size() - 1)) return;
  runs.Keep(runs.size() - 1);
  m_sortedWidths[1].pop_back();
}

bool RunExtender::HasImplausibleRatios() const {
  constexpr float kMinLikeness = 0.2f;
  int implausible = 0;
  for (const SidePair& side : m_sides) {
    const std::vector<int>& widths = side[0].widths;
    for (std::size_t i = 0; i + 1 < widths.size(); i += 2)
      implausible += MathUtils::SizeLikeness(widths[i] + 1, widths[i + 1] + 1) < kMinLikeness;
  }
  return implausible >= 3;
}

bool RunExtender::IsRepeatedUniformZone() { return IsUniformWidthZone(m_sortedWidths) && ++m_uniformZones > 1; }

// The limit from the window alone can be too generous: six narrow widths are a quiet zone too. The wide run never
// stays, on rows or on probe lines alike: a bar of more than six narrow widths is no bar of a linear symbol, and
// keeping one that ends a probe line would carry it into the run sequence and the zone's corners.
void RunExtender::CutAtWideRuns(float narrowQuantile, int minNarrowWidth) {
  const auto narrowOf = [&](const std::vector<int>& widths) {
    return widths[MathUtils::trunc(narrowQuantile * widths.size())];
  };
  const int narrow = (narrowOf(m_sortedWidths[0]) + narrowOf(m_sortedWidths[1])) / 2;
  if (6 * narrow >= m_limit || narrow < minNarrowWidth) return;
  for (SidePair& side : m_sides) {
    for (SideRuns& runs : side) {
      const int wide = static_cast<int>(
          std::ranges::find_if(runs.widths, [&](int width) { return width > 6 * narrow; }) - runs.widths.begin());
      if (wide == 0) continue;
      // Every side ends with a bar here, so dropping a space left at the end is the same as cutting off an even
      // number of runs.
      runs.Keep(wide);
      runs.DropTrailingSpace();
    }
  }
}

// Long symbols pass when the probes agree run by run on all but their outer ends, which are then dropped. Rows and
// probe lines share this test: both keep widths in the same side lists. Each side then ends with a bar again, by the
// colour of its last run; on rows that is what trimming by the parity of the run count comes to, whatever the polarity.
// `AlignRowRunSequences` and `AlignLineRunSequences` are therefore this one function.
bool RunExtender::AlignRunSequences() {
  std::array<int, 2> agreeing{};
  std::array<std::vector<int>, 2> widths;
  int rest = 0;
  for (const int side : {kLeft, kRunExtensionRight}) {
    const auto& [a, b] = m_sides[side];
    const auto [endA, endB] = std::ranges::mismatch(a.widths, b.widths, WidthsAgreeUnderAFifth);
    widths[0].insert(widths[0].end(), a.widths.begin(), endA);
    widths[1].insert(widths[1].end(), b.widths.begin(), endB);
    agreeing[side] = static_cast<int>(endA - a.widths.begin());
    rest += std::min(a.size(), b.size()) - agreeing[side];
  }
  const int total = agreeing[kLeft] + agreeing[kRunExtensionRight];
  if (total < kManyRuns || rest >= 0.2f * total || CalcRunWidthSimilarity(widths[0], widths[1]) <= 0.85f) return false;
  for (const int side : {kLeft, kRunExtensionRight}) {
    for (SideRuns& runs : m_sides[side]) {
      runs.Keep(agreeing[side]);
      runs.DropTrailingSpace();
    }
  }
  return true;
}

ExtendedRuns RunExtender::Finish(const std::array<Line, 2>& windows, int shortSideRuns, EndMatching matching) {
  constexpr int kMinFurtherRuns = 11;
  ExtendedRuns result{.probes = windows};
  std::array<bool, 2> agrees{};
  bool confirmed = m_sides[kLeft][0].size() + m_sides[kRunExtensionRight][0].size() >= kMinFurtherRuns;
  for (const int side : {kLeft, kRunExtensionRight}) {
    auto& [a, b] = m_sides[side];
    const EndAgreement agreement = AlignRunEnds(a, b, std::max(2, m_limit / 4), matching);
    agrees[side] = agreement != EndAgreement::Never;
    result.misaligned = result.misaligned || agreement == EndAgreement::AfterUnevenTrimming;
    confirmed = confirmed && agreement == EndAgreement::AtOnce && a.size() == b.size();
  }
  // The run-by-run agreement asks for prefixes of 40 runs, which also covers the count that each side must reach.
  if (!confirmed && AlignRunSequences()) confirmed = agrees[kLeft] = agrees[kRunExtensionRight] = true;

  for (const int side : {kLeft, kRunExtensionRight}) {
    for (int probe = 0; probe < 2; ++probe) {
      const SideRuns& runs = m_sides[side][probe];
      if (agrees[side] && runs.size() > 0) result.probes[probe].SetVertex(side, runs.ends[runs.size() - 1]);
    }
    const auto& [a, b] = m_sides[side];
    const float similarity = CalcRunWidthSimilarity(a.widths, b.widths);
    confirmed = confirmed && similarity > (a.size() <= shortSideRuns ? 0.64f : 0.75f);
    // Summed also once success is lost: the caller reads the score of a confirmed result only.
    result.score += similarity / 2;
  }
  if (!confirmed) return result;

  result.outcome = ExtendedRuns::Outcome::Confirmed;
  for (int probe = 0; probe < 2; ++probe) {
    std::vector<int>& sequence =
        result.sequences.emplace_back(m_sides[kLeft][probe].widths.rbegin(), m_sides[kLeft][probe].widths.rend());
    sequence.insert(sequence.end(), m_windowRuns[probe].begin(), m_windowRuns[probe].end());
    sequence.insert(sequence.end(), m_sides[kRunExtensionRight][probe].widths.begin(),
                    m_sides[kRunExtensionRight][probe].widths.end());
  }
  return result;
}

ExtendedRuns RunExtender::ExtendRunsOnRows(const std::array<RowCrossing, 2>& windows) {
  const auto lineOf = [&](int probe, int margin) {
    const RowCrossing crossing{windows[probe].row, windows[probe].columns.Widened(margin)};
    return Line(crossing.First(), crossing.Last());
  };
  ReadSides({lineOf(0, 1), lineOf(1, 1)}, true);
  if ((m_window.checkRunRatios && HasImplausibleRatios()) || IsRepeatedUniformZone())
    return {ExtendedRuns::Outcome::Rejected};
  CutAtWideRuns(0.2f, 5);
  return Finish({lineOf(0, 0), lineOf(1, 0)}, 3, EndMatching::Rows);
}

ExtendedRuns RunExtender::ExtendRunsOnLines(const std::array<Line, 2>& windows) {
  ReadSides(windows, false);
  if ((m_window.checkRunRatios && HasImplausibleRatios()) || IsRepeatedUniformZone())
    return {ExtendedRuns::Outcome::Rejected};
  CutAtWideRuns(0.4f, 0);
  return Finish(windows, 5, EndMatching::ProbeLines);
}

}  // namespace quorvex::qcr

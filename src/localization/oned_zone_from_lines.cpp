#include "localization/oned_zone_from_lines.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "codemodel/decode_hints.h"
#include "decode/scan_row_decoding.h"
#include "platform/core/log.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {
namespace {

constexpr double kNarrowShare = 0.2;
constexpr float kRelativeNarrow = 10;

float EstimateNarrowWidth(std::span<const int> widths) {
  std::vector<int> sorted(widths.begin(), widths.end());
  std::ranges::sort(sorted);
  const double share = kNarrowShare * static_cast<double>(sorted.size());
  // The bounds on count and position never bind for a list that is not empty, since 0.2 n < n; they only keep the
  // reads inside the list.
  int sum = 0;
  int count = 0;
  do {
    sum += sorted[count++];
  } while (count < share && count < std::ssize(sorted));
  const float mean = static_cast<float>(sum) / static_cast<float>(count);
  const auto at = std::min(static_cast<size_t>(share), sorted.size() - 1);
  return (mean + static_cast<float>(sorted[at])) * 0.5f;
}

struct RunSpan {
  int first = 0;
  int last = 0;
};

// The lines that bound the decoded runs, as positions in the index list. A reading of the reversed list counts its
// runs from the other end, so both ends are mirrored back onto the list's own order, and with two lines a run both are
// doubled (run k lies between lines 2k and 2k + 1): taken unmapped, a reading that does not start at the first run
// would be placed on lines outside the symbol.
std::pair<int, int> BoundingLinePositions(RunSpan span, int runCount, int lineCount, bool reversed) {
  if (reversed) span = {runCount - 1 - span.last, runCount - 1 - span.first};
  const bool twoLinesARun = lineCount >= 2 * runCount;
  int start = twoLinesARun ? 2 * span.first : span.first;
  int end = (twoLinesARun ? 2 * span.last + 1 : span.last) + 1;
  end = std::min(end, lineCount - 1);
  // Held inside the list as well: a doubled first run past the last line would index out of it.
  start = std::clamp(start, 0, lineCount - 1);
  return {start, end};
}

bool IsWithinAngle(int angle, int reference) {
  constexpr int kAngleTolerance = 5;
  return reference - kAngleTolerance < angle && angle < reference + kAngleTolerance;
}

void PlaceOnLines(codec::Result& result, const QV_ContourLine& startLine, QV_ContourLine endLine, bool reversed) {
  constexpr int kParallel = 5;
  constexpr int kFullTurn = 360;
  constexpr int kQuarterTurn = 90;
  const int axisAngle = QV_LineSegmentEnhanced(startLine.GetMidPoint(), endLine.GetMidPoint()).GetAngle();
  const int across = (axisAngle + kQuarterTurn) % kFullTurn;
  const int startAngle = startLine.GetAngle();
  if (std::abs(startAngle - endLine.GetAngle()) < kParallel) endLine.SwapVertices();
  std::array<QVPoint, 4> corners = IsWithinAngle(across, startAngle)
                                       ? std::array{startLine.Start(), endLine.End(), endLine.Start(), startLine.End()}
                                       : std::array{startLine.End(), endLine.Start(), endLine.End(), startLine.Start()};
  if (reversed) {
    std::swap(corners[0], corners[2]);
    std::swap(corners[1], corners[3]);
  }
  while (result.points.size() < corners.size()) result.points.emplace_back();
  for (size_t k = 0; k < corners.size(); ++k) result.points[k] = codec::ResultPoint(corners[k]);
  result.width = static_cast<int>(corners[0].DistanceTo(corners[1]));
  result.height = static_cast<int>(corners[0].DistanceTo(corners[3]));
  result.angle = QV_LineSegmentEnhanced(corners[0], corners[1]).GetAngle();
}

}  // namespace

bool IsOnedZoneReadingAccepted(const codec::Result& result, size_t runCount) {
  constexpr int kConfident = 60;
  constexpr int kFairlyConfident = 30;
  constexpr size_t kUnreadRuns = 5;
  if (result.confidence >= kConfident) return true;
  return runCount >= kUnreadRuns && result.confidence >= kFairlyConfident &&
         result.elementWidths.size() >= runCount - kUnreadRuns;
}

void MakeRunSegmentsFromWidths(std::span<const int> widths, std::vector<OnedRun>& runs, int& position,
                               bool firstLight) {
  // No widths give no runs; the narrow module of an empty list is not defined.
  if (widths.empty()) return;
  const float scale = kRelativeNarrow / EstimateNarrowWidth(widths);
  for (size_t i = 0; i < widths.size(); ++i) {
    // Only the lengths, starts and colours are set: the run decoders read nothing else of a run.
    OnedRun run;
    run.length = widths[i];
    run.normalizedLength = static_cast<int>(static_cast<float>(widths[i]) * scale);
    run.startOffset = position;
    run.normalizedStart = static_cast<int>(static_cast<float>(position) * scale);
    // In the colours of a binary image, ink 255 and paper 0, as the run decoders read them: a light run is 0 here,
    // not 255.
    const bool light = (i % 2 == 0) == firstLight;
    run.color = light ? kPaper : kInk;
    runs.push_back(run);
    position += widths[i];
  }
}

QVRef<codec::Result> DecodeOnedZoneFromLines(uint64_t formats, FormatSpecSpan specifications, std::vector<int>& widths,
                                             std::span<const QV_ContourLine> lines, std::span<const int> lineIndices) {
  std::erase_if(widths, [](int width) { return width <= 0; });
  // The reading is placed between two bounding lines; with fewer there is nothing to place it on.
  if (widths.empty() || lineIndices.size() < 2) return nullptr;
  // Light first as given, light first reversed, dark first reversed, dark first as given.
  constexpr std::array<std::pair<bool, bool>, 4> kAttempts{
      {{true, false}, {true, true}, {false, true}, {false, false}}};
  bool isReversed = false;
  for (const auto& [firstLight, reversed] : kAttempts) {
    if (reversed != isReversed) {
      std::ranges::reverse(widths);
      isReversed = reversed;
    }
    std::vector<OnedRun> runs;
    int total = 0;
    MakeRunSegmentsFromWidths(widths, runs, total, firstLight);
    DecodeHints hints{.formatSpecifications = specifications};
    hints.Reset();
    hints.formats = formats;
    // The run-record form of the width decode: forwards only, with no second try on the reversed runs (the four
    // attempts turn the list themselves) and without the EAN/UPC digit-width test. Its one output list is the entry
    // list, whose first entry carries the span of the decoded runs.
    std::vector<OnedPossibleFormatEntry> entries;
    const QVRef<codec::Result> result = DecodeOnedFromRuns(runs, total, entries, hints);
    if (!result) continue;
    QVLog::WriteTextLog(9, "test");
    if (!IsOnedZoneReadingAccepted(*result, runs.size())) continue;
    // Without a reported span the reading is taken to cover the whole list.
    const RunSpan span = entries.empty() ? RunSpan{0, static_cast<int>(widths.size()) - 1}
                                         : RunSpan{entries.front().firstBar, entries.front().lastBar};
    const auto [start, end] =
        BoundingLinePositions(span, static_cast<int>(widths.size()), static_cast<int>(lineIndices.size()), reversed);
    PlaceOnLines(*result, lines[lineIndices[start]], lines[lineIndices[end]], reversed);
    return result;
  }
  return nullptr;
}

}  // namespace quorvex::qcr

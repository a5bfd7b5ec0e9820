#include "symbology/pdf417/confidence.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <vector>

#include "platform/core/sequences.h"
#include "symbology/oned/width_scores.h"
#include "symbology/pdf417/codeword_reader.h"

namespace quorvex::codec::pdf417 {
namespace {

constexpr int kPrecision = 100;
// A codeword's 17 modules begin with a bar: the highest bit of its pattern is set.
constexpr int kFirstSymbolPattern = 1 << (kCodewordModules - 1);
// The readings of a codeword that are measured again; a single one counts for a third.
constexpr size_t kSamples = 3;

// How well the runs that begin at a point fit the modules; nothing when there are too few.
std::optional<int> ScoreWidthsAt(const QVMatrix& image, QVPoint start, const ElementWidths& modules) {
  auto widths = getModuleBitCount({{image, start.y}, {0, image.GetCols()}, ScanDirection::LeftToRight, start.x});
  if (!widths) return std::nullopt;
  for (int& width : *widths) width *= kPrecision;
  return qcr::CalcModuleCountMatchScore(Sum(*widths) / kCodewordModules, *widths, modules, 0);
}

// The mean over the first, the middle and the last reading. A single reading counts for a third.
int ScoreReadings(const QVMatrix& image, std::span<const QVPoint> positions, const ElementWidths& modules,
                  ScanDirection direction) {
  const bool hasEnough = positions.size() >= kSamples;
  const std::vector<QVPoint> samples =
      hasEnough ? std::vector{positions.front(), positions[positions.size() / 2], positions.back()}
                : std::vector(positions.begin(), positions.end());
  // A codeword read from the right is recorded with the column before its first bar.
  const int offset = direction == ScanDirection::RightToLeft ? 1 : 0;
  int sum = 0;
  for (const QVPoint& sample : samples) {
    if (sample.x < 0 || sample.y < 0) continue;
    const auto score = ScoreWidthsAt(image, {sample.x + offset, sample.y}, modules);
    if (!score && hasEnough) return 0;
    sum += score.value_or(0);
  }
  return sum / static_cast<int>(samples.size() == 2 ? 2 : kSamples);
}

// The value's share of its cell: of all the cell's votes, or of the `rowsPerColumn` readings that one cell gets when
// that number is known.
int VoteShare(const BarcodeValue& cell, const BarcodeValue::Votes& votes, int rowsPerColumn) {
  if (rowsPerColumn < 0) return cell.getConfidence(votes.value);
  return rowsPerColumn == 0 ? 0 : votes.count * 100 / rowsPerColumn;
}

// Votes cast without a reading position hold an unknown one.
bool HasKnownPosition(const BarcodeValue::Votes& votes) {
  return std::ranges::any_of(votes.positions, [](QVPoint p) { return p.x >= 0 && p.y >= 0; });
}

// Where a value came from elsewhere without a reading position, the cell's best reading stands in: the value with the
// most votes, or the next when that one is no codeword.
const BarcodeValue::Votes* StandInReading(const BarcodeValue& cell) {
  constexpr int kNoCodeword = -1;
  std::vector<const BarcodeValue::Votes*> ranked;
  for (const BarcodeValue::Votes& votes : cell.votes()) ranked.push_back(&votes);
  std::ranges::stable_sort(ranked, std::greater{}, &BarcodeValue::Votes::count);
  if (ranked.empty()) return nullptr;
  if (ranked[0]->value != kNoCodeword) return ranked[0];
  return ranked.size() > 1 && ranked[1]->value != kNoCodeword ? ranked[1] : nullptr;
}

int RateCodeword(const QVMatrix& image, const BarcodeValue& cell, const CodewordEntry& entry, int row,
                 ScanDirection direction, int rowsPerColumn) {
  // A value that the cell never voted for has no share of it, however well it fits.
  const BarcodeValue::Votes* votes = cell.find(entry.value);
  if (!votes) return 0;
  int pattern = entry.pattern;
  const BarcodeValue::Votes* reading = votes;
  if (pattern <= 0) {
    if (!HasKnownPosition(*votes)) reading = StandInReading(cell);
    if (!reading || cell.getValue().empty()) return 0;
    pattern = reading == votes ? votes->pattern : 0;
    if (pattern == 0) pattern = PDF417CodewordDecoder::lookupPattern(entry.value, ClusterOfRow(row));
  }
  if (pattern < kFirstSymbolPattern) return 0;
  const int fit = ScoreReadings(image, reading->positions, PDF417CodewordDecoder::getModuleCounts(pattern), direction);
  return static_cast<int>(std::sqrt(VoteShare(cell, *votes, rowsPerColumn) * std::max(fit, 0)));
}

// Each level closes an eighth of the gap to 100, unless the correction came near its limit.
int WeighByErrorCorrection(int confidence, const BarcodeMetadata& metadata, const DecoderResult& message) {
  constexpr int kDoubtful = 30;
  const int errors = message.errorsCorrected - message.erasures;
  const int reserve = errors < 3 ? 3 : 2;
  int eighths = metadata.errorCorrectionLevel;
  if (message.erasures + 2 * errors > metadata.checkWordCount() - reserve) {
    if (confidence > kDoubtful) confidence = static_cast<int>(0.6 * confidence);
    eighths = confidence > kDoubtful ? -1 : 0;
  }
  const auto c = static_cast<float>(confidence);
  return static_cast<int>(c * (1 + static_cast<float>(eighths) * (100.0f / c - 1) * 0.125f));
}

}  // namespace

int RatePDF417Symbol(const QVMatrix& image, const PDF417Scan& scan, const DecodedSymbol& symbol) {
  return RatePDF417Symbol(image, scan.metadata, scan.detection.direction, symbol, -1);
}

int RatePDF417Symbol(const QVMatrix& image, const BarcodeMetadata& metadata, ScanDirection direction,
                     const DecodedSymbol& symbol, int rowsPerColumn) {
  constexpr float kWeakestShare = 0.65f;
  constexpr float kMeanShare = 0.35f;
  constexpr int kFloor = 10;
  const int columns = metadata.columnCount;
  const int count = static_cast<int>(symbol.codewords.size());
  int weakest = 100;
  int sum = 0;
  for (int i = 0; i < count; ++i) {
    const int row = i / columns;
    const int rating =
        RateCodeword(image, symbol.votes[row][i % columns + 1], symbol.codewords[i], row, direction, rowsPerColumn);
    weakest = std::min(weakest, rating);
    sum += rating;
  }
  const auto blended =
      static_cast<int>(kWeakestShare * static_cast<float>(weakest) + kMeanShare * static_cast<float>(sum / count));
  return WeighByErrorCorrection(std::max(blended, kFloor), metadata, symbol.message);
}

}  // namespace quorvex::codec::pdf417

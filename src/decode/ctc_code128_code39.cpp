#include <algorithm>
#include <cmath>

#include "codemodel/code_area.h"
#include "decode/ctc_decoding.h"
#include "decode/scan_row_decoding.h"
#include "platform/core/log.h"
#include "platform/imaging/image_process.h"
#include "platform/imaging/transform.h"
#include "platform/params/model_folder.h"
#include "symbology/oned/deblur/deblurring.h"
#include "symbology/oned/formats/symbologies.h"

namespace quorvex::qcr {
namespace {

// The models see one module as this many pixels across.
constexpr double kPixelsPerModule = 2.2;

constexpr uint64_t kCode39Formats = BF_CODE_39 | BF_CODE_39_EXTENDED;
constexpr uint64_t kCode39ItfGroups[] = {kCode39Formats, BF_ITF};
const std::vector<std::string> kNarrowWideLabels = {"1", "3"};
const std::vector<std::string> kWidthLabels = {"1", "2", "3", "4"};

constexpr CtcModuleEstimate kCode128Estimates[] = {CtcModuleEstimate::Ordinary, CtcModuleEstimate::Alternative};

constexpr int kCode128SymbolModules = 11;
constexpr int kCode128SymbolElements = 6;
constexpr int kMinCode128RepairWidths = 25;

struct CtcRun {
  CtcElements bars;
  CtcElements spaces;
  float moduleSize = 0;
};

// The measuring band: a strip through the middle of the image, at most 256 rows high; a short image is its own band.
QVMatrix MeasuringBand(const QVMatrix& image) {
  constexpr int kWholeImageRows = 20;
  const int rows = image.GetRows();
  if (rows <= kWholeImageRows) return image;
  const float r = static_cast<float>(rows);
  const float h = std::min(256.0f, std::min(0.9f * r, std::max(30.0f, 0.25f * r)));
  const int top = static_cast<int>((0.5f - h / (2.0f * r)) * r);
  return image.View({0, top, image.GetCols(), static_cast<int>(h)});
}

// Bars whose widths are all large and alike read a module too wide by half a pixel less than other bars. Only the
// bars' widths in ascending order are looked at, so they are sorted here rather than by the deblurrer, which would
// sort the spaces too (`SortBarAndSpaceWidths`, of which only the first list would be read); the records are read in
// bar and space pairs, as the deblurrer reads them.
float WidthOffset(const std::vector<OnedDeblurBar>& records) {
  constexpr size_t kMinBars = 10;
  constexpr float kMaxSpread = 70.0f;
  constexpr float kMinWidth = 125.0f;
  std::vector<float> bars;
  for (size_t i = 0; i + 1 < records.size(); i += 2) bars.push_back(static_cast<float>(records[i].Width()));
  std::ranges::sort(bars);
  if (bars.size() > kMinBars && bars.back() - bars.front() < kMaxSpread && bars.front() > kMinWidth) return 0.5f;
  return 1.0f;
}

}  // namespace

float MeasureCtcModuleSize(const QVMatrix& image, CtcModuleEstimate estimate) {
  // A positive module size of the area is not taken: it does not mark the size as measured (see
  // `QCR_CodeArea::moduleSize`), so the bars are always measured here.
  OneD_Debluring deblurrer(MeasuringBand(image));
  deblurrer.m_readingMode = 0;
  deblurrer.m_preparationMode = 0;
  deblurrer.PrepareBarRecords(false);
  const float offset = WidthOffset(deblurrer.m_bars);
  const auto estimateAt = [&](float low, float high) {
    return deblurrer.EstimateModuleSize(deblurrer.m_bars, low, high) / deblurrer.m_scale;
  };
  constexpr float kDefaultQuantile = -1.0f;
  const float ordinary = estimateAt(kDefaultQuantile, kDefaultQuantile);
  if (estimate == CtcModuleEstimate::Ordinary) return std::max(1.0f, ordinary - offset);
  const float narrow = std::max(1.0f, estimateAt(0.0f, 0.2f) - offset);
  const float plain = std::max(1.0f, ordinary - 1.0f);
  const float gap = std::abs(narrow - plain);
  // When both estimates agree the narrow elements are blurred wider than a module: take a smaller one.
  if (gap < 0.1f || (narrow < 1.1f && gap < 0.2f)) return 0.8f * narrow;
  return narrow;
}

// The module size is measured by the caller, whose estimate chooses the module-size mode.
QVMatrix ScaleImageForCtc(const QVMatrix& image, float moduleSize) {
  const QVMatrix gray = image.GetChannels() == 3 ? QVColor::ToGray(image) : image;
  const auto factor = static_cast<float>(kPixelsPerModule / moduleSize);
  return QVTransform::Scale(gray, factor, 1.0, Interpolation::Linear);
}

namespace {

CtcRun RunModel(const QCR_CTCModelWrapper& wrapper, const QVMatrix& image, CtcModuleEstimate estimate,
                std::span<const std::string> labels, bool code128) {
  CtcRun run{.moduleSize = MeasureCtcModuleSize(image, estimate)};
  CtcOutput output(kLinearCtcHeadFloats);
  const int width = output.Run(wrapper, ScaleImageForCtc(image, run.moduleSize));
  const int limit = CtcStepLimit(width, code128);
  GreedyDecodeCTC(labels, run.bars, output.Bars(), limit);
  GreedyDecodeCTC(labels, run.spaces, output.Spaces(), limit);
  return run;
}

void CtcCode128Code39HintsFor(uint64_t formats, FormatSpecSpan formatSpecifications, DecodeHints& hints) {
  hints.Reset();
  hints.formats = formats;
  hints.formatSpecifications = formatSpecifications;
}

}  // namespace

int CtcStepLimit(int scaledWidth, bool code128) {
  // The models take a time step for every two columns, and no more than 320.
  constexpr int kMaxSteps = 320;
  constexpr int kColumnsPerStep = 2;
  if (code128 && scaledWidth <= 0) return 0;
  return std::min(kMaxSteps, scaledWidth / kColumnsPerStep + 1);
}

bool RepairCode128Symbols(CtcElementSequence& sequence, const CtcElements& bars, const CtcElements& spaces) {
  const int widths = static_cast<int>(sequence.widths.size());
  if (widths < kMinCode128RepairWidths) return false;
  const int symbols = (widths - 1) / kCode128SymbolElements;
  bool repaired = false;
  for (int s = 1; s <= symbols - 2; ++s) {
    const CtcElementGroup group{s * kCode128SymbolElements, kCode128SymbolElements, kCode128SymbolModules,
                                FindCode128Pattern};
    if (RepairElementGroup(sequence, group, bars, spaces)) repaired = true;
  }
  return repaired;
}

float CtcModuleSizePenalty(float moduleSize, bool code128) {
  constexpr float kLower = 0.7f;
  const float upper = code128 ? 1.0f : 2.0f;
  const float weight = code128 ? 100.0f : 50.0f;
  if (moduleSize <= kLower || moduleSize >= upper) return 0;
  return static_cast<float>(static_cast<int>(100.0f - weight * moduleSize));
}

OnedResult DecodeCode128ByCTC(FormatSpecSpan formatSpecifications, const QVMatrix& image, const QCR_CodeArea& area,
                              const QCR_CTCModelWrapper* wrapper) {
  if (QVLog::AllowLogging(9, kLogText)) QVLog::WriteTextLog(9, "DecodeCode128ByCTC");
  // Without a model both attempts would end empty, so none is run.
  if (!wrapper) return nullptr;
  DecodeHints hints;
  for (CtcModuleEstimate estimate : kCode128Estimates) {
    CtcRun run = RunModel(*wrapper, image, estimate, kWidthLabels, true);
    CtcElementSequence sequence = InterleaveBarsAndSpaces(run.bars.symbols, run.spaces.symbols);
    CtcCode128Code39HintsFor(BF_CODE_128, formatSpecifications, hints);
    OnedResult result = DecodeCtcWidths(sequence.widths, hints);
    // The hints of the first reading serve the second: a reading leaves them as it found them.
    if (!result && RepairCode128Symbols(sequence, run.bars, run.spaces)) {
      result = DecodeCtcWidths(sequence.widths, hints);
    }
    if (!result) continue;
    const float penalty = CtcModuleSizePenalty(run.moduleSize, true);
    const auto score = ScoreLinearCtcResult(sequence.confidences, penalty, BF_CODE_128, formatSpecifications);
    if (!score) continue;
    FinishCtcResult(*result, *score, area);
    return result;
  }
  return nullptr;
}

OnedResult ReadCode39ItfElements(FormatSpecSpan formatSpecifications, uint64_t areaFormats, const CtcElements& bars,
                                 const CtcElements& spaces, float moduleSize, const QCR_CodeArea& area) {
  DecodeHints hints;
  for (uint64_t formats : kCode39ItfGroups) {
    if (!(formats & areaFormats)) continue;
    CtcElementSequence sequence = InterleaveBarsAndSpaces(bars.symbols, spaces.symbols);
    CtcCode128Code39HintsFor(formats, formatSpecifications, hints);
    std::vector<OnedPossibleFormatEntry> entries;
    OnedResult result = DecodeOnedFromRunSegments(sequence.widths, entries, RunOrder::Both, hints, false);
    if (!result) continue;
    std::vector<float>& confidences = sequence.confidences;
    if (result->reversed) std::ranges::reverse(confidences);
    // Only the elements of the reading are judged: the span that the run decoder records for the result it read
    // last, from the first run of its start guard to the last run of its stop guard. Our run decoder keeps no list of
    // decoded units that outlives it, and a single character of that span would leave the weakest data character of
    // the reading unjudged. A span that does not fit the elements leaves them all.
    if (!entries.empty() && entries.back().firstBar >= 0 && entries.back().lastBar < std::ssize(confidences) &&
        entries.back().firstBar <= entries.back().lastBar) {
      confidences.erase(confidences.begin() + entries.back().lastBar + 1, confidences.end());
      confidences.erase(confidences.begin(), confidences.begin() + entries.back().firstBar);
    }
    const float penalty = CtcModuleSizePenalty(moduleSize, false);
    const auto score = ScoreLinearCtcResult(confidences, penalty, formats, formatSpecifications);
    if (!score) continue;
    FinishCtcResult(*result, *score, area);
    return result;
  }
  return nullptr;
}

OnedResult DecodeCode39ItfByCTC(FormatSpecSpan formatSpecifications, uint64_t areaFormats, const QVMatrix& image,
                                const QCR_CodeArea& area, const QCR_CTCModelWrapper* wrapper) {
  // Without a model every group would end empty, so none is tried.
  if (!wrapper) return nullptr;
  const CtcRun run = RunModel(*wrapper, image, CtcModuleEstimate::Ordinary, kNarrowWideLabels, false);
  return ReadCode39ItfElements(formatSpecifications, areaFormats, run.bars, run.spaces, run.moduleSize, area);
}

}  // namespace quorvex::qcr

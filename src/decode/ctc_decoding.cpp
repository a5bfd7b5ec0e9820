#include "decode/ctc_decoding.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>

#include "codemodel/code_area.h"
#include "decode/scan_row_decoding.h"
#include "platform/core/log.h"
#include "settings/format_specification.h"

namespace quorvex::qcr {
namespace {

constexpr float kCtcDecodingConfidenceScale = 10.0f;
constexpr int kNoClass = -1;

struct BestClasses {
  int best = 0;
  int second = kNoClass;
};

// Ties keep the earlier class; the blank can come second.
BestClasses FindBestClasses(std::span<const float> row) {
  BestClasses classes;
  float bestValue = row[0];
  float secondValue = -1.0f;
  for (int c = 0; c < static_cast<int>(row.size()); ++c) {
    if (row[c] > bestValue) {
      classes.second = classes.best;
      secondValue = bestValue;
      classes.best = c;
      bestValue = row[c];
    } else if (row[c] > secondValue) {
      classes.second = c;
      secondValue = row[c];
    }
  }
  return classes;
}

// A head whose shape would not fit the buffer cannot have been written into it: it is read as empty.
CtcHead WrapHead(std::vector<float>& buffer, int rows, int cols) {
  if (rows < 1 || cols < 1 || static_cast<size_t>(rows) * cols > buffer.size()) return {};
  return {std::span(buffer).first(static_cast<size_t>(rows) * cols), rows, cols};
}

}  // namespace

int CtcOutput::Run(const QCR_CTCModelWrapper& wrapper, const QVMatrix& image) {
  std::ranges::fill(m_bars, 0.0f);
  std::ranges::fill(m_spaces, 0.0f);
  const CTCRunResult run = wrapper.RunInference(image, m_bars, m_spaces);
  m_barHead = WrapHead(m_bars, run.result.firstHeadRows, run.result.firstHeadColumns);
  m_spaceHead = WrapHead(m_spaces, run.result.secondHeadRows, run.result.secondHeadColumns);
  SoftmaxRowsInPlace(m_barHead);
  SoftmaxRowsInPlace(m_spaceHead);
  return run.scaledWidth;
}

void SoftmaxRowsInPlace(const CtcHead& head) {
  if (head.empty()) return;
  for (int row = 0; row < head.rows; ++row) {
    const std::span<float> values = head.Row(row);
    const float top = *std::ranges::max_element(values);
    float sum = 0;
    for (float& value : values) {
      value = static_cast<float>(std::exp(static_cast<double>(value) - top));
      sum += value;
    }
    for (float& value : values) value /= sum;
  }
}

void GreedyDecodeCTC(std::span<const std::string> labels, CtcElements& elements, const CtcHead& head, int maxSteps) {
  if (head.empty()) return;
  const int labelCount = static_cast<int>(labels.size());
  const int steps = maxSteps >= 1 ? std::min(maxSteps, head.rows) : head.rows;
  const auto hasLabel = [&](int c) { return c >= 1 && c <= labelCount; };
  bool afterBlank = true;
  int previous = 0;
  for (int t = 0; t < steps; ++t) {
    const std::span<const float> row = head.Row(t);
    const BestClasses classes = FindBestClasses(row);
    if (!hasLabel(classes.best)) {
      afterBlank = true;
      continue;
    }
    // An empty label reads as a width of 0 rather than a read past its end; the label lists hold none.
    const char ch1 = labels[classes.best - 1].empty() ? '0' : labels[classes.best - 1][0];
    const bool secondHasLabel = hasLabel(classes.second) && !labels[classes.second - 1].empty();
    const char ch2 = secondHasLabel ? labels[classes.second - 1][0] : '0';
    const float p1 = row[classes.best] * kCtcDecodingConfidenceScale;
    // A row of probabilities always has a second class, the blank at the least; a row of raw scores all below -1 has
    // none, and then no probability is read for it.
    const float p2 = classes.second == kNoClass ? 0.0f : row[classes.second] * kCtcDecodingConfidenceScale;
    if (classes.best != previous || afterBlank) {
      elements.startSteps.push_back(t);
      elements.symbols.push_back({ch1, p1, ch2, p2});
      previous = classes.best;
      afterBlank = false;
      continue;
    }
    CtcSymbol& last = elements.symbols.back();
    last.conf1 = std::max(last.conf1, p1);
    if (p2 > last.conf2) {
      last.ch2 = ch2;
      last.conf2 = p2;
    }
  }
}

CtcElementSequence InterleaveBarsAndSpaces(std::span<const CtcSymbol> bars, std::span<const CtcSymbol> spaces) {
  CtcElementSequence sequence;
  const auto append = [&sequence](const CtcSymbol& symbol) {
    sequence.widths.push_back(symbol.Width());
    sequence.confidences.push_back(symbol.conf1);
  };
  const size_t pairs = std::min(bars.size(), spaces.size());
  for (size_t k = 0; k < pairs; ++k) {
    append(bars[k]);
    append(spaces[k]);
  }
  if (bars.size() > spaces.size()) {
    append(bars[pairs]);
  } else if (pairs > 0) {
    sequence.widths.pop_back();
    sequence.confidences.pop_back();
  }
  return sequence;
}

bool RepairElementGroup(CtcElementSequence& sequence, const CtcElementGroup& group, const CtcElements& bars,
                        const CtcElements& spaces) {
  const std::span<int> widths = std::span(sequence.widths).subspan(group.first, group.count);
  const int surplus = std::accumulate(widths.begin(), widths.end(), 0) - group.modules;
  if (surplus == 0) return false;
  const auto recordOf = [&](int element) -> const CtcSymbol& {
    return element % 2 == 0 ? bars.symbols[element / 2] : spaces.symbols[(element - 1) / 2];
  };
  int chosen = -1, lowestCost = INT_MAX;
  std::vector<int> changed(widths.begin(), widths.end());
  for (int j = 0; j < group.count; ++j) {
    const CtcSymbol& record = recordOf(group.first + j);
    if (record.ch1 - record.ch2 != surplus) continue;
    changed[j] = record.ch2 - '0';
    const bool isPattern = group.findPattern(changed) >= 0;
    changed[j] = widths[j];
    const int cost = static_cast<int>(record.conf1 - record.conf2);
    if (isPattern && cost < lowestCost) {
      lowestCost = cost;
      chosen = j;
    }
  }
  if (chosen < 0) return false;
  const CtcSymbol& record = recordOf(group.first + chosen);
  widths[chosen] = record.ch2 - '0';
  sequence.confidences[group.first + chosen] = record.conf2;
  return true;
}

std::optional<float> ScoreLinearCtcResult(std::vector<float> confidences, float penalty, uint64_t formats,
                                          FormatSpecSpan formatSpecifications) {
  constexpr double kConfidenceWeight = 17.5;
  constexpr double kOffset = 75.0;
  // A reading without confidences has no weakest element to be judged by, so it is refused.
  if (confidences.empty()) return std::nullopt;
  const float weakest = *std::ranges::min_element(confidences);
  const float score = static_cast<float>(std::max(0.0, kConfidenceWeight * weakest - kOffset - penalty));
  float minimum = 0;
  for (const QCR_BarcodeFormatSpecification* specification : formatSpecifications) {
    // A null entry, which a caller's list should not hold, is passed over rather than read.
    if (specification && (specification->GetBarcodeFormatIds() & formats)) {
      minimum = static_cast<float>(specification->minResultConfidence);
      break;
    }
  }
  if (minimum > score) return std::nullopt;
  return score;
}

// The run decoder turns the widths into runs itself (`BuildRunSegmentsFromWidths`), so they are handed over as they
// are. Its one list of entries records the span of each reading as well, in place of a second list of decoded units.
OnedResult DecodeCtcWidths(const std::vector<int>& widths, DecodeHints& hints) {
  std::vector<OnedPossibleFormatEntry> entries;
  return DecodeOnedFromRunSegments(widths, entries, RunOrder::Both, hints, false);
}

void FinishCtcResult(codec::Result& result, float score, const QCR_CodeArea& area) {
  constexpr int kHalfTurn = 2;
  result.confidence = static_cast<int>(score);
  QV_Quad quad = area;
  if (result.reversed) quad.ReorderVertices(kHalfTurn);
  // The points become exactly the four corners (`SetCornerPoints`): a reading of the run decoder holds no points, so
  // they are made afresh, as that setter makes them for a result without any.
  result.points.clear();
  for (QVPoint vertex : quad.GetVertices()) result.points.emplace_back(vertex);
  result.moduleSize = static_cast<int>(std::max(1.0f, area.moduleSize));
}

OnedResult DecodeBarcodeByCTC(const CtcDecodeInput& input, const QVMatrix& image, const QCR_CodeArea& area,
                              const QCR_CTCModelWrapper* wrapper) {
  // The end line gives the elapsed time to the microsecond, in milliseconds, as every function log here does.
  const FunctionLog log(1, "DecodeBarcodeByCTC");
  if (input.modelFormats & BF_CODE_128) return DecodeCode128ByCTC(input.formatSpecifications, image, area, wrapper);
  if (input.modelFormats & BF_CODE_39)
    return DecodeCode39ItfByCTC(input.formatSpecifications, input.areaFormats, image, area, wrapper);
  return DecodeEanUpcByCTC(input.formatSpecifications, image, area, wrapper);
}

}  // namespace quorvex::qcr

#include "bounds/oned/oned_analysis.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "bounds/classify/single_format_classifier.h"
#include "bounds/quad_measures.h"
#include "platform/core/format_groups.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

using GapMode = QV_BinaryImageProbeLine::GapMode;

constexpr int kMaxRunsPerLine = 200;

bool HasPlausibleInkShare(const QV_BinaryImageProbeLine& line) {
  constexpr float kMinInkShare = 0.1304f;
  constexpr float kMaxInkShare = 0.9091f;
  const float share = line.CalcWhitePixelRatio();
  return share >= kMinInkShare && share <= kMaxInkShare;
}

int CountInkRuns(const QV_BinaryImageProbeLine& line) {
  return static_cast<int>(std::ranges::count(line.GetSegmentInfoVector(), kInk, &SegmentInfo::color));
}

// All runs of the lines, less the margins before the first bar and after the last.
RunWidths WidthsOfWholeLines(std::span<const QV_BinaryImageProbeLine* const> lines) {
  RunWidths widths;
  for (const QV_BinaryImageProbeLine* line : lines) {
    const std::vector<SegmentInfo>& runs = line->GetSegmentInfoVector();
    widths.AddRuns(*line, 0, line->RunCount() - 1);
    for (const SegmentInfo& outermost : {runs.front(), runs.back()}) {
      if (outermost.color == kInk) continue;
      --widths.runCount;
      widths.paper.Forget(outermost.length);
    }
  }
  return widths;
}

// The runs of the lines that lie within a stretch of pixels.
RunWidths WidthsWithin(std::span<const QV_BinaryImageProbeLine* const> lines, int firstOffset, int lastOffset) {
  RunWidths widths;
  for (const QV_BinaryImageProbeLine* line : lines) {
    const std::vector<SegmentInfo>& runs = line->GetSegmentInfoVector();
    const auto first = std::ranges::lower_bound(runs, firstOffset, {}, &SegmentInfo::startOffset);
    const auto end = std::ranges::upper_bound(runs, lastOffset, {}, &SegmentInfo::endOffset);
    widths.AddRuns(*line, static_cast<int>(first - runs.begin()), static_cast<int>(end - runs.begin()) - 1);
  }
  return widths;
}

}  // namespace

// The similarity of each line to the next.
struct OneDAnalysisRecord::PairScores {
  int Sum() const { return std::accumulate(scores.begin(), scores.end(), 0); }
  int Best() const { return static_cast<int>(std::ranges::max_element(scores) - scores.begin()); }

  std::array<int, kLineCount - 1> scores{};
};

OneDAnalysisRecord::OneDAnalysisRecord(const QVMatrix& binaryImage, const QV_Quad& quad, uint64_t formatIds,
                                       bool localisedAsOneD, Anchor anchor)
    : m_image(&binaryImage),
      m_quad(quad),
      m_formatIds(formatIds),
      m_localisedAsOneD(localisedAsOneD),
      m_anchor(anchor) {
  LayLines(true);
}

void OneDAnalysisRecord::LayLines(bool bridgeGaps) {
  for (int i = 0; i < kLineCount; ++i) {
    ScanParameters parameters(*m_image, RowAcross(m_quad, (i + 0.5f) / kLineCount));
    if (bridgeGaps) parameters.gapMode = i == kLineCount / 2 ? GapMode::BridgeAndRecord : GapMode::Bridge;
    parameters.maxRunCount = kMaxRunsPerLine;
    // The probe line takes no construction flag: lines laid again differ from the first ones by gap bridging only.
    m_lines[i].Reset(parameters);
  }
}

bool OneDAnalysisRecord::HasTooManyBadLines() const {
  constexpr int kMaxBadLines = 3;
  constexpr int kHugeWidthSum = 2000;
  constexpr float kMaxShareOfFirstRuns = 0.4f;
  const int widthSum = WholeEdgePairLength(m_quad, 0);
  const auto isBad = [widthSum](const QV_BinaryImageProbeLine& line) {
    const std::vector<SegmentInfo>& runs = line.GetSegmentInfoVector();
    return !HasPlausibleInkShare(line) ||
           (widthSum >= kHugeWidthSum && runs.size() >= 3 &&
            runs[0].length + runs[1].length + runs[2].length > kMaxShareOfFirstRuns * 0.5f * widthSum);
  };
  return std::ranges::count_if(m_lines, isBad) > kMaxBadLines;
}

// The count of sparse lines (`CountSparseProbeLines`, `OneDAnalysisRecord::CountSparseLines`) is made here, when asked,
// rather than cached in the record: it is asked once.
bool OneDAnalysisRecord::IsWorthScoring() const {
  constexpr int kMinRuns = 5;
  constexpr int kMaxSparseLines = 2;
  const auto isSparse = [](const QV_BinaryImageProbeLine& line) { return line.RunCount() < kMinRuns; };
  return !HasTooManyBadLines() && std::ranges::count_if(m_lines, isSparse) <= kMaxSparseLines;
}

void OneDAnalysisRecord::ScoreFeatures(LocalizationMode mode, bool rejectUniformWidths) {
  constexpr int kMinHeightSum = 82;
  constexpr float kMinModuleToBridgeGaps = 2.5f;
  constexpr float kMaxMeanScoreForLooseRound = 45;
  const bool lowArea = WholeEdgePairLength(m_quad, 1) < kMinHeightSum;
  float moduleSize = EstimateModuleSizeFromLines();
  if (lowArea || (moduleSize > 0 && moduleSize < kMinModuleToBridgeGaps) || HasBridgedThinBars()) {
    LayLines(false);
    moduleSize = EstimateModuleSizeFromLines();
  }

  PairScores pairs = ScorePairs(m_anchor, false);
  m_meanPairScore = static_cast<float>(pairs.Sum()) / pairs.scores.size();
  m_localisedAsOneD = m_localisedAsOneD && m_meanPairScore <= kMaxMeanScoreForLooseRound;
  if (m_localisedAsOneD) pairs = ScorePairs(Anchor::None, true);
  JudgeSimilarity(pairs, lowArea, mode);
  if (m_isOneD) CheckWidths(moduleSize, rejectUniformWidths);

  const QV_BinaryImageProbeLine& upper = m_lines[pairs.Best()];
  const QV_BinaryImageProbeLine& lower = m_lines[pairs.Best() + 1];
  m_verdict.runCount = (upper.RunCount() + lower.RunCount()) / 2;
  m_inkRunCount = (CountInkRuns(upper) + CountInkRuns(lower)) / 2;
}

// The mean length of the shorter runs, leaving out the very shortest; -1 for too few runs.
float OneDAnalysisRecord::EstimateModuleSizeFromLines() const {
  constexpr size_t kMinRuns = 30;
  constexpr int kEnoughCoveredRuns = 11;
  std::vector<int> lengths;
  for (const QV_BinaryImageProbeLine& line : m_lines) {
    for (const SegmentInfo& run : line.GetSegmentInfoVector()) lengths.push_back(run.length);
  }
  if (lengths.size() < kMinRuns) return -1.0f;
  std::ranges::sort(lengths);

  // A band runs from the length at which the cumulative share reaches its lower percentage to the one at which it
  // reaches the upper, both included: a length that alone spans the band still counts, so lines of one width give it.
  const auto lengthAtPercent = [&](int percent) { return lengths[(lengths.size() * percent + 99) / 100 - 1]; };
  std::span<const int> covered;
  for (int widening = 0; widening <= 10 && std::ssize(covered) < kEnoughCoveredRuns; widening += 5) {
    covered = {std::ranges::lower_bound(lengths, lengthAtPercent(15 - widening)),
               std::ranges::upper_bound(lengths, lengthAtPercent(35 + widening))};
  }
  return std::accumulate(covered.begin(), covered.end(), 0.0f) / covered.size();
}

// Each recorded gap is tested for a thin structure of the base classifier (`IsThinStructurePixel`, kept under the name
// IsThinComponentAtPoint).
bool OneDAnalysisRecord::HasBridgedThinBars() const {
  constexpr int kMinElements = 21;
  constexpr double kMinThinShare = 0.7;
  const QV_BinaryImageProbeLine& middle = m_lines[kLineCount / 2];
  const int gaps = static_cast<int>(middle.BridgedGaps().size());
  return middle.RunCount() + gaps >= kMinElements && HasManyBridgedGaps(middle) &&
         CountThinGaps(*m_image, middle) >= kMinThinShare * gaps;
}

int OneDAnalysisRecord::Similarity(const QV_BinaryImageProbeLine& a, const QV_BinaryImageProbeLine& b, Anchor anchor,
                                   bool loose) {
  return QV_BinaryImageProbeLine::GetSimilarityScoreForSegmet(
      a.GetSegmentInfoVector(), b.GetSegmentInfoVector(), {.shiftTolerance = loose ? 1.0f : 0.25f, .anchor = anchor});
}

OneDAnalysisRecord::PairScores OneDAnalysisRecord::ScorePairs(Anchor anchor, bool loose) const {
  PairScores pairs;
  for (int i = 0; i + 1 < kLineCount; ++i) pairs.scores[i] = Similarity(m_lines[i], m_lines[i + 1], anchor, loose);
  return pairs;
}

void OneDAnalysisRecord::JudgeSimilarity(const PairScores& pairs, bool lowArea, LocalizationMode mode) {
  constexpr int kAlikeScore = 80;
  const int sum = pairs.Sum();
  if (sum >= 4 * kAlikeScore || std::ranges::count_if(pairs.scores, [](int s) { return s >= kAlikeScore; }) > 2) {
    m_isOneD = true;
    if (m_localisedAsOneD) m_verdict.similarity = LineSimilarity::Weak;
    return;
  }

  // In a low area the lines lie so close together that they agree on any pattern.
  const int sufficientSum = lowArea && mode != LM_SCAN_DIRECTLY ? 225 : 210;
  const int best = pairs.Best();
  const int bestPairThreshold = m_lines[best].RunCount() > 30 ? 60 : kAlikeScore;
  if (sum >= sufficientSum) {
    m_isOneD = true;
  } else if (pairs.scores[best] >= bestPairThreshold && (!lowArea || mode == LM_LINES || mode == LM_SCAN_DIRECTLY)) {
    const QV_BinaryImageProbeLine between(*m_image, RowAcross(m_quad, (best + 1.0f) / kLineCount));
    m_isOneD = Similarity(between, m_lines[best], Anchor::None, m_localisedAsOneD) >= bestPairThreshold;
  } else {
    m_isOneD = AreBusiestLinesAlike();
  }
  if (m_isOneD) m_verdict.similarity = LineSimilarity::Weak;
}

bool OneDAnalysisRecord::AreBusiestLinesAlike() const {
  constexpr int kMinScore = 70;
  std::array<int, kLineCount> order;
  std::iota(order.begin(), order.end(), 0);
  std::ranges::sort(order, {}, [this](int i) { return std::pair(-m_lines[i].RunCount(), i); });
  return Similarity(m_lines[order[0]], m_lines[order[1]], Anchor::None, m_localisedAsOneD) >= kMinScore;
}

void OneDAnalysisRecord::CheckWidths(float moduleSize, bool rejectUniform) {
  constexpr int kLongLineRuns = 151;
  constexpr int kManyRuns = 501;
  constexpr int kFewRuns = 200;
  constexpr int kRunsPerWindow = 100;
  std::vector<const QV_BinaryImageProbeLine*> lines;
  const QV_BinaryImageProbeLine* longest = nullptr;
  int runCount = 0;
  for (const QV_BinaryImageProbeLine& line : m_lines) {
    // A line with a plausible share of ink has runs of both colours; the test of the run count changes nothing and
    // only keeps `longest` from being a line without runs.
    if (!HasPlausibleInkShare(line) || line.RunCount() == 0) continue;
    lines.push_back(&line);
    runCount += line.RunCount();
    if (!longest || line.RunCount() > longest->RunCount()) longest = &line;
  }

  const bool telepenEnabled = m_formatIds & kTelepenPair;
  if (runCount < kManyRuns || longest->RunCount() < kLongLineRuns) {
    const RunWidths widths = WidthsOfWholeLines(lines);
    const bool shortUniformFormat =
        (m_formatIds & (BF_PHARMACODE_ONE_TRACK | BF_MATRIX_25)) && widths.runCount < kFewRuns;
    return JudgeWidths(widths, moduleSize, rejectUniform, telepenEnabled || shortUniformFormat);
  }

  // A very long area may be a code in one place and mere stripes in another.
  const std::vector<SegmentInfo>& runs = longest->GetSegmentInfoVector();
  const int windowCount = (longest->RunCount() + kRunsPerWindow / 2) / kRunsPerWindow;
  const int lastRun = longest->RunCount() - (runs.back().color == kInk ? 1 : 2);
  for (int window = 0; window < windowCount && m_isOneD; ++window) {
    const int first = window * kRunsPerWindow;
    const int last = window + 1 == windowCount ? lastRun : first + kRunsPerWindow - 1;
    JudgeWidths(WidthsWithin(lines, runs[first].startOffset, runs[last].endOffset), moduleSize, rejectUniform,
                telepenEnabled);
  }
}

void OneDAnalysisRecord::JudgeWidths(const RunWidths& widths, float moduleSize, bool rejectUniform,
                                     bool uniformFormatEnabled) {
  const bool strong = m_verdict.similarity == LineSimilarity::Strong;
  const WidthVerdict verdict =
      JudgeOneDWidthHistograms(widths, {moduleSize, strong, rejectUniform, strong && uniformFormatEnabled});
  m_verdict.widths = verdict.judgement;
  if (verdict.moduleSize) m_moduleSize = *verdict.moduleSize;
  if (verdict.judgement == WidthJudgement::TooUniform) m_isOneD = false;
}

}  // namespace quorvex::qcr

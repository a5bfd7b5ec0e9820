#include "bounds/pdf417/pdf417_classifier.h"

#include <algorithm>

#include "bounds/quad_measures.h"
#include "codec/symbol_constants.h"

namespace quorvex::qcr {
namespace {

constexpr int kConvincingPdf417Score = 61;

bool RowsRunAlongEdge0(const QCR_CodeArea& area) {
  if (area.barDirection != BarDirection::Unknown) return area.barDirection == BarDirection::AlongEdges1And3;
  return EdgePairLength(area, 0) > EdgePairLength(area, 1);
}

}  // namespace

PDF417Classifier::PDF417Classifier(const QVMatrix& binaryImage, const QCR_CodeArea& area)
    : SingleFormatClassifier(binaryImage, area), m_rowsAlongEdge0(RowsRunAlongEdge0(area)) {}

void PDF417Classifier::Analyse() {
  constexpr int kMinHeightToBridgeGaps = 41;
  const int firstVertex = m_rowsAlongEdge0 ? 0 : 1;
  const int width = WholeEdgePairLength(m_codeArea, firstVertex) / 2;
  // Half the pair below 41 is the whole pair below 82 for whole lengths.
  const bool low = WholeEdgePairLength(m_codeArea, firstVertex + 1) / 2 < kMinHeightToBridgeGaps;
  PDF417ProbeMode mode{.checkNarrowModules = !low, .narrowModules = low};
  // Whether the area had the PDF417 bit is read from it here: nothing changes it after construction. The searches of
  // the two ends live only for their call.
  const auto searchEnd = [&](bool secondEnd) {
    const QV_Quad quad = QuadStartingAt(m_codeArea, firstVertex + (secondEnd ? 2 : 0));
    const auto result = SearchPDF417Patterns(m_image, quad, m_codeArea.format.Has(family::kPdf417), secondEnd, mode);
    if (result) m_results.push_back(*result);
  };

  searchEnd(false);
  const bool convincing = !m_results.empty() && m_results.front().score >= kConvincingPdf417Score;
  if (!m_results.empty() && LeavesSecondEndUnsearched(m_results.front(), width)) return;
  // The narrow-module check runs again on the second end when the first one turned it off without a convincing result.
  mode.checkNarrowModules = mode.checkNarrowModules || (!low && !convincing);
  searchEnd(true);
  if (m_results.size() != 2) return;
  if (const auto drop = InconsistentPdf417Result(m_results[0], m_results[1]))
    m_results.erase(m_results.begin() + *drop);
}

bool LeavesSecondEndUnsearched(const PDF417PatternResult& first, int width) {
  constexpr double kMinCodewordsWithBothEnds = 0.8 * 5;
  // The product is taken in double: in float it can round down onto a whole width and let that width pass.
  return first.score >= kConvincingPdf417Score &&
         width < kMinCodewordsWithBothEnds * kPdf417CodewordModules * first.meanModuleSize;
}

std::optional<std::size_t> InconsistentPdf417Result(const PDF417PatternResult& first,
                                                    const PDF417PatternResult& second) {
  const auto [finer, coarser] = std::minmax(first.meanModuleSize, second.meanModuleSize);
  const bool apart = first.end < second.start || second.end < first.start;
  if (first.reversed == second.reversed && apart && coarser - finer <= finer / 2) return std::nullopt;
  return first.score > second.score ? 1 : 0;
}

float PDF417Classifier::MeanModuleSize() const {
  return (m_results.front().meanModuleSize + m_results.back().meanModuleSize) / 2;
}

bool PDF417Classifier::ApplyToCodeArea(QCR_CodeArea& area) {
  // An area of so few runs may be a part of a pattern and still grow into the symbol.
  constexpr int kMaxRunsOfFragment = 10;
  constexpr int kMinRunsOfLinearCode = 30;
  if (m_results.empty()) {
    if (area.oneD.similarity == LineSimilarity::NotMeasured || area.oneD.runCount > kMaxRunsOfFragment) {
      area.format.Remove(family::kPdf417);
    }
    return false;
  }

  CodeAreaPDF417Info& info = area.pdf417;
  info.startPatternFound = info.stopPatternFound = false;
  int confidence = 0;
  for (const PDF417PatternResult& result : m_results) {
    const bool isStart = result.guard == PDF417Guard::Start;
    (isStart ? info.startPatternFound : info.stopPatternFound) = true;
    (isStart ? info.startPatternPoints : info.stopPatternPoints) = {result.firstPoint, result.lastPoint};
    confidence += result.score / 2;
  }
  info.reversed = m_results.front().reversed;
  info.minCodewordWidth =
      kPdf417CodewordModules * std::min(m_results.front().minModuleSize, m_results.back().minModuleSize);
  info.maxCodewordWidth =
      kPdf417CodewordModules * std::max(m_results.front().maxModuleSize, m_results.back().maxModuleSize);
  area.moduleSize = MeanModuleSize();
  area.barDirection = m_rowsAlongEdge0 ? BarDirection::AlongEdges1And3 : BarDirection::AlongEdges0And2;

  const bool bothEnds = info.startPatternFound && info.stopPatternFound;
  area.format.Add(family::kPdf417);
  area.format.SetConfirmed(family::kPdf417, bothEnds);
  area.format.SetConfidence(family::kPdf417, confidence);
  // Every result is a pattern found, so MicroPDF417 always goes here, with the matrix families.
  area.format.Remove(family::kMicroPdf417 | family::kDataMatrix | family::kQr | family::kAztec);
  if (bothEnds || (area.oneD.similarity == LineSimilarity::Weak && area.oneD.runCount < kMinRunsOfLinearCode)) {
    area.format.Remove(family::kOneD | family::kDataBar);
  }
  return true;
}

}  // namespace quorvex::qcr

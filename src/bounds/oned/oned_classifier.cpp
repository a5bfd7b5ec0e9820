#include "bounds/oned/oned_classifier.h"

#include "bounds/quad_measures.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

using Anchor = OneDAnalysisRecord::Anchor;

// With just one of its two ends on the code's bound, the lines of an area correspond at that end.
Anchor AnchorOf(const QCR_CodeArea& area) {
  const bool startGood = area.edgeBounds[3].good;
  if (area.barDirection != BarDirection::AlongEdges1And3 || startGood == area.edgeBounds[1].good) return Anchor::None;
  return startGood ? Anchor::Start : Anchor::End;
}

void Reject(QCR_CodeArea& area, const OneDVerdict& verdict) {
  constexpr int kTellingRunCount = 10;
  const bool enoughRuns = verdict.runCount >= kTellingRunCount;
  if (verdict.widths == WidthJudgement::TooUniform) {
    area.format.Add(family::kUniformStripes);
    if (enoughRuns) area.format.Remove(family::kOneD);
  } else {
    area.format.Remove(enoughRuns ? family::kOneD | family::kDataBar : family::kOneD);
  }
}

}  // namespace

OneDBarcodeClassifier::OneDBarcodeClassifier(const QVMatrix& binaryImage, const QCR_CodeArea& area, uint64_t formatIds)
    : SingleFormatClassifier(binaryImage, area),
      m_formatIds(formatIds),
      m_localisedAsOneD(area.format.Has(family::kOneD) && area.localizationMode != LM_STATISTICS),
      m_quadAsIs(area.barDirection != BarDirection::AlongEdges0And2) {}

void OneDBarcodeClassifier::LayProbeLines() {
  m_record.emplace(m_image, QuadStartingAt(m_codeArea, m_quadAsIs ? 0 : 3), m_formatIds, m_localisedAsOneD,
                   AnchorOf(m_codeArea));
}

void OneDBarcodeClassifier::Analyse() {
  LayProbeLines();
  if (m_codeArea.barDirection == BarDirection::Unknown && m_record->HasTooManyBadLines()) {
    m_quadAsIs = false;
    LayProbeLines();
  }
  if (m_record->IsWorthScoring()) m_record->ScoreFeatures(m_codeArea.localizationMode, true);
}

bool OneDBarcodeClassifier::ApplyToCodeArea(QCR_CodeArea& area) {
  const OneDVerdict& verdict = m_record->Verdict();
  // Rows without a linear code say nothing about the direction of other families' bars: a PDF417 area that a
  // statistics locator turned a quarter round keeps its own, where marking it would lose its rows and its read.
  if (m_record->IsOneD() || !m_quadAsIs) {
    area.barDirection = m_quadAsIs ? BarDirection::AlongEdges1And3 : BarDirection::AlongEdges0And2;
  }
  area.oneD.similarity = verdict.similarity;
  area.oneD.runCount = verdict.runCount;
  area.format.Remove(family::kUniformStripes);
  QVLog::WriteTextLog(9, "OneDBarcodeClassifier isOned %d", m_record->IsOneD());
  if (!m_record->IsOneD()) {
    Reject(area, verdict);
    return false;
  }

  area.format.Add(family::kOneD);
  area.format.SetConfidence(family::kOneD, MathUtils::trunc(m_record->MeanPairScore()));
  area.oneD.widths = verdict.widths;
  if (verdict.similarity == LineSimilarity::Strong) {
    area.format.Remove(family::kDataMatrix | family::kQr | family::kMicroPdf417);
    // So few runs could still be the start pattern of a PDF417 symbol.
    if (verdict.runCount > 10 && m_record->InkRunCount() > 5) area.format.Remove(family::kPdf417);
  }
  area.moduleSize = m_record->ModuleSize();
  // Across bars that run along edges 0 and 2, the code reads from the middle of edge 0 towards that of edge 2.
  area.angle = m_quadAsIs ? area.GetOrientationAngle()
                          : QV_LineSegmentEnhanced(area.GetEdge(0).GetMidPoint(), area.GetEdge(2).GetMidPoint())
                                .GetAngle(AngleDomain::Full);
  return true;
}

}  // namespace quorvex::qcr

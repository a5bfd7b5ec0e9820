#include "bounds/bound_detector.h"

#include "bounds/classify/bound_verdict.h"
#include "bounds/databar/databar_bounds.h"
#include "bounds/edge_search/initial_bounds.h"
#include "bounds/edge_search/large_step_round.h"
#include "bounds/qr/qr_bounds.h"
#include "platform/core/format_groups.h"
#include "platform/core/log.h"
#include "quorvex/barcode_format.h"

namespace quorvex::qcr {
namespace {

bool HasConfirmedFamily(const BarcodeFormatContainer& format) { return format.IsConfirmed(format.families); }

bool IsAboutSquare(const QV_Quad& quad) {
  return EdgeLength(quad, 0) > 0.9f * EdgeLength(quad, 1) && EdgeLength(quad, 0) < 1.2f * EdgeLength(quad, 1);
}

// An empty classification image counts as none, like a missing one: the classifiers would find no pixel in it to
// read, so the binary image is classified instead.
const QVMatrix& ClassificationImage(const BoundDetectorOptions& options, const QVMatrix& binaryImage) {
  return options.classificationImage && !options.classificationImage->empty() ? *options.classificationImage
                                                                              : binaryImage;
}

}  // namespace

FormatFamily FamiliesForBoundDetection(uint64_t formatIds, bool foundByStatistics) {
  constexpr uint64_t kSingleRowFormats = kLinearFormats | BF_GS1_DATABAR_LIMITED;
  constexpr std::pair<uint64_t, FormatFamily> kFamilies[] = {
      {kSingleRowFormats, family::kOneD}, {BF_GS1_COMPOSITE, family::kBarred},  {BF_PDF417, family::kPdf417},
      {BF_QR_CODE, family::kQr},          {BF_DATAMATRIX, family::kDataMatrix}, {BF_AZTEC, family::kAztec},
      {BF_GS1_DATABAR, family::kDataBar}, {BF_MICRO_QR, family::kMicroQr},      {BF_MICRO_PDF417, family::kMicroPdf417},
      {BF_MAXICODE, family::kMaxiCode}};
  FormatFamily families = family::kNone;
  for (const auto& [formats, added] : kFamilies) {
    if (formatIds & formats) families |= added;
  }
  // No classifier knows these two, so only their own locators can name them.
  return foundByStatistics ? families & ~(family::kMicroPdf417 | family::kMaxiCode) : families;
}

void NarrowToPdf417WhereItsPatternWasSeen(QCR_CodeArea& area) {
  BarcodeFormatContainer& format = area.format;
  if (!IsSettledFamily(format.families) && format.IsBarred() && format.Has(family::kPdf417) &&
      area.pdf417.HasPattern()) {
    format.families = family::kPdf417;
  }
}

CodeAreaBoundDetector::CodeAreaBoundDetector(CodeAreaBdInfo& input, const QVMatrix& binaryImage,
                                             const BoundDetectorOptions& options)
    : m_input(input),
      m_area(input.Area()),
      m_image(binaryImage),
      m_options(options),
      m_allowedFamilies(FamiliesForBoundDetection(options.formatIds, m_area.localizationMode == LM_STATISTICS)),
      m_classificationImage(ClassificationImage(options, binaryImage)),
      m_classifier(m_classificationImage, m_area, options.formatIds, options.taskSetting, options.timeout),
      m_smallSteps(input, binaryImage, m_classifier) {
  for (EdgeBound& bound : m_area.edgeBounds) {
    bound.good = false;
    bound.score = -1;
  }
}

bool CodeAreaBoundDetector::DetectBound() {
  // The end line, with the time taken, is written only for a detection that ran through to its verdict.
  FunctionLog log(1, "DetectBound");
  LogCodeArea(5, "DetectBound Start codeArea", m_area);
  m_area.format.families &= m_allowedFamilies;
  if (m_area.format.Is(family::kNone) || !m_area.IsConvex()) {
    log.Dismiss();
    return false;
  }

  // Broken until the rounds have run: every return before then is of a broken round.
  // Kept: a false answer from a quadrilateral that broke leaves the area's families as they were; only a failed
  // judgement clears them. The callers that act on the answer drop the area, and the deblur pass, which refines the
  // bounds without asking, reads the area by the families it came with.
  m_outcome = BoundOutcome::Broken;
  EstimateInitialBounds(m_input, m_image);
  AdjustBoundsBySmallStep();
  const auto roundKeepsQuad = [&] {
    if (IsQuadSound()) return true;
    log.Dismiss();
    return false;
  };
  if (!roundKeepsQuad()) return false;
  if (!TryAdjustBoundsByFormatFeature()) AdjustBoundsByLargeStep(*this);
  if (!roundKeepsQuad()) return false;

  const bool good = JudgeGood();
  if (good) {
    m_area.UpdateAngle();
  } else {
    m_area.format.families = family::kNone;
  }
  LogCodeArea(5, "before judgeGood codeArea", m_area);
  for (int edge = 0; edge < 4; ++edge) m_area.edgeConfirmed[edge] = m_area.edgeBounds[edge].good;
  m_outcome = AreOpenEdgesGood() ? BoundOutcome::AllEdgesGood : BoundOutcome::EdgeOpen;
  return good;
}

bool CodeAreaBoundDetector::JudgeGood() {
  return JudgeBoundedArea(m_input, m_options.formatIds, m_options.taskSetting);
}

void CodeAreaBoundDetector::ClassifyBarcodeFormat() {
  const FunctionLog log(5, "ClassifyBarcodeFormat");
  const FormatFamily families = m_area.format.families;
  if (m_lastClassification && m_lastClassification->familiesBefore == families &&
      m_lastClassification->vertices == m_area.GetVertices()) {
    m_area.format = m_lastClassification->result;
    return;
  }
  ClassifyFormatStep(m_classifier);
  m_lastClassification = {families, m_area.GetVertices(), m_area.format};
}

void CodeAreaBoundDetector::ClassifyFormatStep(const BarcodeFormatClassifier& classifier) {
  // An identity is not applied: it would move no point there and back.
  const bool mapped = m_options.transform && !m_options.transform->IsIdentity();
  if (mapped) MapClassifiedGeometry(m_options.transform->Inverted());
  classifier.Classify(m_allowedFamilies);
  if (mapped) MapClassifiedGeometry(*m_options.transform);

  NarrowToPdf417WhereItsPatternWasSeen(m_area);
  m_input.SetCodeAreaOrientation();
}

// Pattern centres are mapped at their own precision, sub-pixel for QR and the nearest pixel for Aztec, not cut to whole
// pixels first: they go there and back around every classification, and cutting them each time would walk them off.
// Kept: the QR patterns that are mapped are those with a module size rather than those still scored, as a pattern that
// classification drops keeps its points and size, which the edge searches go on reading: it comes back into this
// image with the others instead of staying in the classification image's coordinates.
void CodeAreaBoundDetector::MapClassifiedGeometry(const Matrix3& transform) {
  m_area.SetVertices(transform.Map(m_area.GetVertices()));
  if (m_area.format.Has(family::kQr & m_allowedFamilies)) m_area.qr.Transform(transform);
  if (m_area.format.Has(family::kAztec & m_allowedFamilies) && m_area.aztec.score >= 0)
    m_area.aztec.Transform(transform);
}

// False when nothing has confirmed the area's family, so that it may be a mere part of its code.
bool CodeAreaBoundDetector::TryAdjustBoundsByFormatFeature() {
  constexpr FormatFamily kSquareFamilies = family::kDataMatrix | family::kQr;
  BarcodeFormatContainer& format = m_area.format;
  if (format.Is(family::kMaxiCode) || (format.Is(family::kMicroQr) && m_area.qr.FinderCount() == 1)) return true;
  if (!format.Has(kSquareFamilies | family::kPdf417)) return false;

  const auto confirms = [&] {
    ClassifyBarcodeFormat();
    if (!HasConfirmedFamily(format)) return false;
    AdjustBoundsByBarcodeFormatFeature(nullptr);
    return true;
  };
  const FormatFamily candidates = format.families;
  if (format.Has(kSquareFamilies) && IsAboutSquare(m_area)) {
    format = BarcodeFormatContainer(candidates & kSquareFamilies);
    if (confirms()) return true;
    format.families = candidates & ~kSquareFamilies;
  }
  if (confirms()) return true;
  format.families = candidates;
  return false;
}

void CodeAreaBoundDetector::AdjustBoundsByBarcodeFormatFeature(const QuadEdges* previousEdges) {
  const FunctionLog log(5, "AdjustBoundsByBarcodeFormatFeature");
  if (m_area.format.Is(family::kQr)) {
    CompleteQRQuadFromFinders(m_input, m_image);
  } else if (m_area.format.Is(family::kDataBar) && previousEdges) {
    if (PlaceDataBarSides(m_area) && RefitDataBarEdges(m_area, m_image, m_smallSteps.Adjuster(), *previousEdges)) {
      ClassifyBarcodeFormat();
    }
    ExtendToDataBarRowsBeyond(m_area);
  }
}

bool CheckBoundSeparation(const CodeAreaBdInfo& input) {
  constexpr float kMinEdgeLength = 5.0f;
  constexpr int kMinSeparation = 3;
  const QCR_CodeArea& area = input.Area();
  for (int edge = 0; edge < 4; ++edge) {
    if (EdgeLength(area, edge) < kMinEdgeLength) return false;
  }
  for (const int edge : {0, 1}) {
    const ImageSide side = input.Side(edge);
    for (const int end : {0, 1}) {
      const QVPoint apart = area.GetEdge(edge).GetVertex(end) - area.GetEdge(edge + 2).GetVertex(1 - end);
      if (OutwardSign(side) * Across(apart, side) < kMinSeparation) return false;
    }
  }
  return true;
}

bool CodeAreaBoundDetector::IsQuadSound() const { return CheckBoundSeparation(m_input) && m_area.IsConvex(); }

bool CodeAreaBoundDetector::AreOpenEdgesGood() const {
  BoundLineJudge judge(m_input, m_image);
  for (int edge = 0; edge < 4; ++edge) {
    if (m_area.edgeBounds[edge].good) continue;
    BdProbeLineWithNeighbour probe = judge.MakeEdgeProbe(edge);
    if (!judge.CheckBoundLine(probe, edge)) return false;
  }
  return true;
}

}  // namespace quorvex::qcr

// Localisation by the one-dimensional fast scan: a pass along the rows of the enhanced grey image, then one along its
// columns. Each candidate is offered to decoding at once with the runs it was found by, and the grouped candidates
// are offered again as slanted areas.

#include <algorithm>
#include <cmath>

#include "codemodel/geometry.h"
#include "decode/decode_section.h"
#include "localization/candidate_zones.h"
#include "localization/drivers.h"
#include "locators/fastscan/fast_scan_locator.h"
#include "platform/core/log.h"
#include "platform/core/point.h"
#include "platform/pipeline/binary_chain.h"

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

// Turns edges 0 and 2 about the centre so that they cross the bars, and rebuilds the quadrilateral from the edges.
void TurnAcrossBars(QCR_CodeArea& area, int degrees) {
  const QuadPoints& v = area.GetVertices();
  const QVPoint centre((v[0].x + v[1].x + v[2].x + v[3].x) >> 2, (v[0].y + v[1].y + v[2].y + v[3].y) >> 2);
  for (const int edge : {0, 2}) area.MutableEdge(edge).Rotate(centre, degrees);
  area.InitQuad();
}

QuadPoints BoxOf(const QuadPoints& vertices) {
  const QVRect box = BoundingRectOfPoints(vertices);
  return {QVPoint(box.x, box.y), QVPoint(box.x + box.width, box.y), QVPoint(box.x + box.width, box.y + box.height),
          QVPoint(box.x, box.y + box.height)};
}

class FastScanDriver {
 public:
  // The processor takes the enhanced grey image's transforms once that image is computed. With no binary image to
  // take them from, it took them before dispatching from the image not yet computed, which lacked the scale of a
  // reduced image; the stages below map the areas kept in the entity back through the processor's transform.
  explicit FastScanDriver(DP_CandidateBarcodeZones& zones)
      : m_zones(zones),
        m_setting(zones.GetModeSetting()),
        m_enhanced(*zones.FindUpstream<DP_EnhanceGrayImage>()),
        m_gray(m_enhanced.GetEntityData()),
        m_binarization(zones.FindUpstream<DP_BinarizeImage>()->GetSetting()),
        m_fromSection(m_enhanced.GetTransformMatFromSection()) {
    m_zones.InheritTransformMat(m_enhanced);
  }

  void Run() {
    const bool rows = m_setting.scanDirection != LocalizationModeSetting::kColumnsOnly;
    const bool columns = m_setting.scanDirection != LocalizationModeSetting::kRowsOnly;
    for (const bool turned : {false, true}) {
      if (turned ? !columns : !rows) continue;
      if (!RunPass(turned) || IsCountReached()) return;
    }
  }

 private:
  // The quarter turn that makes the columns of the image the lines of the scan.
  Matrix3 Turn() const {
    Matrix3 turn;
    turn(0, 0) = 0;
    turn(0, 1) = 1;
    turn(0, 2) = 0;
    turn(1, 0) = -1;
    turn(1, 1) = 0;
    turn(1, 2) = m_gray.GetCols() - 1;
    return turn;
  }

  // The second pass is skipped once the decoding section holds as many results as the task expects. The size of the
  // section's list is the count that `SectionOutputStruct::GetSectionResultsCount` gave.
  bool IsCountReached() const {
    const int expected = m_zones.GetTaskSetting().GetExpectedBarcodesCount();
    const QVSectionResultsCache& cache = m_zones.GetDecoder().GetSectionOutput().GetSectionCache();
    const auto lock = cache.Lock();
    return expected >= 0 && std::ssize(cache.GetResults(SectionType::BarcodeDecoding)) >= expected;
  }

  // False when the time ran out or the task has enough barcodes.
  bool RunPass(bool turned) {
    // The locator reads the columns itself when told the pass is turned, so no turned copy of the image is made. The
    // enhanced grey image is scanned, the image that the rest of this driver maps its points through; the image before
    // enhancement is not used here.
    FastScanLocator locator(m_gray, m_binarization, m_setting.scanStride, turned);
    m_turn = turned ? std::optional(Turn()) : std::nullopt;
    ExcludeDecodedBarcodes(locator);

    std::vector<FastScanCandidate> candidates;
    CandidateSearchState search;
    int labelCounter = 0;
    while (search.more) {
      FastScanCandidate candidate;
      const bool found = locator.LocateCandidateAreas(search, candidates, candidate);
      if (m_zones.IsStopRequested()) return false;
      if (!found) continue;
      OfferCandidate(candidate);
      locator.ExtendCandidateAreas(candidate, labelCounter);
      // The time-out is asked here too, though only the task's count needs to be: the next search would end the
      // scan on it all the same, with nothing handed on between.
      if (m_zones.IsStopRequested()) return false;
      candidates.push_back(std::move(candidate));
    }

    for (size_t i = 0; i < candidates.size(); ++i) {
      if (!OfferGroup(locator, candidates, i)) return false;
    }
    return true;
  }

  void ExcludeDecodedBarcodes(FastScanLocator& locator) const {
    for (const auto& barcode : m_zones.GetDecoder().GetCachedDecodedBarcodes()) {
      const QuadPoints corners = ToFastScanFrame(barcode->GetVertices(), m_fromSection, m_turn);
      // Excluded from the scan: the locator writes the zone into its label map, which later searches respect.
      if (LiesInsideScan(corners, locator.Length(), locator.Lines())) locator.SetScanRegion(corners);
    }
  }

  // Maps an area found in the turned frame back into the image.
  void TurnBack(QCR_CodeArea& area) const {
    QuadPoints v = area.GetVertices();
    const Matrix3 back = m_turn->Inverted();
    for (QVPoint& p : v) p = back.Map(p);
    area.SetVertices(v);
  }

  QCR_CodeArea& Prepare(QCR_CodeArea& area) const {
    area.localizationMode = LM_ONED_FAST_SCAN;
    // The area is given the size of the image it now lies in: in the column pass the locator made it in the turned
    // frame, whose width and height are the other way round, and its corners have been turned back since.
    area.imageWidth = m_gray.GetCols();
    area.imageHeight = m_gray.GetRows();
    area.codeImage = {};
    area.codeImageId.clear();
    return area;
  }

  // Hands an area to decoding. True when that gave a barcode: the count of decoded barcodes rising stands for the
  // located barcode's decoded state and for a look into the result unit.
  bool Publish(QCR_CodeArea& area) const {
    const SectionOutputStruct& output = m_zones.GetDecoder().GetSectionOutput();
    const int before = CountDecodedBarcodes(output);
    m_zones.GetDecoder().PublishLocatedArea(area, m_fromSection);
    return CountDecodedBarcodes(output) > before;
  }

  // Where the three lines of a candidate begin and end, in the image.
  std::vector<PointPair> LineEnds(const FastScanCandidate& candidate) const {
    std::vector<PointPair> ends;
    for (const ScanRuns* runs : {&candidate.middleRuns, &candidate.upperRuns, &candidate.lowerRuns}) {
      if (runs->empty()) continue;
      PointPair line{runs->front().startPoint, runs->back().endPoint};
      if (m_turn) {
        const Matrix3 back = m_turn->Inverted();
        for (QVPoint& p : line) p = back.Map(p);
      }
      ends.push_back(line);
    }
    return ends;
  }

  // Offers a new candidate at once, with its runs, as the upright box around it.
  void OfferCandidate(FastScanCandidate& candidate) {
    QCR_CodeArea& found = *candidate.area;
    const AreaTurn foundTurn = MeasureTurn(found);
    found.angle = foundTurn.CandidateAngle(candidate.slope, found.moduleSize);
    std::vector<std::vector<int>> runLengths;
    std::vector<int> sums;
    // Each sum is its list's runs added up, so the areas keep the lists alone and whoever reads them adds them up.
    // The lists go on the box offered now and on its published copy only. The candidate's own area is left without
    // them, and so is the slanted area made of it after the scan: decoding that one does not start from the runs.
    FastScanLocator::CollectRunLengths(candidate, runLengths, sums);

    const QVRef<QCR_CodeArea> box = found.Clone();
    Prepare(*box);
    box->scanRuns = runLengths;
    if (const AreaTurn turn = MeasureTurn(*box); turn.Worth(candidate.slope)) TurnAcrossBars(*box, turn.Difference());
    box->SetVertices(BoxOf(box->GetVertices()));
    box->format.families = family::kOneD;
    if (m_turn) {
      TurnBack(*box);
      box->angle = 90;
    }

    const QVRef<QCR_CodeArea> offered = box->Clone();
    offered->scanRuns = runLengths;
    // Decoding of the runs places each row on the line it was scanned along, which these ends give.
    offered->scanLineEnds = LineEnds(candidate);
    if (Publish(*offered)) {
      candidate.areaDecoded = true;
      box->boundsSettled = true;
      // The offered copy was marked as handed over; the kept area carries the mark so it is not handed over again.
      box->skipMarks = offered->skipMarks;
      m_zones.GetEntity().push_back(box);
      // The early-decoded flag: the extension and the group stage below both read it.
      candidate.decoded = true;
    }
  }

  // Offers a grouped candidate that was not read at once as a slanted area. False when the scan is to stop.
  bool OfferGroup(const FastScanLocator& locator, const std::vector<FastScanCandidate>& candidates, size_t i) {
    const FastScanCandidate& candidate = candidates[i];
    const ScanRuns& middle = candidate.middleStretch;
    bool ownsLabel = false;
    // A candidate without middle runs has no position to look its label up at; it owns none.
    if (candidate.labelOwner && !middle.empty()) {
      const ScanRun& run = middle[middle.size() / 2];
      ownsLabel = locator.LabelMap().AtRunStart(run) == i;
    }
    const bool labelledElsewhere = FastScanLocator::CheckSegmentAgainstLabelMap(locator.LabelMap(), candidate,
                                                                                static_cast<int>(candidates.size()));
    if (candidate.decoded || !ClearsConfidenceThreshold(candidate.score, m_setting.confidenceThreshold) ||
        candidate.areaDecoded || (labelledElsewhere && !ownsLabel))
      return true;

    const QVRef<QCR_CodeArea> area = candidate.area->Clone();
    if (const AreaTurn turn = MeasureTurn(*area); turn.Worth(candidate.slope)) TurnAcrossBars(*area, turn.Difference());
    area->SetVertices(SlantedSides(*area, candidate.slope, locator));
    area->format.families = family::kOneD | family::kDataBar;
    if (m_turn) {
      TurnBack(*area);
      area->angle = TurnedBackAngle(area->angle);
    }
    Prepare(*area);
    const QVRef<QCR_CodeArea> offered = area->Clone();
    offered->scanRuns.clear();
    Publish(*offered);
    area->boundsSettled = true;
    // As with the boxes offered at once: the kept area carries the offered copy's mark, so it is not offered twice.
    area->skipMarks = offered->skipMarks;
    m_zones.GetEntity().push_back(area);
    return !m_zones.IsStopRequested();
  }

  // The quadrilateral whose long sides follow the bars through the area's corners.
  static QuadPoints SlantedSides(const QCR_CodeArea& area, float slope, const FastScanLocator& locator) {
    const auto [topLeft, topRight, bottomRight, bottomLeft] =
        MakeBarAlignedRectangle(area.GetVertices(), slope, locator.Lines(), locator.Length()).corners;
    return topLeft.x > bottomLeft.x ? QuadPoints{bottomLeft, bottomRight, topRight, topLeft}
                                    : QuadPoints{topLeft, topRight, bottomRight, bottomLeft};
  }

  DP_CandidateBarcodeZones& m_zones;
  const LocalizationModeSetting& m_setting;
  DP_EnhanceGrayImage& m_enhanced;
  QVMatrix m_gray;
  BinarizationParameters m_binarization;
  Matrix3 m_fromSection;
  std::optional<Matrix3> m_turn;
};

}  // namespace

AreaTurn MeasureTurn(const QCR_CodeArea& area) {
  constexpr int kMaxSideDifference = 5;
  const int orientation = area.GetOrientationAngle();
  const int across = (Line(area.GetEdge(2).GetMidPoint(), area.GetEdge(0).GetMidPoint()).GetAngle() + 90) % 360;
  const bool parallel = std::abs(area.GetEdge(1).GetAngle() + 180 - area.GetEdge(3).GetAngle()) < kMaxSideDifference;
  return {orientation, across, parallel};
}

bool AreaTurn::Worth(float slope) const {
  constexpr float kTurnableSlope = 0.2f;
  constexpr int kMinTurn = 5;
  return parallelSides && std::abs(slope) >= kTurnableSlope && std::abs(Difference()) >= kMinTurn &&
         std::abs(Difference()) <= 360 - kMinTurn;
}

int AreaTurn::CandidateAngle(float slope, float moduleSize) const {
  constexpr float kMinModuleForTurn = 2.0f;
  return Worth(slope) && moduleSize > kMinModuleForTurn ? acrossBars : orientation;
}

bool ClearsConfidenceThreshold(float score, int threshold) { return score > threshold; }

bool LiesInsideScan(const QuadPoints& corners, int length, int lines) {
  const QVRect scan{0, 0, length, lines};
  return std::ranges::all_of(corners, [&](QVPoint p) { return scan.Contains(p); });
}

int TurnedBackAngle(int angle) {
  constexpr int kLevel = 5;
  return (angle >= 0 && angle <= kLevel) || (angle >= 360 - kLevel && angle <= 360) ? 90 : (angle + 90) % 360;
}

QuadPoints ToFastScanFrame(QuadPoints corners, const Matrix3& fromSection, const std::optional<Matrix3>& turn) {
  // Rounded into the image first, then turned: the turn moves whole pixels, so each corner is rounded once, where it
  // lies in the image.
  for (QVPoint& p : corners) {
    p = fromSection.Map(p);
    if (turn) p = turn->Map(p);
  }
  return corners;
}

void LocateByOnedFastScan(DP_CandidateBarcodeZones& zones) { FastScanDriver(zones).Run(); }

}  // namespace quorvex::qcr

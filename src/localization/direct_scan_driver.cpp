// Localisation by scanning single rows, first of the binary image and then of that image turned by a quarter.

#include <algorithm>

#include "bounds/edge_search/pix_bound_detector.h"
#include "bounds/quad_measures.h"
#include "decode/format_check.h"
#include "localization/candidate_zones.h"
#include "localization/drivers.h"
#include "localization/scan_plan.h"
#include "locators/scan/direct_scan_locator.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

class DirectScan {
 public:
  explicit DirectScan(DP_CandidateBarcodeZones& zones)
      : m_zones(zones),
        m_setting(zones.GetModeSetting()),
        m_image(zones.GetBinaryImage()),
        m_scanned(m_image),
        m_locator(m_image, {zones.GetBarcodeFormatIds(), m_setting.isOneDStacked,
                            zones.GetSizeSettings() ? zones.GetSizeSettings()->minRowsToColumnsRatio : 0}) {}

  // False when a stop request has cut the scan short in the middle of a row.
  bool Run() {
    ExcludeDecodedBarcodes();
    if (m_setting.scanDirection != LocalizationModeSetting::kColumnsOnly && !ScanRows()) return false;
    // Kept: a stop before the turned pass would end it before its first row, so the image is not turned for a pass
    // that scans nothing. No area and no row differ, only the wasted turn is saved.
    if (m_setting.scanDirection == LocalizationModeSetting::kRowsOnly || m_zones.IsStopRequested()) return true;
    TurnImage();
    return ScanRows();
  }

 private:
  void ExcludeDecodedBarcodes() {
    // Mapped with the processor's own transform from the section rather than the enhanced grey image's: the grey
    // and the binary image lie in the same coordinates, so neither that transform nor one between the two images is
    // prepared.
    for (const auto& barcode : m_zones.GetDecoder().GetCachedDecodedBarcodes()) {
      const QV_Quad place(m_zones.GetTransformMatFromSection().Map(barcode->GetVertices()));
      if (!place.IsOutOfBounds(m_image.GetCols(), m_image.GetRows()))
        m_locator.excludedBoxes.push_back(ExclusionBoxAround(place));
    }
  }

  void TurnImage() {
    m_scanned = QVTransform::Rotate(m_image, 90, Interpolation::Nearest, &m_turn.emplace());
    m_locator.UseTurnedImage(m_scanned);
    for (std::vector<ScanBox>* boxes : {&m_locator.excludedBoxes, m_locator.OneDExcludedBoxes()}) {
      if (boxes)
        std::ranges::transform(*boxes, boxes->begin(), [&](const ScanBox& box) { return TurnedBox(box, *m_turn); });
    }
  }

  bool ScanRows() {
    // The turned pass has no lower limit of two bands; a single band lays out no row, as none would.
    for (const int row : PlanScanRows(m_scanned.GetRows(), m_setting.scanStride, m_turn ? 1 : 2)) {
      // The time is asked here beside the task's count: a pass that is out of time ends before its next row rather
      // than after it, and what it found keeps its settled bounds.
      if (m_zones.IsStopRequested()) break;
      if (!ScanRow(row)) return false;
    }
    return true;
  }

  // After each area the row is scanned on to the right of it.
  bool ScanRow(int row) {
    const std::vector<ColumnRange> stretches = FreeStretchesOfRow(row, m_scanned.GetCols(), m_locator.excludedBoxes);
    for (ColumnRange stretch : stretches) {
      for (bool wholeRow = stretches.size() == 1; wholeRow || IsWorthScanning(stretch); wholeRow = false) {
        const QVRef<QCR_CodeArea> area = m_locator.ScanRow(row, stretch);
        // The stop request also answers for the processor's time-out, so it is the only thing asked.
        if (m_zones.IsStopRequested()) return false;
        if (!area) break;
        QVLog::WriteTextLog(9, "DirectScan Dectected Success Row : %d", row);
        // The row goes on right of the area; at least one column on, so that no area can hold the scan in one place.
        stretch.first = std::max(stretch.first + 1, HandleArea(area));
        if (m_zones.IsStopRequested()) return false;
      }
    }
    return true;
  }

  // Returns the first column of the scanned image to the right of the area.
  int HandleArea(const QVRef<QCR_CodeArea>& area) {
    if (QVLog::AllowLogging(9, kLogText))
      QVLog::WriteTextLog(9, "DirectScan CodeArea Before FindBound %s, locatedType %d", area->ToString().c_str(),
                          area->format.families);
    const int restartColumn = area->GetBoundingRect().Right();
    // Set when the area needs no bounds: it has been read already, or it is a postal code handed over as it is. The
    // postal locator is the only one of the scan that gives an area the postal family, so the family tells its areas.
    bool settled = area->format.Is(family::kPostal) && !PublishAsScanned(*area).empty();
    uint64_t earlyReadingId = 0;
    if (!area->scanRuns.empty()) settled = DecodeEarly(*area, earlyReadingId) || settled;
    // The scanned image is a member of its own beside the unturned one, so nothing is swapped in or back.
    // So no `SwapMatrixRefs` is needed either.
    if (m_turn) TurnBack(*area);

    // The scan locators give the area its localisation mode as they make it.
    const bool bounded = settled || FindBounds(*area);
    m_zones.GetEntity().push_back(area);
    // A finder pattern that led nowhere is still not worth meeting again. The stop request answers for the time-out
    // as well, so it is the one test after the area is appended.
    if (m_zones.IsStopRequested() || (!bounded && !area->format.Is(family::kQr))) return restartColumn;
    settled = settled || !bounded;
    const ScanBox box = Exclude(*area, settled);
    // The context is always there while a mode runs, so there is no road without it. A settled area skips the composite
    // test and the model as well as the hand-over: the model is asked only of linear and DataBar areas, and such an
    // area is settled only by a trusted early reading, which has already marked it handed over to this task.
    if (!settled && !IsPartOfDecodedComposite(*area)) {
      if (IsRejectedByLocalizationModel(*area)) {
        area->skipMarks[m_zones.GetDecoder().GetSkipMarkKey()] = true;
      } else {
        area->scanRuns.clear();
        m_zones.Publish(*area, {.originHashId = earlyReadingId});
      }
    }
    return std::max(restartColumn, box.right + 1);
  }

  // What decoding has read of the area, as it lies in the scanned image.
  DecodedBarcodeList PublishAsScanned(QCR_CodeArea& area) {
    area.decodeAtOnce = true;
    m_zones.AttachBinaryImage(area);
    if (m_turn) {
      // The turned image is named by the image's own id and a suffix, as uniquely as a hash of its pixels would.
      area.codeImage = m_scanned;
      area.codeImageId += "-turned";
    }
    DecodedBarcodeList readings;
    m_zones.GetDecoder().PublishLocatedArea(area, m_turn.value_or(Matrix3()) * m_zones.GetTransformMatFromSection(),
                                            {.readings = &readings});
    return readings;
  }

  // Reads the area from the runs that the scan measured. True when that reading is trusted and the area fits its
  // specifications, so that it needs no bounds. `readingId` names the reading, if there is one.
  bool DecodeEarly(QCR_CodeArea& area, uint64_t& readingId) {
    constexpr int kMinTrustedConfidence = 30;
    LogCodeArea(1, "1Decode CodeArea", area);
    // The locator wrote its scan records into the area as it found it; there is nothing to copy.
    const QuadPoints vertices = area.GetVertices();
    const DecodedBarcodeList readings = PublishAsScanned(area);
    // An area that gave a reading stays one to decode at once, also when its bounds are searched after all.
    if (readings.empty()) {
      area.decodeAtOnce = false;
      return false;
    }
    readingId = readings.front()->GetRegionHashId();
    if (readings.front()->GetConfidence() >= kMinTrustedConfidence) {
      area.format.Remove(family::kDataBar);
      if (FitsSpecificationsAsScanned(area)) {
        QVLog::WriteTextLog(0, "ScanDirectly decode directly successfully without finding boundary.\n");
        return true;
      }
    }
    area.SetVertices(vertices);
    return false;
  }

  bool FitsSpecificationsAsScanned(const QCR_CodeArea& area) const {
    const QCR_BarcodeReaderTaskSetting& setting = m_zones.GetTaskSetting();
    if (!CheckZoneInsideImageBorders(area, setting, m_scanned.GetCols(), m_scanned.GetRows())) return false;
    const ZoneRatioCheck ratio = CheckZoneRatioBySpecification(area, setting);
    if (!ratio.passed) return false;
    const int bars = (static_cast<int>(area.scanRuns.size()) + 1) / 2;
    return ratio.minBarCount <= 0 || ratio.maxBarCount <= 0 || (bars >= ratio.minBarCount && bars <= ratio.maxBarCount);
  }

  // A pattern centre is turned back in whole pixels: taken whole, mapped, and cut to whole pixels again.
  static QVPoint TurnPixel(const Matrix3& back, QVPoint pixel) { return TruncPoint(back.Map(ToFloat(pixel))); }

  void TurnBack(QCR_CodeArea& area) const {
    const Matrix3 back = m_turn->Inverted();
    area.SetVertices(back.Map(area.GetVertices()));
    // An area that has no angle yet keeps none: turning the unset mark would make up an angle near 90.
    if (area.angle != QCR_CodeArea::kAngleUnset) area.angle = (area.angle + 90) % 360;
    // A QR pattern is turned where it has a measured module size rather than where its score is set: every pattern
    // the scan records carries both, so the two tests pick the same patterns.
    if (area.format.Has(family::kAnyQr)) {
      std::array<QVPointF, 4> centres;
      for (size_t i = 0; i < centres.size(); ++i) centres[i] = area.qr.finders[i].centre;
      area.qr.Transform(back);
      for (size_t i = 0; i < centres.size(); ++i) {
        if (area.qr.finders[i].IsMeasured())
          area.qr.finders[i].centre = ToFloat(TurnPixel(back, TruncPoint(centres[i])));
      }
    }
    if (area.format.Is(family::kAztec)) {
      area.aztec.corners = back.Map(area.aztec.corners);
      area.aztec.centre = ToFloat(TurnPixel(back, TruncPoint(area.aztec.centre)));
    }
    if (area.format.Is(family::kMaxiCode)) area.maxiCode.centre = TurnPixel(back, area.maxiCode.centre);
    // The postal probe points are read in the unturned image later, so they come back with the area.
    QVTransform::CalOperatePts(back, area.postal.probePoints);
    std::swap(area.imageWidth, area.imageHeight);
  }

  bool FindBounds(QCR_CodeArea& area) const {
    if (area.format.Is(family::kDataMatrix)) {
      // The locator keeps the side of edge 0 and the others follow it round, so turning its four sides back by one
      // place is one added to that first side.
      const int firstSide = m_locator.DataMatrixFirstEdgeSide() + (m_turn ? 1 : 0);
      for (int edge = 0; edge < 4; ++edge) {
        area.SetEdge(edge, DetectPixBoundary(m_image, area.GetEdge(edge), kUprightSides[(firstSide + edge) % 4],
                                             MathUtils::trunc(area.moduleSize))
                               .line);
      }
      area.InitQuad();
      area.UpdateAngle();
      return true;
    }
    LogCodeArea(1, "2Decode CodeArea", area);
    // The bound detector takes its images, transform and formats from the locater base's options.
    CodeAreaBdInfo input(area);
    const bool found = CodeAreaBoundDetector(input, m_image, m_zones.GetBoundDetectorOptions()).DetectBound();
    LogCodeArea(1, "3Decode CodeArea", area);
    QVLog::WriteTextLog(1, "IsFoundBoundary  %d", found);
    LogCodeArea(9, "DetectedCodeBound", area);
    return found;
  }

  // Keeps later rows out of the area. Returns its box in the scanned image. The linear locator keeps boxes of its own
  // for areas that are still to be read, which other formats may scan through. Stacked linear codes exclude nothing:
  // each of their rows is found on its own.
  ScanBox Exclude(const QCR_CodeArea& area, bool settled) {
    const bool stacked = m_setting.isOneDStacked;
    const bool linear = area.format.Has(family::kOneD);
    ScanBox box =
        linear && !stacked ? ExclusionBoxAround(ExtendOneDAreaAlongBars(m_image, area)) : ExclusionBoxAround(area);
    if (m_turn) box = TurnedBox(box, *m_turn);
    if (stacked) return box;
    std::vector<ScanBox>* linearBoxes = linear && !settled ? m_locator.OneDExcludedBoxes() : nullptr;
    (linearBoxes ? *linearBoxes : m_locator.excludedBoxes).push_back(box);
    return box;
  }

  // Bars whose cuts are only weakly alike, or DataBar without sure rows, are handed over only when the linear
  // localization model, where there is one, finds them too.
  bool IsRejectedByLocalizationModel(const QCR_CodeArea& area) const {
    const QCR_DnnModel* models = m_zones.GetDecoder().dnnModel.get();
    if (!models || !models->GetLocalizationModel(BarcodeFormatContainer(family::kOneD))) return false;
    const bool isWeak = area.oneD.similarity == LineSimilarity::Weak;
    const bool isDoubtful = (area.format.Is(family::kOneD) && isWeak) ||
                            (area.format.Is(family::kDataBar) && !area.scanRows.confirmed && !area.scanRows.stacked) ||
                            (area.format.Is(family::kOneD | family::kDataBar) && isWeak && !area.scanRows.confirmed);
    return isDoubtful && !models->FilterCodeArea(m_zones.FindUpstream<DP_EnhanceGrayImage>()->GetEntityData(), area);
  }

  // The located barcodes lie in the source image, so the area's centre is taken there before it is placed: in a
  // scaled section the two would otherwise be compared in different pixels.
  bool IsPartOfDecodedComposite(const QCR_CodeArea& area) const {
    const QVPoint centre = m_zones.GetTransformMatFromSection().Inverted().Map(area.CalcCentralPoint());
    return std::ranges::any_of(m_zones.GetDecoder().GetCachedLocatedBarcodes(), [&](const auto& located) {
      const auto result = located->GetDecodeResult();
      return result && result->GetFormat() == BF_GS1_COMPOSITE &&
             located->CalcPointPositionRelation(centre) != QuadRelation::Outside;
    });
  }

  DP_CandidateBarcodeZones& m_zones;
  const LocalizationModeSetting& m_setting;
  const QVMatrix m_image;
  QVMatrix m_scanned;
  std::optional<Matrix3> m_turn;  // from the image to the scanned one, in the second pass
  QCR_BarcodeZoneDirectScanLocator m_locator;
};

}  // namespace

// The section refuses a source without a phase cache before any mode runs, so there is none to test for here. The
// inverse turn is made where an area is mapped back. The identifier that the areas get is the one every mode gives
// its binary image.
void LocateByScanDirectly(DP_CandidateBarcodeZones& zones) {
  if (zones.GetBinaryImage().empty()) return;
  const std::size_t earlier = zones.GetEntity().size();
  if (!DirectScan(zones).Run()) return;
  for (const QVRef<QCR_CodeArea>& area : std::span(zones.GetEntity()).subspan(earlier)) {
    zones.AttachBinaryImage(*area);
    area->boundsSettled = true;
  }
}

}  // namespace quorvex::qcr

// Localisation by connected blocks: each family's locator works on the classified contours, and its areas are bounded
// and decoded before the next family starts.

#include <algorithm>

#include "codemodel/geometry.h"
#include "localization/bound_finding.h"
#include "localization/candidate_zones.h"
#include "localization/code_range.h"
#include "localization/drivers.h"
#include "locators/contour/databar_contour_locator.h"
#include "locators/contour/matrix_contour_locators.h"
#include "locators/contour/maxicode_locator.h"
#include "locators/contour/oned_contour_locator.h"
#include "locators/contour/postal_contour_locator.h"
#include "locators/postal_area.h"
#include "platform/core/format_groups.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

using GroupKind = QCRPostalCodeContourLocator::GroupKind;

// Their bars are joined across the rows, so only the DataBar locator serves them.
constexpr BarcodeFormat kStackedDataBarFormats =
    BF_GS1_DATABAR_STACKED | BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL | BF_GS1_DATABAR_EXPANDED_STACKED;
constexpr BarcodeFormat kFourStateFormats = BF_USPSINTELLIGENTMAIL | BF_AUSTRALIANPOST | BF_RM4SCC | BF_KIX;
constexpr int kMinSeedLength = 10;
constexpr int kMinPostalSeedLength = 5;

class ConnectedBlocksSearch {
 public:
  ConnectedBlocksSearch(DP_CandidateBarcodeZones& zones, const QVContourImg& contours)
      : m_zones(zones),
        m_contours(contours),
        m_formats(contours.GetOptionBarcodeFormat()),
        m_index(contours.GetBinImgHeight(), contours.GetBinImgWidth()) {}

  void Run() {
    using Self = ConnectedBlocksSearch;
    constexpr std::pair<BarcodeFormat, CodeAreaList (Self::*)()> kFamilies[] = {
        {(kWidthCodedFormats & ~kStackedDataBarFormats) | kMultiStateFormats, &Self::LocateOnedAndPostalByContours},
        {BF_QR_CODE | BF_MICRO_QR, &Self::LocateQR},
        {BF_MAXICODE, &Self::LocateMaxiCode},
        {BF_DATAMATRIX, &Self::LocateDataMatrix},
        {BF_AZTEC, &Self::LocateAztec},
        {BF_GS1_DATABAR | BF_GS1_COMPOSITE, &Self::LocateDataBar}};
    for (const auto& [formats, locate] : kFamilies) {
      if (m_zones.IsStopRequested()) break;
      if (m_formats & formats) BoundAndPublish((this->*locate)());
    }
    PublishDoubtfulAreas();
    for (const QVRef<QCR_CodeArea>& area : m_zones.GetEntity()) area->boundsSettled = true;
  }

 private:
  QVRef<QCR_CodeArea> NewArea(const CodeConnBlock& block, FormatFamily family) const {
    auto area = MakeRef<QCR_CodeArea>(m_contours.GetBinImgWidth(), m_contours.GetBinImgHeight());
    area->SetVertices(block.vertices);
    area->format.Add(family);
    area->inverted = !block.isDark;
    return area;
  }

  ContourZoneInfo Assemble(int seed, AssemblyMode mode, BlockFlags& flags) const {
    ContourZoneInfo zone;
    const NeighbourList centres{Alignment::Middle, &m_index};
    AssembleBlocksToZones(m_contours, seed, zone, std::span(&centres, 1), mode, flags);
    return zone;
  }

  CodeAreaList LocateOnedAndPostalByContours() {
    QVLog::WriteTextLog(6, "Connblock onedpdf417 blocks count %zu", m_contours.GetOnedPdf417ConnBlockSet().size());
    m_index.InsertBlocksToSpatialIndex(m_contours.GetOnedPdf417ConnBlockSet(),
                                       QVSpatialIndexOfPolygons::RecordPtType::Center,
                                       m_contours.GetPostalCodeShortestBlockSet());
    CodeAreaList areas;
    BlockFlags flags(m_contours.BarBlockCount());
    QCRPostalCodeContourLocator postalLocator(m_contours, m_index);
    LocateFromTallBars(areas, postalLocator, flags);
    if ((m_formats & kMultiStateFormats) && !m_zones.IsStopRequested())
      LocateFromShortBars(areas, postalLocator, flags);
    SortCodeAreasByArea(areas);
    // A part of a larger stacked symbol can pass for a MicroPDF417.
    std::ranges::stable_partition(areas, [](const auto& area) { return !area->format.Has(family::kMicroPdf417); });
    return areas;
  }

  void LocateFromTallBars(CodeAreaList& areas, QCRPostalCodeContourLocator& postalLocator, BlockFlags& flags) const {
    const QCR1DContourLocator linearLocator(m_contours);
    const bool wantsLinear = m_formats & kWidthCodedFormats;
    const bool wantsFourStateOnly = !wantsLinear && (m_formats & kFourStateFormats);
    const WorkVector<CodeConnBlock>& bars = m_contours.GetOnedPdf417ConnBlockSet();
    for (int seed = 0; seed < std::ssize(bars); ++seed) {
      if ((flags[seed] & kBlockUsed) || bars[seed].length < kMinSeedLength) continue;
      if (IsNeedExiting(m_contours.GetTimeoutChecker())) return;
      ContourZoneInfo zone = wantsFourStateOnly ? ContourZoneInfo() : Assemble(seed, AssemblyMode::Linear, flags);
      if (wantsFourStateOnly) zone.blockIndices = {seed};
      if (m_formats & kMultiStateFormats) {
        // Bars of differing heights do not assemble as a linear code, so a lone bar is worth a try.
        const bool isGroup = zone.blockIndices.size() > 2;
        if (!isGroup || CheckPostalCodeBlocks(m_contours, zone.blockIndices)) {
          const GroupKind kind = isGroup || wantsFourStateOnly ? GroupKind::ManyBlocks : GroupKind::FewBlocks;
          postalLocator.LocatePostalCodes(areas, zone, kind, flags);
        }
      }
      if (wantsLinear) linearLocator.LocateZone(areas, seed, zone, flags);
    }
  }

  void LocateFromShortBars(CodeAreaList& areas, QCRPostalCodeContourLocator& postalLocator, BlockFlags& flags) const {
    for (int seed = 0; seed < m_contours.BarBlockCount(); ++seed) {
      const int length = m_contours.BarBlock(seed).length;
      const bool wasTried = seed < std::ssize(m_contours.GetOnedPdf417ConnBlockSet()) && length >= kMinSeedLength;
      if ((flags[seed] & kBlockUsed) || length < kMinPostalSeedLength || wasTried) continue;
      if (IsNeedExiting(m_contours.GetTimeoutChecker())) return;
      ContourZoneInfo zone = Assemble(seed, AssemblyMode::Postal, flags);
      if (CheckPostalCodeBlocks(m_contours, zone.blockIndices)) {
        postalLocator.LocatePostalCodes(areas, zone, GroupKind::ManyBlocks, flags);
      }
    }
  }

  CodeAreaList LocateQR() {
    QVLog::WriteTextLog(6, "Connblock qr blocks count %zu", m_contours.GetQRConnBlockSet().size());
    CodeAreaList areas;
    QCRQRContourLocator(m_contours).GetAssembledQRCodeArea(areas, m_index);
    QVLog::WriteTextLog(6, "Connblock qr assembled count %zu", areas.size());
    return areas;
  }

  CodeAreaList LocateMaxiCode() { return LocateMaxiCodeZones(m_contours); }

  CodeAreaList LocateDataMatrix() {
    constexpr int kMargin = 5;
    const std::vector<CodeConnBlock> blocks = LocateDataMatrixByContours(m_contours);
    QVLog::WriteTextLog(6, "Connblock blocks count %zu", blocks.size());
    CodeAreaList areas;
    for (const CodeConnBlock& block : blocks) {
      QVLog::WriteTextLog(9, "current dm block index %td", &block - blocks.data());
      const QVRect box = BoundingRectOfPoints(block.vertices);
      const QVRect range{std::max(box.x - kMargin, 0), std::max(box.y - kMargin, 0), box.width + 2 * kMargin,
                         box.height + 2 * kMargin};
      if (!JudgeCodeRange(m_zones.GetBinaryImage(), range, CodeRowSearch::Outermost).holdsCode) continue;
      const QVRef<QCR_CodeArea>& area = areas.emplace_back(NewArea(block, family::kDataMatrix));
      area->moduleSize = 0;
      area->angle = 0;
    }
    return areas;
  }

  CodeAreaList LocateAztec() {
    QVLog::WriteTextLog(6, "Connblock blocks count %zu", m_contours.GetAztecConnBlockSet().size());
    CodeAreaList areas;
    for (const CodeConnBlock& block : m_contours.GetAztecConnBlockSet()) {
      const QVRef<QCR_CodeArea>& area = areas.emplace_back(NewArea(block, family::kAztec));
      area->moduleSize = block.moduleSize;
      area->angle = block.angle;
      area->aztec = {.moduleSize = block.moduleSize,
                     .centre = ToFloat(block.center),
                     .corners = block.vertices,
                     .kind = block.isCompact ? AztecCoreKind::Compact : AztecCoreKind::FullRange};
    }
    return areas;
  }

  CodeAreaList LocateDataBar() {
    m_index.ClearSpatialIndex();
    m_index.InsertBlocksToSpatialIndex(m_contours.GetDataBarConnBlockSet());
    QCRDataBarContourLocator locator(m_contours, m_index);
    CodeAreaList areas;
    for (int seed = 0; seed < std::ssize(m_contours.GetDataBarConnBlockSet()); ++seed) {
      if (IsNeedExiting(m_contours.GetTimeoutChecker())) break;
      locator.LocateZone(areas, seed);
    }
    SortCodeAreasByArea(areas);
    return areas;
  }

  // False when the search is to stop.
  bool Publish(const CodeAreaList& areas) {
    for (const QVRef<QCR_CodeArea>& area : areas) {
      m_zones.GetEntity().push_back(area);
      m_zones.Publish(*area);
      if (m_zones.IsStopRequested()) return false;
    }
    return true;
  }

  void BoundAndPublish(const CodeAreaList& candidates) {
    const Matrix3 fromSection = m_zones.GetTransformMatFromSection();
    const auto* models = &m_zones.GetModeSetting().GetLocalizationModelWrappers();
    CodeAreaList deferred;
    CodeAreaList found;
    for (const QVRef<QCR_CodeArea>& candidate : candidates) {
      candidate->localizationMode = LM_CONNECTED_BLOCKS;
      m_zones.AttachBinaryImage(*candidate);
      if (!Publish(
              FindBoundaryBySuspectedArea(m_zones, {candidate}, fromSection, {m_doubtful, &deferred, &found, models})))
        return;
    }
    if (!deferred.empty()) {
      Publish(FindBoundaryBySuspectedArea(m_zones, deferred, fromSection, {m_doubtful, nullptr, nullptr, models}));
    }
  }

  void PublishDoubtfulAreas() {
    const FunctionLog log(9, "PublishDoubtfulAreas");
    QVLog::WriteTextLog(9, "ConnectBlock lowConfArea count %zu", m_doubtful.size());
    for (const QVRef<QCR_CodeArea>& area : m_doubtful) LogCodeArea(9, "lowConfArea", *area);
    if (!m_zones.IsStopRequested()) Publish(m_doubtful);
  }

  DP_CandidateBarcodeZones& m_zones;
  const QVContourImg& m_contours;
  const BarcodeFormat m_formats;
  QVSpatialIndexOfPolygons m_index;
  CodeAreaList m_doubtful;
};

}  // namespace

void LocateByConnectedBlocks(DP_CandidateBarcodeZones& zones) {
  zones.contourImage = zones.GetContourImage();
  QVContourImg& contours = *zones.contourImage;
  const QCR_BarcodeFormatSpecification* dataMatrix = zones.GetTaskSetting().FindFormatSpecification(BF_DATAMATRIX);
  contours.SetOptionBarcodeFormat(zones.GetBarcodeFormatIds());
  contours.ClassifyContours({.invertedDataMatrix = dataMatrix && dataMatrix->autoDetectColorInversion,
                             .minDataMatrixRatio = zones.GetSizeSettings()->minRowsToColumnsRatio});
  ConnectedBlocksSearch(zones, contours).Run();
}

}  // namespace quorvex::qcr

// Localisation by connected blocks: each family's locator works on the classified contours, and its areas are bounded
// and decoded before the next family starts.

#include <algorithm>
#include <chrono>
#include <climits>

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
        {(kWidthCodedFormats & ~kStackedDataBarFormats) | kMultiStateFormats, &Self::LocateOnedAndPostal},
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
    // Marked as candidates: later bound finding takes these areas as bounded already.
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

  // The assembly takes no add-on flag: it groups the bars alike with or without an add-on.
  ContourZoneInfo Assemble(int seed, AssemblyMode mode, BlockFlags& flags) const {
    ContourZoneInfo zone;
    const NeighbourList centres{Alignment::Middle, &m_index};
    AssembleBlocksToZones(m_contours, seed, zone, std::span(&centres, 1), mode, flags);
    return zone;
  }

  bool IsTimeSpent() const { return m_zones.IsNeedExiting() || m_zones.IsStopRequested(); }

  CodeAreaList LocateOnedAndPostal() {
    QVLog::WriteTextLog(6, "Connblock onedpdf417 blocks count %zu", m_contours.GetOnedPdf417ConnBlockSet().size());
    m_index.ClearSpatialIndex();
    // The index records centres only, which is the point kind the locators look up.
    m_index.InsertBlocksToSpatialIndex(m_contours.GetOnedPdf417ConnBlockSet(),
                                       QVSpatialIndexOfPolygons::RecordPtType::Center,
                                       m_contours.GetPostalCodeShortestBlockSet());
    CodeAreaList areas;
    if (LocateOnedAndPostalByContours(areas)) SortCodeAreasByArea(areas);
    // A part of a larger stacked symbol can pass for a MicroPDF417.
    std::ranges::stable_partition(areas, [](const auto& area) { return !area->format.Has(family::kMicroPdf417); });
    return areas;
  }

  // False when the time ran out between the passes; the areas are then left in their found order.
  bool LocateOnedAndPostalByContours(CodeAreaList& areas) const {
    BlockFlags flags(m_contours.BarBlockCount());
    QCRPostalCodeContourLocator postalLocator(m_contours, m_index);
    LocateFromTallBars(areas, postalLocator, flags);
    if (IsTimeSpent()) return false;
    if (m_formats & kMultiStateFormats) {
      const int barCount = static_cast<int>(m_contours.GetOnedPdf417ConnBlockSet().size());
      // Bars too short to seed a linear code; the tall ones had their turn.
      LocateFromShortBars(areas, postalLocator, flags, 0, barCount, kMinSeedLength - 1);
      if (IsTimeSpent()) return false;
      LocateFromShortBars(areas, postalLocator, flags, barCount, m_contours.BarBlockCount(), INT_MAX);
    }
    return true;
  }

  void LocateFromTallBars(CodeAreaList& areas, QCRPostalCodeContourLocator& postalLocator, BlockFlags& flags) const {
    const QCR1DContourLocator linearLocator(m_contours);
    const bool wantsLinear = m_formats & kWidthCodedFormats;
    const bool wantsFourStateOnly = !wantsLinear && (m_formats & kFourStateFormats);
    const WorkVector<CodeConnBlock>& bars = m_contours.GetOnedPdf417ConnBlockSet();
    for (int seed = 0; seed < std::ssize(bars); ++seed) {
      if ((flags[seed] & kBlockUsed) || bars[seed].length < kMinSeedLength) continue;
      ContourZoneInfo zone = wantsFourStateOnly ? ContourZoneInfo() : Assemble(seed, AssemblyMode::Linear, flags);
      if (wantsFourStateOnly) zone.blockIndices = {seed};
      if (m_formats & kMultiStateFormats) {
        // Bars of differing heights do not assemble as a linear code, so a lone bar is worth a try.
        // An empty zone (a seed that the assembly passed over) counts with the lone bars here: the postal locator
        // returns at once on a zone without blocks, so it is left as untouched as a refused check would leave it.
        const bool isGroup = zone.blockIndices.size() > 2;
        if (!isGroup || CheckPostalCodeBlocks(m_contours, zone.blockIndices)) {
          const GroupKind kind = isGroup || wantsFourStateOnly ? GroupKind::ManyBlocks : GroupKind::FewBlocks;
          postalLocator.LocatePostalCodes(areas, zone, kind, flags);
        }
      }
      if (wantsLinear) linearLocator.LocateZone(areas, seed, zone, flags);
    }
  }

  // Seeds postal groups from the blocks [first, end) whose length is from kMinPostalSeedLength to maxLength.
  void LocateFromShortBars(CodeAreaList& areas, QCRPostalCodeContourLocator& postalLocator, BlockFlags& flags,
                           int first, int end, int maxLength) const {
    for (int seed = first; seed < end; ++seed) {
      const int length = m_contours.BarBlock(seed).length;
      if ((flags[seed] & kBlockUsed) || length < kMinPostalSeedLength || length > maxLength) continue;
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
      QVRef<QCR_CodeArea> area = NewArea(block, family::kDataMatrix);
      area->moduleSize = 0;
      area->angle = 0;
      // The block's corner across from the L is kept, not completed as a parallelogram from the other three: the block
      // measured it from the contour and from the timing patches beside it, and under a slant or a close view the
      // parallelogram misses the symbol's corner (of 40 zint symbols in each view, 3 fewer read slanted, 12 close up).
      const QVRect box = BoundingRectOfPoints(block.vertices);
      // The range judged is round these same corners, so the kept fourth corner widens it where it lies outside.
      // The rectangle carries no centre of its own; the judgement reads its bounds only.
      const QVRect range{std::max(box.x - kMargin, 0), std::max(box.y - kMargin, 0), box.width + 2 * kMargin,
                         box.height + 2 * kMargin};
      if (JudgeCodeRange(m_zones.GetBinaryImage(), range, CodeRowSearch::Outermost).holdsCode) areas.push_back(area);
    }
    return areas;
  }

  CodeAreaList LocateAztec() {
    const std::vector<CodeConnBlock>& blocks = m_contours.GetAztecConnBlockSet();
    QVLog::WriteTextLog(6, "Connblock blocks count %zu", blocks.size());
    CodeAreaList areas;
    for (const CodeConnBlock& block : blocks) {
      QVLog::WriteTextLog(9, "current dm block index %td", &block - blocks.data());
      const QVRef<QCR_CodeArea>& area = areas.emplace_back(NewArea(block, family::kAztec));
      area->moduleSize = block.moduleSize;
      area->angle = block.angle;
      // The block's vertices already are the core's corners: its bullseye ring, five modules across, widened to the 9
      // modules of a compact core or the 13 of a full one, along the squarest outline round the ring.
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
    // The locator keeps a mark per block and passes over the blocks that an earlier zone used.
    for (int seed = 0; seed < std::ssize(m_contours.GetDataBarConnBlockSet()); ++seed) locator.LocateZone(areas, seed);
    SortCodeAreasByArea(areas);
    return areas;
  }

  // Appends the area to the entity and hands it to decoding; true when that gave a reading.
  bool Publish(const QVRef<QCR_CodeArea>& area) {
    DecodedBarcodeList readings;
    m_zones.GetEntity().push_back(area);
    m_zones.Publish(*area, {.readings = &readings});
    return !readings.empty();
  }

  void BoundAndPublish(const CodeAreaList& candidates) {
    const Matrix3 fromSection = m_zones.GetTransformMatFromSection();
    const auto* models = &m_zones.GetModeSetting().GetLocalizationModelWrappers();
    CodeAreaList deferred;
    CodeAreaList found;
    bool isTimeSpent = false;
    // The grey image is fetched by bound finding itself, through the processor, which computes it when asked. That
    // costs nothing: the binary image is made from the enhanced grey image, so by now it is always there, and no
    // bounding sees a missing grey image. Each candidate takes its mode and image just before it is bounded: one left
    // unbounded at a time-out is never seen.
    for (const QVRef<QCR_CodeArea>& candidate : candidates) {
      candidate->localizationMode = LM_CONNECTED_BLOCKS;
      m_zones.AttachBinaryImage(*candidate);
      for (const QVRef<QCR_CodeArea>& kept :
           FindBoundaryBySuspectedArea(m_zones, {candidate}, fromSection, {m_doubtful, &deferred, &found, models})) {
        Publish(kept);
        // The family's other candidates give way; its deferred areas still have their turn.
        if ((isTimeSpent = IsTimeSpent())) break;
      }
      if (isTimeSpent) break;
    }
    if (deferred.empty() || m_zones.IsStopRequested()) return;
    for (const QVRef<QCR_CodeArea>& kept :
         FindBoundaryBySuspectedArea(m_zones, deferred, fromSection, {m_doubtful, nullptr, nullptr, models})) {
      if (Publish(kept) && m_zones.IsStopRequested()) break;
    }
  }

  void PublishDoubtfulAreas() {
    using Clock = std::chrono::steady_clock;
    const bool isTimed = QVLog::AllowLogging(1, kLogText);
    long long sumMilliseconds = 0;
    for (const QVRef<QCR_CodeArea>& area : m_doubtful) {
      if (IsTimeSpent()) break;
      const Clock::time_point start = Clock::now();
      const bool isRead = Publish(area);
      if (isTimed) {
        const long long milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        sumMilliseconds += milliseconds;
        QVLog::WriteTextLog(9, "lowConfArea %s, cost %lld", area->ToString().c_str(), milliseconds);
      }
      if (isRead && m_zones.IsStopRequested()) break;
    }
    QVLog::WriteTextLog(9, "ConnectBlock lowConfArea count %zu, sum cost %lld", m_doubtful.size(), sumMilliseconds);
  }

  DP_CandidateBarcodeZones& m_zones;
  const QVContourImg& m_contours;
  const BarcodeFormat m_formats;
  QVSpatialIndexOfPolygons m_index;
  CodeAreaList m_doubtful;
};

}  // namespace

// The section's context holds the source's phase cache for the whole section, so it is not taken here. The text filter
// sits below the contour stage, so the contours from before text erasure are that stage's own, with the transforms the
// processor inherited when it chose its binary image. No transform from the binary image to the processor's image is
// built first: the processor took the binary image's transforms, so that one would be the identity and the areas are
// mapped by the transform from the section alone. The working lists go with the search object.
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

#include "decode/deblur_modes.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "codemodel/mode_names.h"
#include "decode/barcode_decoder.h"
#include "decode/decode_result_unit.h"
#include "decode/deep_analysis.h"
#include "decode/dotcode_relocation.h"
#include "decode/dpm_attempt.h"
#include "decode/format_check.h"
#include "decode/format_judgement.h"
#include "decode/mode_image.h"
#include "decode/scan_row_decoding.h"
#include "decode/unit_builder.h"
#include "decode/unit_results.h"
#include "platform/core/log.h"
#include "symbology/postal/postal.h"

namespace quorvex::qcr {
namespace {

constexpr int kUnitIdsPerMode = 512;

// The loop's start line names the area; only a mode that ran its decode units writes the end line.
constexpr const char* kLoopLogName = "DP_DeblurModes_CalcDataEntity";

// Other symbols are often misread as these two, so they need more confidence.
constexpr uint64_t kEasilyMisreadFormats = BF_EAN_13 | BF_UPC_A;
constexpr int kMinEasilyMisreadConfidence = 50;

// The other modes change the bars too little to judge their format anew.
bool JudgesFormats(DeblurMode mode) {
  return IsAnyOf(mode, {DM_BASED_ON_LOC_BIN, DM_THRESHOLD_BINARIZATION, DM_DIRECT_BINARIZATION, DM_SMOOTHING,
                        DM_SHARPENING_SMOOTHING});
}

// Equalising the grey levels of an image that has only two leaves it as it is: its units would repeat what direct
// binarisation reads there.
bool EqualizesBinaryImage(DeblurMode mode, const WorkImage& work) {
  return mode == DM_GRAY_EQUALIZATION && IsAreaImageBinary(work.image, *work.area);
}

void LogModeCost(std::chrono::steady_clock::time_point started, DeblurMode mode, size_t unitCount) {
  if (!QVLog::AllowLogging(9, kLogText)) return;
  const auto cost = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  QVLog::WriteTextLog(9, "try DeblurMode cost %d, tryDecodeType %d, threadUnits size %d",
                      static_cast<int>(cost.count()), static_cast<int>(mode), static_cast<int>(unitCount));
}

}  // namespace

bool HasDecodeUnits(DeblurMode mode, const BarcodeFormatContainer& format) {
  if (format.Is(family::kMaxiCode))
    return IsAnyOf(mode, {DM_DIRECT_BINARIZATION, DM_THRESHOLD_BINARIZATION, DM_SMOOTHING});
  // An area of no family that has a deblurrer ends deep analysis here, before its image is prepared: it would get no
  // unit, and the barcode stays open for the modes after this one.
  if (mode == DM_DEEP_ANALYSIS) return !format.Has(family::kPostal) && HasDeepAnalysis(format);
  return !IsAnyOf(mode, {DM_SKIP, DM_NEURAL_NETWORK});
}

bool SettlesBarcode(std::span<const MultiThreadUnit> units, int bestScore) {
  constexpr int kMinScore = 30;
  const MultiThreadUnit *first = nullptr, *last = nullptr;
  for (const MultiThreadUnit& unit : units) {
    if (unit.result) last = &unit;
    if (!first) first = last;
  }
  if (!first || last->doubtful) return false;
  // A probe on the module lattice has looked at the EAN or UPC symbol too, so a weaker reading of one settles it.
  const bool isProbed =
      std::ranges::any_of(units, [](const MultiThreadUnit& unit) { return unit.decodeKind == DecodeKind::Probe; });
  const bool isEasilyMisread = (first->result->format & kEasilyMisreadFormats) && !isProbed;
  return bestScore > (isEasilyMisread ? kMinEasilyMisreadConfidence : kMinScore);
}

bool IsLikelyMisreadScanRowReading(const codec::Result& result) {
  return (result.format & kEasilyMisreadFormats) && result.confidence < kMinEasilyMisreadConfidence;
}

// A node of this kind is always built below a scaled-image node, so its parent's data is always there to wrap.
QVRef<DP_DeblurModes> PN_DeblurModes::CalcData(const QVRef<QVRegionObject>& region) const {
  return MakeRef<DP_DeblurModes>(GetParentNode().GetData(region), DynamicRefCast<LocalizedBarcodeObject>(region),
                                 m_setting);
}

// The processor is made when the node's data is first asked for, and computes nothing yet.
DP_DeblurModes::DP_DeblurModes(QVRef<DP_ScaleBarcodeImage> parent, QVRef<LocalizedBarcodeObject> located,
                               const DeblurNodeSetting& setting)
    : DP_Template(std::move(parent)), m_located(std::move(located)), m_setting(setting) {
  // The class is known by its type, so no type name is set (`SetTypeName`).
  const FunctionLog log(5, "DW_DeblurModes_CreateData");
}

uint64_t DP_DeblurModes::GetFormatsToDecode() const {
  return m_located->wantedFormats & m_setting.task->GetBarcodeFormatIds();
}

DecodeHints DP_DeblurModes::MakeHints(uint64_t formats) const {
  return {.formats = formats,
          .formatSpecifications = m_setting.task->GetFormatSpecifications(),
          .timeoutChecker = GetTimeoutChecker()};
}

// The clock is read on every call; only the end lines, which are written when their level allows, read it.
void DP_DeblurModes::CalcEntityData() {
  m_started = std::chrono::steady_clock::now();
  // A node computed for a region that is no located barcode has nothing to read.
  if (!m_located) return;
  if (QVLog::AllowLogging(1, kLogText)) {
    QVLog::WriteTextLog(1, "%s, Decode CodeArea %s, locationMode %s, maxThreads %d start", kLoopLogName,
                        m_located->ToString().c_str(), LocalizationModeToName(m_located->localizationMode),
                        m_setting.task->GetMaxThreadsInOneTask());
  }
  const uint64_t formats =
      SelectFormatsBySizeRanges(m_setting.task->GetFormatSpecifications(), *m_located, GetFormatsToDecode());
  if (formats == BF_NULL || m_located->IsDecoded() || TryDirectAttempts()) return;
  // No scale of the section transform (`transformScale`), completing flag (`complementGeneral`) or count of possible
  // formats is taken here: no mode reads one. Nor is the parent's scale setting copied: the modes that scale read it
  // from the parent node, which does not change it.
  m_located->InitDeblurModeGroups();
  if (m_located->IsDecoded()) return;
  if (m_setting.deblur.mode == DM_NEURAL_NETWORK) return DecodeWithCtcModels(formats);
  // The MaxiCode and postal filters read the located barcode's families rather than those of the cut-out's area; the
  // two differ only when a caller has handed the area back with another format.
  // The filters are asked before the split reading is taken: that reading is made of a DataMatrix or QR area only,
  // never of a MaxiCode one, and of an area that is postal as well every mode but deep analysis stores it.
  if (!HasDecodeUnits(m_setting.deblur.mode, m_located->format) || TakeSplitResult()) return;
  if (m_setting.deblur.mode == DM_DEEP_ANALYSIS) return DecodeWithDeepAnalysis(formats);
  // Once a probing attempt has found an EAN or UPC symbol likely, the other modes look for nothing else.
  DecodeWithDeblurUnits(m_located->IsEanUpcLikely() ? formats & kEanUpcFormats : formats);
}

// An area that its locator has prepared for a particular reader gets that one attempt. True when there is one.
bool DP_DeblurModes::TryDirectAttempts() {
  if (!m_located->markBinaryImage.empty()) {
    // A direct-part-marked area is read in the images that its marks were found in, and only there. The attempt takes
    // the task's time-out checker rather than an empty contour image on the source image: the time budget is all it
    // would read of one.
    const WorkImage work = TakeLocalizationImage();
    if (const QVRef<codec::Result> result = TryDecodeDPM(*work.area, GetTimeoutChecker())) {
      StoreDecodedBarcode(*result, m_located->markBinaryImage, work.fromSection);
    }
    return true;
  }
  const LocalizationMode locator = m_located->localizationMode;
  const bool hasScanRows =
      !m_located->scanRuns.empty() && (locator == LM_SCAN_DIRECTLY || locator == LM_ONED_FAST_SCAN);
  // A postal area found by the postal scan carries the ends of the probe lines that crossed its bars, in place of a
  // list of groups of bar states: their presence marks such an area, which is read along those lines only.
  if (!hasScanRows && m_located->postal.probePoints.empty()) return false;

  const WorkImage work = TakeLocalizationImage();
  const QVRef<codec::Result> result = hasScanRows
                                          ? DecodeScanRows(*work.area)
                                          : DecodePostalCode(*work.area, work.image, MakeHints(GetFormatsToDecode()));
  if (result) StoreDecodedBarcode(*result, work.image, work.fromSection);
  return true;
}

QVRef<codec::Result> DP_DeblurModes::DecodeScanRows(QCR_CodeArea& area) {
  const auto& specifications = m_setting.task->GetFormatSpecifications();
  QVRef<codec::Result> result;
  if (area.localizationMode == LM_ONED_FAST_SCAN) {
    result = DecodeFastScanRows(area, GetFormatsToDecode(), specifications);
    // The area's scan state is its bin limit: a scan that read little of its rows leaves 2, and the modes after this
    // one try no more than two bins (see CountDeblurBins).
    const std::lock_guard lock(m_located->GetMutex());
    m_located->binLimit = area.binLimit;
  } else {
    result = DecodeDirectScanRows(area.codeImage, area, GetFormatsToDecode(), specifications);
  }
  return result && IsLikelyMisreadScanRowReading(*result) ? nullptr : result;
}

// What the module splitter read while resisting deformation is the reading of every mode that works on the
// cut-out: true when there is such a reading.
bool DP_DeblurModes::TakeSplitResult() {
  if (m_setting.deblur.mode == DM_BASED_ON_LOC_BIN) return false;
  const QVRef<QCRCodeAreaInfo>& scaled = PullParentEntity();
  if (!scaled || !scaled->m_deformationResult) return false;
  StoreDecodedBarcode(*scaled->m_deformationResult, scaled->m_areaImage, GetTransformMatFromSection());
  return true;
}

const QVRef<QCRCodeAreaInfo>& DP_DeblurModes::PullScaledEntity() {
  const QVRef<QCRCodeAreaInfo>& scaled = PullParentEntity();
  if (!scaled && QVLog::AllowLogging(5, kLogText)) {
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - m_started;
    QVLog::WriteTextLog(5, "%s end, %.3f ms", "DP_DeblurModes_CalcEntityData", spent.count());
  }
  return scaled;
}

WorkImage DP_DeblurModes::TakeLocalizationImage() const {
  return {m_located->codeImage, m_located->GetTransformedCodeArea(),
          m_located->GetTransformMatrix().value_or(Matrix3())};
}

std::optional<WorkImage> DP_DeblurModes::TakeScaledImage() {
  const QVRef<QCRCodeAreaInfo>& scaled = PullScaledEntity();
  if (!scaled) return std::nullopt;
  std::optional<WorkImage> taken;
  {
    const std::lock_guard relocation(m_located->relocationLock);
    RelocateDotCodeOnce(*scaled);
    // A DotCode located again in the enlarged image brings its step into the transform here, as the cut-out is taken,
    // so that the preparation of the mode's image and everything after it work with it already.
    taken = WorkImage{scaled->m_areaImage, scaled->m_codeArea->Clone(),
                      scaled->m_relocationStep * GetTransformMatFromSection(), scaled->m_scale};
  }
  WorkImage& work = *taken;
  // The cut-out was made before any mode had judged the formats or found undecoded symbols. Every mode's copy carries
  // what the earlier modes found of undecoded symbols, so that merging its attempt keeps them; only deep analysis
  // reads them.
  const std::lock_guard lock(m_located->GetMutex());
  if (!JudgesFormats(m_setting.deblur.mode)) work.area->possibleFormatEntries = m_located->possibleFormatEntries;
  work.area->undecodedDataMatrixSizes = m_located->undecodedDataMatrixSizes;
  work.area->undecodedPdf417Infos = m_located->undecodedPdf417Infos;
  return taken;
}

// The enlarged image holds the dots better apart than the one the area was found in: the area is located there once
// more, and every mode after this one starts from what was found.
void DP_DeblurModes::RelocateDotCodeOnce(QCRCodeAreaInfo& scaled) {
  if (m_located->dotCodeRelocations > 0 || !scaled.m_codeArea->format.Has(family::kDotCode) || scaled.m_scale <= 1.0)
    return;
  const auto relocated =
      RelocateDotCodeArea(scaled.m_areaImage, *scaled.m_codeArea, scaled.m_scale, m_setting.task, GetTimeoutChecker());
  ++m_located->dotCodeRelocations;
  if (!relocated) return;
  if (relocated->image) {
    scaled.m_areaImage = *relocated->image;
    scaled.m_relocationStep = relocated->step * scaled.m_relocationStep;
  }
  scaled.m_codeArea = relocated->area;
}

void DP_DeblurModes::DecodeWithDeblurUnits(uint64_t formats) {
  // The clock is read whether or not the cost line will be written: reading it costs less than asking the logger.
  const auto started = std::chrono::steady_clock::now();
  const DeblurMode mode = m_setting.deblur.mode;
  const bool usesLocalizationImage = mode == DM_BASED_ON_LOC_BIN;
  std::optional<WorkImage> work = usesLocalizationImage ? TakeLocalizationImage() : TakeScaledImage();
  std::shared_ptr<const KeptWarp> rejudgedCrop;
  if (usesLocalizationImage) {
    const std::lock_guard lock(m_located->GetMutex());
    rejudgedCrop = m_located->rejudgedCrop;
  }
  // Making the image stages may have spent the time, and preparing the mode's image warps the whole area again. A mode
  // that has no image of its own for the area (smoothing refused, a rejected crop) ends here: its units would only
  // repeat what direct binarisation reads in the plain cut-out.
  if (!work || m_located->IsDecoded() || IsNeedExiting() || EqualizesBinaryImage(mode, *work) ||
      !PrepareFilteredBinaryImage(mode, GetParent().GetSetting(), *work, rejudgedCrop.get()))
    return;
  // The prepared image is not stored as the mode's image: nothing would read it there.
  QCR_CodeArea& area = *work->area;
  if (usesLocalizationImage) area.attemptState = {};
  // A postal symbol may go on beyond the cut-out, where only the image that it was found in shows it.
  if (area.format.Has(family::kPostal)) {
    area.postal.toCodeImage = m_located->GetTransformMatrix().value_or(Matrix3()) * work->fromSection.Inverted();
  }

  // Each step below binarises the whole area, which takes long on a large one; the clock is read between them, and
  // whether another mode has decoded the barcode meanwhile.
  if (m_located->IsDecoded() || IsNeedExiting()) return;
  BinImages bins(mode, work->image, area, GetTimeoutChecker());
  const bool judges = JudgesFormats(mode) || area.possibleFormatEntries.empty();
  bool noLinearFormat = false;
  if (!judges) {
    std::erase_if(area.possibleFormatEntries, [formats](const auto& entry) { return !(entry.format & formats); });
  } else if (!JudgeFormats(area, bins, formats)) {
    // No later mode would fare better, unless the fault lies with the single threshold. That mode goes on without
    // units: it still merges what it judged, logs its cost and hands over its (empty) reading, as any mode that ran.
    if (mode != DM_THRESHOLD_BINARIZATION) {
      m_located->SetDecoded();
      return;
    }
    noLinearFormat = true;
  }
  if (IsNeedExiting()) return;
  // The unit building keeps its own judgement caches and records of bar profiles and binarisation.

  std::vector<MultiThreadUnit> units;
  // A judgement that found no linear format leaves the entries as they were, and they are merged back untrimmed.
  if (!noLinearFormat) {
    TrimFastScanEntries(area);
    units = BuildDeblurModeUnits(area, formats, bins.GetBinValues(),
                                 CountDeblurBins(mode, area, bins.GetBinValues().size(), m_setting.deblur.level),
                                 m_setting.task->GetFormatSpecifications());
    AddProbingUnit(area, formats, units);
  }
  // No unit's binary image is kept as the barcode's cached image: deep analysis, the only mode that would read it,
  // binarises its own cut-out (see there), so the image and its scale would never be read.
  for (int unitId = static_cast<int>(mode) * kUnitIdsPerMode; MultiThreadUnit & unit : units) {
    unit.unitId = unitId++;
    unit.transform = work->fromSection;
    // The units and their building take the task's time-out checker itself, which is all they would read of a
    // contour image, so none is handed on.
    unit.hints.timeoutChecker = GetTimeoutChecker();
    // Every mode, not deep analysis alone, tells how far its image is enlarged: readers that judge a module in pixels
    // of the picture, as the two-track pharmacode reader does, need it in every mode. The factor is that of the mode's
    // own image, not one that carries a cached binary image of another mode onto it: no unit is handed such an image
    // (see the deep analysis below), so no mode stores one for the barcode either, and no factor of -1 with the thread
    // count stands for a missing section scale (`transformScale`).
    unit.hints.pictureScale = work->scale;
    unit.hints.deformationResisted = area.deformationResisted;
  }
  const QVMatrix gray = usesLocalizationImage ? QVColor::InvertColor(work->image) : work->image;
  if (!QCRBarcodeDecoder(*m_located, area, gray, bins, m_setting.task->GetMaxThreadsInOneTask()).Run(units)) return;
  // The cost of the mode includes merging what its attempt learnt into the barcode. The merge takes the barcode's area
  // lock rather than its spin lock: the barcode's own copies of the merged fields are read under that lock (as when
  // the reading is judged below), and the decode threads of this mode, which share the spin lock, have all ended.
  if (!usesLocalizationImage) m_located->MergeAttemptResult(area, judges);
  LogModeCost(started, mode, units.size());
  StoreUnitResult(units, gray, work->fromSection);
}

// Once for each group of modes, one unit looks for EAN and UPC symbols on the module lattice of the grey levels.
void DP_DeblurModes::AddProbingUnit(const QCR_CodeArea& area, uint64_t formats, std::vector<MultiThreadUnit>& units) {
  const std::optional<size_t> place = FindProbingUnitPlace(units, area);
  const uint64_t probed = ProbingUnitFormats(formats);
  const DeblurMode mode = m_setting.deblur.mode;
  if (!place || probed == BF_NULL || !m_located->ClaimEanUpcProbe(mode)) return;
  MultiThreadUnit unit;
  unit.decodeKind = DecodeKind::Probe;
  unit.formats = unit.hints.formats = probed;
  unit.hints.formatSpecifications = m_setting.task->GetFormatSpecifications();
  unit.hints.formatSpecification = FindSpecificationForFormats(unit.hints.formatSpecifications, probed);
  unit.deblurLevel = m_setting.deblur.level;
  unit.deblurMode = mode;
  units.insert(units.begin() + static_cast<std::ptrdiff_t>(*place), std::move(unit));
}

// Deep analysis is slow: an area that was neither resisted nor located as a DotCode or PDF417 is analysed in the
// first complemented and scaled copy of its cut-out only. The entity's two counts are the `useCounters`.
bool DP_DeblurModes::IsRepeatedDeepAnalysis(const QCRCodeAreaInfo& scaled) const {
  if (scaled.m_codeArea->deformationResisted || m_located->format.Has(family::kDotCode | family::kPdf417)) return false;
  return scaled.m_scaleCount > 1 || scaled.m_complementCount > 1;
}

// One unit, which hands the area to its family's deblurrer on one thread.
void DP_DeblurModes::DecodeWithDeepAnalysis(uint64_t formats) {
  const auto started = std::chrono::steady_clock::now();
  const QVRef<QCRCodeAreaInfo>& scaled = PullScaledEntity();
  if (!scaled || IsRepeatedDeepAnalysis(*scaled)) return;
  // Deep analysis reads the enlarged cut-out, as the other modes do, not the located area in the whole input image
  // that the image stages hand on as well: there the deblurrers read 4 symbols fewer of 1,590 blurred, tiny and
  // close-up ones (5 fewer tiny ones, whose modules only the cut-out enlarges, 1 fewer blurred, 2 more close-ups).
  // The located barcode keeps no binary image of an earlier mode for this unit either (no `SetCachedImage` and
  // `GetCachedImage`, nor the `StoreModeImage` beside them, which would store nothing): such an image lies in the
  // image of the mode that made it (the image of localisation, or another cut-out), which a scale factor alone does
  // not bring onto the one read here (so no `cachedScale` is kept either); the PDF417 deblurrer rates its codewords
  // on a binarisation of its own image.
  std::optional<WorkImage> work = TakeScaledImage();
  if (!work || m_located->IsDecoded() || !PrepareFilteredBinaryImage(DM_DEEP_ANALYSIS, GetParent().GetSetting(), *work))
    return;
  // The formats are not judged again here: the modes that run before this one judge them on the same cut-out, and
  // their list is the one copied into the area. An area that no mode has judged, as when deep analysis is the only
  // mode, goes to its deblurrer unjudged.
  QCR_CodeArea& area = *work->area;
  std::optional<MultiThreadUnit> unit = BuildDeepAnalysisUnit(area, formats, m_setting.task->GetFormatSpecifications());
  if (!unit) return;
  unit->unitId = static_cast<int>(DM_DEEP_ANALYSIS) * kUnitIdsPerMode;
  unit->deblurLevel = m_setting.deblur.level;
  unit->transform = work->fromSection;
  unit->hints.timeoutChecker = GetTimeoutChecker();
  unit->hints.pictureScale = work->scale;
  // The deblurrer learns whether the image was straightened, and which of the area's sides were found; no hint of
  // completing (`complementGeneral`) is handed on, as no deblurrer asks for one.
  unit->hints.deformationResisted = area.deformationResisted;
  unit->hints.area = &area;
  std::vector<MultiThreadUnit> units{std::move(*unit)};
  BinImages noBins(DM_DEEP_ANALYSIS, work->image, area);
  if (!QCRBarcodeDecoder(*m_located, area, work->image, noBins, 1).Run(units)) return;
  if (units.front().result) PlaceDeblurredResult(*units.front().result, area);
  // Merged as unjudged: deep analysis leaves the area's possible formats as it copied them, so taking them back would
  // change nothing.
  m_located->MergeAttemptResult(area, false);
  LogModeCost(started, DM_DEEP_ANALYSIS, units.size());
  StoreUnitResult(units, work->image, work->fromSection);
}

// False when the area cannot hold any linear format.
bool DP_DeblurModes::JudgeFormats(QCR_CodeArea& area, BinImages& bins, uint64_t formats) const {
  // No record of the last judged bar profile is kept: a mode judges once, on entries of its own, so one would always
  // be empty. An area of neither family returns before the log line: there is nothing judged to report.
  if (!area.format.Has(family::kOneD | family::kDataBar)) return true;
  const QVMatrix binary = bins.GetUnitBinaryImage(bins.GetJudgedBinValue());
  const bool isLinear = binary.empty() || JudgeOnedPossibleFormats(area, binary, MakeHints(formats));
  const auto& entries = area.possibleFormatEntries;
  QVLog::WriteTextLog(9, "JudgeOnedPossibleFormats result %d, possible count %zu", isLinear, entries.size());
  return isLinear && (m_setting.deblur.mode == DM_THRESHOLD_BINARIZATION || entries.empty() ||
                      std::ranges::any_of(entries, IsScored));
}

int CountDeblurBins(DeblurMode mode, const QCR_CodeArea& area, size_t binValueCount, int level) {
  constexpr int kFewBins = 2;
  // The settings keep the level at 1 or more, so the order of the two bounds changes nothing: a mode has a bin.
  int count = std::max(1, std::min(static_cast<int>(binValueCount), level));
  const bool isFiltered =
      !IsAnyOf(mode, {DM_DEEP_ANALYSIS, DM_BASED_ON_LOC_BIN, DM_DIRECT_BINARIZATION, DM_THRESHOLD_BINARIZATION});
  if (isFiltered && area.format.Has(family::kOneD)) count = kFewBins;
  if (area.binLimit == kFewBins) count = std::min(count, kFewBins);
  QVLog::WriteTextLog(9, "DeblurMode_BinCount %s, %d", DeblurModeToShortName(mode), count);
  return count;
}

void DP_DeblurModes::StoreUnitResult(std::span<const MultiThreadUnit> units, const QVMatrix& image,
                                     const Matrix3& fromSection) {
  // The readings are collected once, from all the units, rather than after each batch: a unit of a batch that never
  // ran holds no reading, so the list is the same, and the batches stop on whether any unit has read (see Run).
  const auto [result, addOnDistance] = ChooseUnitResult(CollectUnitResults(units, GetFormatsToDecode()));
  // No result here only tells another unit what to expect: the decoder keeps such a record and drops its result, so a
  // chosen one is always a reading to store.
  if (!result) {
    // Whether the first probe found an EAN or UPC symbol here is handed on to the areas that repeat this one. The
    // area's `score` is that deblur-group word; it is carried from an area to its repeats and family copies, but no
    // decision reads it yet, so a read does not change with it.
    const int probed = m_located->FirstGroupProbeResult();
    {
      const std::lock_guard lock(m_located->GetMutex());
      m_located->score = probed;
    }
    return LogLoopEnd();
  }
  {
    const std::lock_guard lock(m_located->GetMutex());
    if (SettlesBarcode(units, m_located->bestScore)) m_located->SetDecoded();
    m_located->binLimit = 1;
  }
  StoreDecodedBarcode(*result, image, fromSection);
  if (addOnDistance > 0) GetEntity()->WidenToAddOn(addOnDistance);
  LogLoopEnd();
}

void DP_DeblurModes::LogLoopEnd() const {
  if (!QVLog::AllowLogging(1, kLogText)) return;
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - m_started;
  QVLog::WriteTextLog(1, "%s end, %.3f ms", kLoopLogName, spent.count());
}

void DP_DeblurModes::StoreDecodedBarcode(const codec::Result& result, const QVMatrix& image,
                                         const Matrix3& fromSection) {
  // Each reading keeps the result, the image it was read on and a copy of the section transform, as the stored
  // barcode made here: the barcode holds the result and a region image of its own built from the image and the
  // transform, so no separate record of the three is kept beside it.
  // The transform is set here with every stored reading, so it needs no emptying before the area is chosen
  // (`EmptyTransMatFromSection`).
  UpdateTransMatFromSection(fromSection);
  // The mode's grey image stands for the image of the unit that read: the units share it and its transform, and
  // nothing later reads the pixels of a stored barcode's region.
  m_decodeImage = image;
  GetEntity() = MakeRef<DecodeBarcodeObject>(GetDecodeImage(), result, m_setting.returnZoneClarity);
}

// A reading stored with an empty image, as a located barcode without a code image gives, takes the source image, so
// that its region always has pixels behind it.
QVRef<QVRegionImageInfo> DP_DeblurModes::GetDecodeImage() const {
  const QVMatrix& image = m_decodeImage.empty() ? GetSourceImageObject()->GetImageInfo()->GetImage() : m_decodeImage;
  return MakeRef<QVRegionImageInfo>(image, GetValueOfTransMatFromOriginalImage());
}

int DW_DeblurModes::SetDecodedBarcode(const intermediate_results::CDecodedBarcodeElement* element,
                                      const double matrixToOriginalImage[9]) {
  return CopyElementIntoUnit(element, matrixToOriginalImage, *this, GetProcessor().GetDecodeImage(), GetEntity());
}

int DW_DeblurModes::RemoveDecodedBarcode(int) {
  RemoveAllDecodedBarcodes();
  return kOk;
}

}  // namespace quorvex::qcr

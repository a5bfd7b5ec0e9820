#include "decode/barcode_decoder.h"

#include <algorithm>

#include "codec/symbol_constants.h"
#include "decode/deep_analysis.h"
#include "decode/oned_deblur_entry.h"
#include "platform/core/log.h"
#include "platform/pipeline/thread_pool.h"
#include "settings/format_specification.h"
#include "symbology/postal/postal.h"
#include "symbology/twod/multi_format_reader.h"

namespace quorvex::qcr {
namespace {

constexpr int kMinScoreToLockFormat = 16;
constexpr int kMinScoreToEndMode = 31;
constexpr int kStopMultiThreadMinConf = 40;  // a score above this ends all decoding of the barcode
constexpr int kSureConfidence = 85;
// A linear reading this weak is kept, but another unit of its format is to confirm it even once the mode is stopped.
constexpr int kMinUnconfirmedScore = 31;
constexpr int kMaxUnconfirmedScore = 44;
// How many accepted readings a mode waits for before it stops its remaining units: the decoding section lets every
// unit of a batch run, so that the best of their readings can be chosen.
constexpr int kRunValue = 100;

bool HasResult(const MultiThreadUnit& unit) { return static_cast<bool>(unit.result); }

}  // namespace

// A reading that covers only part of a linear area may be a fragment that happens to be valid. ITF, whose guards are
// weak, has to cover nearly all of it.
int ScoreUnitResult(const codec::Result& result, const QCR_CodeArea& area) {
  constexpr int kFragmentScore = 10;
  // The area's pure-DataBar mark is kept as the stacked flag of its scan-row record.
  const bool mayBeFragment =
      area.format.Has(family::kOneD) && !area.scanRows.stacked && !(result.format & (BF_GS1_DATABAR | kEanUpcFormats));
  if (!mayBeFragment || result.points.size() < 2) return result.confidence;
  const double minShare = result.format == BF_ITF ? 0.9 : 0.6;
  const double length = TruncPoint(result.points[0]).DistanceTo(TruncPoint(result.points[1]));
  return minShare * area.GetVertex(0).DistanceTo(area.GetVertex(1)) > length ? kFragmentScore : result.confidence;
}

// Formats with weak checks settle nothing, nor does a main symbol whose add-on may still be found.
bool IsDoubtfulUnitResult(const MultiThreadUnit& unit) {
  const codec::Result& result = *unit.result;
  const bool isSure = result.confidence >= kSureConfidence;
  if ((result.format & kEanUpcFormats) && !result.extraResults.empty() && isSure) return false;
  if (result.format == BF_CODE_11 || (result.format & BF_PHARMACODE)) return true;
  if (IsLoneAddOn(result.format, result.text) && !isSure) return true;
  if (result.addOnEnabled) return (unit.hints.formats & kEanUpcFormats) != 0;
  // A probe reads the main symbol alone, so it cannot settle one that is to have an add-on.
  const QCR_BarcodeFormatSpecification* specification = unit.hints.formatSpecification;
  return unit.decodeKind == DecodeKind::Probe && specification && specification->enableAddOnCode &&
         (unit.hints.formats & kEanUpcFormats);
}

MultiThreadUnit* FindConfirmingUnit(int score, uint64_t format, const QCR_CodeArea& area,
                                    std::span<MultiThreadUnit> batch, size_t place, std::span<MultiThreadUnit> later) {
  const bool isWeak = score >= kMinUnconfirmedScore && score <= kMaxUnconfirmedScore;
  if (!isWeak || !area.format.Has(family::kOneD) || (format & BF_GS1_DATABAR)) return nullptr;
  const auto mayRead = [format](const MultiThreadUnit& unit) { return (unit.hints.formats & format) != 0; };
  const auto rest = place < batch.size() ? batch.subspan(place + 1) : std::span<MultiThreadUnit>();
  if (const auto found = std::ranges::find_if(rest, mayRead); found != rest.end()) return &*found;
  const auto found = std::ranges::find_if(later, mayRead);
  return found == later.end() ? nullptr : &*found;
}

namespace {

void ShareAttemptState(DecodeAttemptState& shared, const DecodeAttemptState& own, bool mainSymbolIsRead) {
  const bool bringsAddOnSpan = own.addOnSpanStart >= 0 && shared.addOnSpanStart == -1;
  const bool skipMainDecode = bringsAddOnSpan && (mainSymbolIsRead || shared.skipMainDecode);
  if (bringsAddOnSpan) shared = own;
  shared.skipMainDecode = skipMainDecode;
}

QVRef<codec::Result> DirectDecodeBinImg(MultiThreadUnit& unit, const QVMatrix& grayImage, QCR_CodeArea& area,
                                        QVMatrix& scratchImage) {
  const FunctionLog log(5, "DirectDecodeBinImg");
  return MultiFormatReader(&area, unit.hints.timeoutChecker, &unit.hints)
      .decode(unit.binaryImage, grayImage, scratchImage);
}

void LogResult(int threadIndex, const MultiThreadUnit& unit) {
  QVLog::WriteTextLog(1, "success decode, thread id %d, unit id %d", threadIndex, unit.unitId);
  QVLog::WriteTextLog(9, "HandleDecodeUnit_result, score:\t%2d", unit.result->confidence);
  QVLog::WriteTextLog(9, "HandleDecodeUnit_result, \ttext:\t%s", unit.result->text.c_str());
  QVLog::WriteTextLog(9, "HandleDecodeUnit_result, queueId %d", unit.queueId);
}

}  // namespace

QCRBarcodeDecoder::QCRBarcodeDecoder(LocalizedBarcodeObject& located, QCR_CodeArea& area, const QVMatrix& grayImage,
                                     BinImages& bins, int maxThreads)
    : m_located(located),
      m_area(area),
      m_grayImage(grayImage),
      m_bins(bins),
      m_scratchImages(std::max(1, maxThreads)) {}

bool QCRBarcodeDecoder::Run(std::span<MultiThreadUnit> units) {
  const size_t threads = m_scratchImages.size();
  const size_t batchSize = threads == 1 ? 1 : 2 * threads;
  bool hasResult = false;
  for (size_t queueId = 0; queueId < units.size(); ++queueId) units[queueId].queueId = static_cast<int>(queueId);
  for (size_t first = 0; first < units.size(); first += batchSize) {
    if (m_located.IsDecoded()) return false;
    const std::span batch = units.subspan(first, std::min(batchSize, units.size() - first));
    m_laterUnits = units.subspan(first + batch.size());
    if (!TryDecode(batch)) return false;
    hasResult = hasResult || std::ranges::any_of(batch, HasResult);
    if (hasResult && m_area.bestScore >= kMinScoreToEndMode) break;
  }
  // A convincing Industrial 2 of 5 reading leaves the Code 39 units of its own batch running (see ScoreResult), but
  // brings none of a later batch back: once the batches have stopped, the mode's reading is chosen from what they read.
  return true;
}

// Hands the batch out in slices, one a thread, and returns when all have run. The slicing is done here rather than in a
// member of its own (`RunDecodeUnitSlices`), and the thread body reads the decoder's members in place of a long list of
// arguments.
bool QCRBarcodeDecoder::TryDecode(std::span<MultiThreadUnit> batch) {
  // The start line is written first; a batch that cannot run (empty, or the time already spent) has no end line.
  FunctionLog log(1, "QCRBarcodeDecoder::TryDecode", "unitSize", static_cast<int>(batch.size()));
  if (batch.empty() || IsNeedExiting(batch.front().hints.timeoutChecker)) {
    log.Dismiss();
    return true;
  }
  // Each unit may binarise the whole area anew, so its binary image is made here, as its batch is about to run, and
  // not when the unit is prepared: the units of a batch that never runs, once an earlier one has read the barcode,
  // cost no binarisation. The time is polled before each, as the thread body would poll it before each unit. This loop
  // is `PrepareUnitImage`: it has one caller and needs the batch that is about to run.
  // A barcode that another mode decodes meanwhile ends the mode before its batch runs, as it would between batches.
  // Kept: every unit is given its binary image whatever mixture of families its area names. An area that names two
  // matrix families at once (QR and Micro QR, say) would otherwise leave its format units, which read only a binary
  // image, nothing to read.
  for (MultiThreadUnit& unit : batch) {
    if (m_located.IsDecoded()) return false;
    if (IsNeedExiting(unit.hints.timeoutChecker)) return true;
    unit.binaryImage = m_bins.GetUnitBinaryImage(unit.binValue);
  }

  const int count = static_cast<int>(batch.size());
  // No more tasks than units: the slices are the same, and none is empty. A single task runs on this thread as thread
  // 0, which is what the pool would do with it while this thread waited.
  const int tasks = std::min(count, static_cast<int>(m_scratchImages.size()));
  if (tasks == 1) {
    HandleDecodeUnits(0, batch, batch);
    return true;
  }
  // The lambda is the task of a slice (`FuncTask`): it binds the decoder in place of the thread body's arguments.
  ThreadPoolManager::ExecuteParallelTasks(tasks, [&](int task) {
    const auto [begin, end] = ThreadPoolManager::GetTaskBeginEndId(task, tasks, count);
    if (begin < end) HandleDecodeUnits(task, batch.subspan(begin, end - begin), batch);
  });
  return true;
}

void QCRBarcodeDecoder::HandleDecodeUnits(int threadIndex, std::span<MultiThreadUnit> slice,
                                          std::span<MultiThreadUnit> batch) {
  for (MultiThreadUnit& unit : slice) {
    QVLog::WriteTextLog(1, "thread handle decodeUnit id %d", unit.unitId);
    if (m_located.IsDecoded()) return;
    if (m_stopFlag.IsRaised() && !unit.runAfterStop.IsRaised()) continue;
    if (unit.hints.stop.IsRaised() || IsLockedOut(unit)) continue;
    if (m_located.IsDecoded() || IsNeedExiting(unit.hints.timeoutChecker)) {
      // The units that are running on other threads give up as well.
      for (MultiThreadUnit& other : batch) other.hints.stop.Raise();
      return;
    }
    const DecodeAttemptState state = HandleDecodeUnit(unit, m_scratchImages[threadIndex]);
    // The record of a symbol that was located but not read is kept by HandleDecodeUnit, which hands back no result
    // for it: it is no reading, so the success lines are not written for it.
    if (!unit.result) continue;
    LogResult(threadIndex, unit);
    ScoreResult(unit, state, batch);
  }
}

// Read under the lock, though a stale value would do: other threads write the locked formats as they score, and the
// lock makes the read well defined without changing what is read.
bool QCRBarcodeDecoder::IsLockedOut(const MultiThreadUnit& unit) const {
  const std::lock_guard lock(m_located.spinLock);
  return m_area.lockedFormats != 0 && !(m_area.lockedFormats & unit.hints.formats);
}

// A probing unit tells the other modes of its group whether an EAN or UPC symbol is likely.
QVRef<codec::Result> QCRBarcodeDecoder::HandleDeblurUnit(const MultiThreadUnit& unit, const QCR_CodeArea& area,
                                                         QVMatrix& scratchImage) {
  // The deblurrers of a family read their own copy of the undecoded attempts and change nothing that other units
  // share, so none waits for the lock. A probe looks for bars, which an area of neither linear family has none of.
  if (!area.format.Has(family::kOneD | family::kDataBar)) {
    return unit.decodeKind == DecodeKind::Deblur ? HandleDeepAnalysisUnit(unit, area, m_grayImage, scratchImage)
                                                 : nullptr;
  }
  // The first group's probe is asked once for the unit, before its bands: a probe that ends on another thread while
  // this unit runs is seen by the next unit, as it would be by this one's next band.
  // The probe's outcome is told once its unit ends, which is when the next unit asks for it.
  OnedDeblurShare share{.probing = unit.decodeKind == DecodeKind::Probe,
                        .eanUpcLikely = m_located.FirstGroupProbeResult(),
                        .deblurrers = &m_onedDeblurrers};
  QVRef<codec::Result> result = HandleDeepAnalysisUnit(unit, area, m_grayImage, scratchImage, DeblurOnedArea, &share);
  if (share.probing && share.probeOutcome) m_located.SetEanUpcProbeResult(unit.deblurMode, *share.probeOutcome);
  // The units after this one read the area with the side edges it turned and as the family it was last read as.
  if (share.vertices || share.families) {
    const std::lock_guard lock(m_located.spinLock);
    if (share.vertices) m_area.SetVertices(*share.vertices);
    if (share.families) m_area.format.families = *share.families;
  }
  return result;
}

DecodeAttemptState QCRBarcodeDecoder::HandleDecodeUnit(MultiThreadUnit& unit, QVMatrix& scratchImage) {
  // A unit reads once.
  if (unit.result) return {};
  unit.attempted = true;
  // The copy is taken under the lock: other threads write the shared area (scan rows, records, sides) as their units
  // end. The copy is the same as an unguarded one would be whenever no other unit is ending at that moment.
  std::unique_lock lock(m_located.spinLock);
  QCR_CodeArea area = m_area;
  lock.unlock();
  QVLog::WriteTextLog(1, "exe_HandleDecodeUnit");
  const bool isDeblurUnit = unit.decodeKind != DecodeKind::Format;
  // A format unit's readers read nothing but its binary image, so without one none of them is asked.
  if (unit.binaryImage.empty() && !isDeblurUnit) return {};

  if (isDeblurUnit) {
    unit.result = HandleDeblurUnit(unit, area, scratchImage);
    return {};
  }

  // Pharmacode units take the same entry: it hands a one-track pharmacode unit to the pharmacode decoder itself.
  if (area.format.Has(family::kOneD | family::kDataBar)) {
    // The unit's priority is not handed on: it is its entry's best score, which only orders the units of a mode, and
    // the decoder finds that entry itself by its index. The bound edges and the scan setting go with the area.
    const OnedUnitOptions options{unit.directionOrder, unit.scoredWithoutGuards, unit.entryIndex, area.attemptState};
    OnedUnitOutcome outcome = DecodeUnitWithOnedDecoder(area, unit.binaryImage, options, unit.hints);
    unit.result = std::move(outcome.result);
    // The decoder fills the scan-row record of the unit's copy of the area; the better of it and the shared one is
    // taken back, so that the units after this one start from the best rows found so far.
    lock.lock();
    KeepBetterScanRows(m_area.scanRows, outcome.scanRows);
    return outcome.attemptState;
  }
  unit.result = area.format.Has(family::kPostal) ? DecodeMultiStateCodes(area, unit.binaryImage, unit.hints)
                                                 : DirectDecodeBinImg(unit, m_grayImage, area, scratchImage);
  // Only a format unit's reader hands back such records: the deblurrers never do, and a deep-analysis mode builds
  // deblur units alone, so no test of the mode is needed to keep that mode's results out of the records.
  if (unit.result && unit.result->isDecodeInfoOnly()) {
    // A DataMatrix symbol that was located but not read tells its deblurrer what size to expect. Only the size is
    // kept: it is all the deblurrer counts. A result carries one kind of record at most, so the order of the two
    // tests does not matter.
    if (const auto& info = unit.result->dataMatrixDecodeInfo) {
      lock.lock();
      QVLog::WriteTextLog(1, "dataMatrix_lock");
      m_area.undecodedDataMatrixSizes.push_back({.rows = info->rows, .columns = info->columns});
    } else if (QVRef<codec::PDF417DecodeInfo> info = unit.result->pdf417DecodeInfo;
               info && area.format.Is(family::kPdf417)) {
      // A PDF417 symbol's, what its deblurrer is to vote with, in the order of the units that made them. Only an area
      // that can be nothing but PDF417 keeps them. Modes read their own copies of the area, so the places are kept in
      // the decoding section's image, where every mode can find them. The reader gives its places in its own image and
      // sets no transform of its own on an info, so the unit's inverse is all there is to apply.
      QVRef<codec::PDF417DecodeInfo> kept = codec::MapDecodeInfo(*info, unit.transform.Inverted());
      kept->unitId = unit.unitId;
      lock.lock();
      m_area.undecodedPdf417Infos.push_back(std::move(kept));
    }
    // Whether kept or not, such a record has no text to be reported.
    unit.result.reset();
  }
  return {};
}

void QCRBarcodeDecoder::ScoreResult(MultiThreadUnit& unit, const DecodeAttemptState& state,
                                    std::span<MultiThreadUnit> batch) {
  // The whole scoring holds the lock, not only the updates of the shared records: it is short, and the decoded mark
  // and the other units' stop flags are then raised in step with the best score that they follow from.
  std::unique_lock lock(m_located.spinLock);
  const uint64_t format = unit.result->format;
  const int score = ScoreUnitResult(*unit.result, m_area);
  const int minConfidence = unit.hints.formatSpecification ? unit.hints.formatSpecification->minResultConfidence : 0;
  const bool isConvincing = score > std::max(kStopMultiThreadMinConf, minConfidence);
  // Whether the main symbol is read is told by what the unit looked for: an add-on read alone counts as well.
  ShareAttemptState(m_area.attemptState, state, isConvincing && (unit.hints.formats & kEanUpcFormats));
  unit.doubtful = IsDoubtfulUnitResult(unit);
  if (unit.doubtful) return;

  if (isConvincing) {
    QVLog::WriteTextLog(9, "ConfScore > StopMultiThreadMinConf");
    m_located.SetDecoded();
    for (MultiThreadUnit& other : batch) {
      const bool isStillWanted = format == BF_INDUSTRIAL_25 && (other.hints.formats & BF_CODE_39);
      // Units are told apart by identity: that is what an id tells within one batch.
      if (&other != &unit && !isStillWanted) other.hints.stop.Raise();
    }
  }
  if (score > std::max(m_area.bestScore, minConfidence)) {
    const auto place = static_cast<size_t>(&unit - batch.data());
    if (MultiThreadUnit* next = FindConfirmingUnit(score, format, m_area, batch, place, m_laterUnits))
      next->runAfterStop.Raise();
    m_area.bestScore = score;
  }
  if (score >= kMinScoreToLockFormat) m_area.lockedFormats = format;
  lock.unlock();
  if constexpr (kRunValue < 1) m_stopFlag.Raise();
}

}  // namespace quorvex::qcr

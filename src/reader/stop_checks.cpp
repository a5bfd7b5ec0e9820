#include "reader/stop_checks.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "codemodel/work_modes.h"
#include "decode/decode_section.h"
#include "decode/format_check.h"
#include "results/duplicate_results.h"

namespace quorvex::qcr {
namespace {

bool IsOutOfTime(const SectionOutputStruct& output) {
  return output.workOutput.GetCurrentRegion()->GetSourceImageObject()->IsCheckPointNeedExit();
}

// 0 when the task needs no more, which also raises the stop flag; -1 when it sets no number to reach. The stop query is
// this count against 0; the count that the neural deblurring turn asks for is this with `fallbackCount` 1, for which an
// expected number of 0 counts.
int CountMissingResults(SectionOutputStruct& output, const QCR_BarcodeReaderTaskSetting& setting, int fallbackCount) {
  if (output.stop || IsOutOfTime(output)) return 0;
  QVSectionResultsCache& cache = output.GetSectionCache();
  const auto lock = cache.Lock();
  const int expected = setting.GetExpectedBarcodesCount();
  DecodedBarcodeList barcodes = RegionsAs<DecodeBarcodeObject>(cache.GetResults(SectionType::BarcodeDecoding));
  if (expected != 0) RemoveDuplicateResults(barcodes, setting);
  std::erase_if(barcodes, [&setting](const QVRef<DecodeBarcodeObject>& barcode) {
    return CheckResultByFormatSpecification(*barcode, setting) == ResultVerdict::Drop;
  });
  RegionList results(barcodes.begin(), barcodes.end());
  // An add-on read before its symbol does not count: stopping on it would lose the symbol, and the add-on with it.
  // The setting holds no negative expectation. A task that asks for no number at all (a fallback of 0 or less) is
  // never content by count: it is told -1, so that it goes on until its time is spent.
  const int need = expected != 0 ? expected : fallbackCount;
  const int missing = need > 0 ? std::max(0, need - CountDecodedResults(results)) : -1;
  cache.SetResults(SectionType::BarcodeDecoding, std::move(results));
  output.stop = missing == 0;
  return missing;
}

bool IsInDnnDeblur(const QVRef<QVRegionObject>& region) {
  const auto& states = region->GetWorkModesState();
  return states && states->GetState(work_mode::kDnnDeblur) == WorkModesState::Running;
}

bool IsDnnDeblurTurn(SectionOutputStruct& output, const QCR_BarcodeReaderTaskSetting& setting,
                     const LocalizedBarcodeObject& barcode) {
  // The missing count is asked once: a 0 passes either way, so asking again would only repeat it. It is asked before
  // the queue is looked at; it only tidies the results as every stop query does, so a barcode that is not first
  // learns nothing more for it. The barcode is found among the located regions by identity, which its hash id stands
  // for. The place in the queue and the number of barcodes being deblurred are read here together, from one copy of
  // the located regions taken under the cache's lock; each region's state is then read under that region's own lock,
  // not inside the cache's, since a state that changes meanwhile is seen at the next poll.
  const int missing = CountMissingResults(output, setting, 1);
  const RegionList located = output.GetSectionCache().GetResults(SectionType::BarcodeLocalization);
  const auto self = std::ranges::find(located, &barcode, &QVRef<QVRegionObject>::get);
  // `IsFirstInDnnDeblurQueue` and `CountRegionsInDnnDeblur` are folded in here: the place in the queue and the count
  // of barcodes being deblurred come from the same copy of the located regions.
  const bool isFirstInQueue = self == located.end() || std::none_of(located.begin(), self, IsInDnnDeblur);
  return isFirstInQueue && (missing == 0 || missing > std::ranges::count_if(located, IsInDnnDeblur));
}

}  // namespace

bool CheckSectionResults(SectionOutputStruct& output, const QV_TaskSettingBase& setting, int fallbackCount) {
  return CountMissingResults(output, static_cast<const QCR_BarcodeReaderTaskSetting&>(setting), fallbackCount) == 0;
}

void ReleaseLocalizationThread(SectionOutputStruct& output, const QCR_BarcodeReaderTaskSetting& setting) {
  const QVWorkOutput& work = output.workOutput;
  const QVRef<ThreadSuspendToken> token = work.GetTaskOutput().GetThreadSuspendToken();
  if (!token || !work.GetSuspensionController()) return;

  // The token's reason tells what the localisation thread waits for, one published area's decoding or enough
  // results, and so stands in for its waiting count.
  bool isReleased = IsOutOfTime(output);
  if (token->GetReason() == ThreadSuspendToken::Reason::AreaPublished) {
    // A region that is no located barcode (or none) has no decoding to wait for: holding localisation on it would
    // wait until the time runs out, or for ever without a time limit.
    const auto* barcode = dynamic_cast<const LocalizedBarcodeObject*>(work.GetCurrentRegion().get());
    isReleased = isReleased || !barcode || !barcode->IsDecodingPending();
  } else {
    isReleased = isReleased || CheckSectionResults(output, setting, 1) ||
                 CountDecodedBarcodes(output) < std::max(1, setting.GetExpectedBarcodesCount());
  }
  if (isReleased) work.GetSuspensionController()->Resume(*token);
}

void WaitForDnnDeblurTurn(SectionOutputStruct& output, const QCR_BarcodeReaderTaskSetting& setting,
                          const LocalizedBarcodeObject& barcode) {
  // The wait also ends when the time is out, where the missing count is 0 and the turn would come at once anyway.
  constexpr std::chrono::milliseconds kPollInterval(1);
  while (!IsDnnDeblurTurn(output, setting, barcode) && !IsOutOfTime(output)) std::this_thread::sleep_for(kPollInterval);
}

}  // namespace quorvex::qcr

#include "decode/decode_section.h"

#include <algorithm>
#include <climits>
#include <thread>

#include "codemodel/geometry.h"
#include "codemodel/localization_result_unit.h"
#include "codemodel/work_modes.h"
#include "decode/composite_search.h"
#include "decode/decode_result_unit.h"
#include "decode/dnn_deblur_target.h"
#include "decode/format_check.h"
#include "decode/two_track_retry.h"
#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

constexpr int kTrustedConfidence = 30;

DecodedBarcodeList EarlierResults(const SourceImagePhaseCache& cache) {
  return RegionsAs<DecodeBarcodeObject>(cache.GetCachedSectionResults(ROET_DECODED_BARCODE));
}

bool IsThroughWithDecoding(const LocalizedBarcodeObject& located) {
  return located.IsCompletedBeforeCertainWorkMode("") || (located.IsNoWorkModeInProgress() && located.IsDecoded());
}

// These two modes build on what the earlier ones, which may run on other threads, have learnt of the symbol: they wait
// until every earlier mode has run. A run that is out of time waits no longer, since the earlier modes may then never
// come.
void WaitForEarlierWorkModes(const LocalizedBarcodeObject& located, const std::string& workMode) {
  const bool isStacked = located.format.Has(family::kPdf417 | family::kDataBar);
  if (workMode != work_mode::kDnnDeblur && !(workMode == work_mode::kDeepAnalysis && isStacked)) return;
  while (!located.IsCompletedBeforeCertainWorkMode(workMode) &&
         !located.GetSourceImageObject()->IsCheckPointNeedExit()) {
    std::this_thread::yield();
  }
}

// Whether a result is sound and complete enough to keep other areas at its place from being decoded.
bool ClaimsItsPlace(const DecodeBarcodeObject& barcode, const QCR_BarcodeReaderTaskSetting& setting) {
  constexpr size_t kMinItfLength = 5;
  constexpr int kMinArea = 20;
  const uint64_t format = barcode.data.format;
  const QCR_BarcodeFormatSpecification& specification = *setting.FindFormatSpecification(format);
  if (specification.enableAddOnCode && barcode.extendedResults.size() == 1) return false;
  if (format == BF_PATCHCODE || format == BF_TWO_DIGIT_ADD_ON || format == BF_FIVE_DIGIT_ADD_ON ||
      (format & BF_PHARMACODE))
    return false;
  if (format == BF_ITF && barcode.data.text.size() < kMinItfLength) return false;
  // The floor of 30 also turns away every reading of 15 or less, so that case needs no test of its own.
  return barcode.GetArea() >= kMinArea &&
         barcode.data.confidence >= std::max(kTrustedConfidence, specification.minResultConfidence);
}

bool IsReusable(const DecodeBarcodeObject& barcode, const QCR_BarcodeReaderTaskSetting& setting) {
  const uint64_t format = barcode.data.format;
  if (barcode.data.confidence <=
      std::max(kMinCountedConfidence, setting.FindFormatSpecification(format)->minResultConfidence))
    return false;
  if (format & (BF_TWO_DIGIT_ADD_ON | BF_PHARMACODE)) return false;
  // A format that no specification names finds the default one, so the lookups above and below never come back empty.
  return !(format & kEanUpcFormats) || !setting.FindFormatSpecification(kEanUpcFormats)->enableAddOnCode;
}

bool DecodeSectionIsUsable(const DecodeBarcodeObject& barcode) {
  return !barcode.extendedResults.empty() &&
         barcode.extendedResults.front()->extendedResultType != intermediate_results::EBRT_PARTIAL_RESULT;
}

// The restored image of a target maps back to the image of the located barcode that it was made for. The image
// information keeps its transform as a matrix already, so none is built from transform values
// (`QVTransform::CreateOperateMatFromValue`).
QVRef<DecodeBarcodeObject> MapFromDeblurredImage(const DecodeBarcodeObject& barcode,
                                                 const LocalizedBarcodeObject& target,
                                                 const LocalizedBarcodeObject& located) {
  const Matrix3 fromRestored = located.GetTransMatFromOriginalToLocal() *
                               target.GetRegionImageInfo()->GetTransMatFromOriginalToLocal().Inverted();
  return MakeRef<DecodeBarcodeObject>(located.GetSourceImageObject(), barcode, fromRestored,
                                      located.GetRegionImageInfo());
}

// Rounding may leave a side of the mapped result level; it is tilted by a pixel, away from the opposite side.
void TiltLevelSides(DecodeBarcodeObject& barcode) {
  QuadPoints vertices = barcode.GetVertices();
  if (vertices[1].y == vertices[2].y) {
    vertices[1].y += vertices[0].y > vertices[3].y ? 1 : -1;
    barcode.SetVertices(vertices);
  }
  if (vertices[0].y == vertices[3].y) {
    vertices[0].y += vertices[1].y > vertices[2].y ? 1 : -1;
    barcode.SetVertices(vertices);
  }
}

// A linear reading on a restored image spans its bars' height there; it is stretched to the bar ends of the located
// area.
void StretchToBarEnds(DecodeBarcodeObject& barcode, const LocalizedBarcodeObject& located) {
  const QV_LineSegmentEnhanced& first = located.GetEdge(0);
  const QV_LineSegmentEnhanced& third = located.GetEdge(2);
  const bool alongFirst = Dot(first.Delta(), barcode.GetEdge(0).Delta()) > 0;
  const QV_LineSegmentEnhanced& a = alongFirst ? first : third;
  const QV_LineSegmentEnhanced& b = alongFirst ? third : first;
  const QV_LineSegmentEnhanced start = barcode.GetEdge(3);
  const QV_LineSegmentEnhanced end = barcode.GetEdge(1);
  const std::optional<QVPoint> corners[] = {IntersectLineSegments(start, a), IntersectLineSegments(end, a),
                                            IntersectLineSegments(end, b), IntersectLineSegments(start, b)};
  // Sides that run parallel to a bar end meet it nowhere; the reading then keeps the corners it was read with.
  if (!std::ranges::all_of(corners, [](const std::optional<QVPoint>& corner) { return corner.has_value(); })) return;
  barcode.SetVertices({*corners[0], *corners[1], *corners[2], *corners[3]});
}

// The one-dimensional classifier scores an area by the runs that a cut through it crosses (-1 when it did not judge
// the area): a track of a two-track pharmacode crosses fewer than 30.
bool MayBeOneOfTwoTracks(const LocalizedBarcodeObject& located) {
  constexpr int kMaxRuns = 29;
  return located.format.Has(family::kOneD | family::kPostal) && located.oneD.runCount <= kMaxRuns;
}

}  // namespace

QVRef<DecodeBarcodeObject> TryCompositeDecode(const LocatedBarcodeDecoder& decoder,
                                              const QCRDecodeResultAndTransformMat& reading,
                                              LocalizedBarcodeObject& located) {
  const DecodeBarcodeObject& barcode = *reading.result;
  const std::lock_guard lock(located.compositeLock);
  const bool wasTried = barcode.data.confidence > kTrustedConfidence ? located.compositeTried.exchange(true)
                                                                     : located.compositeTried.load();
  const bool isWanted = decoder.GetTaskSetting().GetBarcodeFormatIds() & located.wantedFormats & BF_GS1_COMPOSITE;
  if (wasTried || !isWanted || located.localizationMode == LM_ONED_FAST_SCAN) return nullptr;

  const uint64_t format = barcode.data.format;
  if (format & (BF_CODE_128 | BF_GS1_DATABAR)) return DecodeCompositeFromLinear(decoder, reading, located);
  if (format & kEanUpcFormats) return DecodeCompositeFromEanUpc(decoder, reading, located);
  if (((format & BF_PDF417) || format == BF_MICRO_PDF417) && barcode.linkageFlag)
    return DecodeCompositeFromTwoD(decoder, reading, located);
  return nullptr;
}

QVRef<DecodeBarcodeObject> PlaceDeblurredResultBack(const DecodeBarcodeObject& barcode,
                                                    const LocalizedBarcodeObject& target,
                                                    const LocalizedBarcodeObject& located) {
  QVRef<DecodeBarcodeObject> placed = MapFromDeblurredImage(barcode, target, located);
  TiltLevelSides(*placed);
  if (located.format.families == family::kOneD) StretchToBarEnds(*placed, located);
  return placed;
}

const QCR_BarcodeReaderTaskSetting& BarcodeDecodeSectionProcesser::GetSetting() const {
  return static_cast<const QCR_BarcodeReaderTaskSetting&>(GetTaskSetting());
}

int BarcodeDecodeSectionProcesser::ExecuteSection(const QVRef<QVRegionObject>& region, QVRef<SectionResultUnitBase>&,
                                                  SectionOutputStruct& output, bool removeNodeData) {
  // The result unit is not filled here: a barcode's results go out once all its work modes are through. The clock is
  // read when the log opens, and its closing line carries the elapsed time.
  FunctionLog log(5, "BarcodeDecodeSectionProcesser::ExecuteSection");
  // Only located barcodes on an image are decoded here; any other region is passed over.
  const auto located = DynamicRefCast<LocalizedBarcodeObject>(region);
  if (!located || !located->GetSourceImageObject()) return kOk;
  const QVSourceImageObject& source = *located->GetSourceImageObject();
  WaitForEarlierWorkModes(*located, GetWorkMode());

  const bool hasEnough = IsStopRequested(output, GetWorkMode() == work_mode::kDnnDeblur ? 1 : INT_MAX);
  // A run cut short, or an image without its shared store, ends without the closing log line. The section always has
  // its tree view, and the store keeps no graph of sections whose state would need clearing
  // (`SectionDependencyGraph::ClearSection`).
  if (source.IsCheckPointNeedExit()) {
    log.Dismiss();
    return source.GetErrorCode();
  }
  const QVRef<SourceImagePhaseCache> cache = SourceImagePhaseCache::GetFromCachePool(source);
  if (!cache) {
    log.Dismiss();
    return kInvalidImage;
  }
  if (hasEnough || located->IsDecoded()) return kOk;
  if (IsCoveredByEarlierResult(*located, *cache)) {
    located->SetDecoded();
    return kOk;
  }

  ReportBeforeDecoding(located);
  // The mark is read again also when there was no receiver to set it: then only a run for the same symbol on another
  // thread can have set it, and a decode would stop at its first step.
  if (located->IsDecoded()) return kOk;
  // The nodes of the neural work mode are for an area that a model has deblurred, not for the located one. Without
  // such an area the run ends there, and without the closing log line.
  QVRef<LocalizedBarcodeObject> current = located;
  if (GetWorkMode() == work_mode::kDnnDeblur) {
    current = PrepareDeblurredTarget(*located, output, *cache);
    if (!current) {
      log.Dismiss();
      return kOk;
    }
    removeNodeData = true;
  }
  // The nodes' data go once the reading is placed, not inside the decode: the searches beside it between the two read
  // other areas, not these nodes.
  Decode(located, current);
  if (removeNodeData) GetTree().RemoveData(*current);
  // The images that this decode made stay in the source image's shared store, where later decodes of this barcode or
  // of its neighbours find them; nothing is saved on the barcode itself, so `SaveImageTreesForReuse` has no work here
  // (SavedDataTreeForReusing::FindOrAdd files each image as it is made). An area that a deblur model restored is not
  // kept out of the store: its images are filed under the restored image's own record, which no other region holds,
  // so they serve no other decode and are only held until the source image is done.
  return kOk;
}

QVRef<LocalizedBarcodeObject> BarcodeDecodeSectionProcesser::PrepareDeblurredTarget(
    const LocalizedBarcodeObject& located, SectionOutputStruct& output, const SourceImagePhaseCache& cache) const {
  constexpr int kDeblurLimit = 1;
  if (!located.chosenForDeblurring || !PushReusableDecodeResults(located, output, cache, GetSetting()) ||
      IsStopRequested(output, kDeblurLimit))
    return nullptr;
  LocatedBarcodeList others;
  {
    const QVSectionResultsCache& results = output.GetSectionCache();
    const auto lock = results.Lock();
    others = RegionsAs<LocalizedBarcodeObject>(results.GetResults(SectionType::BarcodeLocalization));
  }
  QVRef<LocalizedBarcodeObject> target = BuildDnnDeblurTargetArea(located, others, GetSetting());
  if (!target || IsStopRequested(output, kDeblurLimit)) return nullptr;
  return target;
}

bool BarcodeDecodeSectionProcesser::IsCoveredByEarlierResult(const LocalizedBarcodeObject& located,
                                                             const SourceImagePhaseCache& cache) const {
  return std::ranges::any_of(EarlierResults(cache), [&](const QVRef<DecodeBarcodeObject>& barcode) {
    return (HoldsCentreOf(*barcode, located) || HoldsCentreOf(located, *barcode)) &&
           ClaimsItsPlace(*barcode, GetSetting()) && barcode->GetRegionHashId() != located.originHashId;
  });
}

// A receiver may mark the barcode as decoded to have it skipped.
void BarcodeDecodeSectionProcesser::ReportBeforeDecoding(const QVRef<LocalizedBarcodeObject>& located) const {
  const IntermediateResultReceiverVector* receivers = GetTree().GetIntermediateResultReceivers();
  // An empty receiver list still gets its unit, which then reaches no one.
  if (!receivers) return;
  const auto unit = MakeRef<BarcodeLocalizationResultUnit>(
      CalcSectionUnitHashId(*located) + "[pre]", located->GetSourceImageObject(), located->GetRegionImageInfo());
  unit->AddElement(located);
  receivers->Broadcast(*unit, GetTree().GetExtraInfo(true));
}

void BarcodeDecodeSectionProcesser::Decode(const QVRef<LocalizedBarcodeObject>& located,
                                           const QVRef<LocalizedBarcodeObject>& current) const {
  const LocatedBarcodeDecoder decoder(GetSetting(), GetTreeView());
  const std::optional<QCRDecodeResultAndTransformMat> reading = decoder.DecodeLocalizedBarcode(current);
  if (reading && DecodeSectionIsUsable(*reading->result)) {
    QVRef<DecodeBarcodeObject> barcode = TryCompositeDecode(decoder, *reading, *current);
    if (!barcode) barcode = reading->PlaceOn(*current);
    if (current->deblurredArea) {
      located->SetDecoded();
      barcode = PlaceDeblurredResultBack(*barcode, *current, *located);
    }
    if (CheckResultByFormatSpecification(*barcode, GetSetting()) != ResultVerdict::Drop)
      located->SetDecodeResult(barcode);
  } else if ((GetSetting().GetBarcodeFormatIds() & BF_PHARMACODE_TWO_TRACK) && MayBeOneOfTwoTracks(*current)) {
    if (QVRef<DecodeBarcodeObject> barcode = DecodeTwoTrackPharmacodeBesideArea(decoder, *current)) {
      // What was read beside a restored image is placed back on the located barcode's image, as every other reading
      // of this work mode is: stored as it is, its corners would be those of the restored image.
      if (current->deblurredArea) barcode = MapFromDeblurredImage(*barcode, *current, *located);
      located->SetDecodeResult(barcode);
    }
  }
}

bool BarcodeDecodeSectionProcesser::AddDecodedResultToCache(SectionOutputStruct& output,
                                                            const QVRef<DecodeBarcodeObject>& barcode) const {
  QVSectionResultsCache& cache = output.GetSectionCache();
  const auto lock = cache.Lock();
  const int expected = GetSetting().GetExpectedBarcodesCount();
  // An expected count of 0 means no limit: no count ever reaches it. Kept: a lone two- or five-digit add-on is left
  // out of the count (see CountDecodedResults) although its confidence may be 15 or more, because it is joined to its
  // main symbol into one result, and one that finds none is dropped from the results; counted on its own, it would
  // stop the task one barcode early.
  if (expected > 0 && CountDecodedResults(cache.GetResults(SectionType::BarcodeDecoding)) >= expected) {
    output.stop = true;
    return false;
  }
  cache.PushBackResult(SectionType::BarcodeDecoding, barcode);
  return true;
}

void BarcodeDecodeSectionProcesser::OutputSectionResults(const QVRef<QVRegionObject>& region,
                                                         QVRef<SectionResultUnitBase>& result,
                                                         SectionOutputStruct& output) const {
  // Kept: a region that is not a located barcode has no result to publish and is passed over, as in ExecuteSection;
  // the task hands this section located barcodes only, so no caller meets this case.
  const auto located = DynamicRefCast<LocalizedBarcodeObject>(region);
  if (!located || !IsThroughWithDecoding(*located) || located->resultsOutput.exchange(true)) return;

  const QVRef<QVSourceImageObject>& source = located->GetSourceImageObject();
  result = MakeRef<BarcodeDecodeResultUnit>(CalcSectionUnitHashId(*located), source, located->GetRegionImageInfo());
  if (const QVRef<DecodeBarcodeObject> barcode = located->GetDecodeResult()) {
    barcode->SetTargetROIDefName(output.GetName());
    if (AddDecodedResultToCache(output, barcode)) {
      result->AddElement(barcode);
      // Filed under its region type alone: no lookup of the store asks for the names of the task and the unit that
      // published it, so they are not filed with it.
      if (const auto cache = SourceImagePhaseCache::GetFromCachePool(*source)) cache->AddRegionObject(barcode);
    }
  }
  DeliverSectionResult(*result);
  // The barcode's node data are all that the section keeps of it: the store has no section graph or result cache of
  // its own to clear (`ClearCacheAfterSection`), so there is no processing region to remove under the tree's name
  // (`RemoveProcessingRegion`, `GetTreeName`).
  GetTree().RemoveData(*located);
}

// Kept: decoded results that are lone add-ons do not count here either, for the reason given in
// AddDecodedResultToCache.
int CountDecodedBarcodes(const SectionOutputStruct& output) {
  const QVSectionResultsCache& cache = output.GetSectionCache();
  const auto lock = cache.Lock();
  const auto isPending = [](const auto& located) { return located->IsDecodingPending(); };
  const auto pending = std::ranges::count_if(
      RegionsAs<LocalizedBarcodeObject>(cache.GetResults(SectionType::BarcodeLocalization)), isPending);
  return CountDecodedResults(cache.GetResults(SectionType::BarcodeDecoding)) + static_cast<int>(pending);
}

bool PushReusableDecodeResults(const QV_Quad& place, const SectionOutputStruct& output,
                               const SourceImagePhaseCache& cache, const QCR_BarcodeReaderTaskSetting& setting) {
  const QVPoint centre = (place.GetVertex(0) + place.GetVertex(1) + place.GetVertex(2) + place.GetVertex(3)) / 4;
  for (const QVRef<DecodeBarcodeObject>& barcode : EarlierResults(cache)) {
    if (!IsReusable(*barcode, setting) || barcode->CalcPointPositionRelation(centre) != QuadRelation::Inside) continue;
    if (barcode->GetTargetROIDefName() == output.GetName()) return false;
    const auto copy = MakeRef<DecodeBarcodeObject>(*barcode);
    if (CheckResultByFormatSpecification(*copy, setting) == ResultVerdict::Drop) continue;
    copy->SetTargetROIDefName(output.GetName());
    output.PushBackSectionResult(SectionType::BarcodeDecoding, copy);
    return false;
  }
  return true;
}

}  // namespace quorvex::qcr

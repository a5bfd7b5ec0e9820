#include "localization/localization_section.h"

#include <algorithm>
#include <chrono>

#include "codemodel/area_drawing.h"
#include "codemodel/localization_result_unit.h"
#include "codemodel/work_modes.h"
#include "decode/decode_section.h"
#include "localization/overlap_groups.h"
#include "localization/typed_zones.h"
#include "localization/vector_barcodes.h"
#include "platform/imaging/debug_image.h"

namespace quorvex::qcr {
namespace {

// With a scheduler, areas already in work may make up the expected count; locating more would then be wasted.
// Without a thread handler there is nobody to hand the suspend token to, so nothing is set or logged.
void WaitForPendingDecoding(const QCR_CodeAreaDecoder& decoder) {
  SectionOutputStruct& output = decoder.GetSectionOutput();
  const int expected = std::max(1, decoder.GetTaskSetting().GetExpectedBarcodesCount());
  if (!output.workOutput.GetSuspensionController() || CountDecodedBarcodes(output) < expected) return;
  QVLog::WriteTextLog(9, "suspendThread");
  // Kept: the token is set and cleared around the hand-over as always, but the handler is given it only while it is
  // still needed, asked again once the token is set: a decode that meanwhile met the task's stop test ends the run at
  // the next test anyway, and holding the thread first would only delay that end. The log lines keep their order.
  output.workOutput.SuspendThread(ThreadSuspendToken::Reason::ExpectedCountPending, [&] {
    return CountDecodedBarcodes(output) >= expected && !decoder.HasEnoughResults();
  });
  QVLog::WriteTextLog(9, "startSuspendThread");
}

// Gives the context the images of the branch that the zones lie on. False when the time ran out meanwhile.
// The lazy nodes always give data, so only the time is asked after each image. The colour, scaled and grey images
// are filed in the phase cache's saved steps by the stages that make them, not here.
// The candidate-zone node above the typed zones (`cand`) is zones.GetParent().
bool PullImages(QCR_CodeAreaDecoder& decoder, DP_TypedBarcodeZones& zones) {
  decoder.transformedGray = zones.FindUpstream<DP_GrayTransformImage>();
  decoder.transformedGray->Compute();
  if (zones.IsNeedExiting()) return false;

  // The fast scan binarises single lines of the grey image itself, and the neural mode's areas carry the binary image
  // of their branch: neither touches the context's images or the cache's, so the images of earlier modes stay.
  const LocalizationMode mode = zones.GetParent().GetModeSetting().mode;
  if (mode == LM_ONED_FAST_SCAN || mode == LM_NEURAL_NETWORK) {
    QVLog::WriteTextLog(1, "bin end");
    return true;
  }
  // Every branch of the tree but the fast scan's hangs below a binary image and its texture-removed twin (the tree
  // builds the two together), so neither is looked for before it is taken. The context keeps the images without their
  // transforms: the published areas are mapped by the typed zones' own transform, and the binary one goes to the cache.
  DP_BinarizeImage& binary = *zones.FindUpstream<DP_BinarizeImage>();
  decoder.binaryImage = binary.GetEntityData();
  // Post-processing looks at the image in which the first result was found. The matrix is shared, not copied:
  // nothing writes into it.
  QVSectionResultsCache& cache = decoder.GetSectionOutput().GetSectionCache();
  if (cache.GetBinaryImage().image.empty() || cache.GetResults(SectionType::BarcodeDecoding).empty()) {
    cache.SetBinaryImage({decoder.binaryImage, binary.GetTransformMatFromSection()});
  }
  if (zones.IsNeedExiting()) return false;

  decoder.textureRemovedBinaryImage = zones.FindUpstream<DP_BinarizeTextureImage>()->GetEntityData();
  QVLog::WriteTextLog(1, "bin end");
  return !zones.IsNeedExiting();
}

void PublishTypedZones(QCR_CodeAreaDecoder& decoder, DP_TypedBarcodeZones& zones) {
  using namespace std::chrono;
  const LocatedBarcodeList barcodes = zones.GetEntityData();
  const auto start = steady_clock::now();
  QVMatrix canvas;
  // Published barcodes lie in the source image, so they are drawn on it, whatever part of it the region is.
  if (QVLog::AllowLogging(1, kLogImages))
    canvas = QVColor::ToColour(decoder.GetSourceImageObject()->GetImageInfo()->GetImage());

  for (const auto& barcode : barcodes) {
    if (decoder.IsHandedOver(*barcode) || barcode->format.Is(family::kDotCode)) continue;
    const auto published = decoder.PublishLocatedArea(*barcode, zones.GetTransformMatFromSection());
    if (!canvas.empty()) DrawCodeAreaForDebug(canvas, *published);
    // The next mode's first test gives the same answer, so no stop flag is carried.
    if (decoder.HasEnoughResults()) break;
  }
  // The name is logged whenever text logs are allowed; with image logs the image writer logs it as it writes.
  constexpr const char* kCanvasName = "[D330]Connblock_LocatedAreas.png";
  if (canvas.empty()) {
    QVLog::WriteTextLog(1, "%s", kCanvasName);
  } else {
    WriteImgLog(canvas, 1, "%s", kCanvasName);
  }
  QVLog::WriteTextLog(1, "decode cost %d", static_cast<int>((steady_clock::now() - start) / milliseconds(1)));
}

// Every task output holds its work-output table, so there is no test for one before the work is offered.
void OfferNeuralDeblurring(const QVWorkOutput& work, const LocatedBarcodeList& barcodes, QV_WorkObjectBase& decoder) {
  std::vector<QVWorkOutputAtom> atoms;
  for (const auto& barcode : barcodes) {
    const auto& states = barcode->GetWorkModesState();
    // Only the first state of that name is looked at: entries of one name are always set together.
    if (!states || states->GetState(work_mode::kDnnDeblur) != WorkModesState::New) continue;
    const auto index = std::ranges::find(states->GetNames(), work_mode::kDnnDeblur) - states->GetNames().begin();
    atoms.push_back({MakeRef<QVWorkOutput>(work, barcode, decoder, work_mode::kDnnDeblur),
                     decoder.GetWorkObjectNumber(), 0, static_cast<int>(index)});
  }
  work.GetTaskOutput().SetRemainWork(std::move(atoms));
}

// The grey image of the section, before any transformation of its grey levels, for the linear localization model.
// Kept: it is the grey image of the last mode's branch, where the first branch's would be taken by the order in which
// the branches were pulled. The two are one image unless a template converts colour in more ways than one; then each
// is a grey picture of the same place in the same coordinates, and the model is asked only whether a code is there.
SavedGrayscale SavedGrayscaleForModels(QCR_CodeAreaDecoder& decoder) {
  const QCR_DnnModel* models = decoder.dnnModel.get();
  if (!models || !decoder.transformedGray || !models->GetLocalizationModel(BarcodeFormatContainer(family::kOneD)))
    return {};
  DP_ColourConvertImage& gray = decoder.transformedGray->GetParent();
  return {gray.GetEntityData(), gray.GetTransformMatFromSection()};
}

// Neural deblurring waits until all modes have run.
void FinishRemainingWork(QCR_CodeAreaDecoder& decoder) {
  const QVWorkOutput& work = decoder.GetSectionOutput().workOutput;
  QV_WorkObjectBase* next = work.GetWorkObject().GetNextWorkObject();
  if (!next) return;
  const auto barcodes =
      RegionsAs<LocalizedBarcodeObject>(work.GetSectionCache().GetResults(SectionType::BarcodeLocalization));
  ChooseBarcodesForNeuralDeblurring(barcodes, decoder.GetTaskSetting(), decoder.dnnModel.get(),
                                    SavedGrayscaleForModels(decoder));
  // The task runs the pending work itself exactly when it has no thread handler to give the work to, as it does after
  // each mode; otherwise the deblurring still waiting is left to the task as remaining work. The pending run still
  // stops at the checkpoint: a task told to stop, or out of time, starts no deblurring. Items left in the list, those
  // and any whose table had no output left to give, go with the decoder at the end of the section: nothing reads the
  // list after this run, so it ends as empty as if it had been cleared.
  if (work.GetSuspensionController()) {
    OfferNeuralDeblurring(work, barcodes, *next);
  } else {
    decoder.RunPendingWork();
  }
}

}  // namespace

int BarcodeLocalizationSectionProcesser::ExecuteSection(const QVRef<QVRegionObject>& region,
                                                        QVRef<SectionResultUnitBase>& result,
                                                        SectionOutputStruct& output, bool /*removeNodeData*/) {
  FunctionLog log(1, "BarcodeLocalizationSectionProcesser::ExecuteSection");
  const QVRef<QVSourceImageObject>& source = region->GetSourceImageObject();
  result = MakeRef<BarcodeLocalizationResultUnit>(CalcSectionUnitHashId(*region), source, region->GetRegionImageInfo());
  // The tree view is a member of the processor, so it cannot be missing.
  const auto phaseCache = SourceImagePhaseCache::GetFromCachePool(*source);
  // Refused before anything runs, so no end of the run is logged.
  if (!phaseCache) {
    log.Dismiss();
    return kInvalidImage;
  }
  // The dependency graph keeps no state per section or per region (every task hangs on the whole image), so there is
  // no section state to clear before the run, nor a region in progress to strike off after it.
  // Hence no `SectionDependencyGraph` in the phase cache: nothing depends on it.

  QCR_CodeAreaDecoder decoder(*this, m_taskSetting, region, output, *phaseCache, *result);
  if (region->GetRegionImageInfo()->IsPDFVectorValid()) ReadDrawnBarcodes(decoder);
  if (!decoder.HasEnoughResults() && region->GetRegionImageInfo()->IsImageDataValid()) {
    if (!RunModes(decoder)) {
      // Called off or out of time between modes: what was published stays, but no deblurring is chosen or offered,
      // nothing is delivered and the run is not logged as finished.
      GetTree().RemoveData(*region);
      log.Dismiss();
      return source->GetErrorCode();
    }
    FinishRemainingWork(decoder);
  }
  // The receivers see the located barcodes also of a run that time or the caller cut short inside a mode.
  DeliverSectionResult(*result);
  // The images made of the source stay in its phase cache for the later sections and for decoding, which reuse them;
  // what belongs to the region alone is its node data.
  GetTree().RemoveData(*region);
  return source->GetErrorCode();
}

// Once for each grayscale mode of the section, whose colour of bars the shapes are judged by. The modes are those of
// the tree's transformed-grey nodes, which the tree builds from the section's stage in its order, one per polarity:
// a mode listed twice is read once, and a mode for both polarities is read as the original and then the inverted one,
// as the images of the modes are. Reading the same drawing twice with one mode would only find its barcodes again.
void BarcodeLocalizationSectionProcesser::ReadDrawnBarcodes(QCR_CodeAreaDecoder& decoder) const {
  std::vector<GrayscaleTransformationMode> modes;
  for (const PN_TransformedGrayscaleImage* node : GetTreeView().GetNodes<PN_TransformedGrayscaleImage>()) {
    if (std::ranges::find(modes, node->GetGrayTransformationMode()) == modes.end()) {
      modes.push_back(node->GetGrayTransformationMode());
    }
  }
  // The same stop as between localisation modes: a task that expects no particular number is content with one.
  for (const GrayscaleTransformationMode mode : modes) {
    ReadPdfVectorBarcodes(decoder, mode);
    if (decoder.HasEnoughResults()) return;
  }
}

bool BarcodeLocalizationSectionProcesser::RunModes(QCR_CodeAreaDecoder& decoder) const {
  for (const PN_TypedBarcodeZones* node : GetTreeView().GetNodes<PN_TypedBarcodeZones>()) {
    if (decoder.HasEnoughResults()) return true;
    WaitForPendingDecoding(decoder);
    if (decoder.HasEnoughResults()) return true;

    // The zone nodes are lazy and always give their data, so no missing candidates or typed zones send a mode to the
    // checkpoint test and on to the next node: a mode stops at a checkpoint only after its images or in its pending
    // work.
    const QVRef<DP_TypedBarcodeZones> zones = node->GetData(decoder.GetRegion());
    if (!PullImages(decoder, *zones)) return false;
    zones->SetDecoder(decoder);
    zones->GetParent().SetDecoder(decoder);
    // Every mode's candidates are made here, not only those of the direct scan: the typed zones take the candidates'
    // transform before they pull the candidates, and it is set only as the candidates are made.
    zones->GetParent().Compute();
    QVLog::WriteTextLog(1, "candidate end");
    PublishTypedZones(decoder, *zones);
    // Run whether or not there is a thread handler: with one, publication offers the work to the scheduler and leaves
    // none pending here, so the list is empty and the run does nothing.
    if (!decoder.RunPendingWork(work_mode::kDnnDeblur)) return false;
  }
  return true;
}

}  // namespace quorvex::qcr

#include "reader/barcode_task.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string_view>

#include "codec/decoder_result.h"
#include "codec/result.h"
#include "codemodel/work_modes.h"
#include "decode/decode_section.h"
#include "decode/decode_tree.h"
#include "localization/localization_section.h"
#include "platform/core/log.h"
#include "platform/pipeline/grayscale_chain.h"
#include "reader/guarded_call.h"
#include "reader/stop_checks.h"
#include "reader/work_mode_choice.h"
#include "results/duplicate_results.h"
#include "results/result_order.h"
#include "results/section_units.h"
#include "results/split_readings.h"
#include "settings/stages.h"

namespace quorvex::qcr {
namespace {

bool IsDecodingSection(const QVRef<QV_SectionBase>& section) {
  return section->GetSection() == SectionType::BarcodeDecoding;
}

RegionList PostProcessDecodeResults(const QVSectionResultsCache& cache, const QCR_BarcodeReaderTaskSetting& setting) {
  DecodedBarcodeList results = RegionsAs<DecodeBarcodeObject>(cache.GetResults(SectionType::BarcodeDecoding));
  MergeSplitReadings(results, cache.GetBinaryImage());
  RemoveDuplicateResults(results, setting);
  std::erase_if(results, [](const QVRef<DecodeBarcodeObject>& result) { return result->GetFormat() & kAddOnFormats; });
  SortResults(results, setting.GetTextResultOrderModes());
  return {results.begin(), results.end()};
}

// Each section's list is copied from the cache when it is needed rather than the whole cache at once
// (`QVSectionResultsCache::GetAllSectionResults`): every section of
// the task has run by the time its results are dealt with, so no list changes between the reads, and the cache itself
// is never written here.
RegionList ResultsOf(SectionType section, const QVTaskOutput& taskOutput, const RegionList& decoded) {
  return section == SectionType::BarcodeDecoding ? decoded : taskOutput.GetSectionCache()->GetResults(section);
}

// Nobody waits for the status of a decode item or of publishing, so the image keeps a lack of memory for its caller.
template <typename Operation>
int RunOnImage(const QVSourceImageObject* source, Operation operation) {
  const int status = GuardedCall(operation);
  if (source && status == kNoMemory) source->AddErrorCodeInfo(status);
  return status;
}

// Text that a page sets in a barcode font is that barcode's text; it is read without looking at the page. Blocks of a
// polarity that the task does not read, and blocks outside the region, are left alone. True when that is enough.
bool ReadTextInBarcodeFonts(SectionOutputStruct& output, const QCR_BarcodeReaderTaskSetting& setting,
                            std::span<const std::unique_ptr<QVParameterTree>> trees) {
  constexpr int kMiddleGrey = 128;
  const QVRef<QVRegionObject>& region = output.workOutput.GetCurrentRegion();
  // The text blocks come with the document page that the region's image was made from, not with its pixels
  // (`QVRegionImageInfo::GetImage`), so it is the page that is asked whether it carries any.
  const QVImageData* page = region->GetRegionImageInfo()->GetVectorPage();
  if (!page || !page->ExistPDFTextDatas() || setting.GetSections().empty() ||
      setting.GetSections().back()->GetSection() != SectionType::BarcodeDecoding) {
    return false;
  }
  bool dark = false;
  bool light = false;
  // The polarities are those of the first tree that makes grey images: a region predetection tree makes none here.
  const auto makesGreyImages = [](const std::unique_ptr<QVParameterTree>& tree) {
    return !tree->template GetNodes<PN_TransformedGrayscaleImage>().empty();
  };
  // A task that makes no grey image at all allows neither polarity; text in mid grey is still read.
  if (const auto first = std::ranges::find_if(trees, makesGreyImages); first != trees.end()) {
    for (const PN_TransformedGrayscaleImage* node : (*first)->GetNodes<PN_TransformedGrayscaleImage>()) {
      const GrayscaleTransformationMode mode = node->GetGrayTransformationMode();
      dark = dark || mode == GrayscaleTransformationMode::Original || mode == GrayscaleTransformationMode::Both;
      light = light || mode == GrayscaleTransformationMode::Inverted || mode == GrayscaleTransformationMode::Both;
    }
  }
  const QVRef<SourceImagePhaseCache> cache = SourceImagePhaseCache::GetFromCachePool(*region->GetSourceImageObject());
  for (const TextBlock& block : page->GetPDFTextBlocks()) {
    if (CheckSectionResults(output, setting, std::numeric_limits<int>::max())) break;
    if ((!dark && block.grey < kMiddleGrey) || (!light && block.grey > kMiddleGrey)) continue;
    const bool code39 = block.flags & TextBlock::kCode39Font;
    if (!code39 && !(block.flags & TextBlock::kCode128Font)) continue;
    QuadPoints corners;
    for (int i = 0; i < 4; ++i) corners[i] = {MathUtils::trunc(block.x[i]), MathUtils::trunc(block.y[i])};
    if (!QV_Quad(corners).IsOverlapWithOtherQuad(*region)) continue;

    // The asterisks that frame a Code 39 text are its start and stop characters.
    std::string_view text = block.GetText();
    if (code39 && text.starts_with('*')) text.remove_prefix(1);
    if (code39 && text.ends_with('*')) text.remove_suffix(1);
    std::vector<codec::ResultPoint> points;
    for (const QVPoint corner : corners) points.emplace_back(corner);
    // The page's text is the symbol's data, so its bytes are that text, as a read of the printed symbol would give.
    // It is made like any decoder's reading: the text is taken as ISO 8859-1 (barcode fonts set ASCII, which stays as
    // it is) so that the result's text is UTF-8, and a linear format gets its empty linear details like every other
    // linear result.
    const codec::Result read(std::string(text), codec::ToByteArray(text), codec::ToByteArray(text), std::move(points),
                             code39 ? BF_CODE_39 : BF_CODE_128, 0);
    const auto barcode = MakeRef<DecodeBarcodeObject>(region->GetRegionImageInfo(), read, false);
    // Its one reading was never decoded, so it carries no confidence of its own; the barcode is sure. The reading is
    // the whole of what the page says, even when the font framed no characters.
    barcode->extendedResults.front()->data.confidence = 0;
    barcode->extendedResults.front()->extendedResultType = intermediate_results::EBRT_STANDARD_RESULT;
    barcode->SetSourceImageObject(region->GetSourceImageObject());
    output.PushBackSectionResult(SectionType::BarcodeDecoding, barcode);
    // The phase cache files regions by their type, so the results are registered without a name of their own.
    if (cache) cache->AddRegionObject(barcode);
  }
  return CheckSectionResults(output, setting, 1);
}

// The task output keeps one list of results, which serves as its items and its atom results alike. An empty list is
// handed to the filter too: it leaves the filter's list as empty as it was.
void Publish(RegionList results, QVTaskOutput& taskOutput, QVSemaphore* semaphore) {
  // A last section without results leaves the task output as it was, with or without a filter.
  if (results.empty()) return;
  if (taskOutput.IsNeedFilter()) return taskOutput.SetResultsToFilter(std::move(results));
  for (const auto& result : results) {
    // The task output keeps one list of results, so a result is added once, both as an item and as the atom result
    // (`QVTaskOutputAtomResult`) that the caller collects. A caller may run a task without a semaphore; nothing is
    // signalled then.
    taskOutput.AddResult(result);
    if (semaphore) semaphore->Produce();
  }
}

}  // namespace

int QCRImage::InitTaskSetting(const QV_TaskSettingBase* setting, std::string targetName, std::string taskName) {
  m_setting = dynamic_cast<const QCR_BarcodeReaderTaskSetting*>(setting);
  // Refused rather than left without trees: an object with no trees would read nothing and its set-up would still
  // answer 0, so a template that names a missing task would seem to work and find nothing.
  if (!m_setting) return kValueOutOfRange;
  m_targetName = std::move(targetName);
  m_taskName = std::move(taskName);
  // The router hands this object out, and its operations may be called on it from outside the library's other
  // guards, so running out of memory while the trees are built comes back as a status instead of an exception.
  return GuardedCall([this] {
    CreateTreeGroup(m_setting->GetSections());
    return kOk;
  });
}

// Takes a decoding section, or all sections up to one, and leaves the rest to a next object: the same groups as a
// split of the whole list at each decoding section. The trees get no data pool here; each run brings its own. A group
// is only the list of its trees: each tree carries the target and task names, and nothing asks for a group's index.
void QCRImage::CreateTreeGroup(std::span<const QVRef<QV_SectionBase>> sections) {
  m_trees.clear();
  if (sections.empty()) return;
  const auto count = std::max<size_t>(1, std::ranges::find_if(sections, IsDecodingSection) - sections.begin());
  for (const auto& section : sections.first(count)) {
    // A section that makes no tree is left out of the group.
    if (auto tree = CreateSectionTree(*section)) {
      tree->SetIntermediateResultReceivers(GetIntermediateResultReceivers());
      m_trees.push_back(std::move(tree));  // the group is this list, so this is `QVParameterTreeGroup::AddTree`
    }
  }
  if (count == sections.size()) return;

  const auto next = MakeRef<QCRImage>();
  // The next object takes over this one's settings: its receivers, its task setting and the two names. That is all
  // that a link of the chain reads, so no separate inheriting step (`QV_CommonTaskObject::InheritSetting`) is kept.
  next->SetIntermediateResultReceivers(GetIntermediateResultReceivers());
  next->m_setting = m_setting;
  next->m_targetName = m_targetName;
  next->m_taskName = m_taskName;
  SetNextWorkObject(next);
  next->CreateTreeGroup(sections.subspan(count));
}

std::unique_ptr<QVParameterTree> QCRImage::CreateSectionTree(const QV_SectionBase& section) const {
  switch (section.GetSection()) {
    case SectionType::BarcodeLocalization:
      return CreateLocalizedBarcodeSectionTree(*m_setting, m_targetName, m_taskName, section);
    case SectionType::BarcodeDecoding:
      return CreateDecodeBarcodeSectionTree(*m_setting, m_targetName, m_taskName, section);
    // Region predetection works on the region as it is, so its tree has no nodes; templates can name no other
    // section, so no type is left without a tree.
    default:
      return std::make_unique<QVParameterTree>(m_targetName, m_taskName, section.GetSection());
  }
}

bool QCRImage::IsDecoder() const {
  return !m_trees.empty() && m_trees.front()->GetSectionType() == SectionType::BarcodeDecoding;
}

QVRef<WorkModesStateObject> QCRImage::InitWorkModes(QVRegionObject& region) const {
  // The work-mode names come from the decoding tree: a task without one has none to hand out.
  if (!IsDecoder()) return region.InitWorkModesState(0, {});
  const std::vector<std::string>& modes = m_trees.front()->GetWorkModeNames();
  const auto* barcode = dynamic_cast<const LocalizedBarcodeObject*>(&region);
  if (!barcode) return region.InitWorkModesState(0, modes);
  const auto* stage = m_setting->GetStage<QCR_DecodeBarcodesStage>(SectionType::BarcodeDecoding);
  // Areas that get a single attempt are not ranked behind the others.
  const bool singleAttempt = barcode->decodeAtOnce || !barcode->markBinaryImage.empty() ||
                             barcode->neuralVerdict == NeuralVerdict::AcceptedUnconfirmed;
  return region.InitWorkModesState(singleAttempt ? 0 : barcode->repeatCount,
                                   ChooseWorkModes(*barcode, modes, stage && stage->HasDefaultModes()));
}

int QCRImage::ExecuteTask(QVWorkOutput* work, QVSemaphore* semaphore) {
  FunctionLog log(5, "QCRImage::ExecuteTask");
  // Kept: the end line is written on this road too, as on every return, so that each start line has its end.
  if (!work || !work->GetCurrentRegion()) {
    QVLog::WriteTextLog(9, work ? "QCRImage::ExecuteTask:null input" : "QCRImage::ExecuteTask:null workOutput");
    return kNullArgument;
  }
  QVRegionObject& region = *work->GetCurrentRegion();
  const QVRef<QVSourceImageObject>& source = region.GetSourceImageObject();
  // This check is ours: without a source image or image info nothing could run, and the phase cache is the source's.
  if (!source || !region.GetRegionImageInfo()) return kInvalidImage;
  // Kept ahead of the phase cache: with no tree nothing would run, so the cache is not asked for, and such an item
  // gives 0 even where the cache is missing.
  if (m_trees.empty()) return kOk;

  SectionOutputStruct output{*work, semaphore};
  const int status = RunOnImage(source.get(), [&]() -> int {
    // Kept: the phase cache is asked before a decode item looks whether its barcode was decoded already, so such an
    // item gives -10000 rather than 0 when the cache is missing. Nobody reads a decode item's status, and it marks
    // and releases alike either way.
    if (!SourceImagePhaseCache::GetFromCachePool(*source)) return kInvalidImage;
    return IsDecoder() ? Decode(output) : Localize(output);
  });
  // However the work ended, nobody must be left waiting for it: every decode item marks its work mode finished, also
  // one that found no phase cache or no located barcode, and releases the localisation thread. A localisation item
  // is that thread itself, so it has nobody to release. The work mode is marked finished before the release, also for
  // a barcode that was decoded before its item ran, so that the release sees no work left on it.
  if (IsDecoder()) {
    region.SetWorkModeState(work->GetWorkMode(), WorkModesState::Finished);
    const auto release = [&] {
      ReleaseLocalizationThread(output, *m_setting);
      return kOk;
    };
    // On an image that has failed, the release asks nothing that takes memory.
    if (RunOnImage(source.get(), release) == kNoMemory) GuardedCall(release);
  }
  return status;
}

// Text in barcode fonts is read by an object that starts with localisation (of the usual chain, the first), before
// anything is located, so that it can be enough for the task on its own; a decoding object never reads it. The
// processors share no flags of the task object: none of them reads one.
int QCRImage::Localize(SectionOutputStruct& output) const {
  if (ReadTextInBarcodeFonts(output, *m_setting, m_trees)) return kOk;
  std::vector<std::unique_ptr<QVSectionProcessorBase>> processors;
  for (const auto& tree : m_trees) {
    QVSectionProcessorBase* previous = processors.empty() ? nullptr : processors.back().get();
    // `GetSectionTreeViews` is folded in here: each tree of the group gives its view for the work mode as its processor
    // is made, so no list of views is built first.
    const QVParameterTreeView view(*tree, output.workOutput.GetWorkMode());
    if (tree->GetSectionType() == SectionType::BarcodeLocalization) {
      processors.push_back(
          std::make_unique<BarcodeLocalizationSectionProcesser>(*m_setting, view, CheckSectionResults));
    } else {
      processors.push_back(std::make_unique<RoiPredetectionSectionProcessor>(*m_setting, view, CheckSectionResults));
    }
    if (previous) previous->SetNextProcessor(processors.back().get());
  }
  QVRef<SectionResultUnitBase> result;
  return processors.front()->ExecuteSection(output.workOutput.GetCurrentRegion(), result, output, true);
}

int QCRImage::Decode(SectionOutputStruct& output) const {
  const QVRef<QVRegionObject>& region = output.workOutput.GetCurrentRegion();
  const auto* barcode = dynamic_cast<const LocalizedBarcodeObject*>(region.get());
  // A region that is no located barcode reads no page text here: every task setting holds the predetection and
  // localisation sections before its decoding one, so the first object of a chain, the one that reads such text, is
  // never a decoding object.
  if (!barcode || barcode->IsDecoded()) return kOk;

  const std::string& mode = output.workOutput.GetWorkMode();
  if (mode == work_mode::kDnnDeblur) WaitForDnnDeblurTurn(output, *m_setting, *barcode);
  BarcodeDecodeSectionProcesser processor(*m_setting, QVParameterTreeView(*m_trees.front(), mode), CheckSectionResults);
  QVRef<SectionResultUnitBase> result;
  int status = kOk;
  region->SetWorkModeState(mode, WorkModesState::Running);
  if (!region->GetSourceImageObject()->IsCheckPointNeedExit()) {
    status = processor.ExecuteSection(region, result, output, false);
  }
  region->SetWorkModeState(mode, WorkModesState::Run);
  processor.OutputSectionResults(region, result, output);
  return status;
}

void QCRImage::DealTaskResults(QVTaskOutput* taskOutput, QVSemaphore* semaphore) const {
  FunctionLog log(5, "QCRImage::DealTaskResults");
  if (!taskOutput || !taskOutput->GetRegion()) {
    QVLog::WriteTextLog(
        9, taskOutput ? "QCRImage::DealTaskResults:null input" : "QCRImage::DealTaskResults:null taskOutput");
    // Nothing was dealt with, so no end line is written.
    log.Dismiss();
    return;
  }
  // A task without sections has nothing to publish, and no last section for its receivers to be told of, so they get
  // no empty result object either.
  if (!m_setting || m_setting->GetSections().empty()) return;

  // The section cache comes with the task output, so no phase cache is looked up first; and images share their
  // pixels, so none is held for the time of the call. The end line is written on every return from here on.
  RunOnImage(taskOutput->GetRegion()->GetSourceImageObject().get(), [&] {
    const RegionList decoded = PostProcessDecodeResults(*taskOutput->GetSectionCache(), *m_setting);
    Publish(ResultsOf(m_setting->GetSections().back()->GetSection(), *taskOutput, decoded), *taskOutput, semaphore);
    DeliverTaskResults(*taskOutput, decoded);
    return kOk;
  });
}

void QCRImage::DeliverTaskResults(const QVTaskOutput& taskOutput, const RegionList& decoded) const {
  const IntermediateResultReceiverVector* receivers = GetIntermediateResultReceivers();
  const IntermediateResultExtraInfo info{m_targetName.c_str(), m_taskName.c_str(), true,
                                         m_setting->GetSections().back()->GetSection()};
  if (!receivers || !receivers->IsObserved(IRUT_NULL, info)) return;

  const QVRegionObject& region = *taskOutput.GetRegion();
  // The units are built between the two looks at the receivers, each made under their lock: the units only share the
  // section's results, so building them outside it keeps other tasks' deliveries waiting no longer than needed. Each
  // receiver is asked again as it is served, so one that went away meanwhile gets nothing.
  const auto units = MakeRef<QVIntermediateResult>();
  // A section without results adds no unit.
  for (const auto& section : m_setting->GetSections()) {
    AddSectionResultUnits(*units, CalcTaskUnitHashId(region, m_targetName, m_taskName, section->GetSection()),
                          ResultsOf(section->GetSection(), taskOutput, decoded), region.GetSourceImageObject());
  }
  receivers->Deliver(*units, info);
}

}  // namespace quorvex::qcr

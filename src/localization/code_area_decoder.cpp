#include "localization/code_area_decoder.h"

#include <algorithm>
#include <climits>
#include <map>

#include "codemodel/work_modes.h"
#include "localization/candidate_zones.h"
#include "localization/family_copies.h"
#include "localization/model_holder.h"

namespace quorvex::qcr {

QCR_CodeAreaDecoder::QCR_CodeAreaDecoder(const QVSectionProcessorBase& section,
                                         const QCR_BarcodeReaderTaskSetting& taskSetting, QVRef<QVRegionObject> region,
                                         SectionOutputStruct& output, SourceImagePhaseCache& phaseCache,
                                         SectionResultUnitBase& resultUnit)
    // The sizes that the task's DataMatrix specification allows, made once for the run. Every located barcode takes a
    // copy of these when it is split by family, so with open sizes here "DataMatrixSizeOptions" would never reach
    // decoding.
    // The neural models are gathered here with the rest of the context, so before the drawn barcodes of a PDF page are
    // read rather than after: that path publishes decoded barcodes only and reads no model, so the order changes
    // nothing.
    : sizeSettings(MakeSizeSettings(taskSetting)),
      dnnModel(MakeDnnModel(taskSetting)),
      m_section(section),
      m_taskSetting(taskSetting),
      m_region(std::move(region)),
      m_output(output),
      m_phaseCache(phaseCache),
      m_resultUnit(resultUnit) {}

bool QCR_CodeAreaDecoder::IsStopRequested() const {
  return GetSourceImageObject()->IsCheckPointNeedExit() || m_section.IsStopRequested(m_output, INT_MAX);
}

uint64_t QCR_CodeAreaDecoder::GetRemainingBarcodeFormats() const {
  const auto lock = m_output.GetSectionCache().Lock();
  std::map<uint64_t, int> countByFormat;
  for (const auto& barcode :
       RegionsAs<DecodeBarcodeObject>(m_output.GetSectionCache().GetResults(SectionType::BarcodeDecoding))) {
    ++countByFormat[barcode->GetFormat()];
  }
  uint64_t formats = m_taskSetting.GetBarcodeFormatIds();
  for (const auto& [format, count] : countByFormat) {
    const int expected = m_taskSetting.FindFormatSpecification(format)->expectedBarcodesCount;
    if (expected != 0 && count >= expected) formats &= ~format;
  }
  return formats;
}

LocatedBarcodeList QCR_CodeAreaDecoder::GetCachedLocatedBarcodes() const {
  return RegionsAs<LocalizedBarcodeObject>(m_phaseCache.GetCachedSectionResults(ROET_LOCALIZED_BARCODE));
}

DecodedBarcodeList QCR_CodeAreaDecoder::GetCachedDecodedBarcodes() const {
  return RegionsAs<DecodeBarcodeObject>(m_phaseCache.GetCachedSectionResults(ROET_DECODED_BARCODE));
}

QVMatrix QCR_CodeAreaDecoder::GetUnscaledTransformedGrayscaleImage() const {
  if (!transformedGray) return {};
  const auto unscaled = transformedGray->GetUnscaled(/*create=*/false);
  return unscaled ? unscaled->GetEntityData() : QVMatrix();
}

QVRef<LocalizedBarcodeObject> QCR_CodeAreaDecoder::PublishLocatedArea(QCR_CodeArea& area, const Matrix3& fromSection,
                                                                      const PublishOptions& options) {
  const auto located = MakeRef<LocalizedBarcodeObject>(GetSourceImageObject(), GetRemainingBarcodeFormats(), area,
                                                       fromSection, GetGrayscaleMode(), m_region->GetRegionImageInfo());
  located->SetTargetROIDefName(m_output.GetName());
  // Region hash ids are numbers here, so 0 plays the part of an empty id: none given leaves the barcode's own.
  if (options.originHashId != 0) located->originHashId = options.originHashId;

  LocatedBarcodeList copies = SplitLocatedAreaByFamily(*this, *located);
  bool isRead = false;
  if (m_section.GetNextProcessor()) {
    // The section that follows is not the decoding one, and takes the barcode as a whole: nothing decodes it here, so
    // it keeps none of the images that decoding would read.
    copies.clear();
    located->codeImage = {};
    located->markBinaryImage = {};
    located->markGreyImage = {};
  } else {
    // Out of time, the copies would be stopped as soon as decoding started; they are not handed over either.
    if (IsStopRequested()) return located;
    for (const auto& copy : copies) {
      copy->ShareDecodedFlagWith(*located);
      HandToDecoding(copy);
      if (const auto reading = copy->GetDecodeResult(); reading && options.readings) {
        options.readings->push_back(reading);
        isRead = true;
      }
    }
  }

  // An area that was tried on its scanned runs alone may come again once its bounds are known, unless it was read.
  if (located->scanRuns.empty() || isRead) {
    if (copies.empty()) copies.push_back(located);
    // Filed under the region type alone: the image's cache keeps no target-region or task name, result unit hash id
    // or index beside a region, since every task on the image reads all of a type and nothing asks by those names.
    for (const auto& copy : copies) m_phaseCache.AddRegionObject(copy);
    m_resultUnit.AddElement(located);
    area.skipMarks[GetSkipMarkKey()] = true;
  }
  return located;
}

std::string QCR_CodeAreaDecoder::GetSkipMarkKey() const {
  return m_output.workOutput.GetTaskName() + m_output.GetName();
}

bool QCR_CodeAreaDecoder::IsHandedOver(const QCR_CodeArea& area) const {
  const auto mark = area.skipMarks.find(GetSkipMarkKey());
  return mark != area.skipMarks.end() && mark->second;
}

void QCR_CodeAreaDecoder::PublishDecodedBarcode(const QVRef<DecodeBarcodeObject>& barcode) {
  barcode->SetTargetROIDefName(m_output.GetName());
  m_output.PushBackSectionResult(SectionType::BarcodeDecoding, barcode);
  // The image's cache files regions by their type alone, for every task on the image to read: no region or task name
  // and no result unit go with them.
  m_phaseCache.AddRegionObject(barcode);
}

// The hand-over of an accepted copy to the task's next section when the localisation section has no next processor
// (`QVSectionProcessorBase::AddPendingRegionToNextSectionInTask`): the copy enters the section's results and goes to
// the decoding work object directly, with no pending list between them.
void QCR_CodeAreaDecoder::HandToDecoding(const QVRef<LocalizedBarcodeObject>& barcode) {
  QV_WorkObjectBase* decoder = m_output.workOutput.GetWorkObject().GetNextWorkObject();
  // Only a barcode that one of the task's deblurring models serves takes the models: the neural deblurring builds its
  // target only for barcodes that carry them, so one that no model serves is passed over without a try.
  if (dnnModel && dnnModel->GetDeblurModel(barcode->format)) barcode->deblurModels = dnnModel;
  // The work modes are set before the barcode enters the section's results, not after: decoding on another thread
  // may take it from there at once, and must find its work modes in place.
  if (decoder) decoder->InitWorkModes(*barcode);
  m_output.PushBackSectionResult(SectionType::BarcodeLocalization, barcode);
  if (!decoder) return;
  if (m_output.workOutput.GetSuspensionController()) {
    OfferWorkModes(barcode, *decoder);
  } else {
    RunWorkModesInline(barcode, *decoder);
  }
}

void QCR_CodeAreaDecoder::RunWorkModesInline(const QVRef<LocalizedBarcodeObject>& barcode, QV_WorkObjectBase& decoder) {
  constexpr size_t kMaxModesRunAtOnce = 999;
  QVWorkOutputTable& table = m_output.workOutput.GetTaskOutput().GetWorkOutputTable();
  const std::vector<std::string>& modes = barcode->GetWorkModesState()->GetNames();
  // The table grows to each work-mode index as it is given one, so it is told no count of modes beforehand. Each
  // output keeps the task output of the section's own, as that is how it reaches the section cache and the task's
  // names; with no scheduler the task output holds no thread token and is given no work, so nothing else is reached.
  for (size_t i = 0; i < modes.size(); ++i) {
    table.AppendNextWorkOutput(i, MakeRef<QVWorkOutput>(m_output.workOutput, barcode, decoder, modes[i]));
    const ResolvableWorkItem item(table, m_output.semaphore);
    if (i >= kMaxModesRunAtOnce || !item.Process(work_mode::kDnnDeblur)) m_pendingWork.push_back(item);
  }
}

void QCR_CodeAreaDecoder::OfferWorkModes(const QVRef<LocalizedBarcodeObject>& barcode, QV_WorkObjectBase& decoder) {
  const QVWorkOutput& work = m_output.workOutput;
  const WorkModesStateObject& states = *barcode->GetWorkModesState();
  const std::vector<std::string>& modes = states.GetNames();
  for (int i = 0; i < std::ssize(modes); ++i) {
    if (modes[i] == work_mode::kDnnDeblur) continue;
    work.GetTaskOutput().AddWork({MakeRef<QVWorkOutput>(work, barcode, decoder, modes[i]),
                                  decoder.GetWorkObjectNumber(), states.GetStartValue(), i});
    // A section output made without a semaphore has no one waiting on it to signal.
    if (m_output.semaphore) m_output.semaphore->Produce();
  }
  // A barcode without work modes gives decoding nothing to catch up with. Nor does one whose only mode is the neural
  // deblurring, which the scheduler is not offered: no work of this area would end the wait.
  if (!modes.empty() && work.GetSuspensionController()->WaitsForEachArea()) {
    work.SuspendThread(ThreadSuspendToken::Reason::AreaPublished, [&barcode] { return barcode->IsDecodingPending(); });
  }
}

bool QCR_CodeAreaDecoder::RunPendingWork(std::string_view skippedMode) {
  bool isCalledOff = false;
  std::erase_if(m_pendingWork, [&](const ResolvableWorkItem& item) {
    isCalledOff = isCalledOff || GetSourceImageObject()->IsCheckPointNeedExit();
    return !isCalledOff && item.Process(skippedMode);
  });
  return !isCalledOff;
}

}  // namespace quorvex::qcr

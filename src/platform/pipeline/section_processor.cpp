/*
 * Derives the hash ids of section units, hands finished units to receivers, and implements the
 * section that passes its input region through whole. That section records the region in the work
 * item's cache before receivers see the unit, then runs the next processor in the chain.
 */
#include "platform/pipeline/section_processor.h"

namespace quorvex {

std::string CalcTaskUnitHashId(const QVRegionObject& region, const std::string& targetName, const std::string& taskName,
                               SectionType section) {
  return std::to_string(CombineHash(region.GetRegionHashId(), CalcSectionHashId(targetName, taskName, section)));
}

std::string QVSectionProcessorBase::CalcSectionUnitHashId(const QVRegionObject& region) const {
  const QVParameterTree& tree = GetTree();
  return CalcTaskUnitHashId(region, tree.GetTargetDefName(), tree.GetTaskName(), tree.GetSectionType());
}

// A tree without receivers makes this a no-op.
void QVSectionProcessorBase::DeliverSectionResult(QVUnitBase& unit) const {
  if (const auto* receivers = GetTree().GetIntermediateResultReceivers()) {
    receivers->Deliver(unit, GetTree().GetExtraInfo(/*isSectionLevelResult=*/true));
  }
}

// The region must not be null. One object, not a copy, goes into the unit, the cache and the next
// processor.
int RoiPredetectionSectionProcessor::ExecuteSection(const QVRef<QVRegionObject>& region,
                                                    QVRef<SectionResultUnitBase>& result, SectionOutputStruct& output,
                                                    bool removeNodeData) {
  result = MakeRef<RoiPredetectionResultUnit>(CalcSectionUnitHashId(*region), region->GetSourceImageObject(),
                                              region->GetRegionImageInfo());
  result->AddElement(region);
  output.PushBackSectionResult(SectionType::RegionPredetection, region);
  DeliverSectionResult(*result);

  // The next section's unit is held only locally: the caller gets this section's unit in `result`,
  // but the status of the rest of the chain.
  QVRef<SectionResultUnitBase> nextResult;
  return GetNextProcessor() ? GetNextProcessor()->ExecuteSection(region, nextResult, output, removeNodeData) : kOk;
}

}  // namespace quorvex

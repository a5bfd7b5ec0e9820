#include "platform/pipeline/parameter_tree.h"

#include "platform/pipeline/phase_cache.h"

namespace quorvex {

QVRef<DP_CommonBase> ParameterNodeBase::GetDataBase(const QVRef<QVRegionObject>& region) const {
  const auto make = [&] {
    QVRef<DP_CommonBase> processor = CalcDataBase(region);
    if (HasUnit() && m_tree->GetIntermediateResultReceivers()) {
      processor->m_observedNode = this;
      processor->m_hashId = CombineHash(region->GetRegionHashId(), m_hashId);
    }
    return processor;
  };
  const auto cache = SourceImagePhaseCache::GetFromCachePool(*region->GetSourceImageObject());
  return cache ? cache->GetNodeData(*m_tree, *this, region, make) : make();
}

void ParameterNodeBase::DealIntermediateReceivers(DP_CommonBase& processor) const {
  const IntermediateResultReceiverVector& receivers = *m_tree->GetIntermediateResultReceivers();
  const IntermediateResultExtraInfo info = m_tree->GetExtraInfo(/*isSectionLevelResult=*/false);
  if (receivers.IsObserved(m_unitType, info)) {
    receivers.Deliver(*CreateUnitBase(std::to_string(processor.m_hashId), processor), info);
  }
}

QVParameterTree::QVParameterTree(std::string targetName, std::string taskName, SectionType section,
                                 std::vector<std::string> workModeNames)
    : m_targetName(std::move(targetName)),
      m_taskName(std::move(taskName)),
      m_section(section),
      m_workModeNames(std::move(workModeNames)) {}

uint64_t QVParameterTree::GetHashId() const { return CalcSectionHashId(m_targetName, m_taskName, m_section); }

void QVParameterTree::AddNode(std::unique_ptr<ParameterNodeBase> node) {
  node->m_tree = this;
  // A node is named by its tree and its place in it, not by its settings. The phase cache keeps the data of each
  // tree apart, so two trees with equal settings compute their own; a name drawn from the settings would give those
  // two data one hash id. The settings of a tree, its task's formats among them, do not change during a run.
  // So no mode hash is handed to a node: nothing here calls `GenerateHashId` over a mode's text, and no
  // `SetModeHash` / `GetModeHash` pair keeps one on the mode setting. `CalcDataHashId` is the line below and the
  // region's hash combined with it when the data is made: the framework's, as no stage overrides it. It also takes
  // the place of `ParameterNodeBase::CommonFillAllHashId`, which would derive a node's hash id from the mode hash.
  node->m_hashId = CombineHash(GetHashId(), m_nodes.size());
  m_nodes.push_back(std::move(node));
}

void QVParameterTree::RestrictToWorkModes(ParameterNodeBase& node, const std::vector<std::string>& workModes) {
  node.m_workModes.insert(workModes.begin(), workModes.end());
}

void QVParameterTree::RemoveData(const QVRegionObject& region) const {
  if (const auto cache = SourceImagePhaseCache::GetFromCachePool(*region.GetSourceImageObject())) {
    cache->RemoveNodeData(*this, region);
  }
}

IntermediateResultExtraInfo QVParameterTree::GetExtraInfo(bool isSectionLevelResult) const {
  return {m_targetName.c_str(), m_taskName.c_str(), isSectionLevelResult, m_section};
}

uint64_t CalcSectionHashId(const std::string& targetName, const std::string& taskName, SectionType section) {
  const std::hash<std::string> hashText;
  return CombineHash(CombineHash(static_cast<uint64_t>(section), hashText(targetName)), hashText(taskName));
}

}  // namespace quorvex

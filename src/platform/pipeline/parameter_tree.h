#pragma once

// A section's settings as a tree: one node per stage and mode, below the node whose output it reads. Trees are built
// once per template and do not change afterwards; the data of their nodes live in the phase cache of each image.

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pipeline/data_processor.h"

namespace quorvex {

class QVParameterTree;

class ParameterNodeBase {
 public:
  virtual ~ParameterNodeBase() = default;

  // The nearest node of class T above this one; null when there is none. A node class has one unit type and a chain
  // holds at most one node of each, so this is the node of T's unit type above this one; a node of that type but of
  // another class cannot be built. It is the node base's `GetNode`, under a name that says which way it looks.
  template <typename T>
  const T* FindUpstreamNode() const {
    for (const ParameterNodeBase* node = m_parent; node; node = node->m_parent) {
      if (const auto* found = dynamic_cast<const T*>(node)) return found;
    }
    return nullptr;
  }

 protected:
  ParameterNodeBase(IntermediateResultUnitType unitType, const ParameterNodeBase* parent)
      : m_unitType(unitType), m_parent(parent) {}

  QVRef<DP_CommonBase> GetDataBase(const QVRef<QVRegionObject>& region) const;
  const ParameterNodeBase* GetParentBase() const { return m_parent; }

 private:
  friend class DP_CommonBase;
  friend class QVParameterTree;

  virtual QVRef<DP_CommonBase> CalcDataBase(const QVRef<QVRegionObject>& region) const = 0;
  virtual bool HasUnit() const = 0;
  virtual QVRef<QVUnitBase> CreateUnitBase(std::string hashId, DP_CommonBase& processor) const = 0;
  // `StageReceiverCallback` is this call, shared by every node: a processor makes it once its computation ends.
  void DealIntermediateReceivers(DP_CommonBase& processor) const;

  IntermediateResultUnitType m_unitType;
  const ParameterNodeBase* m_parent;
  const QVParameterTree* m_tree = nullptr;
  uint64_t m_hashId = 0;
  std::set<std::string, std::less<>> m_workModes;
};

// A node whose data is a `Processor`. `Unit` is the stage's DW_ class, or void when receivers never see the stage.
template <typename Processor, typename ParentNode = ParameterNodeBase, typename Unit = void>
class QVDelayObj : public ParameterNodeBase {
 public:
  // The region's processor, made on first use and not necessarily computed. Never null.
  QVRef<Processor> GetData(const QVRef<QVRegionObject>& region) const {
    return QVRef<Processor>(static_cast<Processor*>(GetDataBase(region).get()));
  }
  const ParentNode& GetParentNode() const { return static_cast<const ParentNode&>(*GetParentBase()); }

 protected:
  QVDelayObj(IntermediateResultUnitType unitType, const ParentNode* parent) : ParameterNodeBase(unitType, parent) {}

  // Makes the processor, usually on GetParentNode().GetData(region), and computes nothing.
  virtual QVRef<Processor> CalcData(const QVRef<QVRegionObject>& region) const = 0;

 private:
  QVRef<DP_CommonBase> CalcDataBase(const QVRef<QVRegionObject>& region) const final { return CalcData(region); }

  bool HasUnit() const final { return !std::is_void_v<Unit>; }
  QVRef<QVUnitBase> CreateUnitBase([[maybe_unused]] std::string hashId,
                                   [[maybe_unused]] DP_CommonBase& processor) const final {
    if constexpr (std::is_void_v<Unit>) {
      return {};
    } else {
      return MakeRef<Unit>(std::move(hashId), QVRef<Processor>(static_cast<Processor*>(&processor)));
    }
  }
};

// The usual node: it keeps one setting and makes `Processor(parent's processor, setting)`. The setting that the
// processor is given lives as long as the tree.
template <IntermediateResultUnitType kUnitType, typename Processor, typename ParentNode, typename Setting,
          typename Unit = void>
class StageNode final : public QVDelayObj<Processor, ParentNode, Unit> {
 public:
  StageNode(const ParentNode& parent, Setting setting)
      : QVDelayObj<Processor, ParentNode, Unit>(kUnitType, &parent), m_setting(std::move(setting)) {}

  const Setting& GetSetting() const { return m_setting; }

 private:
  QVRef<Processor> CalcData(const QVRef<QVRegionObject>& region) const override {
    return MakeRef<Processor>(this->GetParentNode().GetData(region), m_setting);
  }

  Setting m_setting;
};

class QVParameterTree {
 public:
  QVParameterTree(std::string targetName, std::string taskName, SectionType section,
                  std::vector<std::string> workModeNames = {});
  QVParameterTree(const QVParameterTree&) = delete;
  QVParameterTree& operator=(const QVParameterTree&) = delete;

  // Constructs a node in the tree. It serves every work mode unless RestrictToWorkModes says otherwise.
  template <typename Node, typename... Arguments>
  Node& PushBackNode(Arguments&&... arguments) {
    AddNode(std::make_unique<Node>(std::forward<Arguments>(arguments)...));
    return static_cast<Node&>(*m_nodes.back());
  }
  static void RestrictToWorkModes(ParameterNodeBase& node, const std::vector<std::string>& workModes);

  // The nodes of class T in the order in which they were added; with a work mode, only those that serve it. There is
  // no single-node `GetNode<T>`: a caller that wants the enhanced grey or the colour image of a branch takes it from
  // the branch itself with FindUpstreamNode, null when the branch has none. Nodes are picked by class, not by the
  // unit type they are registered under, so this also serves as `QVParameterTree::GetNodesFromMap`.
  template <typename T>
  std::vector<const T*> GetNodes(std::string_view workMode = {}) const {
    std::vector<const T*> found;
    for (const auto& node : m_nodes) {
      if (!workMode.empty() && !node->m_workModes.empty() && !node->m_workModes.contains(workMode)) continue;
      if (const auto* typed = dynamic_cast<const T*>(node.get())) found.push_back(typed);
    }
    return found;
  }

  // Drops the data that the tree's nodes hold for the region.
  void RemoveData(const QVRegionObject& region) const;

  uint64_t GetHashId() const;
  SectionType GetSectionType() const { return m_section; }
  const std::string& GetTargetDefName() const { return m_targetName; }
  const std::string& GetTaskName() const { return m_taskName; }
  const std::vector<std::string>& GetWorkModeNames() const { return m_workModeNames; }

  // Null when nobody asked for intermediate results.
  const IntermediateResultReceiverVector* GetIntermediateResultReceivers() const { return m_receivers; }
  void SetIntermediateResultReceivers(const IntermediateResultReceiverVector* receivers) { m_receivers = receivers; }
  IntermediateResultExtraInfo GetExtraInfo(bool isSectionLevelResult) const;

 private:
  void AddNode(std::unique_ptr<ParameterNodeBase> node);

  std::string m_targetName;
  std::string m_taskName;
  SectionType m_section;
  std::vector<std::string> m_workModeNames;
  std::vector<std::unique_ptr<ParameterNodeBase>> m_nodes;
  const IntermediateResultReceiverVector* m_receivers = nullptr;
};

// Identifies one section of one task.
uint64_t CalcSectionHashId(const std::string& targetName, const std::string& taskName, SectionType section);

// A tree as one work mode sees it.
class QVParameterTreeView {
 public:
  QVParameterTreeView(const QVParameterTree& tree, std::string workMode)
      : m_tree(&tree), m_workMode(std::move(workMode)) {}

  const QVParameterTree& GetTree() const { return *m_tree; }
  const std::string& GetWorkMode() const { return m_workMode; }
  template <typename T>
  std::vector<const T*> GetNodes() const {
    return m_tree->GetNodes<T>(m_workMode);
  }

 private:
  const QVParameterTree* m_tree;
  std::string m_workMode;
};

// The trees that one work object runs, in order.
using QVParameterTreeGroup = std::vector<std::unique_ptr<QVParameterTree>>;

}  // namespace quorvex

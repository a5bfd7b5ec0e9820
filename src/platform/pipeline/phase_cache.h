#pragma once

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "platform/pipeline/data_processor.h"

namespace quorvex {

class QVParameterTree;

// The colour, scaled, grayscale and transformed images made of one source image so far. Every section and every
// barcode that asks for the same step with the same parameters gets the same processor, so each is computed once.
// A located barcode therefore keeps no saved images of its own: a later decode of it, or of a neighbour, finds here
// the scaled, grayscale and transformed images of any scale that an earlier decode made. This takes the place of
// `SaveImageTreesForReuse`: the images are filed here as they are made, not copied into trees on the barcode after
// its decode. A processor is matched by its setting's equality, which for the grey conversion compares the channel
// weights (`GetRedChannelWeight`, `GetGreenChannelWeight`, `GetBlueChannelWeight`).
// The saved colour (`DW_ColourImage`), scaled colour (`DW_ColourImageAfterScaling`), grayscale (`DW_GrayscaleImage`)
// and transformed grayscale (`DW_TransformedGrayscaleImage`) images are not held in fields of their own: each is the
// processor filed in m_steps under the image it was made from.
class SavedDataTreeForReusing {
 public:
  // The processor that applies `setting` to `input`; the first call makes it as `Processor(input, setting)`.
  template <typename Processor, typename Input, typename Setting>
  QVRef<Processor> FindOrAdd(const QVRef<Input>& input, const Setting& setting) {
    std::lock_guard lock(m_mutex);
    for (auto [step, end] = m_steps.equal_range(input.get()); step != end; ++step) {
      auto* saved = static_cast<Processor*>(step->second.get());
      if (saved->GetSetting() == setting) return saved;
    }
    auto made = MakeRef<Processor>(input, setting);
    m_steps.emplace(input.get(), made);
    return made;
  }

 private:
  std::mutex m_mutex;
  std::multimap<const QVObjectBase*, QVRef<DP_CommonBase>> m_steps;  // All steps on one input are of one class.
};

// Everything that the tasks working on one source image share, until the image is done. Thread-safe.
class SourceImagePhaseCache : public QVObjectBase {
 public:
  // Made on first use; null for an image without a pool.
  static QVRef<SourceImagePhaseCache> GetFromCachePool(const QVSourceImageObject& source);

  // Files a located or decoded barcode under its region type. The image's region filing lives here, beside the rest
  // of what its tasks share, rather than in a manager object of its own (`QVRegionObjectManager`).
  void AddRegionObject(QVRef<QVRegionObject> region);
  // What all tasks have filed so far, in order. RegionsAs<T> gives them their class. A copy of the list, taken under
  // the lock, rather than an append to the caller's: every caller starts from none. The lists are kept by region type
  // (located or decoded barcode), the kind that every reader asks for, rather than by a section number.
  RegionList GetCachedSectionResults(RegionObjectElementType kind) const;

  // Areas that a localization model has judged, for later runs on the image to take its verdict from. They are the
  // results of kind 99 of the section cache, kept in a list of their own: they are no region type of the public
  // element kinds, so GetCachedSectionResults gives nothing for that kind.
  void AddCheckedArea(QVRef<QVRegionObject> area);
  RegionList GetCheckedAreas() const;

  SavedDataTreeForReusing& GetSavedImages() { return m_savedImages; }

  // The processors of parameter nodes, by region. `make` may ask for those of other nodes.
  QVRef<DP_CommonBase> GetNodeData(const QVParameterTree& tree, const ParameterNodeBase& node,
                                   const QVRef<QVRegionObject>& region,
                                   const std::function<QVRef<DP_CommonBase>()>& make);
  void RemoveNodeData(const QVParameterTree& tree, const QVRegionObject& region);

 private:
  struct RegionData {
    QVRef<QVRegionObject> region;  // Keeps its address from being reused.
    std::map<const ParameterNodeBase*, QVRef<DP_CommonBase>> processors;
  };

  mutable std::recursive_mutex m_mutex;
  std::array<RegionList, ROET_DECODED_BARCODE + 1> m_regions;
  RegionList m_checkedAreas;
  std::map<std::pair<const QVParameterTree*, const QVRegionObject*>, RegionData> m_nodeData;
  SavedDataTreeForReusing m_savedImages;
};

// The phase caches of the images of one run. They keep the images alive, and go with the pool.
class QVDataManagerPool {
 public:
  QVRef<SourceImagePhaseCache> GetPhaseCache(uint64_t sourceHashId);

 private:
  std::mutex m_mutex;
  std::map<uint64_t, QVRef<SourceImagePhaseCache>> m_caches;
};

}  // namespace quorvex

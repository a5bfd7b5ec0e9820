/*
 * Holds what the tasks on one source image share, each access under a lock. The pool gives out one
 * cache per source hash id, and that cache files regions, checked areas and node processors under
 * a single mutex.
 */
#include "platform/pipeline/phase_cache.h"

namespace quorvex {

QVRef<SourceImagePhaseCache> SourceImagePhaseCache::GetFromCachePool(const QVSourceImageObject& source) {
  QVDataManagerPool* pool = source.GetManagerPool();
  return pool ? pool->GetPhaseCache(source.GetHashID()) : nullptr;
}

void SourceImagePhaseCache::AddRegionObject(QVRef<QVRegionObject> region) {
  std::lock_guard lock(m_mutex);
  // The type is read before the region is moved from, and must be a valid index of m_regions.
  RegionList& regions = m_regions[region->GetRegionType()];
  regions.push_back(std::move(region));
}

RegionList SourceImagePhaseCache::GetCachedSectionResults(RegionObjectElementType kind) const {
  // A kind that nothing is filed under gives nothing rather than a read past the lists.
  if (kind < 0 || kind >= std::ssize(m_regions)) return {};
  std::lock_guard lock(m_mutex);
  return m_regions[kind];
}

void SourceImagePhaseCache::AddCheckedArea(QVRef<QVRegionObject> area) {
  std::lock_guard lock(m_mutex);
  m_checkedAreas.push_back(std::move(area));
}

RegionList SourceImagePhaseCache::GetCheckedAreas() const {
  std::lock_guard lock(m_mutex);
  return m_checkedAreas;
}

// The lock is held while `make` runs, so two threads cannot make the same processor twice. `make`
// usually asks for the parent node's data and re-enters here on the same thread, hence the
// recursive mutex; the references survive those insertions because std::map does not move its
// elements.
QVRef<DP_CommonBase> SourceImagePhaseCache::GetNodeData(const QVParameterTree& tree, const ParameterNodeBase& node,
                                                        const QVRef<QVRegionObject>& region,
                                                        const std::function<QVRef<DP_CommonBase>()>& make) {
  std::lock_guard lock(m_mutex);
  RegionData& data = m_nodeData[{&tree, region.get()}];
  data.region = region;
  QVRef<DP_CommonBase>& processor = data.processors[&node];
  if (!processor) processor = make();
  return processor;
}

// Drops only this cache's references for the pair; images filed in m_savedImages stay for other
// regions.
void SourceImagePhaseCache::RemoveNodeData(const QVParameterTree& tree, const QVRegionObject& region) {
  std::lock_guard lock(m_mutex);
  m_nodeData.erase({&tree, &region});
}

QVRef<SourceImagePhaseCache> QVDataManagerPool::GetPhaseCache(uint64_t sourceHashId) {
  std::lock_guard lock(m_mutex);
  QVRef<SourceImagePhaseCache>& cache = m_caches[sourceHashId];
  if (!cache) cache = MakeRef<SourceImagePhaseCache>();
  return cache;
}

}  // namespace quorvex

#pragma once

#include <array>
#include <optional>

#include "symbology/dpm/ambiguous_decoding.h"
#include "symbology/dpm/feature_model.h"

namespace quorvex::qcr::dpm {

// One classification of a region: local decisions with doubt kept, and a forced decision for every judged module.
struct ModuleCandidate {
  QVMatrix first;
  QVMatrix second;
  int dark = 0;
  int light = 0;
  int ambiguous = 0;
};

using FeatureCandidates = std::array<ModuleCandidate, kFeatureCount>;

// Judges every ambiguous module against the decided modules near it, feature by feature, keeps each feature's result
// in `candidates` and votes the ambiguous modules with the features that decided enough of them.
void ReclassifyAmbiguousModules(QVMatrix& modules, const CellGrid& grid, const GridRegion& region,
                                FeatureCandidates& candidates);

struct CandidateDecode {
  ModuleDecode decode;
  QVMatrix modules;
};

// The last attempts of a region: the trimmed matrix, then each feature's local candidates.
std::optional<CandidateDecode> DecodeModuleCandidates(const QVMatrix& modules, const CellGrid& grid,
                                                      const GridRegion& region, FeatureCandidates& candidates,
                                                      Family family);

}  // namespace quorvex::qcr::dpm

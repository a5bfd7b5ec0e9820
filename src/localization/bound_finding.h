#pragma once

#include "localization/locater_base.h"
#include "settings/model_wrappers.h"

namespace quorvex::qcr {

// What several runs of FindBoundaryBySuspectedArea can share.
struct BoundFindingLists {
  // Areas whose family is in doubt; they are best decoded last.
  CodeAreaList& doubtful;
  // Takes the areas that lie inside a code of another family. Without it they are bounded at the end of the run.
  CodeAreaList* deferred = nullptr;
  // The areas kept so far, enlarged; suspects inside them are dropped or deferred.
  CodeAreaList* found = nullptr;
  // The localization models of the mode that found the suspects. Only the families that they serve are asked of the
  // task's models; without them no area is.
  const std::vector<QVRef<QCR_LocalizationModelWrapper>>* localizationModels = nullptr;
};

// Bounds and judges suspected areas in place, and gives those to decode, with the composite symbols found beside them.
// `fromSection` leads to the image that the areas lie in.
CodeAreaList FindBoundaryBySuspectedArea(DP_BarcodeLocaterBase& locater, const CodeAreaList& suspects,
                                         const Matrix3& fromSection, const BoundFindingLists& lists);

bool IsAreaInsideArea(const QV_Quad& inner, const QV_Quad& outer);

}  // namespace quorvex::qcr

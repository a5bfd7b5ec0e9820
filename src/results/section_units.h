#pragma once

#include <string>

#include "platform/pipeline/result_unit.h"

namespace quorvex::qcr {

// Adds the results of one section as units, one for each image that they lie in.
void AddSectionResultUnits(QVIntermediateResult& target, const std::string& sectionHashId, const RegionList& results,
                           const QVRef<QVSourceImageObject>& source);

}  // namespace quorvex::qcr

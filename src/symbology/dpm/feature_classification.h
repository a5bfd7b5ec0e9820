#pragma once

#include "platform/imaging/matrix.h"
#include "symbology/dpm/feature_model.h"

namespace quorvex::qcr::dpm {

enum class CellClass { Light = 0, Dark = 1, Ambiguous = 2, Unknown = 3 };

enum class Family { DataMatrix = 4, QrCode = 8 };

struct CellVerdict {
  CellClass cellClass = CellClass::Unknown;
  float value = 0;
};

// Decides one cell from its value of the record's feature. For QR the record's levels are put in order first.
CellVerdict ClassifyCellByFeature(const GridCell& cell, FeatureRecord& record, Family family);

std::uint8_t ModuleByteOf(CellClass cellClass);

// Settles the ambiguous inner modules from the values of their decided neighbours; reads `modules`, writes the result.
QVMatrix ResolveAmbiguousByNeighbours(const QVMatrix& modules, const std::vector<std::vector<float>>& values);

// Classifies a region with one usable feature's two levels, then settles its ambiguous modules from their
// neighbours pass by pass. Leaves `modules` as it is when the feature is not usable.
void ClassifyRegionByFeature(QVMatrix& modules, const FeatureModel& model, const CellGrid& grid, int feature,
                             const SideRoles& roles);

// Writes the solid sides dark and the timing sides alternating into a module matrix.
void PaintDataMatrixPatterns(QVMatrix& modules, const SideRoles& roles);

}  // namespace quorvex::qcr::dpm

#pragma once

#include <optional>

#include "platform/core/timeout_checker.h"
#include "symbology/dpm/ambiguous_decoding.h"
#include "symbology/dpm/feature_model.h"
#include "symbology/dpm/grid_bands.h"

namespace quorvex::qcr::dpm {

struct GridSamplingInput {
  const QVMatrix& binary;  // marks at 255
  const QVMatrix& grey;
  const GridBandLists& bands;
  float moduleSize = 0;  // mean of the two axes
  Family family = Family::DataMatrix;
  bool withoutDots = false;  // localisation found the area without dot points
  int maxFeatureTrials = 20;
  const QVTimeoutChecker* timeout = nullptr;
};

struct GridSamplingRead {
  ModuleDecode decode;
  int columns = 0;
  int rows = 0;
  std::optional<QVMatrix> modules;  // the decoded module matrix, for the decodes that keep it
  SideRoles roles;                  // the solid and timing sides found last
};

// Describes every module of the fitted grid by its features, learns from the symbol's own border which features
// tell dots from bare surface, classifies the modules feature by feature and decodes, voting where they disagree.
std::optional<GridSamplingRead> FitGridAndSample(const GridSamplingInput& input, SideRoles roles);

}  // namespace quorvex::qcr::dpm

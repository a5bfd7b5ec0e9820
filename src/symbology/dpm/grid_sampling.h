#pragma once

#include <optional>

#include "platform/core/timeout_checker.h"
#include "symbology/dpm/ambiguous_decoding.h"
#include "symbology/dpm/feature_model.h"
#include "symbology/dpm/grid_bands.h"
#include "symbology/dpm/local_reclassification.h"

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

// The parts of a grid that may be the symbol: an axis with a module count of the wrong parity for the family loses
// its last line, or else its first. Rows vary slowest.
std::vector<GridRegion> RegionsOf(int rows, int columns, Family family);
// A cell's module from its grey level (255 for a cell without marks): light, dark, or ambiguous in between.
std::uint8_t ModuleOfGreyLevel(int level);
// A cell's grey level for the quick attempt, from its share of mark pixels: 255 without marks, 0 all marks.
int MarkGreyLevel(const GridCell& cell);
// The quick attempt's matrix after its orientation is settled: with more than six undecided modules, each is made
// dark below 128 and light from it, leaving nothing to try both ways.
void SettleQuickModules(QVMatrix& modules, Family family);

// One feature trial: the model record it classifies with, and whether its position in the score order is among the
// first twelve, whose candidates settle ambiguous modules from their neighbours.
struct FeatureTrial {
  int feature = 0;
  bool trusted = false;
};
// The trials in score order (equal scores by feature id), at most `maxTrials` positions: the first twelve positions
// only for usable records, the diagonal features never.
std::vector<FeatureTrial> FeatureTrialsOf(const FeatureModel& model, int maxTrials);
// A trial's candidate from its classified modules and their feature values.
ModuleCandidate CandidateOf(const QVMatrix& modules, const std::vector<std::vector<float>>& values, bool trusted);

// Drops the candidates that often disagree with the first where both decided and that leave many modules ambiguous.
void FilterDisagreeing(std::vector<ModuleCandidate>& candidates, const GridRegion& region);
// A module is dark or light when more than 0.6 of the candidates that decided it say so and none says the other.
QVMatrix VoteCandidates(const std::vector<ModuleCandidate>& candidates, const GridRegion& region);

}  // namespace quorvex::qcr::dpm

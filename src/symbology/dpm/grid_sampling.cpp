/*
 * Cuts a fitted grid of cells into regions of fitting parity, turns a region into a matrix of
 * dark, light and ambiguous modules, and returns the first read that decodes. FitGridAndSample
 * builds the cells and their features; for areas without dots it first tries the regions by plain
 * grey level, which is cheaper. ReadRegion then goes from single features to candidates ranked by
 * score, to a vote over them, to re-classifying what the vote left ambiguous. GridSampler carries
 * the side roles from region to region. Once time runs out, candidates already made may still
 * decode, but no dearer step starts.
 */
#include "symbology/dpm/grid_sampling.h"

#include <algorithm>
#include <utility>

#include "symbology/dpm/cell_features.h"
#include "symbology/dpm/local_reclassification.h"
#include "symbology/dpm/mark_polarity.h"

namespace quorvex::qcr::dpm {
namespace {

// Grey levels of the quick attempt, from the share of marks in a cell.
constexpr int kLightLevel = 200;
// Levels 190 to 199 are ambiguous. A cell with 21% marks gives 201 and is light, 25% gives 191 and
// is ambiguous, 26% gives 188 and is dark.
constexpr int kDarkBelowLevel = 190;
constexpr int kMaxUndecidedQuick = 6;
constexpr int kMaxUndecidedSingleFeature = 11;
constexpr int kMaxUndecidedCandidate = 5;
// Zero-based, so positions 0 to 11 are the trusted ones.
constexpr int kLastTrustedPosition = 11;
constexpr size_t kMinCandidatesForFilter = 5;
constexpr float kMaxFirstAmbiguousShare = 0.4f;
constexpr float kMinAgreement = 0.9f;
constexpr int kMaxDisagreeingAmbiguous = 5;
constexpr float kVoteShare = 0.6f;

using Levels = std::vector<std::vector<int>>;

}  // namespace

std::vector<GridRegion> RegionsOf(int rows, int columns, Family family) {
  // QR Code sizes are odd and Data Matrix sizes even. A Data Matrix grid of 13 rows and 12 columns
  // gives two regions of 12 by 12, starting at row 0 and at row 1; with both axes odd there are
  // four.
  const int parity = family == Family::QrCode ? 1 : 0;
  const auto spans = [&](int n) {
    if (n % 2 == parity) return std::vector<std::pair<int, int>>{{0, n}};
    // A single line of the wrong parity leaves no region: both its spans would hold no line.
    if (n == 1) return std::vector<std::pair<int, int>>{};
    return std::vector<std::pair<int, int>>{{0, n - 1}, {1, n - 1}};
  };
  std::vector<GridRegion> regions;
  for (const auto& [firstRow, rowCount] : spans(rows)) {
    for (const auto& [firstColumn, columnCount] : spans(columns)) {
      regions.push_back({firstRow, rowCount, firstColumn, columnCount});
    }
  }
  return regions;
}

std::uint8_t ModuleOfGreyLevel(int level) {
  return level >= kLightLevel      ? ToByte(ModuleValue::Light)
         : level < kDarkBelowLevel ? ToByte(ModuleValue::Dark)
                                   : ToByte(ModuleValue::Ambiguous);
}

int MarkGreyLevel(const GridCell& cell) {
  // A cell without pixels has no marks: it reads as light rather than as a share of nothing.
  const float share =
      cell.pixelCount > 0 ? static_cast<float>(cell.markCount) / static_cast<float>(cell.pixelCount) : 0;
  return static_cast<int>((1 - std::clamp(share, 0.0f, 1.0f)) * 255);
}

namespace {

// Covers the whole grid once, since the regions overlap; QuickGreyAttempt therefore adds the
// region's first row and column when it looks a level up.
Levels MarkLevels(const CellGrid& grid) {
  Levels levels;
  for (const auto& row : grid) {
    std::vector<int>& out = levels.emplace_back();
    for (const GridCell& cell : row) out.push_back(MarkGreyLevel(cell));
  }
  return levels;
}

struct Counts {
  int dark = 0;
  int light = 0;
  int ambiguous = 0;
};

Counts CountModules(const QVMatrix& m) {
  Counts counts;
  for (int y = 0; y < m.GetRows(); ++y) {
    for (int x = 0; x < m.GetCols(); ++x) {
      const std::uint8_t v = m.at(x, y);
      counts.dark += v == ToByte(ModuleValue::Dark) ? 1 : 0;
      counts.light += v == ToByte(ModuleValue::Light) ? 1 : 0;
      counts.ambiguous += v == ToByte(ModuleValue::Ambiguous) ? 1 : 0;
    }
  }
  return counts;
}

bool IsDecided(std::uint8_t v) { return v == ToByte(ModuleValue::Dark) || v == ToByte(ModuleValue::Light); }

class GridSampler {
 public:
  GridSampler(const GridSamplingInput& input, const CellGrid& grid, SideRoles roles)
      : m_input(input), m_grid(grid), m_roles(roles) {}

  std::optional<GridSamplingRead> QuickGreyAttempt(const Levels& levels, const GridRegion& region) const;
  std::optional<GridSamplingRead> ReadRegion(const GridRegion& region);

 private:
  // Orients a Data Matrix in place before counting, so the caller's matrix may come back changed.
  // Callers that need the unturned modules again pass a clone. More undecided modules than the
  // limit means no decode is attempted.
  std::optional<ModuleDecode> Decode(QVMatrix& modules, int limit) const {
    if (m_input.family == Family::DataMatrix) NormalizeDataMatrixOrientation(modules);
    if (CountUndecidedModules(modules) > limit) return std::nullopt;
    return DecodeWithAmbiguousModules(modules, m_input.family);
  }
  GridSamplingRead Read(ModuleDecode decode, int columns, int rows, std::optional<QVMatrix> modules = {}) const {
    return {std::move(decode), columns, rows, std::move(modules), m_roles};
  }
  std::vector<ModuleCandidate> FeatureTrials(FeatureModel& model, const GridRegion& region) const;

  // Both references must outlive the sampler; FitGridAndSample keeps the grid as a local for that
  // reason.
  const GridSamplingInput& m_input;
  const CellGrid& m_grid;
  // Starts as the caller's roles. ReadRegion overwrites it for Data Matrix, while a quick read,
  // which runs earlier, and a QR Code read report the roles passed in.
  SideRoles m_roles;
};

std::optional<GridSamplingRead> GridSampler::QuickGreyAttempt(const Levels& levels, const GridRegion& region) const {
  QVMatrix modules(region.rows, region.columns);
  for (int r = 0; r < region.rows; ++r) {
    for (int c = 0; c < region.columns; ++c) {
      modules.at(c, r) = ModuleOfGreyLevel(levels[region.firstRow + r][region.firstColumn + c]);
    }
  }
  SettleQuickModules(modules, m_input.family);
  // No limit is checked here, unlike in Decode: the settling step has already forced every module
  // to dark or light if too many were undecided.
  std::optional<ModuleDecode> decode = DecodeWithAmbiguousModules(modules, m_input.family);
  if (!decode) return std::nullopt;
  return Read(std::move(*decode), region.columns, region.rows);
}

// Keeps the candidates in score order. ReadRegion tries them in that order and FilterDisagreeing
// measures the others against the first, so reordering them changes the result.
std::vector<ModuleCandidate> GridSampler::FeatureTrials(FeatureModel& model, const GridRegion& region) const {
  std::vector<ModuleCandidate> candidates;
  for (const FeatureTrial& trial : FeatureTrialsOf(model, m_input.maxFeatureTrials)) {
    // Each trial classifies the whole region, so a read that has run out of time stops between trials and keeps
    // the candidates it has; the same holds between the later, dearer attempts and between regions.
    if (IsNeedExiting(m_input.timeout)) break;
    FeatureRecord& record = model.records[trial.feature];
    QVMatrix modules(region.rows, region.columns);
    std::vector<std::vector<float>> values(region.rows, std::vector<float>(region.columns));
    for (int r = 0; r < region.rows; ++r) {
      for (int c = 0; c < region.columns; ++c) {
        const CellVerdict verdict = ClassifyCellByFeature(region.Cell(m_grid, r, c), record, m_input.family);
        modules.at(c, r) = ModuleByteOf(verdict.cellClass);
        values[r][c] = verdict.value;
      }
    }
    candidates.push_back(CandidateOf(modules, values, trial.trusted));
  }
  return candidates;
}

std::optional<GridSamplingRead> GridSampler::ReadRegion(const GridRegion& region) {
  // Regions can start at different lines of the grid, so the border differs and the sides are
  // decided again for each one, before the feature model that is built from them.
  if (m_input.family == Family::DataMatrix) m_roles = DecideSolidSides(m_grid, region);
  FeatureModel model = BuildFeatureModel(m_grid, region, m_roles, m_input.withoutDots);
  if (m_input.withoutDots) {
    // Either feature may be enough by itself on an area without dots. These reads accept up to 11
    // undecided modules against 5 for the later ones, and do not return their matrix.
    for (CellFeature feature : {CellFeature::MeanGrey, CellFeature::DotContrast}) {
      const int k = static_cast<int>(feature);
      if (!model.records[k].usable) continue;
      QVMatrix modules(region.rows, region.columns);
      ClassifyRegionByFeature(modules, model, m_grid, k, m_roles);
      if (auto decode = Decode(modules, kMaxUndecidedSingleFeature)) {
        return Read(std::move(*decode), region.columns, region.rows);
      }
    }
  }
  std::vector<ModuleCandidate> candidates = FeatureTrials(model, region);
  FilterDisagreeing(candidates, region);
  for (const ModuleCandidate& candidate : candidates) {
    // The candidate itself must stay untrimmed and unturned, because VoteCandidates later compares
    // all candidates at the same coordinates.
    QVMatrix copy = candidate.first.Clone();
    TrimLightBorder(copy);
    if (auto decode = Decode(copy, kMaxUndecidedCandidate)) {
      // Trimming may have made the matrix smaller than the region, so the size is taken from the
      // matrix.
      return Read(std::move(*decode), copy.GetCols(), copy.GetRows(), copy);
    }
  }
  QVMatrix working = candidates.empty() ? QVMatrix(region.rows, region.columns) : VoteCandidates(candidates, region);
  if (m_input.family == Family::DataMatrix) PaintDataMatrixPatterns(working, m_roles);
  // Shared by both passes and then handed to DecodeModuleCandidates, so it must not be reset
  // between them.
  FeatureCandidates local;
  QVMatrix slot;
  for (int pass = 0; pass < 2; ++pass) {
    // Each re-classification revisits every ambiguous module: none starts once the read is out of time.
    if (IsNeedExiting(m_input.timeout)) return std::nullopt;
    ReclassifyAmbiguousModules(working, m_grid, region, local);
    if (pass == 0) {
      // Decode may turn its matrix, and the second pass needs modules that still line up with the
      // region's cells, hence the clone.
      slot = working.Clone();
      if (auto decode = Decode(slot, kMaxUndecidedCandidate)) {
        return Read(std::move(*decode), slot.GetCols(), slot.GetRows(), slot);
      }
    }
  }
  if (IsNeedExiting(m_input.timeout)) return std::nullopt;
  // The slot may have been turned by the failed decode, so it is taken afresh from the result of
  // both passes.
  slot = working.Clone();
  if (auto decoded = DecodeModuleCandidates(slot, m_grid, region, local, m_input.family)) {
    return Read(std::move(decoded->decode), decoded->modules.GetCols(), decoded->modules.GetRows(), decoded->modules);
  }
  return std::nullopt;
}

}  // namespace

void SettleQuickModules(QVMatrix& modules, Family family) {
  if (family == Family::DataMatrix) NormalizeDataMatrixOrientation(modules);
  // Orientation comes first, so the count and the threshold both apply to the turned matrix. Six
  // undecided modules are left as they are, seven make the whole matrix two-valued.
  if (CountUndecidedModules(modules) <= kMaxUndecidedQuick) return;
  for (int y = 0; y < modules.GetRows(); ++y) {
    for (int x = 0; x < modules.GetCols(); ++x) {
      modules.at(x, y) = modules.at(x, y) < 128 ? ToByte(ModuleValue::Dark) : ToByte(ModuleValue::Light);
    }
  }
}

std::vector<FeatureTrial> FeatureTrialsOf(const FeatureModel& model, int maxTrials) {
  std::vector<int> order(kFeatureCount);
  for (int k = 0; k < kFeatureCount; ++k) order[k] = k;
  std::ranges::stable_sort(order, std::greater(), [&](int k) { return model.records[k].score; });
  std::vector<FeatureTrial> trials;
  // Skipped records still use up their position. With a limit of 20 and two diagonals among the
  // first 20 positions, at most 18 trials result and no later feature moves up.
  for (int i = 0; i < kFeatureCount && i < maxTrials; ++i) {
    const FeatureRecord& record = model.records[order[i]];
    // Beyond the trusted positions an unusable record is tried too, but as an untrusted trial.
    if (!(i > kLastTrustedPosition || record.usable)) continue;
    if (record.id == static_cast<int>(CellFeature::FallingDiagonal) ||
        record.id == static_cast<int>(CellFeature::RisingDiagonal)) {
      continue;
    }
    trials.push_back({order[i], i <= kLastTrustedPosition});
  }
  return trials;
}

ModuleCandidate CandidateOf(const QVMatrix& modules, const std::vector<std::vector<float>>& values, bool trusted) {
  const Counts counts = CountModules(modules);
  ModuleCandidate candidate;
  // Neighbours settle a module only where decided modules are the majority: of 100 modules, 51
  // decided are enough and 50 are not.
  if (trusted && counts.dark + counts.light > counts.ambiguous) {
    candidate.first = ResolveAmbiguousByNeighbours(modules, values);
  } else {
    candidate.first = modules;
  }
  // Counted again because settling changes the numbers, and FilterDisagreeing relies on them
  // matching the stored matrix.
  const Counts kept = CountModules(candidate.first);
  candidate.dark = kept.dark;
  candidate.light = kept.light;
  candidate.ambiguous = kept.ambiguous;
  return candidate;
}

void FilterDisagreeing(std::vector<ModuleCandidate>& candidates, const GridRegion& region) {
  // Five candidates or fewer are all kept. This also guarantees that the lead exists and that the
  // downward loop below starts above zero.
  if (candidates.size() <= kMinCandidatesForFilter) return;
  const ModuleCandidate& lead = candidates.front();
  const int total = lead.dark + lead.light + lead.ambiguous;
  // A lead with 40% or more ambiguous modules is too weak a yardstick, so nothing is dropped.
  if (total == 0 || static_cast<float>(lead.ambiguous) / static_cast<float>(total) >= kMaxFirstAmbiguousShare) return;
  std::vector<int> comparisons(candidates.size());
  std::vector<int> agreements(candidates.size());
  const int rows = std::min(region.rows, lead.first.GetRows());
  const int columns = std::min(region.columns, lead.first.GetCols());
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      const std::uint8_t v = lead.first.at(x, y);
      if (!IsDecided(v)) continue;
      for (size_t j = 1; j < candidates.size(); ++j) {
        const std::uint8_t other = candidates[j].first.at(x, y);
        if (!IsDecided(other)) continue;
        ++comparisons[j];
        agreements[j] += other == v ? 1 : 0;
      }
    }
  }
  // Running from the back keeps the remaining indices in step with the two count lists after an
  // erase. Index 0, the lead, is never reached.
  for (size_t j = candidates.size() - 1; j >= 1; --j) {
    if (comparisons[j] == 0) continue;
    const float agreement = static_cast<float>(agreements[j]) / static_cast<float>(comparisons[j]);
    // Both conditions must hold: with 89 agreements in 100 comparisons, a candidate with 6
    // ambiguous modules goes and one with 5 stays.
    if (agreement < kMinAgreement && candidates[j].ambiguous > kMaxDisagreeingAmbiguous) {
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(j));
    }
  }
}

QVMatrix VoteCandidates(const std::vector<ModuleCandidate>& candidates, const GridRegion& region) {
  QVMatrix voted(region.rows, region.columns);
  for (int y = 0; y < region.rows; ++y) {
    for (int x = 0; x < region.columns; ++x) {
      Counts votes;
      for (const ModuleCandidate& candidate : candidates) {
        if (!candidate.first.isValidPoint(x, y)) continue;
        const std::uint8_t v = candidate.first.at(x, y);
        votes.dark += v == ToByte(ModuleValue::Dark) ? 1 : 0;
        votes.ambiguous += v == ToByte(ModuleValue::Ambiguous) ? 1 : 0;
        votes.light += v == ToByte(ModuleValue::Light) ? 1 : 0;
      }
      const int total = votes.dark + votes.ambiguous + votes.light;
      ModuleValue value = ModuleValue::Ambiguous;
      // One opposing vote leaves the module ambiguous, whatever the majority. Ambiguous votes
      // count in the total: 4 dark and 1 ambiguous make it dark at 0.8, but 3 dark and 2 ambiguous
      // give just 0.6, which is not enough.
      if ((votes.dark == 0 || votes.light == 0) && total > 0) {
        if (static_cast<float>(votes.dark) / static_cast<float>(total) > kVoteShare) {
          value = ModuleValue::Dark;
        } else if (static_cast<float>(votes.light) / static_cast<float>(total) > kVoteShare) {
          value = ModuleValue::Light;
        }
      }
      voted.at(x, y) = ToByte(value);
    }
  }
  return voted;
}

std::optional<GridSamplingRead> FitGridAndSample(const GridSamplingInput& input, SideRoles roles) {
  std::optional<CellGrid> grid = BuildGridCells(input.binary, input.grey, input.bands, input.moduleSize, input.timeout);
  // The first row's length later stands for the column count of the whole grid, so it must exist
  // and not be empty.
  if (!grid || grid->empty() || grid->front().empty()) return std::nullopt;
  // Out of time, the features are not computed and no region is tried; the regions below stop the same way.
  if (IsNeedExiting(input.timeout)) return std::nullopt;
  // Must run before ReadRegion, which classifies cells by these features.
  for (auto& row : *grid) {
    for (GridCell& cell : row) CalcCellFeatures(cell);
  }
  const std::vector<GridRegion> regions =
      RegionsOf(static_cast<int>(grid->size()), static_cast<int>(grid->front().size()), input.family);
  GridSampler sampler(input, *grid, roles);
  if (input.withoutDots) {
    const Levels levels = MarkLevels(*grid);
    // All regions get the quick attempt before any gets the full reading, so a later region can
    // win here over an earlier one.
    for (const GridRegion& region : regions) {
      if (auto read = sampler.QuickGreyAttempt(levels, region)) return read;
    }
  }
  for (const GridRegion& region : regions) {
    if (IsNeedExiting(input.timeout)) return std::nullopt;
    if (auto read = sampler.ReadRegion(region)) return read;
  }
  return std::nullopt;
}

}  // namespace quorvex::qcr::dpm

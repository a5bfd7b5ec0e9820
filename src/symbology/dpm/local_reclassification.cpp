/*
 * Settles the modules of a sampled grid that are still ambiguous by comparing their cell features
 * with those of decided modules close by, then tries to decode the results. Each feature that is
 * not diagonal yields its own pair of candidate matrices, one keeping doubt and one pressing for a
 * decision. Reclassification fills these pairs and merges the doubtful versions by vote into the
 * caller's matrix. Decoding first tries the trimmed input, and only when that yields nothing runs
 * the reclassification and goes through the pairs feature by feature until one decodes.
 */
#include "symbology/dpm/local_reclassification.h"

#include <algorithm>
#include <cmath>

#include "symbology/dpm/cell_features.h"
#include "symbology/dpm/mark_polarity.h"

namespace quorvex::qcr::dpm {
namespace {

// Limits of the window's reach on each side of a module, in modules, not of its full width.
constexpr int kMinWindow = 3;
constexpr int kMaxWindow = 10;
constexpr float kMinDecidedShare = 0.3f;
constexpr float kCountMargin = 5.0f;
constexpr float kOffsetMargin = 1.5f;
constexpr int kMaxUndecidedForFirst = 2;
constexpr int kMaxUndecidedForTrimmed = 5;

bool IsDiagonalFeature(int k) {
  return k == static_cast<int>(CellFeature::FallingDiagonal) || k == static_cast<int>(CellFeature::RisingDiagonal);
}
bool IsSideStepFeature(int k) {
  return k == static_cast<int>(CellFeature::TopLessBottom) || k == static_cast<int>(CellFeature::LeftLessRight);
}

// The values of one feature over the decided modules of a window: their extremes, and their mean summed in reading
// order, truncating after every addition (-1 without values).
struct FeatureRange {
  int count = 0;
  float min = 0;
  float max = 0;
  int sum = 0;

  void Add(float v) {
    min = count == 0 ? v : std::min(min, v);
    max = count == 0 ? v : std::max(max, v);
    // The truncation makes the mean depend on order and lean low for positive values: 1.6 and 1.6
    // sum to 1, then 2, giving a mean of 1 rather than 1.6.
    sum = static_cast<int>(static_cast<float>(sum) + v);
    ++count;
  }
  bool empty() const { return count == 0; }
  float Mean() const { return count == 0 ? -1.0f : static_cast<float>(sum) / static_cast<float>(count); }
};

struct Neighbourhood {
  FeatureRange dark;
  FeatureRange light;
};

// One feature of every module of a region, row by row, beside the modules' values: read once per feature, since
// each ambiguous module looks at a whole window of them.
struct FeaturePlane {
  int columns = 0;
  std::vector<float> values;
};

FeaturePlane PlaneOf(const CellGrid& grid, const GridRegion& region, int rows, int columns, int k) {
  FeaturePlane plane{columns, std::vector<float>(static_cast<size_t>(rows) * columns)};
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) plane.values[y * columns + x] = region.Cell(grid, y, x).Feature(k);
  }
  return plane;
}

// Gathers feature ranges from the dark and light modules in the window, which is cut off at the
// matrix edges. Ambiguous and unknown modules add nothing, so the module being judged never counts
// as its own evidence.
Neighbourhood DecidedNear(const QVMatrix& modules, const FeaturePlane& plane, int row, int column, int wx, int wy) {
  Neighbourhood near;
  for (int y = std::max(0, row - wy); y <= std::min(modules.GetRows() - 1, row + wy); ++y) {
    for (int x = std::max(0, column - wx); x <= std::min(modules.GetCols() - 1, column + wx); ++x) {
      const std::uint8_t v = modules.at(x, y);
      if (v == ToByte(ModuleValue::Dark)) near.dark.Add(plane.values[y * plane.columns + x]);
      if (v == ToByte(ModuleValue::Light)) near.light.Add(plane.values[y * plane.columns + x]);
    }
  }
  return near;
}

// What one feature says about one module: the entry for each candidate matrix, and whether it
// counts towards the feature's decided share. The defaults stand for a window that lacks dark or
// light modules.
struct LocalDecision {
  ModuleValue first = ModuleValue::Ambiguous;
  ModuleValue second = ModuleValue::Unknown;
  bool decided = false;
};

LocalDecision LocalReclassificationBoth(ModuleValue value) { return {value, value, true}; }

LocalDecision LocalReclassificationDecide(int k, float v, const Neighbourhood& near) {
  if (near.dark.empty() || near.light.empty()) return {};
  const float darkMin = near.dark.min;
  const float darkMax = near.dark.max;
  const float lightMin = near.light.min;
  const float lightMax = near.light.max;
  if (IsSideStepFeature(k)) {
    // Only the magnitude matters here: with a dark maximum of 4, a value of -9 is light since 9
    // exceeds 8, while 7 stays unknown in both candidates.
    return std::abs(v) > 2 * std::abs(darkMax) ? LocalReclassificationBoth(ModuleValue::Light)
                                               : LocalDecision{ModuleValue::Unknown, ModuleValue::Unknown, false};
  }
  // For the three mark features a value within the dark range is no proof of dark: the first
  // candidate keeps it unknown and only the second takes it as dark. With dark counts of 10 to 20,
  // a count of 26 is light but 24 is left undecided.
  const LocalDecision undecidedDark{ModuleValue::Unknown, ModuleValue::Dark, false};
  switch (static_cast<CellFeature>(k)) {
    case CellFeature::MarkCount:
      return v < darkMin - kCountMargin || v > darkMax + kCountMargin ? LocalReclassificationBoth(ModuleValue::Light)
                                                                      : undecidedDark;
    case CellFeature::MarkRoundness:
      return v < darkMin || v > darkMax ? LocalReclassificationBoth(ModuleValue::Light) : undecidedDark;
    case CellFeature::MarkOffset:
      return v < 0 || v > kOffsetMargin * darkMax ? LocalReclassificationBoth(ModuleValue::Light) : undecidedDark;
    default:
      break;
  }
  const bool inDark = darkMin <= v && v <= darkMax;
  const bool inLight = lightMin <= v && v <= lightMax;
  if (inDark && !inLight) return LocalReclassificationBoth(ModuleValue::Dark);
  if (inLight && !inDark) return LocalReclassificationBoth(ModuleValue::Light);
  if (inDark && inLight) {
    // Where the ranges overlap, the first candidate stays ambiguous and the second takes the class
    // with the nearer mean, light on a tie.
    return {ModuleValue::Ambiguous,
            std::abs(v - near.light.Mean()) > std::abs(v - near.dark.Mean()) ? ModuleValue::Dark : ModuleValue::Light,
            false};
  }
  // Outside both ranges the nearest range end decides. With dark 40 to 80 and light 120 to 200, a
  // value of 95 is 15 from dark and 25 from light, so it becomes dark; equal distances give light.
  const float toLight = std::min(std::abs(v - lightMin), std::abs(v - lightMax));
  const float toDark = std::min(std::abs(v - darkMin), std::abs(v - darkMax));
  return LocalReclassificationBoth(toLight > toDark ? ModuleValue::Dark : ModuleValue::Light);
}

// Equal dark and light votes, including none at all, stay ambiguous. Otherwise a tie with the
// ambiguous votes goes to the class: 3 dark, 3 ambiguous and 1 light give dark, and 1 dark, 3
// ambiguous and 3 light give light.
ModuleValue Vote(int darkVotes, int ambiguousVotes, int lightVotes) {
  if (darkVotes == lightVotes) return ModuleValue::Ambiguous;
  if (lightVotes > std::max(darkVotes, ambiguousVotes)) return ModuleValue::Light;
  if (ambiguousVotes > darkVotes) return lightVotes == ambiguousVotes ? ModuleValue::Light : ModuleValue::Ambiguous;
  return ModuleValue::Dark;
}

QVMatrix WithUnknownAs(const QVMatrix& modules, ModuleValue value) {
  QVMatrix replaced = modules.Clone();
  for (int y = 0; y < replaced.GetRows(); ++y) {
    for (int x = 0; x < replaced.GetCols(); ++x) {
      if (replaced.at(x, y) == ToByte(ModuleValue::Unknown)) replaced.at(x, y) = ToByte(value);
    }
  }
  return replaced;
}

}  // namespace

void ReclassifyAmbiguousModules(QVMatrix& modules, const CellGrid& grid, const GridRegion& region,
                                FeatureCandidates& candidates) {
  const int rows = modules.GetRows();
  const int columns = modules.GetCols();
  // A region of 48 columns gives a reach of 8, so up to 17 modules across; 12 columns give 2,
  // raised to 3.
  const int wx = std::clamp(columns / 6, kMinWindow, kMaxWindow);
  const int wy = std::clamp(rows / 6, kMinWindow, kMaxWindow);
  candidates = {};
  std::array<bool, kFeatureCount> voting{};
  for (int k = 0; k < kFeatureCount; ++k) {
    // Skipped features keep an empty candidate and a false voting flag, so later loops must pass
    // over them too.
    if (IsDiagonalFeature(k)) continue;
    ModuleCandidate& candidate = candidates[k];
    candidate.first = modules.Clone();
    candidate.second = modules.Clone();
    int ambiguous = 0;
    int decided = 0;
    const FeaturePlane plane = PlaneOf(grid, region, rows, columns, k);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) {
        if (modules.at(x, y) != ToByte(ModuleValue::Ambiguous)) continue;
        ++ambiguous;
        // Evidence comes from the input matrix, not from the candidate being filled, so a fresh
        // decision never influences the next module and the visiting order does not matter.
        const Neighbourhood near = DecidedNear(modules, plane, y, x, wx, wy);
        const LocalDecision decision = LocalReclassificationDecide(k, plane.values[y * columns + x], near);
        candidate.first.at(x, y) = ToByte(decision.first);
        candidate.second.at(x, y) = ToByte(decision.second);
        decided += decision.decided ? 1 : 0;
      }
    }
    // Only features up to DarkestMean can lose their vote: 2 decided out of 10 ambiguous is 0.2,
    // below the required 0.3. Later ones vote regardless of their share.
    voting[k] = !(k <= static_cast<int>(CellFeature::DarkestMean) && ambiguous > 0 &&
                  static_cast<float>(decided) / static_cast<float>(ambiguous) < kMinDecidedShare);
  }
  QVMatrix voted = modules.Clone();
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) {
      if (modules.at(x, y) != ToByte(ModuleValue::Ambiguous)) continue;
      int votes[3] = {0, 0, 0};
      for (int k = 0; k < kFeatureCount; ++k) {
        if (!voting[k] || candidates[k].first.empty()) continue;
        // Unknown matches none of the three counters, so a feature that left the module unknown
        // abstains, whereas an ambiguous entry counts against a decision.
        const std::uint8_t v = candidates[k].first.at(x, y);
        if (v == ToByte(ModuleValue::Dark)) ++votes[0];
        if (v == ToByte(ModuleValue::Ambiguous)) ++votes[1];
        if (v == ToByte(ModuleValue::Light)) ++votes[2];
      }
      voted.at(x, y) = ToByte(Vote(votes[0], votes[1], votes[2]));
    }
  }
  // Replaced only now, because every feature and the vote itself must see the original ambiguous
  // modules.
  modules = voted;
}

std::optional<CandidateDecode> DecodeModuleCandidates(const QVMatrix& modules, const CellGrid& grid,
                                                      const GridRegion& region, FeatureCandidates& candidates,
                                                      Family family) {
  const auto attempt = [&](QVMatrix matrix) -> std::optional<CandidateDecode> {
    std::optional<ModuleDecode> decode = DecodeWithAmbiguousModules(matrix, family);
    if (!decode) return std::nullopt;
    return CandidateDecode{std::move(*decode), matrix};
  };
  QVMatrix trimmed = modules.Clone();
  TrimLightBorder(trimmed);
  if (family == Family::DataMatrix) NormalizeDataMatrixOrientation(trimmed);
  if (CountUndecidedModules(trimmed) <= kMaxUndecidedForTrimmed) {
    if (auto decoded = attempt(trimmed)) return decoded;
  }
  QVMatrix copy = modules.Clone();
  ReclassifyAmbiguousModules(copy, grid, region, candidates);
  for (int k = 0; k < kFeatureCount; ++k) {
    if (IsDiagonalFeature(k)) continue;
    ModuleCandidate& candidate = candidates[k];
    // Orientation may change only after the vote, which reads all candidates by module position.
    // The caller's candidates are the ones normalized here.
    if (family == Family::DataMatrix) NormalizeDataMatrixOrientation(candidate.first);
    if (CountUndecidedModules(candidate.first) <= kMaxUndecidedForFirst) {
      if (auto decoded = attempt(candidate.first)) return decoded;
      // With so few undecided modules in the first candidate, a failed decode ends this feature
      // without trying the second.
      continue;
    }
    if (family == Family::DataMatrix) NormalizeDataMatrixOrientation(candidate.second);
    if (IsSideStepFeature(k)) {
      // Side step features leave their doubtful modules unknown even in the second candidate, so
      // these are filled in as all dark and then as all light.
      for (ModuleValue value : {ModuleValue::Dark, ModuleValue::Light}) {
        if (auto decoded = attempt(WithUnknownAs(candidate.second, value))) return decoded;
      }
    } else if (auto decoded = attempt(candidate.second)) {
      return decoded;
    }
  }
  return std::nullopt;
}

}  // namespace quorvex::qcr::dpm

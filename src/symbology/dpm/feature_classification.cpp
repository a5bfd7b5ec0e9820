/*
 * Turns measured cell features into module values by comparing them with the levels and ranges of
 * a learned feature record. Cells are judged singly through ClassifyCellByFeature, or as a region
 * through ClassifyRegionByFeature, which paints the known border first so that it helps to settle
 * doubtful cells. Both ways place a value between the light and dark levels and may leave a middle
 * band undecided, which decided neighbours then narrow down. Module matrices are addressed as
 * (column, row), while the label and value tables are indexed [row][column].
 */
#include "symbology/dpm/feature_classification.h"

#include <algorithm>
#include <cmath>

#include "symbology/dpm/cell_features.h"
#include "symbology/dpm/mark_polarity.h"

namespace quorvex::qcr::dpm {
namespace {

// The gap and the half width are shares of the distance from the light level (0) to the dark level
// (1), not feature values.
constexpr float kRangeGap = 0.05f;
constexpr float kBandHalfWidth = 0.1f;
constexpr float kSideStepFloor = 15.0f;
constexpr float kFeatureClassificationFlatBlockLevel = 10.0f;
constexpr float kResolveLight = 0.25f;
constexpr float kResolveDark = 0.75f;

enum class Label { Light = 0, Dark = 1, Ambiguous = 2 };

CellClass ThresholdTest(float value, const FeatureRecord& record, float low, float high) {
  const float t = (value - record.lightLevel) / (record.darkLevel - record.lightLevel);
  if (t < low) return CellClass::Light;
  if (t <= high) return CellClass::Ambiguous;
  return CellClass::Dark;
}

CellClass MarkFeatureRule(const GridCell& cell, const FeatureRecord& r, float v) {
  switch (static_cast<CellFeature>(r.id)) {
    case CellFeature::MarkCount: {
      const int n = cell.pixelCount;
      // The tolerance grows with the cell but stays at 5 or more: 100 pixels give 5, 210 give 10,
      // and 410 give 12 at the smaller share.
      const int tolerance = static_cast<int>(std::max(5.0f, static_cast<float>(n) * (n > 250 ? 0.03f : 0.05f)));
      const auto tol = static_cast<float>(tolerance);
      if (v < std::min(r.darkMin, r.darkLevel) - tol || v > std::max(r.darkMax, r.darkLevel) + tol) {
        return CellClass::Light;
      }
      // Dark also needs two tolerances of distance from the light range, so a count that both
      // ranges could explain stays unknown.
      if (r.darkMin < v && v < r.darkMax && (v > r.lightMax + 2 * tol || v < r.lightMin - 2 * tol)) {
        return CellClass::Dark;
      }
      return CellClass::Unknown;
    }
    case CellFeature::MarkRoundness:
      return v < std::min(r.darkMin, r.darkLevel) || v > std::max(r.darkMax, r.darkLevel) ? CellClass::Light
                                                                                          : CellClass::Unknown;
    case CellFeature::MarkOffset:
      return v < 0 || v > 1.5f * std::max(r.darkMax, r.darkLevel) ? CellClass::Light : CellClass::Unknown;
    default:
      return CellClass::Light;
  }
}

}  // namespace

// Unknown leaves the switch and shares the last return with any value outside the enum.
std::uint8_t ModuleByteOf(CellClass cellClass) {
  switch (cellClass) {
    case CellClass::Dark:
      return ToByte(ModuleValue::Dark);
    case CellClass::Light:
      return ToByte(ModuleValue::Light);
    case CellClass::Ambiguous:
      return ToByte(ModuleValue::Ambiguous);
    case CellClass::Unknown:
      break;
  }
  return ToByte(ModuleValue::Unknown);
}

CellVerdict ClassifyCellByFeature(const GridCell& cell, FeatureRecord& r, Family family) {
  const int k = r.id;
  CellVerdict verdict{.value = cell.Feature(k)};
  const float v = verdict.value;
  // The swap changes the caller's record, so later cells judged with it find the levels already in
  // order.
  if (family == Family::QrCode && r.darkLevel > r.lightLevel) std::swap(r.darkLevel, r.lightLevel);
  const float span = r.darkLevel - r.lightLevel;
  const bool scaled =
      k <= static_cast<int>(CellFeature::DarkestMean) && k != static_cast<int>(CellFeature::LeftLessRight);
  // A scaled feature whose two levels coincide has no scale to measure against: dividing by their zero distance
  // would decide the cell from an infinite or undefined share, so it stays unknown. The side step and the mark
  // features never divide by the distance and keep their own rules.
  if (scaled && span == 0) return verdict;
  float darkLow = 0;
  float lightHigh = 0;
  if (k <= static_cast<int>(CellFeature::DarkestMean) && span != 0) {
    // These are the ends of the two ranges that face each other. A negative span reverses the
    // ends, hence min and max over both. With light 200, dark 100, a dark range of 80 to 120 and a
    // light range of 180 to 220, they come to 0.8 and 0.2.
    darkLow = std::min((r.darkMin - r.lightLevel) / span, (r.darkMax - r.lightLevel) / span);
    lightHigh = std::max((r.lightMin - r.lightLevel) / span, (r.lightMax - r.lightLevel) / span);
  }
  float low = 0;
  float high = 0;
  bool threshold = false;
  if (family != Family::QrCode && darkLow - kRangeGap > lightHigh) {
    // The band sits around the middle of the gap: 0.8 and 0.2 give 0.4 to 0.6.
    const float mid = (lightHigh + darkLow) / 2;
    low = mid - kBandHalfWidth;
    high = mid + kBandHalfWidth;
    // In a gap narrower than 0.2 the band would reach into the dark range, so for flat blocks it
    // is cut short: lightHigh 0.4 and darkLow 0.5 bring high from 0.55 down to 0.45.
    if (k == static_cast<int>(CellFeature::EvenBlocks) && r.darkMax < kFeatureClassificationFlatBlockLevel &&
        high > darkLow) {
      high = darkLow - kRangeGap;
      threshold = true;
    }
  } else {
    // Overlapping ranges make the overlap and a margin ambiguous: darkLow 0.4 and lightHigh 0.6
    // give 0.3 to 0.7. QR symbols come here even with ranges well apart; 0.8 and 0.2 then give low
    // 0.7 above high 0.3, and ThresholdTest splits at 0.7 with no ambiguous band.
    low = darkLow - kBandHalfWidth;
    high = lightHigh + kBandHalfWidth;
    if (k == static_cast<int>(CellFeature::SpotContrast)) {
      low = 0.35f;
      high = 0.5f;
      threshold = true;
    } else if (k == static_cast<int>(CellFeature::MeanGrey) && high > 1.1f) {
      low = 0.4f;
      high = darkLow;
      threshold = true;
    }
  }
  if (threshold) {
    verdict.cellClass = ThresholdTest(v, r, low, high);
  } else if (k == static_cast<int>(CellFeature::LeftLessRight)) {
    // The side step can rule a cell out but not in: a dark level of 4 leaves the limit at 15, one
    // of 8 raises it to 24, and a step within the limit decides nothing.
    verdict.cellClass =
        std::abs(v) > std::max(kSideStepFloor, 3 * std::abs(r.darkLevel)) ? CellClass::Light : CellClass::Unknown;
  } else if (k <= static_cast<int>(CellFeature::DarkestMean)) {
    verdict.cellClass = ThresholdTest(v, r, low, high);
  } else {
    verdict.cellClass = MarkFeatureRule(cell, r, v);
  }
  return verdict;
}

// One pass that reads `modules` alone, so the order of the cells does not matter. Skipping the
// border keeps each neighbour index in range.
QVMatrix ResolveAmbiguousByNeighbours(const QVMatrix& modules, const std::vector<std::vector<float>>& values) {
  QVMatrix output = modules.Clone();
  const int rows = modules.GetRows();
  const int columns = modules.GetCols();
  for (int r = 1; r + 1 < rows; ++r) {
    for (int c = 1; c + 1 < columns; ++c) {
      if (modules.at(c, r) != ToByte(ModuleValue::Ambiguous)) continue;
      float darkSum = 0;
      float lightSum = 0;
      int darkCount = 0;
      int lightCount = 0;
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dc = -1; dc <= 1; ++dc) {
          if (dr == 0 && dc == 0) continue;
          const std::uint8_t neighbour = modules.at(c + dc, r + dr);
          if (neighbour == ToByte(ModuleValue::Dark)) {
            darkSum += values[r + dr][c + dc];
            ++darkCount;
          } else if (neighbour == ToByte(ModuleValue::Light)) {
            lightSum += values[r + dr][c + dc];
            ++lightCount;
          }
        }
      }
      if (darkCount == 0 || lightCount == 0) continue;
      const float dark = darkSum / static_cast<float>(darkCount);
      const float light = lightSum / static_cast<float>(lightCount);
      if (std::abs(dark - light) <= 0) continue;
      // With neighbours averaging 200 for light and 100 for dark, 120 gives 0.8 and turns dark,
      // while 150 gives 0.5 and stays ambiguous.
      const float t = (values[r][c] - light) / (dark - light);
      if (t < kResolveLight) output.at(c, r) = ToByte(ModuleValue::Light);
      if (t > kResolveDark) output.at(c, r) = ToByte(ModuleValue::Dark);
    }
  }
  return output;
}

namespace {

bool IsSolid(const SideRoles& roles, BorderSide side) {
  return std::ranges::find(roles.solid, side) != roles.solid.end();
}

// Replaces the measured border labels by the expected pattern, so the neighbour passes start from
// known cells. A side painted later overwrites the corner it shares.
void PaintPatternLabels(std::vector<std::vector<Label>>& labels, const SideRoles& roles) {
  const int rows = static_cast<int>(labels.size());
  const int columns = rows > 0 ? static_cast<int>(labels[0].size()) : 0;
  if (rows == 0 || columns == 0) return;
  // The parity makes an alternating side dark where it meets a solid one, given even side lengths:
  // with the right side solid and 10 columns, column 9 is dark and column 0 light; with the left
  // side solid, column 0 is dark.
  const auto alternate = [](int i, bool startDark) { return (i % 2 == 0) == startDark ? Label::Light : Label::Dark; };
  // i mod 2 as a label when the named side is solid, else its complement.
  const auto timing = [&](int i, BorderSide reference) {
    return IsSolid(roles, reference) ? (i % 2 == 1 ? Label::Dark : Label::Light) : alternate(i, false);
  };
  for (int c = 0; c < columns; ++c)
    labels[0][c] = IsSolid(roles, BorderSide::Top) ? Label::Dark : timing(c, BorderSide::Right);
  for (int r = 0; r < rows; ++r) {
    labels[r][columns - 1] = IsSolid(roles, BorderSide::Right) ? Label::Dark : timing(r, BorderSide::Bottom);
  }
  for (int c = 0; c < columns; ++c) {
    labels[rows - 1][c] = IsSolid(roles, BorderSide::Bottom) ? Label::Dark : timing(c, BorderSide::Right);
  }
  for (int r = 0; r < rows; ++r)
    labels[r][0] = IsSolid(roles, BorderSide::Left) ? Label::Dark : timing(r, BorderSide::Bottom);
}

}  // namespace

void ClassifyRegionByFeature(QVMatrix& modules, const FeatureModel& model, const CellGrid& grid, int feature,
                             const SideRoles& roles) {
  const FeatureRecord& r = model.records[feature];
  if (!r.usable) return;
  const GridRegion& region = model.region;
  // Mean grey falls as a cell gets darker; the sign turns its comparisons round so that larger
  // means darker for each feature.
  const float sign = feature == static_cast<int>(CellFeature::MeanGrey) ? -1.0f : 1.0f;
  std::vector<std::vector<Label>> labels(region.rows, std::vector<Label>(region.columns));
  std::vector<std::vector<float>> values(region.rows, std::vector<float>(region.columns));
  int ambiguous = 0;
  for (int row = 0; row < region.rows; ++row) {
    for (int column = 0; column < region.columns; ++column) {
      const float v = region.Cell(grid, row, column).Feature(feature);
      values[row][column] = v;
      Label& label = labels[row][column];
      if (sign * v >= sign * r.darkLevel) {
        label = Label::Dark;
      } else if (sign * v > sign * r.lightLevel) {
        label = Label::Ambiguous;
        ++ambiguous;
      } else {
        label = Label::Light;
      }
    }
  }
  // Ambiguous border cells were counted before this painting and stay in the count although they
  // are now decided. The count may therefore not reach zero, and the loop then ends on the first
  // pass that settles nothing.
  PaintPatternLabels(labels, roles);
  for (int previous = -1; ambiguous > 0 && ambiguous != previous;) {
    previous = ambiguous;
    // A pass judges from the labels as they stood at its start, so cells settled in it help their
    // neighbours from the next pass on.
    const auto snapshot = labels;
    for (int row = 0; row < region.rows; ++row) {
      for (int column = 0; column < region.columns; ++column) {
        if (snapshot[row][column] != Label::Ambiguous) continue;
        float darkSum = 0;
        float lightSum = 0;
        int darkCount = 0;
        int lightCount = 0;
        for (int y = std::max(row - 1, 0); y <= std::min(row + 1, region.rows - 1); ++y) {
          for (int x = std::max(column - 1, 0); x <= std::min(column + 1, region.columns - 1); ++x) {
            if (snapshot[y][x] == Label::Dark) {
              darkSum += values[y][x];
              ++darkCount;
            } else if (snapshot[y][x] == Label::Light) {
              lightSum += values[y][x];
              ++lightCount;
            }
          }
        }
        if (darkCount == 0 || lightCount == 0) continue;
        const float dark = darkSum / static_cast<float>(darkCount);
        const float light = lightSum / static_cast<float>(lightCount);
        const float v = values[row][column];
        // The bounds lie 19/30 and 11/30 of the way from the light mean to the dark one. For mean
        // grey with light 200 and dark 110, values up to 143 turn dark, values from 167 turn
        // light, and those between wait for another pass.
        if (sign * v >= sign * (11 * light + 19 * dark) / 30) {
          labels[row][column] = Label::Dark;
          --ambiguous;
        } else if (sign * v <= sign * (19 * light + 11 * dark) / 30) {
          labels[row][column] = Label::Light;
          --ambiguous;
        }
      }
    }
  }
  for (int row = 0; row < region.rows; ++row) {
    for (int column = 0; column < region.columns; ++column) {
      const Label label = labels[row][column];
      modules.at(column, row) = label == Label::Dark    ? ToByte(ModuleValue::Dark)
                                : label == Label::Light ? ToByte(ModuleValue::Light)
                                                        : ToByte(ModuleValue::Ambiguous);
    }
  }
}

void PaintDataMatrixPatterns(QVMatrix& modules, const SideRoles& roles) {
  const int rows = modules.GetRows();
  const int columns = modules.GetCols();
  if (rows == 0 || columns == 0) return;
  const auto paintRow = [&](int row, const auto& valueAt) {
    for (int c = 0; c < columns; ++c) modules.at(c, row) = valueAt(c);
  };
  const auto paintColumn = [&](int column, const auto& valueAt) {
    for (int r = 0; r < rows; ++r) modules.at(column, r) = valueAt(r);
  };
  const std::uint8_t dark = ToByte(ModuleValue::Dark);
  const std::uint8_t light = ToByte(ModuleValue::Light);
  const auto solid = [&](int) { return dark; };
  for (BorderSide side : roles.solid) {
    if (side == BorderSide::Top) paintRow(0, solid);
    if (side == BorderSide::Bottom) paintRow(rows - 1, solid);
    if (side == BorderSide::Left) paintColumn(0, solid);
    if (side == BorderSide::Right) paintColumn(columns - 1, solid);
  }
  for (int t = 0; t < 2; ++t) {
    const BorderSide side = roles.timing[t];
    const BorderSide other = roles.timing[1 - t];
    const bool horizontal = side == BorderSide::Top || side == BorderSide::Bottom;
    // The timing sides meet in a light corner, away from the solid ones. With top and right as
    // timing sides of a 10 by 10 matrix, the top row runs from dark at the solid left side to
    // light, and the right column from light to dark at the solid bottom.
    const bool startLight = horizontal ? other == BorderSide::Left : other == BorderSide::Top;
    const auto alternating = [&](int i) { return (i % 2 == 0) == startLight ? light : dark; };
    if (side == BorderSide::Top) paintRow(0, alternating);
    if (side == BorderSide::Bottom) paintRow(rows - 1, alternating);
    if (side == BorderSide::Left) paintColumn(0, alternating);
    if (side == BorderSide::Right) paintColumn(columns - 1, alternating);
  }
}

}  // namespace quorvex::qcr::dpm

// The modules whose colour a symbology fixes, and the grey levels measured on them.

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "symbology/twod/deblur/image_module_grid.h"

namespace quorvex::qcr {
namespace {

// ---- QR Code finder patterns, as offsets from the pattern's top-left module ----
constexpr int kFinderSide = 7;
constexpr ModuleCoord kFinderCentre = {3, 3};
// The light ring two modules around the centre.
constexpr int kFinderLightRing = 2;
// The dark outer ring and the dark 3 x 3 centre.
constexpr int kFinderDarkRing = 3;
constexpr std::array<int, 2> kFinderDarkCentreRings = {0, 1};
constexpr int kFinderSideModules = 5;
// The four sides of the dark outer ring without its corners: top, left, bottom, right.
struct FinderSide {
  ModuleCoord first;
  ModuleCoord step;
};
constexpr std::array<FinderSide, 4> kFinderDarkSides = {
    {{{0, 1}, {0, 1}}, {{1, 0}, {1, 0}}, {{6, 1}, {0, 1}}, {{1, 6}, {1, 0}}}};
constexpr int kFinderLightModules = 16;
// Micro QR timing modules start behind the finder and its separator.
constexpr int kMicroQRTimingStart = 7;
// The light modules of a Micro QR grid are its finder's light ring and the light timing modules.
constexpr int kMicroQRLightExtra = 9;

// ---- Aztec bullseye rings, by distance from the centre module ----
constexpr std::array<int, 2> kAztecLightRings = {1, 3};
constexpr std::array<int, 3> kAztecDarkRings = {0, 2, 4};
constexpr int kAztecFullRangeLightRing = 5;
constexpr int kAztecFullRangeDarkRing = 6;
// The reference grid of a full-range symbol has a line every 16 modules from the centre.
constexpr int kAztecReferenceSpacing = 16;
constexpr int kOrientationMarkCount = 12;
constexpr int kMarksPerCorner = 3;
// Of the twelve marks counted from the first corner's first mark: the dark ones of a symbol seen straight (three,
// two, one and none in the four corners) and of one seen mirrored.
constexpr std::array<int, 6> kStraightDarkMarks = {0, 1, 2, 4, 5, 6};
constexpr std::array<int, 6> kMirroredDarkMarks = {0, 6, 7, 8, 10, 11};
// A mirrored symbol's first corner starts two marks further on.
constexpr int kMirroredMarkShift = 2;

// Means of the sorted dark values: the brightest third, all, the darker two thirds and the darkest third.
void SetDarkLevels(std::vector<uint8_t>& dark, ModuleGreyLevels& levels) {
  std::sort(dark.begin(), dark.end());
  const int n = static_cast<int>(dark.size());
  levels.darkUpper = MeanOfByteRange(dark, 2 * n / 3, n);
  levels.darkMean = MeanOfByteRange(dark, 0, n);
  levels.darkLower = MeanOfByteRange(dark, 0, 2 * n / 3);
  levels.darkExtra = MeanOfByteRange(dark, 0, n / 3);
}

void SetThreshold(ModuleGreyLevels& levels) {
  levels.threshold = static_cast<uint8_t>((static_cast<unsigned>(levels.darkUpper) + levels.light) >> 1);
}

uint8_t MeanOfAll(std::vector<uint8_t>& values) { return MeanOfByteRange(values, 0, static_cast<int>(values.size())); }

}  // namespace

// A pattern larger than the grid (a finder on a grid too small for it, a ring beyond a small Aztec grid) marks and
// reads only the modules that the grid has.
void ImageModuleInfo::SetPatternStatus(int row, int column, ModuleColorStatus status) {
  if (Contains(row, column)) SetStatus(row, column, status);
}

void ImageModuleInfo::MarkRing(int centreRow, int centreColumn, int ring, ModuleColorStatus status) {
  for (int r = centreRow - ring; r <= centreRow + ring; ++r) {
    for (int c = centreColumn - ring; c <= centreColumn + ring; ++c) {
      if (std::max(std::abs(r - centreRow), std::abs(c - centreColumn)) == ring) SetPatternStatus(r, c, status);
    }
  }
}

// ---- QR Code ----

namespace {

std::array<ModuleCoord, 3> FinderOrigins(int rows, int columns) {
  return {{{0, 0}, {0, columns - kFinderSide}, {rows - kFinderSide, 0}}};
}

}  // namespace

void ImageModuleInfo::MarkQRFinderPatterns() {
  for (const ModuleCoord& origin : FinderOrigins(m_rows, m_columns)) {
    const int r = origin.row + kFinderCentre.row, c = origin.column + kFinderCentre.column;
    MarkRing(r, c, kFinderLightRing, ModuleColorStatus::Light);
    MarkRing(r, c, kFinderDarkRing, ModuleColorStatus::Dark);
    for (int ring : kFinderDarkCentreRings) MarkRing(r, c, ring, ModuleColorStatus::Dark);
  }
  m_markedFamily = family::kQr;
}

int ImageModuleInfo::RingSum(int centreRow, int centreColumn, int ring) const {
  int sum = 0;
  for (int r = centreRow - ring; r <= centreRow + ring; ++r) {
    for (int c = centreColumn - ring; c <= centreColumn + ring; ++c) {
      if (std::max(std::abs(r - centreRow), std::abs(c - centreColumn)) == ring && Contains(r, c)) {
        sum += Value(r, c);
      }
    }
  }
  return sum;
}

int ImageModuleInfo::ValueOrZero(int row, int column) const { return Contains(row, column) ? Value(row, column) : 0; }

std::array<int, 4> ImageModuleInfo::FinderSideSums(ModuleCoord origin) const {
  std::array<int, 4> sums{};
  for (size_t side = 0; side < kFinderDarkSides.size(); ++side) {
    const FinderSide& s = kFinderDarkSides[side];
    for (int k = 0; k < kFinderSideModules; ++k) {
      sums[side] +=
          ValueOrZero(origin.row + s.first.row + k * s.step.row, origin.column + s.first.column + k * s.step.column);
    }
  }
  return sums;
}

namespace {

// Dark levels from sums of five dark modules each: the darkest, the mean and the brightest side.
void SetDarkLevelsFromSideSums(std::vector<int>& sums, ModuleGreyLevels& levels) {
  std::sort(sums.begin(), sums.end());
  const int total = std::accumulate(sums.begin(), sums.end(), 0);
  levels.darkLower = static_cast<uint8_t>(sums.front() / kFinderSideModules);
  levels.darkMean = static_cast<uint8_t>(total / (kFinderSideModules * static_cast<int>(sums.size())));
  levels.darkUpper = static_cast<uint8_t>(sums.back() / kFinderSideModules);
}

}  // namespace

void ImageModuleInfo::CalcQRPatternGreyLevels(ModuleGreyLevels& levels) const {
  int lightSum = 0;
  std::vector<int> sideSums;
  const auto origins = FinderOrigins(m_rows, m_columns);
  for (const ModuleCoord& origin : origins) {
    lightSum += RingSum(origin.row + kFinderCentre.row, origin.column + kFinderCentre.column, kFinderLightRing);
    for (int sum : FinderSideSums(origin)) sideSums.push_back(sum);
  }
  levels.light = static_cast<uint8_t>(lightSum / (kFinderLightModules * static_cast<int>(origins.size())));
  int centres = 0;
  for (const ModuleCoord& origin : origins) {
    centres += ValueOrZero(origin.row + kFinderCentre.row, origin.column + kFinderCentre.column);
  }
  levels.darkExtra = static_cast<uint8_t>(centres / static_cast<int>(origins.size()));
  SetDarkLevelsFromSideSums(sideSums, levels);
  SetThreshold(levels);
}

void ImageModuleInfo::CalcMicroQRPatternGreyLevels(ModuleGreyLevels& levels) const {
  int lightSum = RingSum(kFinderCentre.row, kFinderCentre.column, kFinderLightRing);
  const std::array<int, 4> sides = FinderSideSums({0, 0});
  std::vector<int> sums(sides.begin(), sides.end());
  int rowTiming = 0, columnTiming = 0;
  for (int k = kMicroQRTimingStart; k < m_rows; ++k) {
    if (k % 2 == 0) {
      rowTiming += ValueOrZero(0, k);
      columnTiming += ValueOrZero(k, 0);
    } else {
      lightSum += ValueOrZero(0, k) + ValueOrZero(k, 0);
    }
  }
  sums.push_back(rowTiming);
  sums.push_back(columnTiming);
  levels.light = static_cast<uint8_t>(lightSum / (m_rows + kMicroQRLightExtra));
  levels.darkExtra = static_cast<uint8_t>(ValueOrZero(kFinderCentre.row, kFinderCentre.column));
  SetDarkLevelsFromSideSums(sums, levels);
  SetThreshold(levels);
}

// ---- DataMatrix: every data region has a solid dark left column and bottom row, and alternating top row and right
// column ----

void ImageModuleInfo::MarkRegionTopRows(DataMatrixRegionSize region, int lightColumnParity) {
  for (int c = 0; c < m_columns; ++c) {
    const bool light = c % 2 == lightColumnParity;
    for (int r = 0; r < m_rows; r += region.rows) {
      SetStatus(r, c, light ? ModuleColorStatus::Light : ModuleColorStatus::Dark);
      SetScore(r, c, light ? kMarkedLightScore : kMarkedDarkScore);
    }
  }
}

void ImageModuleInfo::MarkRegionRightColumns(DataMatrixRegionSize region, int lightRowParity) {
  for (int r = 0; r < m_rows; ++r) {
    const bool light = r % 2 == lightRowParity;
    for (int c = region.columns - 1; c < m_columns; c += region.columns) {
      SetStatus(r, c, light ? ModuleColorStatus::Light : ModuleColorStatus::Dark);
      SetScore(r, c, light ? kMarkedLightScore : kMarkedDarkScore);
    }
  }
}

void ImageModuleInfo::UnmarkRegionEdge(DataMatrixRegionSize region, bool topRows) {
  for (int a = 0; a < (topRows ? m_columns : m_rows); ++a) {
    const int step = topRows ? region.rows : region.columns;
    for (int b = topRows ? 0 : region.columns - 1; b < (topRows ? m_rows : m_columns); b += step) {
      const int r = topRows ? b : a, c = topRows ? a : b;
      SetStatus(r, c, ModuleColorStatus::Undecided);
      SetScore(r, c, kUnmarkedScore);
    }
  }
}

void ImageModuleInfo::MarkDataMatrixPatterns(DataMatrixRegionSize region) {
  m_markedFamily = family::kDataMatrix;
  // A region without rows or columns would step through the grid for ever.
  if (region.rows <= 0 || region.columns <= 0) return;
  if (m_rows % 2 == static_cast<int>(m_oddSize)) {
    MarkRegionTopRows(region, 1);
    for (int c = 0; c < m_columns; ++c) {
      for (int r = region.rows - 1; r < m_rows; r += region.rows) SetStatus(r, c, ModuleColorStatus::Dark);
    }
  }
  if (m_columns % 2 == static_cast<int>(m_oddSize)) {
    MarkRegionRightColumns(region, static_cast<int>(m_oddSize));
    for (int r = 0; r < m_rows; ++r) {
      for (int c = 0; c < m_columns; c += region.columns) SetStatus(r, c, ModuleColorStatus::Dark);
    }
  }
}

void ImageModuleInfo::CalcDataMatrixPatternGreyLevels(ModuleGreyLevels& levels, DataMatrixRegionSize region) {
  std::vector<uint8_t> dark;
  const bool rowsMarked = m_rows % 2 == static_cast<int>(m_oddSize);
  const bool columnsMarked = m_columns % 2 == static_cast<int>(m_oddSize);
  if (region.rows > 0 && region.columns > 0 && rowsMarked) {
    std::vector<uint8_t> even, odd;
    for (int c = 0; c < m_columns; ++c) {
      for (int r = 0; r < m_rows; r += region.rows) {
        (c % 2 == 0 ? even : odd).push_back(Value(r, c));
        // A grid that is not a whole number of regions has no bottom row below its last top row.
        if (r + region.rows - 1 < m_rows) dark.push_back(Value(r + region.rows - 1, c));
      }
    }
    bool reversed = false;
    if (!columnsMarked && MeanOfAll(odd) < MeanOfAll(even)) {
      reversed = true;
      UnmarkRegionEdge(region, false);
      MarkRegionTopRows(region, 0);
    }
    const std::vector<uint8_t>& timingDark = reversed ? odd : even;
    dark.insert(dark.end(), timingDark.begin(), timingDark.end());
  }
  if (region.rows > 0 && region.columns > 0 && columnsMarked) {
    std::vector<uint8_t> even, odd;
    for (int r = 0; r < m_rows; ++r) {
      for (int c = 0; c < m_columns; c += region.columns) {
        dark.push_back(Value(r, c));
        if (c + region.columns - 1 < m_columns) (r % 2 == 0 ? even : odd).push_back(Value(r, c + region.columns - 1));
      }
    }
    bool reversed = false;
    if (!rowsMarked && MeanOfAll(even) < MeanOfAll(odd)) {
      reversed = true;
      MarkRegionRightColumns(region, 1);
      UnmarkRegionEdge(region, true);
    }
    const std::vector<uint8_t>& timingDark = reversed ? even : odd;
    dark.insert(dark.end(), timingDark.begin(), timingDark.end());
  }
  std::vector<uint8_t> all = m_values;
  std::sort(all.begin(), all.end());
  const int n = static_cast<int>(all.size());
  levels.light = MeanOfByteRange(all, 2 * n / 3, n);
  SetDarkLevels(dark, levels);
  SetThreshold(levels);
}

// ---- Aztec ----

bool IsAztecMarkDark(int mark, int rotation, bool mirrored) {
  const int start = kMarksPerCorner * rotation + (mirrored ? kMirroredMarkShift : 0);
  const int fromStart = ((mark - start) % kOrientationMarkCount + kOrientationMarkCount) % kOrientationMarkCount;
  const std::array<int, 6>& darkMarks = mirrored ? kMirroredDarkMarks : kStraightDarkMarks;
  return std::find(darkMarks.begin(), darkMarks.end(), fromStart) != darkMarks.end();
}

void ImageModuleInfo::MarkAztecPatterns(bool fullRange, const AztecOrientationMarks& marks, int rotation,
                                        bool mirrored) {
  const int m = m_rows / 2;
  for (int ring : kAztecLightRings) MarkRing(m, m, ring, ModuleColorStatus::Light);
  for (int ring : kAztecDarkRings) MarkRing(m, m, ring, ModuleColorStatus::Dark);

  for (int k = 0; k < kOrientationMarkCount; ++k) {
    const bool dark = IsAztecMarkDark(k, rotation, mirrored);
    SetPatternStatus(marks[k].row, marks[k].column, dark ? ModuleColorStatus::Dark : ModuleColorStatus::Light);
  }

  if (fullRange) {
    MarkRing(m, m, kAztecFullRangeLightRing, ModuleColorStatus::Light);
    MarkRing(m, m, kAztecFullRangeDarkRing, ModuleColorStatus::Dark);
    for (int line = m; line >= 0; line -= kAztecReferenceSpacing) {
      const int mirror = m_rows - 1 - line;
      for (int j = 0; j < m_rows; ++j) {
        const ModuleColorStatus status = j % 2 != m % 2 ? ModuleColorStatus::Light : ModuleColorStatus::Dark;
        SetPatternStatus(line, j, status);
        SetPatternStatus(j, line, status);
        if (mirror != line) {
          SetPatternStatus(mirror, j, status);
          SetPatternStatus(j, mirror, status);
        }
      }
    }
  }
  m_markedFamily = family::kAztec;
}

void ImageModuleInfo::CalcAztecPatternGreyLevels(ModuleGreyLevels& levels) const {
  if (m_rows != m_columns) return;
  std::vector<uint8_t> light, dark;
  for (size_t i = 0; i < m_colors.size(); ++i) {
    if (m_colors[i].status == ModuleColorStatus::Light) light.push_back(m_values[i]);
    if (m_colors[i].status == ModuleColorStatus::Dark) dark.push_back(m_values[i]);
  }
  levels.light = MeanOfAll(light);
  SetDarkLevels(dark, levels);
  SetThreshold(levels);
}

// ---- A checkerboard lattice of light modules with dark dots among the others ----

void ImageModuleInfo::AssessAlternatingModules(int startParity, std::span<const ModuleCoord> darkModules) {
  int parity = startParity;
  for (int r = 0; r < m_rows; ++r, parity = 1 - parity) {
    for (int c = parity; c < m_columns; c += 2) {
      m_colors[Index(r, c)] = {ModuleColorStatus::Light, Value(r, c)};
    }
  }
  std::vector<uint8_t> dark, beside;
  for (const ModuleCoord& module : darkModules) {
    if (!Contains(module.row, module.column)) continue;
    m_colors[Index(module.row, module.column)] = {ModuleColorStatus::Dark, Value(module.row, module.column)};
    dark.push_back(Value(module.row, module.column));
    if (module.column > 0) beside.push_back(Value(module.row, module.column - 1));
    if (module.column < m_columns - 1) beside.push_back(Value(module.row, module.column + 1));
  }
  if (dark.empty() || beside.empty()) return;
  ModuleGreyLevels levels = m_levels;
  std::sort(beside.begin(), beside.end());
  levels.light = MeanOfAll(beside);
  SetDarkLevels(dark, levels);
  // Too few dark modules for thirds: the darkest stands for the lower levels.
  const int n = static_cast<int>(dark.size());
  if (2 * n < 6) levels.darkLower = dark.front();
  if (n < 6) levels.darkExtra = dark.front();
  SetThreshold(levels);
  ScoreModules(levels);
}

}  // namespace quorvex::qcr

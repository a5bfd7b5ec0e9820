#include "symbology/twod/deblur/image_module_grid.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "platform/core/math_utils.h"
#include "symbology/twod/deblur/grid_block.h"

namespace quorvex::qcr {
namespace {

// The eight neighbours of a module, in the order in which they are visited.
constexpr std::array<ModuleCoord, 8> kNeighbourOffsets = {
    {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}}};

// A box taller or wider than this loses its outer quarters, so that the blur of the neighbours stays out.
constexpr int kShrinkSpan = 5;
// The box of a module judged from its neighbours shrinks a second time while it is wider than this.
constexpr int kSecondShrinkSpan = 3;
// Light and dark levels this far apart make a high-contrast grid.
constexpr int kHighContrastSpread = 150;
// Near the mean dark level or the light level a high-contrast grid trusts the threshold alone.
constexpr int kNearLevelBand = 19;
// A DataMatrix timing module marked light but darker than this share of the threshold loses its strong score.
constexpr double kWeakTimingShare = 0.96;
// A module close to its neighbours differs from their sum by less than a tenth of the level spread per neighbour.
constexpr int kClosenessDivisor = 10;
// A module whose value differs from its box mean by less than a fifth of itself keeps the colour of its neighbours.
constexpr int kBoxAgreementDivisor = 5;
// Sharpening weighs a module against its eight neighbours.
constexpr int kSharpenWeight = 9;

// Both ends of a span moved a quarter of the way towards each other, the first end first.
void ShrinkSpan(int& first, int& last) {
  first = MathUtils::round(static_cast<float>((last + 3 * first) * 0.25f));
  last = MathUtils::round(static_cast<float>((first + 3 * last) * 0.25f));
}

// The truncated mean of the pixels in rows [top, bottom) and columns [left, right), taken only where the image has
// them; 0 for an empty box.
int BoxMean(const QVMatrix& image, int top, int bottom, int left, int right) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, image.GetRows());
  right = std::min(right, image.GetCols());
  if (bottom <= top || right <= left) return 0;
  int64_t sum = 0;
  for (int y = top; y < bottom; ++y) {
    const uint8_t* row = image.ptr(y);
    for (int x = left; x < right; ++x) sum += row[x];
  }
  return static_cast<int>(sum / (static_cast<int64_t>(bottom - top) * (right - left)));
}

uint8_t ClampToByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

uint8_t MeanOfByteRange(std::span<const uint8_t> bytes, int begin, int end) {
  if (end <= begin) return 0;
  int64_t sum = 0;
  for (int i = begin; i < end; ++i) sum += bytes[i];
  return static_cast<uint8_t>(sum / (end - begin));
}

ImageModuleInfo::ImageModuleInfo(const QVMatrix& image, int rows, int columns)
    : m_image(&image), m_rows(std::max(rows, 0)), m_columns(std::max(columns, 0)), m_countsOnly(true) {
  Initialise(1, true);
}

ImageModuleInfo::ImageModuleInfo(const QVMatrix& image, std::vector<int> rowBoundaries,
                                 std::vector<int> columnBoundaries, bool oddSize)
    : m_image(&image),
      m_rows(std::max(static_cast<int>(rowBoundaries.size()) - 1, 0)),
      m_columns(std::max(static_cast<int>(columnBoundaries.size()) - 1, 0)),
      m_singleGrid(true),
      m_rowBoundaries(std::move(rowBoundaries)),
      m_columnBoundaries(std::move(columnBoundaries)),
      m_oddSize(oddSize) {
  Initialise(0, true);
  ComputeModuleValues();
}

ImageModuleInfo::ImageModuleInfo(const QVMatrix& image, const GridBlockLayout& layout)
    : m_image(&image),
      m_rows(std::max(layout.moduleRows, 0)),
      m_columns(std::max(layout.moduleColumns, 0)),
      m_singleGrid(layout.blocks.size() == 1),
      m_layout(&layout) {
  if (!layout.blocks.empty()) {
    m_rowBoundaries = layout.blocks.front()->positions[GridAxis::Rows];
    m_columnBoundaries = layout.blocks.front()->positions[GridAxis::Columns];
  }
  Initialise(0, true);
  ComputeModuleValues();
}

void ImageModuleInfo::Initialise(int score, bool clearValues) {
  const size_t count = static_cast<size_t>(m_rows) * m_columns;
  m_scores.assign(count, score);
  if (clearValues) m_values.assign(count, 0);
  m_colors.assign(count, ModuleColor{});
}

void ImageModuleInfo::ComputeModuleValues() {
  if (m_countsOnly) return;
  for (int i = 0; i < m_rows; ++i) {
    for (int j = 0; j < m_columns; ++j) {
      int top, bottom, left, right;
      if (m_singleGrid) {
        // Boundaries may run off the image; the box mean reads only the pixels the image has.
        top = m_rowBoundaries[i] + 1;
        bottom = m_rowBoundaries[i + 1];
        left = m_columnBoundaries[j] + 1;
        right = m_columnBoundaries[j + 1];
      } else if (!ModuleBoxInBlock(i, j, top, bottom, left, right)) {
        // A module that no block of the layout measures has no pixels of its own.
        m_values[Index(i, j)] = 0;
        continue;
      }
      if (bottom - top > kShrinkSpan) ShrinkSpan(top, bottom);
      if (right - left > kShrinkSpan) ShrinkSpan(left, right);
      m_values[Index(i, j)] = static_cast<uint8_t>(BoxMean(*m_image, top, bottom, left, right));
    }
  }
}

bool ImageModuleInfo::ModuleBoxInBlock(int row, int column, int& top, int& bottom, int& left, int& right) const {
  const GridBlock* block = BlockOfModule(row, column);
  if (!block) return false;
  const std::vector<int>& rows = block->positions[GridAxis::Rows];
  const std::vector<int>& columns = block->positions[GridAxis::Columns];
  const int localRow = row - block->rowOffset;
  const int localColumn = column - block->columnOffset;
  if (localRow < 0 || localRow + 1 >= static_cast<int>(rows.size()) || localColumn < 0 ||
      localColumn + 1 >= static_cast<int>(columns.size())) {
    return false;
  }
  top = std::max(rows[localRow], 0);
  bottom = std::min(rows[localRow + 1], m_image->GetRows() - 1);
  left = std::max(columns[localColumn], 0);
  right = std::min(columns[localColumn + 1], m_image->GetCols() - 1);
  return true;
}

const GridBlock* ImageModuleInfo::BlockOfModule(int row, int column) const {
  if (!m_layout || m_layout->moduleColumns != m_columns || m_layout->moduleRows != m_rows) return nullptr;
  const std::vector<int>& cell = m_layout->Cell(row, column);
  if (cell.empty()) return nullptr;
  const int index = cell.back();
  if (index < 0 || index >= static_cast<int>(m_layout->blocks.size())) return nullptr;
  return m_layout->blocks[index].get();
}

void ImageModuleInfo::ScoreModules(const ModuleGreyLevels& levels) {
  m_levels = levels;
  const std::array<int, 4> darkBounds = {levels.threshold, levels.darkUpper, levels.darkMean, levels.darkLower};
  const std::array<int, 2> lightBounds = {levels.threshold, levels.light};
  for (size_t i = 0; i < m_scores.size(); ++i) {
    const int value = m_values[i];
    int& score = m_scores[i];
    if (score != kMarkedLightScore && score != kMarkedDarkScore) {
      for (int k = 0; k < 4 && value <= darkBounds[k]; ++k) score = -(k + 1);
      for (int k = 1; k <= 2 && value > lightBounds[k - 1]; ++k) score = k;
    } else if (m_markedFamily == family::kDataMatrix && score == kMarkedLightScore &&
               levels.threshold * kWeakTimingShare > value) {
      score = 1;
    }
  }
}

void ImageModuleInfo::ResolveModuleColors() {
  for (size_t i = 0; i < m_colors.size(); ++i) {
    ModuleColor& color = m_colors[i];
    if (color.status != ModuleColorStatus::Undecided) continue;
    if (m_scores[i] >= kMarkedLightScore) {
      color.status = ModuleColorStatus::Light;
    } else if (m_scores[i] <= kMarkedDarkScore) {
      color.status = ModuleColorStatus::Dark;
    }
  }
  if (static_cast<int>(m_levels.light) - static_cast<int>(m_levels.darkMean) > kHighContrastSpread) {
    m_highContrast = true;
  }
  for (int r = 0; r < m_rows; ++r) {
    for (int c = 0; c < m_columns; ++c) {
      const int score = Score(r, c);
      if (Color(r, c).status != ModuleColorStatus::Undecided || score == 0 || score <= kMarkedDarkScore ||
          score >= kMarkedLightScore) {
        continue;
      }
      ResolveModuleByScoredNeighbours(r, c);
      if (Color(r, c).status == ModuleColorStatus::Undecided) ResolveModuleFromNeighbours(r, c);
    }
  }
}

void ImageModuleInfo::ResolveModuleByScoredNeighbours(int row, int column) {
  const int value = Value(row, column);
  ModuleColor& color = m_colors[Index(row, column)];
  const bool nearDark = value >= m_levels.darkMean && value <= m_levels.darkMean + kNearLevelBand;
  const bool nearLight = value >= m_levels.light - kNearLevelBand && value <= m_levels.light;
  if (m_highContrast && (nearDark || nearLight)) {
    color.status = value > m_levels.threshold ? ModuleColorStatus::Light : ModuleColorStatus::Dark;
    return;
  }
  int lightSum = 0, lightCount = 0, darkSum = 0, darkCount = 0;
  for (const ModuleCoord& offset : kNeighbourOffsets) {
    const int r = row + offset.row, c = column + offset.column;
    if (!Contains(r, c)) continue;
    if (Score(r, c) >= kMarkedLightScore) {
      lightSum += Value(r, c);
      ++lightCount;
    } else if (Score(r, c) <= kMarkedDarkScore) {
      darkSum += Value(r, c);
      ++darkCount;
    }
  }
  if (lightCount == 0 || darkCount == 0) return;
  const int toLight = std::abs(value - lightSum / lightCount);
  const int toDark = std::abs(value - darkSum / darkCount);
  color.status = toDark > toLight ? ModuleColorStatus::Light : ModuleColorStatus::Dark;
  color.weight = std::abs(toLight - toDark) / 2;
}

int ImageModuleInfo::ModuleBoxMean(int row, int column) const {
  const int value = Value(row, column);
  if (m_countsOnly || row + 1 >= static_cast<int>(m_rowBoundaries.size()) ||
      column + 1 >= static_cast<int>(m_columnBoundaries.size())) {
    return value;
  }
  // Inclusive bounds, shrunk twice for a large module.
  auto inner = [](int first, int last) {
    if (last - first > kShrinkSpan) {
      ShrinkSpan(first, last);
      if (last - first > kSecondShrinkSpan) ShrinkSpan(first, last);
    }
    return std::pair{first, last};
  };
  auto [top, bottom] = inner(m_rowBoundaries[row] + 1, m_rowBoundaries[row + 1]);
  auto [left, right] = inner(m_columnBoundaries[column] + 1, m_columnBoundaries[column + 1]);
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, m_image->GetRows() - 1);
  right = std::min(right, m_image->GetCols() - 1);
  // An empty box, or one off the image, says nothing; the module's own value stands in for it.
  if (bottom < top || right < left) return value;
  return BoxMean(*m_image, top, bottom + 1, left, right + 1);
}

void ImageModuleInfo::ResolveModuleFromNeighbours(int row, int column) {
  const int value = Value(row, column);
  int count = 0, sum = 0, decidedCount = 0, decidedSum = 0, lowest = 255, highest = 0;
  ModuleColorStatus firstDecided = ModuleColorStatus::Undecided;
  for (const ModuleCoord& offset : kNeighbourOffsets) {
    const int r = row + offset.row, c = column + offset.column;
    if (!Contains(r, c)) continue;
    const int neighbour = Value(r, c);
    ++count;
    sum += neighbour;
    lowest = std::min(lowest, neighbour);
    highest = std::max(highest, neighbour);
    const ModuleColorStatus status = Color(r, c).status;
    if (status == ModuleColorStatus::Undecided) continue;
    ++decidedCount;
    decidedSum += neighbour;
    if (firstDecided == ModuleColorStatus::Undecided) firstDecided = status;
  }
  ModuleColor& color = m_colors[Index(row, column)];
  // A module alone in its grid is its own neighbourhood.
  if (count == 0) {
    count = 1;
    sum = value;
  }
  const int spread = static_cast<int>(m_levels.light) - static_cast<int>(m_levels.darkMean);
  if (std::abs(value * count - sum) < (spread * count) / kClosenessDivisor) {
    const int decidedThreshold = (spread * decidedCount) / kClosenessDivisor;
    const bool standsOut = std::abs(value * decidedCount - decidedSum) >= decidedThreshold;
    if (firstDecided == ModuleColorStatus::Dark || firstDecided == ModuleColorStatus::Light) {
      const bool dark = firstDecided == ModuleColorStatus::Dark;
      const ModuleColorStatus same = firstDecided;
      const ModuleColorStatus other = dark ? ModuleColorStatus::Light : ModuleColorStatus::Dark;
      const bool beyondAll = dark ? value > highest : value < lowest;
      if (beyondAll) {
        if (standsOut) {
          color.status = other;
          return;
        }
        if (std::abs(ModuleBoxMean(row, column) - value) < value / kBoxAgreementDivisor) {
          color.status = same;
          return;
        }
      } else if (m_countsOnly) {
        color.status = same;
        return;
      }
    }
  }
  color.status = value * count > sum ? ModuleColorStatus::Light : ModuleColorStatus::Dark;
  color.weight = std::abs(sum / count - value);
}

void ImageModuleInfo::SharpenModuleValues() {
  const std::vector<uint8_t> original = m_values;
  for (int r = 0; r < m_rows; ++r) {
    for (int c = 0; c < m_columns; ++c) {
      const int centre = original[Index(r, c)];
      int neighbours = 0;
      for (const ModuleCoord& offset : kNeighbourOffsets) {
        const int nr = r + offset.row, nc = c + offset.column;
        neighbours += Contains(nr, nc) ? original[Index(nr, nc)] : centre;
      }
      m_values[Index(r, c)] = ClampToByte(kSharpenWeight * centre - neighbours);
    }
  }
}

void ImageModuleInfo::ClearColors() {
  // The high-contrast flag came from the levels of the colours cleared here, so it goes with them.
  Initialise(m_countsOnly ? 1 : 0, false);
  m_highContrast = false;
  m_markedFamily = family::kNone;
}

bool ImageModuleInfo::HasLargeModules() const {
  int height = 0, width = 0;
  if (m_layout && m_rows > 0 && m_columns > 0) {
    const GridBlock* first = BlockOfModule(0, 0);
    const GridBlock* last = BlockOfModule(m_rows - 1, m_columns - 1);
    if (!first || !last) return false;
    auto extent = [](const GridBlock& from, int fromIndex, const GridBlock& to, int toIndex, GridAxis axis) {
      const std::vector<int>& start = from.positions[axis];
      const std::vector<int>& end = to.positions[axis];
      if (fromIndex < 0 || fromIndex >= static_cast<int>(start.size()) || toIndex < 0 ||
          toIndex >= static_cast<int>(end.size())) {
        return 0;
      }
      return end[toIndex] - start[fromIndex];
    };
    height = extent(*first, -first->rowOffset, *last, m_rows - last->rowOffset, GridAxis::Rows);
    width = extent(*first, -first->columnOffset, *last, m_columns - last->columnOffset, GridAxis::Columns);
  } else if (!m_rowBoundaries.empty() && !m_columnBoundaries.empty()) {
    height = m_rowBoundaries.back() - m_rowBoundaries.front();
    width = m_columnBoundaries.back() - m_columnBoundaries.front();
  }
  return kShrinkSpan * m_rows < height || kShrinkSpan * m_columns < width;
}

}  // namespace quorvex::qcr

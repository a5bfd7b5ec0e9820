#include "symbology/maxicode/grid_lines.h"

#include <algorithm>

#include "symbology/maxicode/module_bit_numbers.h"
#include "symbology/maxicode/row_profiles.h"

namespace quorvex::codec::maxicode {
namespace {

// Lines out of order would give cells of no or negative size, whose modules read as light: then the symbol is read
// by the evenly spaced grid instead.
bool IsComplete(const std::vector<int>& lines, size_t wanted) {
  return lines.size() == wanted && std::ranges::adjacent_find(lines, std::greater_equal{}) == lines.end();
}

bool KeepsDistance(int y, const std::vector<int>& others, double distance) {
  return std::ranges::all_of(others, [&](int other) { return std::abs(y - other) >= distance; });
}

// The brightest pixel rows of the symbol lie where one module row meets the next, or in the middle of a light one.
class RowSearch {
 public:
  RowSearch(const QVMatrix& grey, const QVMatrix& binary, ModulePitch pitch)
      : m_grey(grey),
        m_binary(binary),
        m_pitch(MathUtils::trunc(pitch.y)),
        m_moduleWidth(MathUtils::trunc(pitch.x)),
        m_sums(MaxiCodeRowSumProfile(grey)),
        m_differences(MaxiCodeRowDifferenceProfile(grey)) {}

  // One pixel row for each module row, when the symbol is too small to tell the rows' edges.
  std::vector<int> FindMaxiCodeRowCentres() const {
    std::vector<int> centres = brightRows(std::max(m_pitch, 1), [](int) { return true; });
    if (centres.size() == kRows) return centres;
    FillMaxiCodeBoundaryGaps(centres, kRows, m_pitch);
    for (size_t i = 0; i < centres.size(); ++i) {
      const int y = centres[i];
      const bool hasRoomAbove = y > 0 && (i == 0 || y - centres[i - 1] > m_pitch);
      const bool hasRoomBelow = y < lastRow() && (i + 1 == centres.size() || centres[i + 1] - y > m_pitch);
      if (hasRoomAbove && m_sums[y - 1] > m_sums[y]) centres[i] = y - 1;
      if (hasRoomBelow && m_sums[y + 1] > m_sums[centres[i]]) centres[i] = y + 1;
    }
    return centres;
  }

  std::vector<int> FindMaxiCodeRowBoundaries() const {
    constexpr size_t kMinRows = 3;
    std::vector<int> ranked = m_differences;
    std::erase(ranked, 0);
    if (ranked.size() < kMinRows) return {};
    std::ranges::sort(ranked, std::greater{});
    const int steep = ranked[static_cast<size_t>(0.3 * ranked.size())] / m_grey.GetCols();
    const int flat = ranked[static_cast<size_t>(0.7 * ranked.size())] / m_grey.GetCols();

    std::vector<Candidate> candidates;
    const auto isTelling = [&](int y) { return gradient(y) > steep || gradient(y) < flat; };
    for (const int y : brightRows(std::max(MathUtils::round(0.7 * m_pitch), 1), isTelling)) {
      candidates.push_back({y, gradient(y) > steep || y == 0});
    }
    std::vector<int> boundaries = RefineMaxiCodeRowBoundaries(candidates);
    if (boundaries.size() >= kMinRows) ExtendMaxiCodeBoundaries(m_grey, boundaries, kRows + 1, m_pitch, 0);
    FillMaxiCodeBoundaryGaps(boundaries, kRows + 1, m_pitch);
    return boundaries;
  }

 private:
  struct Candidate {
    int y;
    bool isBoundary;  // Otherwise it lies inside a module row.
  };

  int lastRow() const { return m_grey.GetRows() - 1; }

  // The mean change to the rows above and below.
  int gradient(int y) const {
    return (m_differences[std::min(y, lastRow() - 1)] + m_differences[std::max(y - 1, 0)]) / (2 * m_grey.GetCols());
  }

  // Up to 33, ascending. Blank rows outside the symbol and solid ones do not count.
  template <typename Predicate>
  std::vector<int> brightRows(int minDistance, Predicate isWanted) const {
    constexpr int kBlankLevel = 235;
    std::vector<int> rows;
    for (const int y : ByDescendingValue(m_sums)) {
      if (rows.size() == kRows || m_sums[y] == 0 || m_moduleWidth < 1) break;
      if (m_sums[y] > kBlankLevel * m_grey.GetCols() || !KeepsDistance(y, rows, minDistance) || !isWanted(y)) continue;
      if (std::count(m_binary.ptr(y), m_binary.ptr(y) + m_binary.GetCols(), kPaper) >= m_moduleWidth) rows.push_back(y);
    }
    std::ranges::sort(rows);
    return rows;
  }

  // A boundary is moved to the steepest row near it; a flat row yields the steepest rows above and below.
  std::vector<int> RefineMaxiCodeRowBoundaries(const std::vector<Candidate>& candidates) const {
    std::vector<int> boundaries;
    const auto push = [&](int y) {
      if (boundaries.empty() || boundaries.back() != y) boundaries.push_back(y);
    };
    for (size_t i = 0; i < candidates.size(); ++i) {
      const int y = candidates[i].y;
      if (candidates[i].isBoundary) {
        const bool isAsExpected = boundaries.empty() || std::abs(boundaries.back() + m_pitch - y) <= 1;
        const int first = MathUtils::trunc(y - 0.25 * m_pitch) + 1;
        push(isAsExpected ? y : steepestRow(first, MathUtils::trunc(y + 0.25 * m_pitch), 1).value_or(y));
        continue;
      }
      if (boundaries.empty() || y - boundaries.back() > m_pitch) push(steepestRow(y, y - m_pitch, -1).value_or(y));

      const Candidate* next = i + 1 < candidates.size() ? &candidates[i + 1] : nullptr;
      if (next && next->isBoundary && next->y - y <= m_pitch) continue;
      const int end = next && !next->isBoundary ? std::min(y + m_pitch, next->y) : y + m_pitch;
      push(steepestRow(y, end, 1).value_or(y));
    }
    return boundaries;
  }

  // From `y` towards `end`, which is left out. The black border of a turned image ends the search; the last row, which
  // has no change to a next one, is passed over. The search also ends at the image's edges.
  std::optional<int> steepestRow(int y, int end, int step) const {
    constexpr int kBlackSum = 5;
    std::optional<int> steepest;
    for (; (end - y) * step > 0 && y >= 0 && y <= lastRow() && m_sums[y] >= kBlackSum; y += step) {
      if (y < lastRow() && m_differences[y] > (steepest ? m_differences[*steepest] : 0)) steepest = y;
    }
    return steepest;
  }

  const QVMatrix& m_grey;
  const QVMatrix& m_binary;
  int m_pitch;
  int m_moduleWidth;
  std::vector<int> m_sums;
  std::vector<int> m_differences;
};

// The even or the odd module rows stacked together and turned, so that its rows are the image's columns.
QVMatrix StripOf(const QVMatrix& grey, const std::vector<RowBand>& rows, size_t parity) {
  int height = 0;
  for (size_t row = parity; row < rows.size(); row += 2) height += rows[row].bottom - rows[row].top;
  QVMatrix strip(height, grey.GetCols());
  int y = 0;
  for (size_t row = parity; row < rows.size(); row += 2) {
    const QVMatrix band = grey.View({0, rows[row].top, grey.GetCols(), rows[row].bottom - rows[row].top});
    strip.Paste(band, {0, y});
    y += band.GetRows();
  }
  return QVTransform::Rotate(strip, -90);
}

// Odd rows begin and end half a module inside the symbol.
std::vector<int> FindMaxiCodeColumnBoundaries(const QVMatrix& strip, size_t wanted, bool isOdd, float moduleWidth) {
  constexpr int kMinDifference = 255;
  constexpr size_t kMinFound = 5;
  const std::vector<int> differences = MaxiCodeRowDifferenceProfile(strip);
  std::vector<int> boundaries;
  for (const int x : ByDescendingValue(differences)) {
    if (boundaries.size() == wanted || differences[x] < kMinDifference) break;
    if (KeepsDistance(x, boundaries, 0.8 * moduleWidth)) boundaries.push_back(x);
  }
  if (boundaries.size() < kMinFound) return {};
  std::ranges::sort(boundaries);
  if (isOdd && boundaries.front() < 0.5f * moduleWidth) boundaries.erase(boundaries.begin());
  ExtendMaxiCodeBoundaries(strip, boundaries, wanted, moduleWidth, isOdd ? MathUtils::trunc(0.5f * moduleWidth) : 0);
  FillMaxiCodeBoundaryGaps(boundaries, wanted, moduleWidth);
  return boundaries;
}

}  // namespace

std::optional<ModuleGrid> FindMaxiCodeGrid(const QVMatrix& grey, const QVMatrix& binary, ModulePitch pitch) {
  constexpr float kLargestPitchForCentres = 4;
  const bool usesCentres = pitch.y <= kLargestPitchForCentres;
  const RowSearch search(grey, binary, pitch);
  const std::vector<int> lines = usesCentres ? search.FindMaxiCodeRowCentres() : search.FindMaxiCodeRowBoundaries();
  if (!IsComplete(lines, kRows + !usesCentres)) return std::nullopt;

  ModuleGrid grid;
  for (int row = 0; row < kRows; ++row)
    grid.rows.push_back({lines[row], usesCentres ? lines[row] + 1 : lines[row + 1]});
  grid.bottomEdge = lines.back();
  for (const size_t parity : {0, 1}) {
    const size_t wanted = kColumns + 1 - parity;
    grid.columns[parity] = FindMaxiCodeColumnBoundaries(StripOf(grey, grid.rows, parity), wanted, parity == 1, pitch.x);
    if (!IsComplete(grid.columns[parity], wanted)) return std::nullopt;
  }
  return grid;
}

}  // namespace quorvex::codec::maxicode

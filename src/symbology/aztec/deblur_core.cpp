// The core of a blurred Aztec symbol: the centre module in the fitted grid, the rotation and mirroring from the
// orientation marks, and the mode message.

#include <vector>

#include "symbology/aztec/deblurrer.h"
#include "symbology/aztec/mode_message.h"

namespace quorvex::qcr {
namespace {

// The orientation marks lie on the ring just outside the mode message, this many modules from the centre less one.
constexpr int kFullRangeMarkDistance = 6;
constexpr int kCompactMarkDistance = 4;
// The core window spans the bullseye, the mode message and a margin: this many modules on either side of the
// centre module.
constexpr int kDeblurCoreFullRangeCoreHalf = 9;
constexpr int kDeblurCoreCompactCoreHalf = 7;
// The mode message: modules in all, and the bits of the layer count (the rest count the data words).
constexpr int kFullRangeMessageBits = 40;
constexpr int kCompactMessageBits = 28;
constexpr int kFullRangeDataWordCountBits = 11;
constexpr int kCompactDataWordCountBits = 6;

// The mode message's modules as offsets from the centre module, clockwise round the core from the top left: a side
// of 7 modules at distance 5 (compact), or of 10 at distance 7 that skip the reference grid's centre line.
std::vector<ModuleCoord> ModeMessagePath(bool fullRange) {
  const int distance = fullRange ? 7 : 5;
  std::vector<int> along;
  const int reach = fullRange ? 5 : 3;
  for (int u = -reach; u <= reach; ++u) {
    if (!fullRange || u != 0) along.push_back(u);
  }
  std::vector<ModuleCoord> path;
  for (int u : along) path.push_back({-distance, u});   // top, left to right
  for (int u : along) path.push_back({u, distance});    // right, downwards
  for (int u : along) path.push_back({distance, -u});   // bottom, right to left
  for (int u : along) path.push_back({-u, -distance});  // left, upwards
  return path;
}

}  // namespace

std::optional<int> AztecModuleHolding(const std::vector<int>& lines, int value) {
  if (lines.empty() || value >= lines.back() || value < lines.front()) return std::nullopt;
  const int mid = static_cast<int>(lines.size()) / 2;
  if (value == lines[mid]) return std::nullopt;
  if (value < lines[mid]) {
    int i = mid - 1;
    while (i > 0 && lines[i] > value) --i;
    return i;
  }
  int i = mid + 1;
  while (lines[i] <= value) ++i;
  return i - 1;
}

std::optional<std::vector<int>> AztecCoreLines(const std::vector<int>& lines, int centre, int half, bool clampEnd) {
  const int count = static_cast<int>(lines.size());
  const int lo = centre - half;
  int hi = centre + half + 1;
  if (clampEnd && hi == count) hi = centre + half;
  if (lo < 0 || hi >= count) return std::nullopt;
  return std::vector<int>(lines.begin() + lo, lines.begin() + hi + 1);
}

AztecOrientationMarks GetAztecOrientationMarkPositions(int n, bool fullRange) {
  const int m = n / 2;
  const int d = fullRange ? kFullRangeMarkDistance : kCompactMarkDistance;
  const int a = m - d, b = a - 1, c = m + d, e = c + 1;
  return {{{a, b}, {b, b}, {b, a}, {b, c}, {b, e}, {a, e}, {c, e}, {e, e}, {e, c}, {e, a}, {e, b}, {c, b}}};
}

AztecOrientation DetectAztecOrientation(const ImageModuleInfo& grid, const AztecOrientationMarks& marks) {
  std::array<int, 12> grey{};
  for (size_t i = 0; i < marks.size(); ++i) {
    if (grid.Contains(marks[i].row, marks[i].column)) grey[i] = grid.Value(marks[i].row, marks[i].column);
  }
  AztecOrientation best;
  int bestScore = 0;
  bool first = true;
  for (const bool mirrored : {false, true}) {
    for (int quarterTurns = 0; quarterTurns < 4; ++quarterTurns) {
      int score = 0;
      for (int mark = 0; mark < 12; ++mark) {
        score += IsAztecMarkDark(mark, quarterTurns, mirrored) ? -grey[mark] : grey[mark];
      }
      if (first || score > bestScore) {
        best = {quarterTurns, mirrored};
        bestScore = score;
        first = false;
      }
    }
  }
  return best;
}

bool DeblurAztecCode::LocateCenterModule() {
  const std::optional<int> row = AztecModuleHolding(positions[GridAxis::Rows], m_centre.y);
  if (!row) return false;
  const std::optional<int> column = AztecModuleHolding(positions[GridAxis::Columns], m_centre.x);
  if (!column) return false;
  m_centreModule = {*row, *column};
  return true;
}

bool DeblurAztecCode::ReadModeMessage(bool clampEnd) {
  const int h = m_fullRange ? kDeblurCoreFullRangeCoreHalf : kDeblurCoreCompactCoreHalf;
  auto rows = AztecCoreLines(positions[GridAxis::Rows], m_centreModule.row, h, clampEnd);
  auto columns = AztecCoreLines(positions[GridAxis::Columns], m_centreModule.column, h, clampEnd);
  if (!rows || !columns || rows->size() != columns->size() || rows->size() < 2) return false;

  ImageModuleInfo core(workImage, std::move(*rows), std::move(*columns), false);
  const int n = core.Rows();
  const AztecOrientationMarks marks = GetAztecOrientationMarkPositions(n, m_fullRange);
  m_orientation = DetectAztecOrientation(core, marks);
  core.MarkAztecPatterns(m_fullRange, marks, m_orientation.quarterTurns, m_orientation.mirrored);
  ModuleGreyLevels levels;
  core.CalcAztecPatternGreyLevels(levels);
  core.ScoreModules(levels);
  core.ResolveModuleColors();

  // Clockwise from the side at the symbol's top; a mirrored symbol is read the other way round.
  const std::vector<ModuleCoord> path = ModeMessagePath(m_fullRange);
  const int count = m_fullRange ? kFullRangeMessageBits : kCompactMessageBits;
  int p = m_orientation.quarterTurns * (count / 4);
  int step = 1;
  if (m_orientation.mirrored) {
    p = (p + count - 1) % count;
    step = -1;
  }
  const int m = n / 2;
  std::vector<bool> bits(count, false);
  for (int i = 0; i < count; ++i) {
    const int r = m + path[p].row, c = m + path[p].column;
    bits[i] = core.Contains(r, c) && core.IsDark(r, c);
    p = (p + step + count) % count;
  }
  int corrected = 0;
  const std::optional<int> value = codec::aztec::CorrectAztecModeMessage(bits, !m_fullRange, corrected);
  if (!value) return false;
  const int countBits = m_fullRange ? kFullRangeDataWordCountBits : kCompactDataWordCountBits;
  m_layers = (*value >> countBits) + 1;
  m_dataBlocks = (*value & ((1 << countBits) - 1)) + 1;
  return true;
}

}  // namespace quorvex::qcr

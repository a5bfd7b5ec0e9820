/*
 * Turns edges measured along module rows and columns into module positions, and those into a clean
 * module image and a bit matrix. SplitModules drives the run: it tries the variant's sampled
 * decode first, then takes the row lists and after them the column lists through search and
 * repair. The steps share m_edgeLists, where row lists give x boundaries and column lists give y
 * boundaries, so a module's centre needs one of each. BuildModuleTables also completes the lists
 * that DecideModuleColours indexes, so it has to run first.
 */
#include "rectify/module_splitter.h"

#include <algorithm>
#include <cmath>

#include "rectify/block_warps.h"

namespace quorvex::qcr {
namespace {

// A module more than half of whose pixels are code pixels is dark.
constexpr float kDarkModuleShare = 0.5f;

// Expects ascending positions. Returns 0, not -1, when even the first entry is not below the
// value; -1 is left for an empty list. With 10, 20, 30 a value of 25 gives 1, and 20 gives 0,
// because an equal position does not count as below.
int LastIndexBelow(const EdgeList& list, int value) {
  if (list.empty()) return -1;
  if (list.front().pos >= value) return 0;
  int index = 0;
  while (index + 1 < static_cast<int>(list.size()) && list[index + 1].pos < value) ++index;
  return index;
}

EdgeCandidate Completed(int pos) {
  return {.pos = pos, .crossPos = 0, .shift = 0, .contrast = 0, .mark = EdgeCandidate::kSettled, .link = -1};
}

// Adds the entries that a list misses before its first and after its last, when the module centres beyond its ends
// account for exactly the missing ones. False for an empty list.
bool CompleteListEnds(EdgeList& list, const std::vector<float>& centres, int target, int extent, float moduleSize) {
  if (list.empty()) return false;
  const int size = static_cast<int>(list.size());
  if (size == target) return true;
  const int count = static_cast<int>(centres.size());
  const int first = list.front().pos, last = list.back().pos;
  int lead = 0, trail = 0;
  while (lead < count && centres[lead] < static_cast<float>(first)) ++lead;
  while (trail < count && centres[count - 1 - trail] > static_cast<float>(last)) ++trail;
  // Here the ends alone do not explain the difference, so nothing is added and the call still
  // succeeds. Callers therefore have to cope with lists that are not complete.
  if (lead + trail != target - size) return true;
  const int single = MathUtils::trunc(moduleSize);
  if (lead > 0) {
    // The neighbouring spacing is used, capped so that the farthest added entry does not fall
    // below 0. With entries 30, 40, 50, a target of 5 and centres at 15, 25, 35 and 45, lead is 2,
    // the spacing is min(30 / 2, 10) = 10, and 20 and 10 are added.
    const int spacing = size > 1 ? std::min(first / lead, list[1].pos - first) : single;
    for (int j = 1; j <= lead; ++j) list.push_back(Completed(first - j * spacing));
  }
  if (trail > 0) {
    // size is still the count from before any leading entries were appended, so list[size - 2] is
    // the old last entry but one.
    const int spacing = size > 1 ? std::min((extent - last) / trail, last - list[size - 2].pos) : single;
    for (int j = 1; j <= trail; ++j) list.push_back(Completed(last + j * spacing));
  }
  std::stable_sort(list.begin(), list.end(),
                   [](const EdgeCandidate& a, const EdgeCandidate& b) { return a.pos < b.pos; });
  return true;
}

}  // namespace

bool ModuleSplitter::SplitModules(QCR_CodeArea& area, QVMatrix& output, int scale) {
  InitGrid();
  if (m_nColumns <= 0 || m_nRows <= 0) return false;
  if (DecodeSampledModules(scale)) {
    // A sampled decode ends the run before any module image is built, so output is left untouched
    // on this path.
    area.SetVertices(m_gridCorners);
    return true;
  }
  // The scan lines are laid through the grid transform; a variant that found none has nothing to split.
  if (!m_gridTransform) return false;
  m_edgeLists[0].resize(m_nRows);
  m_edgeLists[1].resize(m_nColumns);
  m_bits = codec::BitMatrix(m_nColumns, m_nRows);

  for (const ScanAxis axis : {ScanAxis::Rows, ScanAxis::Columns}) {
    SearchEdges(axis);
    if (TimeIsUp()) return false;
    AdjustBoundaries(axis == ScanAxis::Rows);
    // The columns' boundaries are filled before the time is asked again.
    if (axis == ScanAxis::Rows && TimeIsUp()) return false;
    FillGaps(axis);
    if (TimeIsUp()) return false;
    OpenIntervals open(LineCount(axis));
    RegulariseSpacing(axis, open);
    if (TimeIsUp()) return false;
    DropUnverifiedProposals(axis, open);
    FillGaps(axis);
    if (TimeIsUp()) return false;
    RegulariseSpacing(axis, open);
    if (TimeIsUp()) return false;
    SettledIntervals settled(LineCount(axis));
    SettleIntervals(axis, open, settled);
    if (TimeIsUp()) return false;
    CorrectCounts(axis, open, settled);
    if (TimeIsUp()) return false;
  }

  ModuleCentres centres;
  BoundaryIndices boundaries;
  if (!BuildModuleTables(centres, boundaries) || TimeIsUp()) return false;
  // Rounded to whole pixels so that the cells meet without gaps: a module size of 12 at scale 3
  // gives 4 pixels, and 21 columns with a quiet module on both sides make 23 * 4 = 92.
  m_nModulePixels = MathUtils::round(m_fModuleSize / static_cast<float>(scale));
  m_nOutWidth = (m_nColumns + 2) * m_nModulePixels;
  m_nOutHeight = (m_nRows + 2) * m_nModulePixels;
  output = QVMatrix(m_nOutHeight, m_nOutWidth, 0);
  DecideModuleColours(output, centres, boundaries);
  if (TimeIsUp()) return false;
  DecodeSplitModules(output, centres, boundaries);
  area.SetVertices(m_gridCorners);
  area.moduleSize = static_cast<float>(m_nModulePixels);
  area.angle = 0;
  return true;
}

// Columns with a complete list are placed directly; the others inherit from a neighbour, spreading
// outward pass by pass. False if no column list is complete, since there is then nothing to spread
// from, if a list is empty, or if the time runs out.
bool ModuleSplitter::BuildModuleTables(ModuleCentres& centres, BoundaryIndices& boundaries) {
  const EdgeTable& rowLists = m_edgeLists[0];
  const EdgeTable& columnLists = m_edgeLists[1];
  centres.assign(m_nRows, std::vector<QVPointF>(m_nColumns, QVPointF{-1.0f, -1.0f}));
  boundaries.assign(m_nRows, std::vector<QVPoint>(m_nColumns, QVPoint{-1, -1}));

  std::vector<int> donePass(m_nColumns, -1);
  const auto isComplete = [&](int c) { return static_cast<int>(columnLists[c].size()) == m_nRows + 1; };
  for (int c = 0; c < m_nColumns; ++c) {
    if (!isComplete(c)) continue;
    donePass[c] = 0;
    const EdgeList& C = columnLists[c];
    for (int r = 0; r < m_nRows; ++r) {
      const EdgeList& R = rowLists[r];
      if (static_cast<int>(R.size()) <= c + 1) continue;
      centres[r][c] = {static_cast<float>(R[c].pos + R[c + 1].pos) * 0.5f,
                       static_cast<float>(C[r].pos + C[r + 1].pos) * 0.5f};
      boundaries[r][c] = {c, r};
    }
  }

  const auto allDone = [&] { return std::ranges::all_of(donePass, [](int pass) { return pass >= 0; }); };
  for (int pass = 1; pass <= m_nColumns && !allDone(); ++pass) {
    for (int c = 0; c < m_nColumns; ++c) {
      if (c % 2 == 0 && TimeIsUp()) return false;
      if (donePass[c] >= 0) continue;
      // A neighbour must have been placed in an earlier pass, which lets both sides advance one
      // column at a time: with only column 2 of five complete, pass 1 places 1 and 3, and pass 2
      // places 0 and 4.
      const auto qualifies = [&](int n) { return n >= 0 && n < m_nColumns && donePass[n] >= 0 && donePass[n] < pass; };
      const bool fromLeft = qualifies(c - 1);
      if (!fromLeft && !qualifies(c + 1)) continue;
      const int n = fromLeft ? c - 1 : c + 1;
      for (int r = 0; r < m_nRows; ++r) {
        const EdgeList& R = rowLists[r];
        const int size = static_cast<int>(R.size());
        float x = 0;
        if (size > c + 1) {
          x = static_cast<float>((R[c].pos + R[c + 1].pos) / 2);
        } else {
          // Past the row list's end the column lies a spacing beyond its neighbour: to the right of a left one, at
          // most the image's last column, and to the left of a right one, at least its first.
          const float d = size < 2 ? m_fModuleSize : static_cast<float>(R[size - 1].pos - R[size - 2].pos);
          x = fromLeft ? std::min(centres[r][n].x + d, static_cast<float>(m_nMaxX))
                       : std::max(centres[r][n].x - d, 0.0f);
        }
        const EdgeList& neighbourColumn = columnLists[n];
        const float y = isComplete(n) ? static_cast<float>((neighbourColumn[r].pos + neighbourColumn[r + 1].pos) / 2)
                                      : centres[r][n].y;
        centres[r][c] = {x, y};
      }
      donePass[c] = pass;
    }
  }
  if (!allDone() || TimeIsUp()) return false;

  // After these two loops no list is empty, which LastIndexBelow needs to return an index; lists
  // may still be shorter than complete.
  for (int r = 0; r < m_nRows; ++r) {
    std::vector<float> xs(m_nColumns);
    for (int c = 0; c < m_nColumns; ++c) xs[c] = centres[r][c].x;
    if (!CompleteListEnds(m_edgeLists[0][r], xs, m_nColumns + 1, m_binaryImage.GetCols(), m_fModuleSize)) return false;
  }
  for (int c = 0; c < m_nColumns; ++c) {
    std::vector<float> ys(m_nRows);
    for (int r = 0; r < m_nRows; ++r) ys[r] = centres[r][c].y;
    if (!CompleteListEnds(m_edgeLists[1][c], ys, m_nRows + 1, m_binaryImage.GetRows(), m_fModuleSize)) return false;
  }
  return true;
}

bool ModuleSplitter::DecideModuleColours(QVMatrix& output, const ModuleCentres& centres, BoundaryIndices& boundaries) {
  m_bits = codec::BitMatrix(m_nColumns, m_nRows);
  m_moduleImage = QVMatrix(m_nRows, m_nColumns, 0);
  m_moduleGrayImage = QVMatrix(m_nRows, m_nColumns, 0);
  const int m = m_nModulePixels;
  for (int r = 0; r < m_nRows; ++r) {
    if (TimeIsUp()) return false;
    const EdgeList& R = m_edgeLists[0][r];
    for (int c = 0; c < m_nColumns; ++c) {
      const EdgeList& C = m_edgeLists[1][c];
      const QVPointF centre = centres[r][c];
      QVPoint& index = boundaries[r][c];
      // -1 marks a module that was given no boundary indices by BuildModuleTables. Its boundary is
      // looked up as the last one before the centre.
      if (index.x == -1) {
        index.x = centre.x >= 0 || c == 0 ? LastIndexBelow(R, MathUtils::trunc(centre.x))
                                          : std::min(boundaries[r][c - 1].x, static_cast<int>(R.size()) - 1);
      }
      // Without a centre the module takes the boundaries of the one before it in its row, the top one held inside
      // its own column list.
      if (index.y == -1) {
        index.y = centre.y >= 0 || c == 0 ? LastIndexBelow(C, MathUtils::trunc(centre.y))
                                          : std::min(boundaries[r][c - 1].y, static_cast<int>(C.size()) - 1);
      }
      if (index.x < 0 || index.y < 0) return false;

      int x0 = R[index.x].pos, y0 = C[index.y].pos;
      // Without a next boundary the module is taken to be one module size long, capped at the
      // image's last column. This uses x0 before it is clamped below.
      int x1 = index.x + 1 < static_cast<int>(R.size())
                   ? R[index.x + 1].pos
                   : MathUtils::trunc(std::min(static_cast<float>(x0) + m_fModuleSize, static_cast<float>(m_nMaxX)));
      int y1 = index.y + 1 < static_cast<int>(C.size())
                   ? C[index.y + 1].pos
                   : MathUtils::trunc(std::min(static_cast<float>(y0) + m_fModuleSize, static_cast<float>(m_nMaxY)));
      x0 = std::max(x0, 0);
      y0 = std::max(y0, 0);
      x1 = std::min(x1, m_nMaxX);
      y1 = std::min(y1, m_nMaxY);

      const QuadPointsF module{QVPointF{static_cast<float>(x0), static_cast<float>(y0)},
                               {static_cast<float>(x1), static_cast<float>(y0)},
                               {static_cast<float>(x1), static_cast<float>(y1)},
                               {static_cast<float>(x0), static_cast<float>(y1)}};
      const auto left = static_cast<float>(m * (c + 1)), top = static_cast<float>(m * (r + 1));
      const auto right = static_cast<float>(m * (c + 2)), bottom = static_cast<float>(m * (r + 2));
      const QuadPointsF cell{QVPointF{left, top}, {right, top}, {right, bottom}, {left, bottom}};
      // A module squeezed to a line has no transform; its cell keeps the background.
      if (const std::optional<Matrix3> warp = QVTransform::GetPerspectiveTransform(module, cell)) {
        WarpPerspectiveBlock(m_image, output, *warp, m * (c + 1), m * (r + 1), m * (c + 2), m * (r + 2));
      }
      // A boundary beyond the image's end leaves x0 past x1; the middle is then held inside the image.
      const int cx = std::clamp((x0 + x1) / 2, 0, m_nMaxX), cy = std::clamp((y0 + y1) / 2, 0, m_nMaxY);
      m_moduleGrayImage.at(c, r) = m_image.at(cx, cy);
      const int area = (x1 - x0) * (y1 - y0);
      // The comparison that follows is strict: in a module of 10 x 10 pixels 51 code pixels make
      // it dark and 50 leave it light. A module without area counts as light.
      const float share =
          area > 0 ? static_cast<float>(CountCodePixels(m_binaryImage, {x0, y0, x1, y1})) / static_cast<float>(area)
                   : 0;
      if (share > kDarkModuleShare) {
        m_bits.set(c, r);
        m_moduleImage.at(c, r) = 0;
      } else {
        m_moduleImage.at(c, r) = 255;
      }
    }
  }
  // The corners enclose the symbol without its quiet zone: 21 columns at m = 4 run from 4 to 88.
  m_gridCorners = {
      QVPoint{m, m}, {(m_nColumns + 1) * m, m}, {(m_nColumns + 1) * m, (m_nRows + 1) * m}, {m, (m_nRows + 1) * m}};
  return true;
}

}  // namespace quorvex::qcr

/*
 * Measures where the alignment patterns of a symbol lie in the image and divides the symbol into
 * blocks that each get their own four point pairs. Measure predicts each grid point with one
 * transform, then replaces it by a pattern found close by, or keeps the prediction as unconfirmed.
 * PlanSamplingBlocks goes through the cells between grid points and gives each uncovered one the
 * cheapest range whose corners are confirmed or on the symbol's edge. MakeBlock turns such a
 * range, cut back to existing grid points, into module and image coordinates.
 */
#include "symbology/qr/alignment_grid.h"

#include <algorithm>
#include <utility>

#include "symbology/qr/alignment_pattern_finder.h"

namespace quorvex::codec::qrcode {

std::optional<AlignmentGrid> AlignmentGrid::Measure(const QVMatrix& binaryImage, const QRVersion& version,
                                                    const Matrix3& transform, QVPointF moduleSize) {
  constexpr float kAllowanceModules = 3;
  constexpr float kMaxOffsetModules = 2;
  // The smaller pitch sets the limit: with 4 by 5 pixels a pattern may lie 8 pixels from its
  // prediction, though the search window reaches 13.
  const float maxOffset = kMaxOffsetModules * std::min(moduleSize.x, moduleSize.y);

  // The grid keeps a pointer to `version`, which must outlive it.
  AlignmentGrid grid(version);
  const int last = grid.Size() - 1;
  int searched = 0, confirmed = 0;
  for (int row = 0; row <= last; ++row) {
    for (int column = 0; column <= last; ++column) {
      // Three corners of the grid fall on finder patterns, where no alignment pattern exists. They
      // count as confirmed at the position the transform gives.
      const bool onFinderPattern = (row == 0 && (column == 0 || column == last)) || (row == last && column == 0);
      Node& node = grid.m_nodes.emplace_back(Node{transform.Map(grid.ModuleCentre(column, row)), onFinderPattern});
      if (onFinderPattern) continue;

      ++searched;
      const auto pattern = FindAlignmentInRegion(binaryImage, (moduleSize.x + moduleSize.y) / 2,
                                                 TruncPoint(node.position), kAllowanceModules);
      if (!pattern || ResultPoint::distance(pattern->darkCentre, node.position) > maxOffset) continue;
      node = {pattern->darkCentre, true};
      ++confirmed;
    }
  }
  // Finder corners are left out of both counts. Version 7 has 3 x 3 points, so 6 are searched and
  // 3 must be found.
  if (2 * confirmed < searched) return std::nullopt;
  return grid;
}

std::vector<QVPointF> AlignmentGrid::SignedPoints() const {
  std::vector<QVPointF> points;
  for (const Node& node : m_nodes)
    points.push_back({node.confirmed ? node.position.x : -node.position.x, node.position.y});
  return points;
}

// From the signed points, as they are: a cell beside an unconfirmed pattern gets what its signs give.
std::vector<QVPointF> AlignmentGrid::CellModuleSizes() const {
  const std::vector<QVPointF> p = SignedPoints();
  const std::span<const int> centres = m_version->alignmentCentres();
  const int n = Size();
  std::vector<QVPointF> sizes;
  for (int row = 0; row + 1 < n; ++row) {
    for (int column = 0; column + 1 < n; ++column) {
      // `i` is the cell's upper left point and `below` its lower left one.
      const size_t i = static_cast<size_t>(n) * row + column, below = i + n;
      const auto across = static_cast<float>(centres[column + 1] - centres[column]);
      const auto down = static_cast<float>(centres[row + 1] - centres[row]);
      // The mean of two opposite sides over the modules between them: for centres 6 and 22, widths
      // of 66 and 62 pixels give 128 / 16 / 2 = 4.
      sizes.push_back({((p[below + 1].x - p[below].x) + (p[i + 1].x - p[i].x)) / across / 2,
                       ((p[below + 1].y - p[i + 1].y) + (p[below].y - p[i].y)) / down / 2});
    }
  }
  return sizes;
}

QVPointF AlignmentGrid::ModuleCentre(int column, int row) const {
  // Alignment centres are module indices; the half moves from the module's edge to its middle, so
  // 6 becomes 6.5.
  return {m_version->alignmentCentres()[column] + 0.5f, m_version->alignmentCentres()[row] + 0.5f};
}

std::vector<AlignmentGrid::Block> AlignmentGrid::PlanSamplingBlocks() const {
  const int cells = Size() - 1;
  BitMatrix covered(cells, cells);
  std::vector<Block> blocks;
  for (int row = 0; row < cells; ++row) {
    for (int column = 0; column < cells; ++column) {
      // A range always exists here: rows 0 to Size() with columns 0 to Size() - 1 rest on the two
      // upper finder corners and the bottom edge. So no cell stays uncovered, though blocks may
      // overlap.
      const auto found = covered.get(column, row) ? std::nullopt : FindSamplingBlock(column, row);
      if (!found) continue;
      // Edge indices are pulled back to the outermost grid points, because MakeBlock reads nodes
      // at all four corners. With three points a side, 3 becomes 2.
      const Range range = {std::max(found->top, 0), std::max(found->left, 0), std::min(found->bottom, cells),
                           std::min(found->right, cells)};
      covered.setRegion(range.left, range.top, range.right - range.left, range.bottom - range.top);
      blocks.push_back(MakeBlock(range));
    }
  }
  return blocks;
}

// Each corner is a confirmed pattern or lies on the symbol's edge, and the range does not run from edge to edge.
bool AlignmentGrid::IsUsable(const Range& range) const {
  // If both rows, or both columns, were on the edge, all four corners would pass below without one
  // confirmed pattern.
  if ((IsEdge(range.top) && IsEdge(range.bottom)) || (IsEdge(range.left) && IsEdge(range.right))) return false;
  for (const int row : {range.top, range.bottom}) {
    for (const int column : {range.left, range.right}) {
      // The edge tests come first and keep -1 and Size() from being used as node indices.
      if (!IsEdge(row) && !IsEdge(column) && !m_nodes[row * Size() + column].confirmed) return false;
    }
  }
  return true;
}

// The smallest usable range round a cell; one between four patterns goes before one that reaches an edge.
std::optional<AlignmentGrid::Range> AlignmentGrid::FindSamplingBlock(int column, int row) const {
  const auto cost = [&](const Range& range) {
    // Pairs compare the flag first, so a 2 x 2 range between patterns beats a range of 2 cells
    // that touches an edge.
    return std::pair(IsEdge(range.top) || IsEdge(range.left) || IsEdge(range.bottom) || IsEdge(range.right),
                     (range.right - range.left) * (range.bottom - range.top));
  };
  std::optional<Range> best;
  for (int top = row; top >= -1; --top) {
    for (int left = column; left >= -1; --left) {
      for (int right = column + 1; right <= Size(); ++right) {
        for (int bottom = row + 1; bottom <= Size(); ++bottom) {
          const Range range = {top, left, bottom, right};
          // The strict comparison keeps the first of equally cheap ranges.
          if ((!best || cost(range) < cost(*best)) && IsUsable(range)) best = range;
        }
      }
    }
  }
  return best;
}

AlignmentGrid::Block AlignmentGrid::MakeBlock(const Range& range) const {
  // The outer blocks reach on to the symbol's edge. A corner on the edge stands on the grid's outer point, which is
  // taken where the transform put it when its pattern was not confirmed, never at its negated x.
  const auto boundary = [&](int index) {
    // For version 7, with 45 modules and centres 6, 22 and 38, the boundaries are 0, 22 and 45.
    // Neighbouring blocks then meet at modules 21 and 22 without sharing one.
    if (index == 0) return 0;
    return index == Size() - 1 ? m_version->getDimensionForVersion() : m_version->alignmentCentres()[index];
  };
  Block block;
  block.modules = QVRect::FromCorners({boundary(range.left), boundary(range.top)},
                                      {boundary(range.right) - 1, boundary(range.bottom) - 1});
  const QuadPoints corners = {
      {{range.left, range.top}, {range.right, range.top}, {range.right, range.bottom}, {range.left, range.bottom}}};
  for (int i = 0; i < 4; ++i) {
    // These stay at pattern centres even in outer blocks: modules from 0 on are sampled by
    // extending the transform beyond 6.5. Both arrays use the same clockwise order, so equal
    // indices form a pair.
    block.moduleCorners[i] = ModuleCentre(corners[i].x, corners[i].y);
    block.imageCorners[i] = m_nodes[corners[i].y * Size() + corners[i].x].position;
  }
  return block;
}

}  // namespace quorvex::codec::qrcode

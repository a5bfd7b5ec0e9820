#pragma once

#include <optional>
#include <vector>

#include "platform/imaging/transform.h"
#include "symbology/qr/version.h"

namespace quorvex::codec::qrcode {

// Where the alignment patterns of a large symbol really lie. Sampling between them follows a bend or a distortion
// that one transform cannot.
class AlignmentGrid {
 public:
  // A part of the symbol with a transform of its own.
  struct Block {
    QVRect modules;
    QuadPointsF moduleCorners;
    QuadPointsF imageCorners;
  };

  // Looks for each pattern near where the transform puts it. Nothing when fewer than half are there.
  static std::optional<AlignmentGrid> Measure(const QVMatrix& binaryImage, const QRVersion& version,
                                              const Matrix3& transform, QVPointF moduleSize);

  // Covers the symbol with blocks that are as small as the patterns that were found allow.
  std::vector<Block> PlanSamplingBlocks() const;

  // The points per side, and all points row by row with the x of those that were not confirmed negated.
  int Size() const { return static_cast<int>(m_version->alignmentCentres().size()); }
  std::vector<QVPointF> SignedPoints() const;
  // The module pitch along x and along y in each cell between four neighbouring points, row by row.
  std::vector<QVPointF> CellModuleSizes() const;

 private:
  struct Node {
    QVPointF position;
    bool confirmed = false;
  };

  // Inclusive indices of grid lines; -1 and Size() stand for the symbol's edges.
  struct Range {
    int top;
    int left;
    int bottom;
    int right;
  };

  explicit AlignmentGrid(const QRVersion& version) : m_version(&version) {}

  QVPointF ModuleCentre(int column, int row) const;
  bool IsEdge(int index) const { return index < 0 || index >= Size(); }
  bool IsUsable(const Range& range) const;
  std::optional<Range> FindSamplingBlock(int column, int row) const;
  Block MakeBlock(const Range& range) const;

  const QRVersion* m_version;
  std::vector<Node> m_nodes;  // Row by row.
};

}  // namespace quorvex::codec::qrcode

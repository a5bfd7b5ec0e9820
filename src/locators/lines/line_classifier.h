#pragma once

#include <array>
#include <optional>

#include "locators/lines/line_locator_base.h"

namespace quorvex::qcr {

// What a line can be the edge of, and the lines that say so.
struct LineClass {
  uint8_t kind = line_state::kExamined;   // or kBar, kFinderSide or kLSide
  std::array<LineNeighbour, 2> partners;  // at the line's start and at its end
  // The other arm of an L is in two pieces: the second partner is the piece at the corner, the first continues it.
  bool hasBrokenArm = false;
};

// A bar has no comparable line across its ends, the arm of a DataMatrix L has one, the side of a finder pattern two.
class LineClassifier : public QCRLineSegsLocatorBase {
 public:
  using QCRLineSegsLocatorBase::QCRLineSegsLocatorBase;

  // `dataMatrixRatio` is the smallest ratio of rows to columns, when positive. The source, the line set and whether
  // the lines are drawn are the base's, so they are not passed.
  LineClass ClassifyLineByEndNeighbours(int line, float dataMatrixRatio);

 private:
  std::optional<LineNeighbour> FindCollinearContinuation(const QV_ContourLine& line, const LineNeighbour& piece) const;

  std::array<Neighbours, 2> m_neighbours;
};

}  // namespace quorvex::qcr

#pragma once

#include <map>
#include <optional>

#include "platform/core/point.h"
#include "platform/imaging/matrix.h"

namespace quorvex::qcr {

// The run counts on which the probe positions of one side of a stacked zone agreed, and the most common of them.
class RunCountVotes {
 public:
  static constexpr int kNoMode = -1;
  // A position whose count falls below this share of the mode has left the symbol.
  static constexpr float kLeastShareOfMode = 0.8f;

  void Add(int runCount);
  // Drops the counts clearly below the largest one that enough positions support, and takes the count of most
  // positions, the larger of equals, as the mode; none unless it holds over three tenths of the positions.
  void UpdateMode();
  int Mode() const { return m_mode; }
  bool IsMiss(int runCount) const;
  // Two misses in a row end a sweep once the mode is the count of a long symbol.
  bool MissesEndSweep(int misses) const;
  // The smallest count held by a fifth of the mode's positions, which the side keeps; none without votes.
  std::optional<int> ChosenCount() const;

 private:
  std::map<int, int> m_votes;  // positions by run count
  int m_mode = kNoMode;
};

// Widens a low patch of bars to the ends of its symbol, where other symbols may lie close above and below. The corners
// run clockwise from the top left; `tilt` is the degrees by which the bars lean. A run above `runLimit` ends a symbol.
std::optional<QuadPoints> TraceStackedZone(const QVMatrix& image, QuadPoints corners, int runLimit, int tilt);

}  // namespace quorvex::qcr

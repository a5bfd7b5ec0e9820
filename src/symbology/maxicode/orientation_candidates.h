#pragma once

#include <vector>

#include "platform/imaging/matrix.h"

namespace quorvex::codec::maxicode {

struct Bullseye {
  QVPoint centre;
  QVPoint size;  // The outer diameters along x and y.
};

// One of the eight ways in which a symbol can lie along the axes of the image.
struct Pose {
  int quarterTurns = 0;  // Clockwise, after the mirroring.
  bool mirrored = false;
};

// A place where an orientation pattern may lie. Scores are per mille.
struct MaxiCodeOrientationCandidate {
  QVPoint point;     // Of the pattern's reference module.
  int rawScore = 0;  // How well the colours of its modules match.
  int score = 0;     // The mean of that and of how near it is to the expected place.
};
using Candidates = std::vector<MaxiCodeOrientationCandidate>;

class OrientationCandidateFinder {
 public:
  // The bullseye must be at least two pixels wide and high.
  OrientationCandidateFinder(const QVMatrix& binary, const Bullseye& bullseye);

  // The best first.
  Candidates CollectMaxiCodeOrientationCandidates(int group, const Pose& pose) const;

 private:
  QuadPoints PlaceMaxiCodeOrientationGroup(int group, const Pose& pose) const;
  QVRect SearchWindow(int group, const Pose& pose) const;
  bool ShowsPatternNear(int group, QVPoint point, const QuadPoints& offsets) const;
  int ScoreColours(int group, QVPoint point, const QuadPoints& offsets) const;
  void AdjustMaxiCodeCandidateScores(Candidates& candidates, int group, const Pose& pose) const;

  const QVMatrix& m_binary;
  Bullseye m_bullseye;
  QVPoint m_moduleSize;
  // Where a module's centre can be: well inside the ink, or well outside it.
  QVMatrix m_eroded;
  QVMatrix m_dilated;
};

}  // namespace quorvex::codec::maxicode

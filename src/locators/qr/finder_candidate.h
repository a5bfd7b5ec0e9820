#pragma once

#include <array>
#include <vector>

#include "codemodel/area_records.h"
#include "platform/core/line_segment.h"

namespace quorvex::qcr {

enum class FinderKind { Qr = 1, MicroQr = 2, Undecided = 3 };

enum class FinderAspect { Unknown = -1, Square = 0, Oblong = 1, VeryOblong = 2 };

// From the ratio of two neighbouring sides, a over b, inverted when below 1.
FinderAspect AspectOfSides(float a, float b);

// The best timing probes of a square read as one kind: the better and the worse score, -1 for none.
struct TimingScores {
  int better = -1;
  int worse = -1;
};

// Which reading of a square holds, and the kind that it gives: `isMicro` tells that the Micro QR reading is taken.
struct FinderReading {
  bool isMicro = false;
  FinderKind kind = FinderKind::Undecided;
};

// A Micro QR pattern has timing along both its outer rows, where a QR pattern's timing runs farther than a Micro QR
// symbol reaches; a kind that is not wanted is never taken. `current` is the kind known before.
FinderReading ChooseFinderReading(TimingScores qr, TimingScores micro, bool qrEnabled, bool microEnabled,
                                  FinderKind current);

// A dark square that may be a QR or Micro QR finder pattern. Its position in the list of a run is its id.
// Side i runs from corner i to corner i + 1, clockwise. A plain value: it is copied whole, and its fields keep no
// stored order, as it is never written out. This is `QRFinderCandidate`, the one record of the contour and line
// searches. Its outward lines are the only side lines it keeps: no search reads a second ring of them, so none is
// made.
struct QRFinderPatternCandidate {
  static constexpr int kNone = -1;

  QVPoint Corner(int index) const { return corners[index & 3]; }
  QV_LineSegmentEnhanced Side(int index) const { return {Corner(index), Corner(index + 1)}; }
  int SideScore(int side) const { return sideScores[side & 3]; }
  const QV_LineSegmentEnhanced& OutwardLine(int side) const { return outwardLines[side & 3]; }
  bool HasTiming(int line) const { return timingLines[line].score > 0; }
  bool HasAnyTiming() const { return HasTiming(0) || HasTiming(1); }
  // Frees the pattern for another triple.
  void Release() {
    used = false;
    linkSide = secondLinkSide = kNone;
    partners.fill(kNone);
  }

  // From the locator that found the square.
  QuadPoints corners;
  QVPoint centre;
  int producerScore = 0;
  float moduleSize = -1.0f;  // below 1 when unknown
  FinderAspect aspect = FinderAspect::Unknown;
  int confidence = 100;

  // From the check of its surroundings.
  float area = 0;
  FinderKind kind = FinderKind::Undecided;
  std::array<QV_LineSegmentEnhanced, 4> outwardLines;  // from the middle of each side, two pattern widths long
  std::array<int, 4> sideScores{};                     // how likely the symbol goes on beyond a side; negative if not
  std::array<int, 4> sideOrder{};                      // the most promising side first
  // The candidate's two point pairs (`QRCandidatePointPair`): the ends of a timing line, its module size and its
  // score, (-1, -1) and -1 until found. Beyond the side before, and the side after, the timing corner.
  std::array<CodeAreaFinderLine, 2> timingLines;
  int timingCorner = kNone;

  // From the assembly.
  std::array<int, 4> partners{kNone, kNone, kNone, kNone};  // the candidate beyond each side
  int linkSide = kNone;
  int secondLinkSide = kNone;  // of the corner pattern of a triple
  int linkScore = 0;
  bool used = false;
};

using QRFinderCandidates = std::vector<QRFinderPatternCandidate>;

// The pattern as a code area records it, in the slot of one vertex.
void RecordFinderPattern(QRInfo& info, int slot, const QRFinderPatternCandidate& pattern, int innerCorner);

enum class ShorterLeg { Neither = 0, ToB = 1, ToC = -1 };

// Three patterns of one symbol. Clockwise from the corner pattern A comes C, then the free corner, then B.
struct AssembledQRPatternIndex {
  int b = 0;
  int a = 0;
  int c = 0;
  ShorterLeg shorterLeg = ShorterLeg::Neither;
};

}  // namespace quorvex::qcr

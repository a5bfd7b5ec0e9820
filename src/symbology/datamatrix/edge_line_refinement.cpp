#include "symbology/datamatrix/edge_line_refinement.h"

#include <algorithm>
#include <vector>

#include "symbology/datamatrix/timing_runs.h"

namespace quorvex::codec::datamatrix {
namespace {

using EdgeLineRefinementLine = QV_LineSegmentEnhanced;

// The share of the pixels of one colour, without the line's last pixel.
float ColourFractionOnSegment(const QVMatrix& image, QVPoint from, QVPoint to, uint8_t colour) {
  const EdgeLineRefinementLine line(image.ClampPoint(from), image.ClampPoint(to));
  const int main = line.GetLineDirectionStatus(), minor = 1 - main;
  const int length = std::abs(line.Delta()[main]);
  if (length == 0) return 0;

  const float slope = static_cast<float>(line.Delta()[minor]) / length;
  int count = 0;
  for (int i = 0; i < length; ++i) {
    QVPoint pixel = line.Start();
    pixel[main] += line.Delta()[main] > 0 ? i : -i;
    pixel[minor] = MathUtils::round(pixel[minor] + std::max(i - 1, 0) * slope);
    count += image.at(image.ClampPoint(pixel)) == colour;
  }
  return static_cast<float>(count) / length;
}

struct Candidate {
  EdgeLineRefinementLine line;
  float score = 0;        // The dark share of a solid border, the colour changes of a timing one.
  bool plausible = true;  // A timing border has to have even runs.
};

Candidate RateLine(const QVMatrix& image, const EdgeLineRefinementLine& line, BorderKind kind, float moduleSize) {
  if (kind == BorderKind::Solid) return {line, ColourFractionOnSegment(image, line.Start(), line.End(), kInk)};

  const std::vector<int> lengths = RunsBetween(image, line.Start(), line.End(), LineEnd::Excluded);
  Candidate candidate = {line, std::max<float>(std::ssize(lengths) - 1, 0), false};
  if (lengths.size() > 2) {
    RunList closedRuns = {{lengths.begin() + 1, lengths.end() - 1}, image.IsInk(image.ClampPoint(line.Start()))};
    MergeThinRuns(closedRuns, moduleSize > 4 ? 2 : 1, moduleSize);
    candidate.plausible = MeasureTimingPattern(closedRuns).has_value();
  }
  return candidate;
}

// Among equals the one nearest to the middle wins.
int FindBestCandidate(const std::vector<Candidate>& candidates) {
  const int count = static_cast<int>(candidates.size());
  int best = -1;
  for (int i = 1, index = count / 2; i <= count; index += i % 2 == 1 ? -i : i, ++i) {
    if (candidates[index].plausible && (best < 0 || candidates[index].score > candidates[best].score)) best = index;
  }
  if (best >= 0) return best;
  return static_cast<int>(std::ranges::max_element(candidates, {}, &Candidate::score) - candidates.begin());
}

EdgeLineRefinementLine SelectPlateauCentreLine(const std::vector<Candidate>& candidates, int best, BorderKind kind) {
  constexpr float kSolidTolerance = 0.2f;
  constexpr int kMinTimingTolerance = 3;
  const float peak = candidates[best].score;
  const float tolerance =
      kind == BorderKind::Solid ? kSolidTolerance : std::max(static_cast<int>(peak) / 5, kMinTimingTolerance);
  const auto isOnPlateau = [&](int i) {
    return i >= 0 && i < std::ssize(candidates) && candidates[i].score <= peak &&
           peak - candidates[i].score < tolerance;
  };
  int low = best, high = best;
  while (isOnPlateau(low - 1)) --low;
  while (isOnPlateau(high + 1)) ++high;

  if ((high - low) % 2 == 0) return candidates[(low + high) / 2].line;
  const auto middle = [&](int vertex) {
    return RoundPoint(
        MidPoint(ToFloat(candidates[low].line.GetVertex(vertex)), ToFloat(candidates[high].line.GetVertex(vertex))));
  };
  return {middle(0), middle(1)};
}

// The contrast across a line; 0 unless it looks like the border. `beside` leads into a solid border's modules, and
// out of a timing border's.
int ScoreEdgeLine(const QVMatrix& image, QVPoint from, QVPoint to, QVPoint beside, BorderKind kind) {
  constexpr float kMinUniformShare = 0.8f;
  constexpr float kMaxLightShareOfTiming = 0.7f;
  const bool solid = kind == BorderKind::Solid;
  const float uniformShare = ColourFractionOnSegment(image, from + beside, to + beside, solid ? kInk : kPaper);
  if (uniformShare < kMinUniformShare) return 0;
  if (!solid && ColourFractionOnSegment(image, from - beside, to - beside, kPaper) > kMaxLightShareOfTiming) return 0;

  int contrast = 0;
  WalkLine(image, from, to, LineEnd::Excluded, [&](QVPoint pixel) {
    contrast += image.at(image.ClampPoint(pixel + beside)) - image.at(image.ClampPoint(pixel - beside));
  });
  return static_cast<int>(uniformShare * (solid ? contrast : -contrast));
}

}  // namespace

bool RefineEdgeLine(const QVMatrix& binaryImage, EdgeLineRefinementLine& line, BorderKind kind, float moduleSize) {
  constexpr int kMaxShifts = 8;
  constexpr float kMinSolidShare = 0.7f;
  constexpr float kMinTimingTransitions = 11;
  const int step = std::max(MathUtils::round(moduleSize / 4), 1);
  const int shifts = std::clamp(MathUtils::round(2 * moduleSize), 0, kMaxShifts);

  // Only the lines tried are candidates. A plateau of a line too poor to be accepted could otherwise run onto lines
  // never tried, which have no position, and the caller, which intersects the borders it does not accept as well,
  // would find the symbol's grid at the image's origin.
  std::vector<Candidate> candidates(2 * shifts + 1);
  // One line is moved to and fro, one step further to each side each time: to the left of the given one, then as far
  // to its right. Each move is rounded to whole pixels where it is made.
  EdgeLineRefinementLine moved = line;
  candidates[shifts] = RateLine(binaryImage, moved, kind, moduleSize);
  for (int shift = 1; shift <= shifts; ++shift) {
    moved.TranslateBasedOnDirection(Direction::Left, (2 * shift - 1) * step);
    candidates[shifts - shift] = RateLine(binaryImage, moved, kind, moduleSize);
    moved.TranslateBasedOnDirection(Direction::Right, 2 * shift * step);
    candidates[shifts + shift] = RateLine(binaryImage, moved, kind, moduleSize);
  }
  const int best = FindBestCandidate(candidates);
  line = SelectPlateauCentreLine(candidates, best, kind);
  return candidates[best].score >= (kind == BorderKind::Solid ? kMinSolidShare : kMinTimingTransitions);
}

bool ExhaustiveEdgeLineSearch(const QVMatrix& binaryImage, EdgeLineRefinementLine& line, bool horizontal,
                              BorderKind kind, float moduleSize, const QVTimeoutChecker* timeoutChecker) {
  constexpr float kReachModules = 5;
  const int axis = horizontal ? 1 : 0;
  const QVPoint beside = horizontal ? QVPoint(0, -1) : QVPoint(1, 0);
  const int limit = horizontal ? binaryImage.GetRows() : binaryImage.GetCols();
  const auto firstOf = [&](QVPoint end) {
    return std::max(end[axis] - MathUtils::trunc(kReachModules * moduleSize), 0) + 1;
  };
  const auto endOf = [&](QVPoint end) {
    return std::min(firstOf(end) + MathUtils::trunc(2 * kReachModules * moduleSize), limit);
  };

  int bestScore = 0;
  EdgeLineRefinementLine best = line;
  QVPoint from = line.Start(), to = line.End();
  // The clock is read before every hundredth line of a pass.
  constexpr int kLinesPerTimeCheck = 100;
  for (from[axis] = firstOf(line.Start()); from[axis] < endOf(line.Start()); ++from[axis]) {
    for (to[axis] = firstOf(line.End()); to[axis] < endOf(line.End()); ++to[axis]) {
      if ((to[axis] - firstOf(line.End())) % kLinesPerTimeCheck == 0 && IsNeedExiting(timeoutChecker)) return false;
      const int score = ScoreEdgeLine(binaryImage, from, to, beside, kind);
      if (score <= bestScore) continue;
      bestScore = score;
      best = {from, to};
    }
  }
  line = best;
  return bestScore > 0;
}

}  // namespace quorvex::codec::datamatrix

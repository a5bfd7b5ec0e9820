#include "symbology/maxicode/orientation_candidates.h"

#include <algorithm>

#include "platform/imaging/image_process.h"
#include "symbology/maxicode/reference_points.h"

namespace quorvex::codec::maxicode {
namespace {

constexpr int kOrientationCandidatesPerfect = 1000;
constexpr QVPoint kCentreModule = {14, 16};

struct OrientationGroup {
  QuadPoints modules;  // The reference module, the pattern's two others, and a neighbour that is always light.
  std::array<bool, 4> isDark;
};

// ISO/IEC 16023, 4.2.1.2.
constexpr OrientationGroup MaxiCodeOrientationGroups[kGroups] = {
    {{{{11, 10}, {10, 9}, {11, 9}, {11, 11}}}, {true, true, true, false}},
    {{{{17, 10}, {17, 9}, {18, 10}, {16, 9}}}, {false, false, false, false}},
    {{{{20, 16}, {21, 16}, {20, 17}, {19, 16}}}, {true, false, true, false}},
    {{{{17, 22}, {17, 23}, {16, 23}, {16, 21}}}, {true, true, false, false}},
    {{{{11, 22}, {10, 23}, {10, 22}, {11, 21}}}, {false, true, true, false}},
    {{{{8, 16}, {7, 16}, {7, 15}, {9, 16}}}, {true, false, true, false}},
};
constexpr int kAllLightGroup = 1;

// The top left corners of the search windows, from the centre in sixteenths of the bullseye's size: clockwise for an
// upright symbol, and for one on its side.
constexpr QVPoint kSearchOrigins[2][kGroups] = {
    {{-9, -14}, {3, -14}, {8, -3}, {3, 8}, {-9, 8}, {-14, -3}},
    {{8, -9}, {8, 3}, {-3, 8}, {-14, 3}, {-14, -9}, {-3, -14}},
};

// An offset along the symbol's rows and columns as it appears in the image.
QVPoint InImage(QVPoint offset, const Pose& pose) {
  if (pose.mirrored) offset.x = -offset.x;
  for (int turn = 0; turn < pose.quarterTurns; ++turn) offset = {-offset.y, offset.x};
  return offset;
}

// A size in the image as measured along the symbol's rows and columns.
QVPoint InSymbol(QVPoint size, const Pose& pose) { return pose.quarterTurns % 2 ? QVPoint{size.y, size.x} : size; }

// The share of pixels of the colour in a diamond, per mille and rounded down; nothing when the diamond leaves the
// image.
std::optional<int> ShareInDiamond(const QVMatrix& binary, QVPoint centre, QVPoint half, bool isDark) {
  if (!binary.isValidPoint(centre - half) || !binary.isValidPoint(centre + half)) return std::nullopt;
  int64_t ink = 0;
  int64_t total = 0;
  for (int dy = -half.y; dy <= half.y; ++dy) {
    const int reach = half.y == 0 ? half.x : (half.y - std::abs(dy)) * half.x / half.y;
    const uint8_t* middle = binary.ptr(centre.y + dy) + centre.x;
    ink += std::count(middle - reach, middle + reach + 1, kInk);
    total += 2 * reach + 1;
  }
  return static_cast<int>((isDark ? ink : total - ink) * kOrientationCandidatesPerfect / total);
}

}  // namespace

OrientationCandidateFinder::OrientationCandidateFinder(const QVMatrix& binary, const Bullseye& bullseye)
    : m_binary(binary), m_bullseye(bullseye), m_moduleSize(RoundPoint(ToFloat(bullseye.size) / 10)) {
  const int width = std::max(bullseye.size.x / 20, 1);
  const int height = std::max(bullseye.size.y / 20, 1);
  m_eroded = QVBlur::Morphology(binary, MorphOperation::Erode, MorphShape::Rectangle, width, height);
  m_dilated = QVBlur::Morphology(binary, MorphOperation::Dilate, MorphShape::Rectangle, width, height);
}

Candidates OrientationCandidateFinder::CollectMaxiCodeOrientationCandidates(int group, const Pose& pose) const {
  constexpr int kGoodScore = 800;
  constexpr int kFairScore = 680;
  constexpr size_t kPlacesForFair = 3;
  const QuadPoints offsets = PlaceMaxiCodeOrientationGroup(group, pose);
  const QVRect window = SearchWindow(group, pose);
  // The all-light pattern matches over a wide area.
  const QVPoint coarseStep = {std::max(m_moduleSize.x / 10, 1), std::max(m_moduleSize.y / 10, 1)};
  const QVPoint step = group == kAllLightGroup ? coarseStep : QVPoint{1, 1};

  Candidates candidates;
  Candidates fair;
  for (int y = window.y; y < window.Bottom(); y += step.y) {
    for (int x = window.x; x < window.Right(); x += step.x) {
      if (!ShowsPatternNear(group, {x, y}, offsets)) continue;
      const int score = ScoreColours(group, {x, y}, offsets);
      if (score >= kFairScore) (score > kGoodScore ? candidates : fair).push_back({{x, y}, score});
    }
  }
  // A fair match counts only when it is among the three best.
  std::ranges::stable_sort(fair, std::greater{}, &MaxiCodeOrientationCandidate::rawScore);
  for (size_t i = 0; i < fair.size() && candidates.size() < kPlacesForFair; ++i) candidates.push_back(fair[i]);

  AdjustMaxiCodeCandidateScores(candidates, group, pose);
  std::ranges::stable_sort(candidates, std::greater{}, &MaxiCodeOrientationCandidate::score);
  return candidates;
}

// The offsets of the group's modules from its reference module, which lies in an even row.
QuadPoints OrientationCandidateFinder::PlaceMaxiCodeOrientationGroup(int group, const Pose& pose) const {
  const QuadPoints& modules = MaxiCodeOrientationGroups[group].modules;
  const QVPoint pitch = InSymbol(m_moduleSize, pose);
  QuadPoints offsets;
  std::ranges::transform(modules, offsets.begin(), [&](QVPoint module) {
    const QVPoint distance = module - modules[0];
    return InImage({distance.x * pitch.x + module.y % 2 * pitch.x / 2, distance.y * pitch.y}, pose);
  });
  return offsets;
}

QVRect OrientationCandidateFinder::SearchWindow(int group, const Pose& pose) const {
  const int place = (pose.mirrored ? kGroups + 1 - group : group) + pose.quarterTurns / 2 * (kGroups / 2);
  const QVPoint origin = kSearchOrigins[pose.quarterTurns % 2][place % kGroups];
  const auto& [centre, size] = m_bullseye;
  const QVRect window{centre.x + origin.x * size.x / 16, centre.y + origin.y * size.y / 16, 3 * size.x / 8,
                      3 * size.y / 8};
  return window.Intersect({m_moduleSize.x + 1, m_moduleSize.y + 1, m_binary.GetCols() - 2 * m_moduleSize.x - 3,
                           m_binary.GetRows() - 2 * m_moduleSize.y - 3});
}

// The reference module has its colour exactly there, and the pattern's other two have theirs within a pixel.
bool OrientationCandidateFinder::ShowsPatternNear(int group, QVPoint point, const QuadPoints& offsets) const {
  constexpr QVPoint kNeighbourhood[] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
  const QVMatrix& image = group == kAllLightGroup ? m_dilated : m_eroded;
  const auto& isDark = MaxiCodeOrientationGroups[group].isDark;
  const auto isNear = [&](int module) {
    return std::ranges::any_of(
        kNeighbourhood, [&](QVPoint step) { return image.IsInk(point + offsets[module] + step) == isDark[module]; });
  };
  return image.IsInk(point) == isDark[0] && isNear(1) && isNear(2);
}

int OrientationCandidateFinder::ScoreColours(int group, QVPoint point, const QuadPoints& offsets) const {
  int sum = 0;
  for (int module = 0; module < 4; ++module) {
    const bool isDark = MaxiCodeOrientationGroups[group].isDark[module];
    sum += ShareInDiamond(m_binary, point + offsets[module], m_moduleSize / 2, isDark).value_or(0);
  }
  return sum / 4;
}

void OrientationCandidateFinder::AdjustMaxiCodeCandidateScores(Candidates& candidates, int group,
                                                               const Pose& pose) const {
  // The bullseye is nine modules wide and ten rows high.
  const QVPoint size = InSymbol(m_bullseye.size, pose);
  const QVPoint modules = MaxiCodeReferenceModules[group] - kCentreModule;
  const QVPoint expected = m_bullseye.centre + InImage({modules.x * size.x / 9, modules.y * size.y / 10}, pose);
  const double farthest = Dot(size / 2, size / 2);
  for (MaxiCodeOrientationCandidate& candidate : candidates) {
    const QVPoint error = candidate.point - expected;
    candidate.score = (candidate.rawScore + kOrientationCandidatesPerfect -
                       MathUtils::trunc(Dot(error, error) * kOrientationCandidatesPerfect / farthest)) /
                      2;
  }
}

}  // namespace quorvex::codec::maxicode

#include "symbology/maxicode/orientation_search.h"

#include <algorithm>
#include <numeric>

#include "platform/analysis/prior_iterators.h"
#include "platform/core/line_segment.h"

namespace quorvex::codec::maxicode {
namespace {

// Scores are per mille.
constexpr int kOrientationSearchPerfect = 1000;
constexpr int kExcellent = 980;
constexpr int kAcceptable = 700;

// Four patterns fix a perspective view; the others test it.
constexpr int kLeadingGroups = 4;

using GroupCandidates = std::array<Candidates, kGroups>;

// The best candidate's share of the squared scores: the fewer rivals it has, the more certain it is.
int64_t WeightOfBest(const Candidates& candidates) {
  int64_t total = 0;
  for (const auto& candidate : candidates) total += MathUtils::Square<int64_t>(candidate.score);
  return total > 0 ? MathUtils::Square<int64_t>(candidates.front().score) * kOrientationSearchPerfect / total : 0;
}

struct Selection {
  int score = 0;
  ReferencePoints references;
};

class PatternSelector {
 public:
  PatternSelector(const GroupCandidates& candidates, const Bullseye& bullseye)
      : m_candidates(candidates), m_bullseye(bullseye) {
    for (int group = 0; group < kGroups; ++group) {
      if (!candidates[group].empty()) m_found.push_back(group);
    }
    std::ranges::stable_sort(m_found, std::greater{}, [&](int group) { return WeightOfBest(candidates[group]); });
  }

  Selection SelectMaxiCodeOrientationPatterns() const {
    constexpr int kMaxCombinations = 31;
    constexpr int kMaxPoorCombinations = 11;
    if (m_found.size() < kLeadingGroups) return {};
    QVDataPriorIterater combinations(leadingChoices());
    Selection best;
    int tried = 0;
    do {
      const Selection selection = evaluate(combinations.GetCurAmbiguousWordsArray());
      if (selection.score > best.score) best = selection;
    } while (++tried < (best.score < kAcceptable ? kMaxPoorCombinations : kMaxCombinations) &&
             best.score <= kExcellent && combinations.UpdateCurAmbiguousWordsArray());
    return best;
  }

 private:
  // The model's units in a module.
  static constexpr int kModelScale = 10;

  std::vector<AmbiguousIndexValuesInfo> leadingChoices() const {
    std::vector<AmbiguousIndexValuesInfo> choices;
    for (int rank = 0; rank < kLeadingGroups; ++rank) {
      std::vector<int> indexes(m_candidates[m_found[rank]].size());
      std::iota(indexes.begin(), indexes.end(), 0);
      choices.push_back({std::move(indexes), rank + 1, rank});
    }
    return choices;
  }

  // Seven tenths of the score are for the patterns' alignment with the bullseye, one for each further pattern's fit,
  // and one for the colours.
  Selection evaluate(const std::vector<int>& chosen) const {
    Selection selection;
    ReferencePoints& references = selection.references;
    references.points.fill(kMissingPoint);
    std::ranges::copy(m_found, references.order.begin());
    int total = 0;
    const auto select = [&](int group, const MaxiCodeOrientationCandidate& candidate) {
      references.points[group] = candidate.point;
      total += candidate.rawScore / static_cast<int>(m_found.size());
    };

    QuadPointsF inImage;
    QuadPointsF inModel;
    for (int rank = 0; rank < kLeadingGroups; ++rank) {
      select(m_found[rank], m_candidates[m_found[rank]][chosen[rank]]);
      inImage[rank] = ToFloat(references.point(rank));
      inModel[rank] = ToFloat(references.module(rank) * kModelScale);
    }
    const auto toModel = QVTransform::GetPerspectiveTransform(inImage, inModel);
    if (!toModel) return {};

    const Matrix3 toImage = toModel->Inverted();
    for (const int group : std::span(m_found).subspan(kLeadingGroups)) {
      const auto [candidate, fit] = nearest(group, toImage.Map(MaxiCodeReferenceModules[group] * kModelScale));
      select(group, *candidate);
      total += fit;
    }
    const auto [alignment, diameters] = alignmentScores(references, *toModel);
    selection.score = (7 * alignment / diameters + total) / 10;
    return selection;
  }

  // The group's best candidate stands in, with a fit of 0, when none is near.
  std::pair<const MaxiCodeOrientationCandidate*, int> nearest(int group, QVPoint predicted) const {
    constexpr int kMaxCompared = 11;
    const QVPoint window = m_bullseye.size / 16;
    const QVPoint quarter = m_bullseye.size / 4;
    std::pair best{&m_candidates[group].front(), 0};
    int compared = 0;
    for (const auto& candidate : m_candidates[group]) {
      const QVPoint error = candidate.point - predicted;
      if (std::abs(error.x) >= window.x || std::abs(error.y) >= window.y) continue;
      const int fit = kOrientationSearchPerfect -
                      MathUtils::trunc(Dot(error, error) * kOrientationSearchPerfect / Dot(quarter, quarter));
      if (fit > best.second) best = {&candidate, fit};
      if (best.second > kExcellent || ++compared == kMaxCompared) break;
    }
    return best;
  }

  // How nearly the lines between opposite patterns pass through the bullseye's centre: the sum of their whole
  // scores, and how many there are.
  std::pair<int, int> alignmentScores(const ReferencePoints& references, const Matrix3& toModel) const {
    constexpr double kZeroAtSquaredDistance = 50;
    std::vector<QV_LineSegmentEnhanced> diameters;
    for (int group = 0; group < kGroups / 2; ++group) {
      const QVPoint a = references.points[group];
      const QVPoint b = references.points[group + kGroups / 2];
      if (a != kMissingPoint && b != kMissingPoint) diameters.emplace_back(toModel.Map(a), toModel.Map(b));
    }
    const QVPoint centre = CorrectedCentre(toModel.Map(m_bullseye.centre), diameters);
    int sum = 0;
    for (const auto& diameter : diameters) {
      sum += MathUtils::trunc(
          kOrientationSearchPerfect *
          (1 - MathUtils::Square<double>(diameter.CalcDistanceToPoint(centre)) / kZeroAtSquaredDistance));
    }
    return {sum, static_cast<int>(diameters.size())};
  }

  // When all three diameters miss the centre by the same offset, it is the centre that was measured wrongly.
  static QVPoint CorrectedCentre(QVPoint centre, std::span<const QV_LineSegmentEnhanced> diameters) {
    constexpr double kTolerance = 3;
    if (diameters.size() < 3) return centre;
    QVPointF summed;
    double lengths = 0;
    double lastLength = 0;
    for (const auto& diameter : diameters) {
      const QVPointF offset = MidPoint(ToFloat(diameter.Start()), ToFloat(diameter.End())) - ToFloat(centre);
      summed += offset;
      lastLength = offset.DistanceTo({});
      lengths += lastLength;
    }
    const bool agree =
        std::abs(summed.DistanceTo({}) - lengths) < kTolerance && std::abs(3 * lastLength - lengths) < kTolerance;
    return agree ? TruncPoint(ToFloat(centre) + summed / 3) : centre;
  }

  const GroupCandidates& m_candidates;
  const Bullseye& m_bullseye;
  std::vector<int> m_found;  // The most certain first.
};

}  // namespace

int MeasureAngle(const ReferencePoints& references, const Pose& pose) {
  constexpr int kMaxDisagreement = 4;
  constexpr int kMinTilt = 4;
  struct Row {
    int left;
    int right;
    int weight;
  };
  // A row with a missing pattern is left out and the others decide. Taking the missing place (-1, -1) as a point
  // would make the rows disagree and give the pose's angle alone: of 432 drawn symbols (three texts, two sizes,
  // eight poses, tilts from -8 to 10 degrees) 332 read that way, against 338.
  std::vector<int> angles;
  for (const Row& row : {Row{0, 1, 1}, Row{5, 2, 2}, Row{4, 3, 1}}) {
    QV_LineSegmentEnhanced line(references.points[row.left], references.points[row.right]);
    if (line.Start() == kMissingPoint || line.End() == kMissingPoint) continue;
    // In a mirror image the rows run from right to left; taken the other way, a tilted one would come out turned
    // by half a turn more, and the mirror image turned by 270 degrees and tilted by 6 reads nothing.
    if (pose.mirrored) line.SwapVertices();
    angles.insert(angles.end(), row.weight, line.GetAngle());
  }
  const int poseAngle = 90 * pose.quarterTurns;
  if (angles.empty() || std::ranges::max(angles) - std::ranges::min(angles) > kMaxDisagreement) return poseAngle;
  const int angle = MathUtils::round(std::accumulate(angles.begin(), angles.end(), 0.0) / angles.size());
  return MathUtils::AngleDistance(angle, 0, 90) < kMinTilt ? poseAngle : angle;
}

std::optional<Orientation> AnalyseMaxiCodeBullseye(const QVMatrix& binary, const Bullseye& bullseye,
                                                   MirrorMode mirrorMode) {
  // A bullseye of a pixel or none both ways would leave the distance penalty of a candidate nothing to divide by.
  if (!binary.isValidPoint(bullseye.centre) || !binary.isValidPoint(bullseye.size) ||
      std::max(bullseye.size.x, bullseye.size.y) < 2) {
    return std::nullopt;
  }
  const OrientationCandidateFinder finder(binary, bullseye);
  Selection best;
  Pose bestPose;
  for (const bool mirrored : {false, true}) {
    if (mirrorMode == (mirrored ? MM_NORMAL : MM_MIRROR)) continue;
    for (int quarterTurns = 0; quarterTurns < 4; ++quarterTurns) {
      const Pose pose{quarterTurns, mirrored};
      GroupCandidates candidates;
      for (int group = 0; group < kGroups; ++group) {
        candidates[group] = finder.CollectMaxiCodeOrientationCandidates(group, pose);
      }
      const Selection selection = PatternSelector(candidates, bullseye).SelectMaxiCodeOrientationPatterns();
      if (selection.score <= best.score) continue;
      best = selection;
      bestPose = pose;
    }
  }
  if (best.score < kAcceptable) return std::nullopt;
  best.references.mirrored = bestPose.mirrored;
  return Orientation{best.references, MeasureAngle(best.references, bestPose)};
}

}  // namespace quorvex::codec::maxicode

#include "symbology/oned/patch_code_decoder.h"

#include <algorithm>

#include "settings/format_specification.h"
#include "symbology/oned/width_scores.h"
#include "symbology/oned/zone_result.h"

namespace quorvex::qcr {
namespace {

struct Patch {
  const char* name;
  std::array<int, 4> bars;  // in modules; every space has two
};

// `PatchPatternTable`, the bars alone, the spaces being all narrow, with each patch's name beside its widths. A patch
// is only ever named from this table by a winning index, so no look-up for an index beyond it (`GetPatchName`) is
// needed.
constexpr Patch kPatches[] = {{"Patch 1", {5, 5, 2, 2}}, {"Patch 2", {5, 2, 2, 5}}, {"Patch 3", {5, 2, 5, 2}},
                              {"Patch 4", {2, 5, 5, 2}}, {"Patch T", {2, 5, 2, 5}}, {"Patch 6", {2, 2, 5, 5}}};
constexpr std::array kPatchCodeDecoderSpaces = {2, 2, 2};
constexpr int kPatchCodeDecoderBarModules = 14;
constexpr int kPatchRuns = 7;

// Left, top, right and bottom; a side's probe lines run along the axis `side % 2`.
constexpr int kSides = 4;
constexpr int kVotesNeeded = 4;

// The run lengths of the window are not kept: nothing reads them once the bars are scored.
struct PatchMatch {
  int patch = 0;
  int score = 0;
  int threshold = 0;
  float narrowWidth = 0;  // kept with each match rather than in a decoder field (`m_fNarrowWidth`)
  QVPoint first;          // the outer pixels of the four bars
  QVPoint last;
  int side = 0;
};

// The score that a window of bars must pass. Small bars cannot fit well, so theirs is lower; but only for that window:
// were the allowance to add up along a line, a long run of small windows, as noise gives, would pass any score.
constexpr int kScoreThreshold = 65;
constexpr int kSmallBarAllowance = 15;
constexpr float kSmallUnit = 2;
// Below a pixel a module cannot tell a wide bar from a narrow one, and noise is full of such windows.
constexpr float kLeastUnit = 1;

std::optional<PatchMatch> MatchPatchPattern(std::span<const OnedRun> runs) {
  for (size_t i = !runs.empty() && IsBarRun(runs[0]) ? 0 : 1; i + kPatchRuns <= runs.size(); i += 2) {
    const auto width = [&](size_t element) { return runs[i + element].normalizedLength; };
    const float unit =
        static_cast<float>(runs[i].length + runs[i + 2].length + runs[i + 4].length + runs[i + 6].length) /
        kPatchCodeDecoderBarModules;
    if (unit < kLeastUnit) continue;
    // Kept: the allowance for small bars lowers the threshold of this window only. Carried over to every later
    // window, as a running threshold would, it would fall by 15 with each small window of a line until any
    // noise passed as a patch code.
    const int threshold = unit < kSmallUnit ? kScoreThreshold - kSmallBarAllowance : kScoreThreshold;
    PatchMatch best{
        .threshold = threshold, .narrowWidth = 2 * unit, .first = runs[i].startPoint, .last = runs[i + 6].endPoint};
    for (int patch = 0; patch < std::ssize(kPatches); ++patch) {
      const int score = CalcWidthMatchScore(std::array{width(0), width(2), width(4), width(6)}, kPatches[patch].bars);
      if (score <= best.score) continue;
      best.patch = patch;
      best.score = score;
    }
    // The best row is chosen on the raw scores, then capped at a full score, so that the confidence that sums them
    // stays in range whatever the scorer gives.
    best.score = std::min(best.score, kFullScore);
    // The spaces are scored at the module that they imply, half their mean: taken as the module itself, a space of
    // two modules would lie a whole module from every space measured and no patch would ever pass.
    if (best.score > threshold &&
        CalcWidthMatchScore(std::array{width(1), width(3), width(5)}, kPatchCodeDecoderSpaces) != 0) {
      return best;
    }
  }
  return std::nullopt;
}

// How far above its threshold a match has to be: the more sides agree, the less.
int RequiredMargin(std::span<const PatchMatch> matches) {
  size_t mostAlike = 0;
  for (size_t i = 0; matches.size() >= 3 && i < 2; ++i) {
    const size_t alike = std::ranges::count_if(matches.subspan(i), [&](const PatchMatch& other) {
      const float ratio = matches[i].narrowWidth / other.narrowWidth;
      return other.patch == matches[i].patch && ratio > 0.9f && ratio < 1.1f;
    });
    mostAlike = std::max(mostAlike, alike);
  }
  return mostAlike == 4 ? 0 : mostAlike == 3 ? 5 : 10;
}

// A search over the page of its own: it needs none of the row machinery, so it is no linear decoder with a fragment
// decoder of empty slots.
class QCRPatchCodeDecoder {
 public:
  QCRPatchCodeDecoder(const QVMatrix& image, const PatchCodeSearchingMarginSetting& margins)
      : m_image(image), m_size(image.GetCols(), image.GetRows()) {
    const std::array given = {margins.left, margins.top, margins.right, margins.bottom};
    for (int side = 0; side < kSides; ++side) {
      const int64_t extent = m_size[side % 2];
      const int64_t pixels = margins.measuredByPercentage ? given[side] * extent / 100 : given[side];
      // A strip wider than the image would lay its lines beyond the opposite border.
      m_sides[side].margin = static_cast<int>(std::clamp<int64_t>(pixels, 0, extent));
    }
  }

  QVRef<codec::Result> Decode() {
    // Where the lines cross the image, as shares of its width or height.
    constexpr std::array kPositions = {0.11f, 0.22f, 0.33f, 0.44f, 0.55f, 0.66f, 0.77f, 0.88f};
    for (const float position : kPositions) {
      const std::vector<PatchMatch> accepted = Vote(MatchSides(position));
      const auto winner = static_cast<int>(std::ranges::max_element(m_votes) - m_votes.begin());
      if (m_votes[winner] >= kVotesNeeded && FullSideCount(winner) > 0) return BuildResult(winner, accepted);
    }
    return {};
  }

 private:
  struct Side {
    int margin = 0;
    std::array<int, std::size(kPatches)> votes{};  // of each patch
    int matches = 0;
    int64_t startSum = 0;  // of the outer ends of the matched bars, along the lines
    int64_t endSum = 0;
    std::optional<ZoneCorners> traced;
  };

  std::vector<PatchMatch> MatchSides(float position) {
    std::vector<PatchMatch> matches;
    for (int side = 0; side < kSides; ++side) {
      const int axis = side % 2;
      const bool fromOrigin = side < 2;
      QVPoint from;
      from[axis] = fromOrigin ? 0 : m_size[axis] - 1;
      from[1 - axis] = MathUtils::trunc(position * static_cast<float>(m_size[1 - axis]));
      QVPoint to = from;
      to[axis] += fromOrigin ? m_sides[side].margin : -m_sides[side].margin;
      QV_BinaryImageProbeLine line(m_image, from, to);
      // The runs tile the line from end to end, so its length is their span.
      NormalizeRuns(line.GetSegmentInfoVector(), m_sides[side].margin);
      std::optional<PatchMatch> match = MatchPatchPattern(line.GetSegmentInfoVector());
      if (!match) continue;
      match->side = side;
      if (m_sides[side].matches++ == 0) m_sides[side].traced = Trace(*match);
      m_sides[side].startSum += std::min(match->first[axis], match->last[axis]);
      m_sides[side].endSum += std::max(match->first[axis], match->last[axis]);
      matches.push_back(*match);
    }
    return matches;
  }

  // Follows the bars along the edge of the page.
  std::optional<ZoneCorners> Trace(const PatchMatch& match) const {
    const int along = 1 - match.side % 2;
    const auto follow = [&](int direction) {
      QVPoint step;
      step[along] = direction * std::max(3, m_size.x / 64);
      QVPoint offset;
      // Only the first point is tested: both ends move together along one axis, and the probe line keeps to the
      // image.
      while (m_image.isValidPoint(match.first + offset + step) &&
             QV_BinaryImageProbeLine(m_image, match.first + offset + step, match.last + offset + step).RunCount() >=
                 kPatchRuns - 1) {
        offset += step;
      }
      return offset;
    };
    const QVPoint low = follow(-1);
    const QVPoint high = follow(1);
    if (low == high) return std::nullopt;
    const QVRect box = QVRect::FromCorners(match.first + low, match.last + high);
    return CornersOf(box);
  }

  static ZoneCorners CornersOf(const QVRect& box) {
    return PixelRectangleCorners(box.x, box.y, box.Right() - 1, box.Bottom() - 1);
  }

  // Gives the matches that were good enough.
  std::vector<PatchMatch> Vote(std::vector<PatchMatch> matches) {
    const int margin = RequiredMargin(matches);
    std::erase_if(matches, [margin](const PatchMatch& match) { return match.score <= match.threshold + margin; });
    for (const PatchMatch& match : matches) {
      ++m_sides[match.side].votes[match.patch];
      ++m_votes[match.patch];
    }
    return matches;
  }

  // A patch printed along a side shows itself on most of the side's lines; lines that each see another patch, as
  // noise gives, make no full side.
  static bool IsFull(const Side& side, int patch) { return side.votes[patch] >= kVotesNeeded; }
  int FullSideCount(int patch) const {
    return static_cast<int>(std::ranges::count_if(m_sides, [patch](const Side& side) { return IsFull(side, patch); }));
  }

  // The whole page when the patch is printed all round it, else the bars of one side.
  std::optional<ZoneCorners> Locate(int patch) const {
    constexpr int kMinPageWidths = 6;
    // A side that saw only other patches is no side of this one, as with the full sides.
    const bool allRound = std::ranges::all_of(m_sides, [patch](const Side& side) { return side.votes[patch] > 0; });
    if (FullSideCount(patch) > 1 && allRound) return CornersOf(m_image.Bounds());
    // The bars traced on the side that sees the patch: the first side traced may have matched print elsewhere, and
    // its box would not lie on the patch.
    const Side& side = *std::ranges::find_if(m_sides, [patch](const Side& side) { return IsFull(side, patch); });
    // The sums hold every line that matched, also those short of their margin, so they are averaged over all of them:
    // over the accepted lines alone a patch that some weaker lines saw too would seem wider than it is.
    const auto width = static_cast<float>(std::abs(side.endSum / side.matches - side.startSum / side.matches));
    // "Either side at least six widths" is the larger side at least six: written so, a zero width needs no division.
    return static_cast<float>(std::max(m_size.x, m_size.y)) >= kMinPageWidths * width ? side.traced : std::nullopt;
  }

  QVRef<codec::Result> BuildResult(int winner, std::span<const PatchMatch> accepted) const {
    const Patch& patch = kPatches[winner];
    const std::optional<ZoneCorners> corners = Locate(winner);
    // The search ends only when this position's votes complete a side, so some match was accepted; the check keeps
    // the mean module width from a division by zero.
    if (!corners || accepted.empty()) return {};
    int scoreSum = 0;
    float widthSum = 0;
    for (const PatchMatch& match : accepted) {
      scoreSum += match.score;
      widthSum += match.narrowWidth;
    }
    const int moduleSize = MathUtils::trunc(widthSum / static_cast<float>(accepted.size()));
    const OnedResult result = MakeOnedResult(patch.name, BF_PATCHCODE, {corners, moduleSize, m_size.x, m_size.y});
    result->confidence = std::min(scoreSum / kSides * (FullSideCount(winner) == 1 ? kSides : 1), kFullScore);
    for (const int bar : patch.bars) {
      if (!result->elementWidths.empty()) result->elementWidths.push_back(kPatchCodeDecoderSpaces[0]);
      result->elementWidths.push_back(bar);
    }
    result->moduleMatrix = BuildModuleRow(result->elementWidths, true);
    // The traced boxes are listed by side rather than in the order traced; nothing reads their order.
    for (const Side& side : m_sides) {
      if (side.traced) result->oneDDetails.furtherLocations.emplace_back(side.traced->begin(), side.traced->end());
    }
    return result;
  }

  const QVMatrix& m_image;
  const QVPoint m_size;
  std::array<Side, kSides> m_sides;
  std::array<int, std::size(kPatches)> m_votes{};
};

}  // namespace

QVRef<codec::Result> DecodePatchCode(const QVMatrix& binaryImage, const QCR_BarcodeFormatSpecification* specification) {
  // An empty page has no margins to lay lines in.
  if (binaryImage.empty()) return {};
  return QCRPatchCodeDecoder(
             binaryImage, specification ? specification->patchCodeSearchingMargins : PatchCodeSearchingMarginSetting())
      .Decode();
}

}  // namespace quorvex::qcr

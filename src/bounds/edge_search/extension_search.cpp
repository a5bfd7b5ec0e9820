#include "bounds/edge_search/extension_search.h"

#include <algorithm>
#include <utility>

#include "platform/core/log.h"

namespace quorvex::qcr {
namespace {

constexpr int kMinDistance = 3;
// Distances that differ by less than this agree.
constexpr int kAgreement = 4;

constexpr int kQuarterLines[] = {0, 1, 2};
constexpr int kMiddleAndEndLines[] = {1, 3, 4};
constexpr int kAllLines[] = {0, 1, 2, 3, 4};

// A distance that a check has turned down stays what it was, for the log, but is not accepted.
struct Candidate : Extension {
  bool rejected = false;
};

bool IsAccepted(const Candidate& extension) { return !extension.rejected && extension.distance >= kMinDistance; }

class ExtensionSearch {
 public:
  explicit ExtensionSearch(ExtensionProbeContext& context) : m_context(context), m_area(context.Area()) {}

  // A later search that finds nothing leaves the distance as it was.
  std::optional<Extension> Run(bool laterRound) {
    Candidate extension = m_area.format.Is(family::kPdf417) ? SearchOnAllLines() : SearchOnQuarterLines();
    if (!IsAccepted(extension) && m_area.searchExtensionAgain) extension = SearchAgain().value_or(extension);
    if (!IsAccepted(extension) && laterRound && m_area.format.Has(family::kPdf417) && m_area.pdf417.HasPattern()) {
      extension = FindCommonBarEnd().value_or(extension);
    }
    QVLog::WriteTextLog(5, "maxDistance %d", extension.distance);
    return IsAccepted(extension) ? std::optional<Extension>(extension) : std::nullopt;
  }

 private:
  using Ranking = std::vector<int>;  // line indices, farthest first
  using LinePair = std::pair<int, int>;

  int Distance(int line) const { return m_context.Line(line).distance; }
  Candidate Along(int line) const { return {{Distance(line), line}}; }
  bool Supports(int witness, int line) const {
    return m_context.CheckRunsBeyond(m_context.Line(witness), Distance(line));
  }

  Ranking Rank(std::span<const int> lines) const {
    Ranking ranking(lines.begin(), lines.end());
    std::ranges::stable_sort(ranking, std::greater{}, [&](int line) { return Distance(line); });
    return ranking;
  }

  // Empty when there was no line to lay.
  Ranking Probe(std::span<const int> lines) {
    if (!m_context.PrepareLines(lines)) return {};
    m_context.CalculateExtensionDistance(lines);
    return Rank(lines);
  }

  void LogDistances(const char* label, const Ranking& lines) const {
    QVLog::WriteTextLog(9, "%s %d, %d, %d", label, Distance(lines[0]), Distance(lines[1]), Distance(lines[2]));
  }

  // `GetExtensionCandidate`: the three quarter lines, farthest first, and the distance they agree on.
  Candidate SearchOnQuarterLines() {
    constexpr Candidate kNone{{0, 0}};
    m_firstRanking = Probe(kQuarterLines);
    if (m_firstRanking.empty()) return kNone;
    LogDistances("extendDisBeforeLargeInterval", m_firstRanking);
    const int far = m_firstRanking[0];
    const int middle = m_firstRanking[1];
    const int near = m_firstRanking[2];
    if (Distance(far) - Distance(near) < kAgreement) return Along(far);
    if (Distance(far) - Distance(middle) < kAgreement) return ConfirmedBetween({far, middle});
    if (Distance(near) >= 0 && Supports(near, middle)) return ConfirmedBetween({middle, near});
    return {{kNone.distance, far}};
  }

  // Two lines alone are not enough for a linear code: the lines between them must get as far.
  Candidate ConfirmedBetween(LinePair pair) {
    Candidate extension = Along(pair.first);
    if (!IsAccepted(extension) || !m_area.format.Is(family::kOneD) || m_area.scanRows.confirmed) return extension;
    if (m_context.ConfirmExtension(pair.first, pair.second, extension.distance)) return extension;
    m_rejectedPair = std::minmax(pair.first, pair.second);
    extension.rejected = true;
    return extension;
  }

  Candidate SearchOnAllLines() {
    m_firstRanking = Probe(kAllLines);
    const Ranking& lines = m_firstRanking;
    for (const size_t window : {3, 2}) {
      for (size_t i = 0; i + window <= lines.size(); ++i) {
        const ExtensionLine& first = m_context.Line(lines[i]);
        const ExtensionLine& last = m_context.Line(lines[i + window - 1]);
        if (first.distance - last.distance >= kAgreement) continue;
        Candidate extension = Along(lines[i]);
        // A line to the mark of a missing end would point anywhere: the course needs both ends.
        if (first.HasEnd() && last.HasEnd()) extension.direction.emplace(first.point, last.point);
        return extension;
      }
    }
    Candidate nearestSupported;
    for (size_t i = 0; i < lines.size(); ++i) {
      for (size_t j = i + 1; j < lines.size(); ++j) {
        if (Supports(lines[j], lines[i])) nearestSupported = Along(lines[i]);
      }
    }
    return nearestSupported;
  }

  // Takes in the lines near the ends of the edge, which pass a blot in the middle of the code.
  std::optional<Candidate> SearchAgain() {
    const Ranking added = Probe(kMiddleAndEndLines);
    if (added.empty()) return std::nullopt;
    LogDistances("newExtendDis", added);
    int reaching = 0;
    int nearest = -1;
    for (const int line : kAllLines) {
      if (Distance(line) <= m_context.Gaps().maxBlackInterval) continue;
      ++reaching;
      if (nearest < 0 || Distance(line) < Distance(nearest)) nearest = line;
    }
    if (reaching < 2) return std::nullopt;

    const Ranking lines = Rank(kAllLines);
    if (m_area.format.Has(family::kOneD) && !m_area.scanRows.confirmed &&
        Distance(lines.front()) - Distance(lines.back()) > kAgreement) {
      return FirstConfirmedPair(AgreeingPairs(lines));
    }
    // The nearest line's own distance is checked, on every other line, since it is the one that is taken. A supported
    // distance still has to reach the minimum that every other way of finding one needs: a move of a pixel or two is
    // no extension, whichever check found it.
    const bool supported =
        std::ranges::any_of(lines, [&](int line) { return line != nearest && Supports(line, nearest); });
    return supported ? std::optional(Along(nearest)) : std::nullopt;
  }

  // The farthest and the nearest line of each group with like distances.
  std::vector<LinePair> AgreeingPairs(const Ranking& lines) const {
    constexpr double kToleranceShare = 0.04;
    const int tolerance = std::max(kAgreement, MathUtils::trunc(kToleranceShare * Distance(lines.front())));
    const size_t found = std::ranges::count_if(lines, [&](int line) { return Distance(line) >= 0; });
    std::vector<LinePair> pairs;
    for (size_t first = 0; first < found; ++first) {
      size_t end = first + 1;
      while (end < found && Distance(lines[first]) - Distance(lines[end]) < tolerance) ++end;
      if (end == first + 1) continue;
      pairs.emplace_back(lines[first], lines[end - 1]);
      first = end;  // the line that ends a group starts none
    }
    return pairs;
  }

  std::optional<Candidate> FirstConfirmedPair(const std::vector<LinePair>& pairs) const {
    for (const auto& [first, last] : pairs) {
      const LinePair ordered = std::minmax(first, last);
      if (ordered == m_rejectedPair) continue;
      const bool atBothEnds = ordered.first >= ExtensionProbeContext::kFirstEndLine;
      if (atBothEnds || m_context.ConfirmExtension(first, last, Distance(first))) return Along(first);
    }
    return std::nullopt;
  }

  // Whether a bar gives way to background at an offset in this range.
  bool HasBarEnd(int line, int fromOffset, int toOffset) const {
    return std::ranges::any_of(m_context.Line(line).outward.GetSegmentInfoVector(), [&](const SegmentInfo& run) {
      return run.index > 0 && run.color == m_context.Colors().background && run.startOffset >= fromOffset &&
             run.startOffset <= toOffset;
    });
  }

  // Every PDF417 column ends with a bar that all rows share: the farthest such end on the three best lines. An end
  // nearer than the accepted minimum is still the answer, and is not accepted.
  std::optional<Candidate> FindCommonBarEnd() const {
    const Ranking& lines = m_firstRanking;
    if (lines.empty() || Distance(lines[1]) < kMinDistance) return std::nullopt;
    for (int offset = Distance(lines[1]); offset >= 1; --offset) {
      const auto endsNearby = [&](int line) { return HasBarEnd(line, offset - kAgreement + 1, offset + kAgreement); };
      if (HasBarEnd(lines[0], offset, offset) && endsNearby(lines[1]) && endsNearby(lines[2])) {
        return Candidate{{offset, lines[0]}};
      }
    }
    return std::nullopt;
  }

  ExtensionProbeContext& m_context;
  const QCR_CodeArea& m_area;
  Ranking m_firstRanking;
  std::optional<LinePair> m_rejectedPair;  // the smaller index first
};

}  // namespace

std::optional<Extension> FindExtension(ExtensionProbeContext& context, bool laterRound) {
  return ExtensionSearch(context).Run(laterRound);
}

}  // namespace quorvex::qcr

#include "locators/lines/column_spans.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <set>

#include "locators/lines/line_locator_base.h"

namespace quorvex::qcr {
namespace {

constexpr float kColumnSpansWidthTolerance = 0.1f;
// Of the seed's length, which the columns must cover together.
constexpr float kMinFieldShare = 0.45f;
constexpr float kMinWideSpanShare = 0.8f;

// From one clean edge to the next.
struct ColumnSpansSpan {
  int first;
  int last;
  float width;
};

using Spans = std::vector<ColumnSpansSpan>;

// Spans of one width.
struct EvenSpans {
  explicit EvenSpans(const ColumnSpansSpan& median) : field{median.width, median.width, median.first, median.last} {}

  // A span may stand for two columns when the edge between them was not found.
  void Add(const ColumnSpansSpan& span, int columns) {
    const float width = span.width / static_cast<float>(columns);
    field.narrowest = std::min(field.narrowest, width);
    field.widest = std::max(field.widest, width);
    field.firstEdge = std::min(field.firstEdge, span.first);
    field.lastEdge = std::max(field.lastEdge, span.last);
    totalWidth += span.width;
  }

  ColumnField field;
  float totalWidth = 0;
  Spans members;
};

class SpanAnalysis {
 public:
  SpanAnalysis(std::span<const ZoneMemberRecord> edges, std::span<const QV_ContourLine> lines,
               const QV_ContourLine& seed, bool isDrawn)
      : m_edges(edges), m_seedLength(seed.length), m_isDrawn(isDrawn) {
    const int limit = std::max(seed.GetPixelLength() / 55, 2);
    for (const ZoneMemberRecord& edge : edges) m_isClean.push_back(IsLineClean(lines[edge.index], limit));
  }

  std::optional<ColumnField> Run() const {
    Spans spans = SpansBetween([&](int edge) { return m_isClean[edge] || (edge == 1 && !m_isClean[0]); });
    if (spans.size() < 3) return std::nullopt;
    const Spans wideSpans = WideSpansBetweenPatterns(spans);
    SortWidestFirst(spans);
    const bool many = spans.size() > 10;
    DropNarrowSpans(spans, many ? 10 : 9, many ? 10 : 8);
    if (spans.empty()) return std::nullopt;

    EvenSpans even = AroundMedian(spans);
    const float median = spans[(spans.size() - 1) / 2].width;
    if (8 * median < m_seedLength || even.totalWidth < 0.25f * m_seedLength) return AnalyseWideSpans(wideSpans);
    // The edges of a linear code's elements alternate in direction. Where shapes are drawn side by side, the edges
    // at which two of them meet may be missing or doubled, so more of the other direction is tolerated there.
    const auto [against, along] = CountDirections(even.members);
    const float minorityShare = m_isDrawn ? 0.3f : 0.1f;
    if (static_cast<float>(std::min(against, along)) > minorityShare * static_cast<float>(against + along)) {
      return std::nullopt;
    }
    for (const ColumnSpansSpan& span : spans) {
      if (!IsAbout(span.width / 2, median)) break;
      even.Add(span, 2);
    }
    even.field.hasManySpans = spans.size() > 3;
    return Conclude(even, along >= against);
  }

 private:
  static bool IsAbout(float width, float reference) {
    return std::abs(width - reference) < kColumnSpansWidthTolerance * reference;
  }

  static void SortWidestFirst(Spans& spans) {
    std::ranges::stable_sort(spans, std::greater(), &ColumnSpansSpan::width);
  }

  // When the wide spans dwarf the narrow ones, those are the elements of the start and stop patterns.
  static void DropNarrowSpans(Spans& spans, float contrast, float limit) {
    const size_t eighth = spans.size() / 8;
    const float narrow = spans[spans.size() - eighth - 1].width + 1;
    if (spans[eighth].width + 1 <= contrast * narrow) return;
    std::erase_if(spans, [&](const ColumnSpansSpan& span) { return span.width < limit * narrow; });
  }

  static EvenSpans AroundMedian(const Spans& spans) {
    const ColumnSpansSpan& median = spans[(spans.size() - 1) / 2];
    EvenSpans even(median);
    for (const ColumnSpansSpan& span : spans) {
      if (!IsAbout(span.width, median.width)) continue;
      even.Add(span, 1);
      even.members.push_back(span);
    }
    return even;
  }

  template <class IsBound>
  Spans SpansBetween(IsBound isBound) const {
    Spans spans;
    std::optional<ColumnSpansSpan> open;
    for (int edge = 0; edge < std::ssize(m_edges); ++edge) {
      if (isBound(edge)) {
        if (open) spans.push_back({open->first, edge, open->width});
        open = ColumnSpansSpan{edge, edge, 0};
      }
      if (open && edge + 1 < std::ssize(m_edges)) open->width += m_edges[edge].offset;
    }
    return spans;
  }

  // The widest spans, provided they lie between two stretches of narrow ones and are wide enough for columns.
  Spans WideSpansBetweenPatterns(const Spans& spans) const {
    constexpr int kMinSpans = 21;
    constexpr int kMinPatternSpans = 6;
    const int count = static_cast<int>(spans.size());
    const ColumnSpansSpan widest = std::ranges::max(spans, {}, &ColumnSpansSpan::width);
    if (count < kMinSpans || widest.first <= count / 8 || widest.first >= count - count / 8 - 1 ||
        widest.width <= 0.15f * m_seedLength) {
      return {};
    }
    const auto isNarrow = [&](const ColumnSpansSpan& span) { return span.width <= 0.33f * widest.width; };
    if (!std::all_of(spans.begin(), spans.begin() + kMinPatternSpans, isNarrow) ||
        !std::all_of(spans.end() - kMinPatternSpans, spans.end(), isNarrow)) {
      return {};
    }
    Spans wide;
    float total = 0;
    for (const ColumnSpansSpan& span : spans) {
      if (span.width < kMinWideSpanShare * widest.width) continue;
      wide.push_back(span);
      total += span.width;
    }
    return total > 0.4f * m_seedLength ? wide : Spans();
  }

  // How many of the spans' edges run against, and along, the seed.
  std::pair<int, int> CountDirections(const Spans& spans) const {
    std::set<int> bounds;
    for (const ColumnSpansSpan& span : spans) bounds.insert({span.first, span.last});
    const auto along = static_cast<int>(std::ranges::count_if(bounds, [&](int i) { return m_edges[i].sameDirection; }));
    return {static_cast<int>(bounds.size()) - along, along};
  }

  // The second attempt measures between the clean edges of one direction only.
  std::optional<ColumnField> AnalyseWideSpans(const Spans& wideSpans) const {
    if (wideSpans.empty()) return std::nullopt;
    const auto [against, along] = CountDirections(wideSpans);
    const bool runAlongSeed = along >= against;
    Spans spans = SpansBetween([&](int i) { return m_isClean[i] && m_edges[i].sameDirection == runAlongSeed; });
    // Guards of our own: a list without spans has no median, and finding no field is what it gives.
    if (spans.empty()) return std::nullopt;
    SortWidestFirst(spans);
    DropNarrowSpans(spans, 4, 4);
    if (spans.empty()) return std::nullopt;
    return Conclude(AroundMedian(spans), runAlongSeed);
  }

  // An edge along the seed has its ink towards the first edges, so the symbol reads that way. Offsets here grow
  // towards the seed's left and a zone's corners then run clockwise as found, so it is the edges against the seed that
  // put the start pattern before the first edge: with the sign the other way round a PDF417 lay upside down at every
  // angle, mirrored or not.
  std::optional<ColumnField> Conclude(const EvenSpans& even, bool edgesRunAlongSeed) const {
    if (even.totalWidth <= kMinFieldShare * m_seedLength) return std::nullopt;
    ColumnField field = even.field;
    field.startsAtFirstEdge = !edgesRunAlongSeed;
    return field;
  }

  std::span<const ZoneMemberRecord> m_edges;
  float m_seedLength;
  bool m_isDrawn;
  std::vector<bool> m_isClean;
};

}  // namespace

namespace {

// Whether `count` gaps, read from `first` on by `step`, have the proportions of `pattern`; their sum, when they do.
std::optional<float> MatchGaps(std::span<const ZoneMemberRecord> edges, int first, int step,
                               std::span<const int> pattern) {
  constexpr float kTolerance = 0.3f;
  float sum = 0;
  for (size_t k = 0; k < pattern.size(); ++k) sum += edges[first + step * static_cast<int>(k)].offset;
  const float module = sum / static_cast<float>(std::accumulate(pattern.begin(), pattern.end(), 0));
  for (size_t k = 0; k < pattern.size(); ++k) {
    const float expected = module * static_cast<float>(pattern[k]);
    if (std::abs(edges[first + step * static_cast<int>(k)].offset - expected) > kTolerance * expected) {
      return std::nullopt;
    }
  }
  return sum;
}

}  // namespace

std::optional<ColumnField> FindDrawnStartStopPatterns(std::span<const ZoneMemberRecord> edges) {
  constexpr std::array<int, 8> kStart{8, 1, 1, 1, 1, 1, 1, 3};
  constexpr std::array<int, 9> kStop{7, 1, 1, 3, 1, 1, 1, 2, 1};
  constexpr int kMinEdgesForStart = 9;
  constexpr int kMinEdgesForBoth = 18;
  const int count = static_cast<int>(edges.size());
  if (count < kMinEdgesForStart) return std::nullopt;
  // The gap of edge i lies between edges i and i + 1; the last edge has none. The stop pattern is read in the
  // direction in which the start pattern was.
  const int lastGap = count - 2;
  bool atFront = true;
  std::optional<float> start = MatchGaps(edges, 0, 1, kStart);
  if (!start) {
    atFront = false;
    start = MatchGaps(edges, lastGap, -1, kStart);
  }
  if (!start) return std::nullopt;
  const bool hasStop =
      count >= kMinEdgesForBoth && (atFront ? MatchGaps(edges, lastGap + 1 - static_cast<int>(kStop.size()), 1, kStop)
                                            : MatchGaps(edges, static_cast<int>(kStop.size()) - 1, -1, kStop));
  ColumnField field{*start, *start};
  if (atFront) {
    field.firstEdge = static_cast<int>(kStart.size());
    field.lastEdge = hasStop ? count - 10 : count - 1;
  } else {
    // The field's bounds stay in order, the front first, as when both patterns are found: a start pattern alone at
    // the back bounds the field from edge 0 to edge n - 9, not the other way round, which would leave the trimming and
    // the count of the patterns' bars without a side to stop at.
    field.firstEdge = hasStop ? 9 : 0;
    field.lastEdge = count - 9;
  }
  // The outermost edge on the start pattern's side is the one that tells the reading direction, read as the spans of
  // an image are (see Conclude): an edge against the seed there puts the start pattern before the first edge.
  field.startsAtFirstEdge = !edges[atFront ? 0 : count - 1].sameDirection;
  return field;
}

std::optional<ColumnField> AnalyseSpans(std::span<const ZoneMemberRecord> edges, std::span<const QV_ContourLine> lines,
                                        const QV_ContourLine& seed, bool isDrawn) {
  return SpanAnalysis(edges, lines, seed, isDrawn).Run();
}

}  // namespace quorvex::qcr

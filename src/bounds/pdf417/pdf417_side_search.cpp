#include "bounds/pdf417/pdf417_side_search.h"

#include <algorithm>
#include <limits>
#include <tuple>

#include "bounds/classify/single_format_classifier.h"
#include "bounds/quad_measures.h"

namespace quorvex::qcr {
namespace {

using GapMode = QV_BinaryImageProbeLine::GapMode;

constexpr float kNarrowModule = 2.0f;

struct Row {
  QV_LineSegmentEnhanced line;
  float height;  // relative to the quadrilateral
  bool outer;
};

// The row and its length go with the sighting rather than into the candidate, which the pattern search makes alone.
struct Sighting : PDF417PatternCandidate {
  int row;
  int lineLength;
};

// The sightings of one pattern on several rows. No running sums are kept: the means are taken over the members. A
// sighting goes straight into its group, so the search keeps no list of candidates besides.
struct PDF417PatternGroup {
  template <typename Value>
  float Mean(Value value) const {
    float sum = 0;
    for (const Sighting& member : members) sum += value(member);
    return sum / members.size();
  }
  float RelativeStart() const {
    return Mean([](const Sighting& s) { return static_cast<float>(s.start) / s.lineLength; });
  }
  float RelativeEnd() const {
    return Mean([](const Sighting& s) { return static_cast<float>(s.end) / s.lineLength; });
  }
  float ModuleSize() const {
    return Mean([](const Sighting& s) { return s.moduleSize; });
  }
  QVPoint MeanPoint(QVPoint PDF417PatternCandidate::*point) const {
    return RoundPoint(Mean([=](const Sighting& s) { return (s.*point).x; }),
                      Mean([=](const Sighting& s) { return (s.*point).y; }));
  }
  PDF417Guard Guard() const { return members.front().guard; }
  bool IsPieced() const { return std::ranges::all_of(members, &Sighting::pieced); }

  bool Accepts(const Sighting& sighting) const {
    const int tolerance = std::max(2, MathUtils::round(ModuleSize()));
    return sighting.guard == Guard() && sighting.row != members.back().row &&
           std::abs(sighting.start - sighting.lineLength * RelativeStart()) <= tolerance &&
           std::abs(sighting.end - sighting.lineLength * RelativeEnd()) <= tolerance;
  }

  std::vector<Sighting> members;
};

class PDF417SideSearch {
 public:
  PDF417SideSearch(const QVMatrix& image, const QV_Quad& quad, PDF417ProbeMode& mode)
      : m_image(image), m_quad(quad), m_mode(mode), m_height(MathUtils::trunc(EdgeLength(quad, 3))) {}

  std::optional<PDF417PatternResult> SearchPatterns(bool expected, bool secondEnd) {
    // This guard is ours: the rows' relative places divide by the height, which an edge shorter than a pixel lacks.
    if (m_height < 1) return std::nullopt;
    LayMainRows();
    const int middle = static_cast<int>(m_rows.size()) / 2;
    if (m_mode.checkNarrowModules && HasNarrowModules(m_rows[middle].line)) m_mode.narrowModules = true;
    m_mode.checkNarrowModules = false;
    SearchRowsFrom(0, !m_mode.narrowModules);
    if (expected && !m_groups.empty() && m_groups.front().members.size() == 1) SearchExtraRows();

    for (const PDF417PatternGroup& group : m_groups) {
      if (HasEnoughMembers(group) && (group.members.size() != 2 || ConfirmBetweenLines(group))) {
        return MakeResult(group, m_rows[middle].line.GetPixelLength(), secondEnd);
      }
    }
    return std::nullopt;
  }

 private:
  QV_BinaryImageProbeLine Probe(const QV_LineSegmentEnhanced& line, GapMode gapMode,
                                int maxRuns = kPDF417SearchRuns) const {
    ScanParameters parameters(m_image, line);
    parameters.gapMode = gapMode;
    parameters.maxRunCount = maxRuns;
    return QV_BinaryImageProbeLine(parameters);
  }

  // Three to five rows, as the height allows.
  void LayMainRows() {
    const int inset = std::max(3, m_height / 30);
    const int count = m_height > 2 * inset + 9 ? 5 : m_height > 2 * inset + 6 ? 4 : 3;
    const float first = static_cast<float>(inset) / m_height;
    m_rows.push_back({m_quad.GetTranslatedEdge(0, EdgeMove::Inward, inset), first, true});
    for (int i = 1; i + 1 < count; ++i) AddInnerRow(first + i * (1 - 2 * first) / (count - 1));
    m_rows.push_back({Reversed(m_quad.GetTranslatedEdge(2, EdgeMove::Inward, inset)), 1 - first, true});
  }

  void AddInnerRow(float height) { m_rows.push_back({RowAcross(m_quad, height), height, false}); }

  void SearchExtraRows() {
    const size_t firstNew = m_rows.size();
    const float seenAt = m_rows[m_groups.front().members.front().row].height;
    for (int twelfths : {4, 5, 7, 8}) {
      const float height = seenAt + twelfths / 12.0f;
      AddInnerRow(height > 1 ? height - 1 : height);
    }
    SearchRowsFrom(firstNew, false);
  }

  void SearchRowsFrom(size_t firstRow, bool withReference) {
    for (size_t row = firstRow; row < m_rows.size(); ++row) SearchRow(static_cast<int>(row), withReference);
    std::ranges::stable_sort(m_groups, {}, [](const PDF417PatternGroup& group) {
      return std::tuple(-std::ssize(group.members), group.IsPieced(), group.RelativeStart());
    });
  }

  void SearchRow(int row, bool withReference) {
    constexpr int kPatternRuns = 8;
    const GapMode gapMode = m_mode.narrowModules ? GapMode::Keep : GapMode::Bridge;
    QV_LineSegmentEnhanced& line = m_rows[row].line;
    // The middle row is probed anew rather than reusing the probe of the narrow-module check: with the same bridging,
    // its first runs are those of that longer probe.
    QV_BinaryImageProbeLine probe = Probe(line, gapMode);
    if (probe.RunCount() < kPatternRuns) {
      // The area may hold no more than the wide bar.
      if (const auto prolonged = Prolonged(line)) {
        line = *prolonged;
        probe = Probe(line, gapMode);
      }
    }
    const QV_BinaryImageProbeLine reference = withReference ? Probe(line, GapMode::Keep) : QV_BinaryImageProbeLine();
    for (const auto& candidate : FindPDF417Patterns(probe.GetSegmentInfoVector(), reference.GetSegmentInfoVector())) {
      const Sighting sighting{candidate, row, line.GetPixelLength()};
      const auto home = std::ranges::find_if(m_groups, [&](const auto& group) { return group.Accepts(sighting); });
      (home == m_groups.end() ? m_groups.emplace_back() : *home).members.push_back(sighting);
    }
  }

  // Twice as long, as far as the image reaches on the line's longer axis; nothing for a line of no length.
  std::optional<QV_LineSegmentEnhanced> Prolonged(const QV_LineSegmentEnhanced& line) const {
    const int axis = line.GetLineDirectionStatus();
    const int last = (axis == 0 ? m_image.GetCols() : m_image.GetRows()) - 1;
    QVPoint end;
    end[axis] = std::clamp(line.End()[axis] + line.Delta()[axis], 0, std::max(last, 0));
    const float other = axis == 0 ? line.CalcY(static_cast<float>(end.x)) : line.CalcX(static_cast<float>(end.y));
    if (other == std::numeric_limits<float>::max()) return std::nullopt;
    end[1 - axis] = MathUtils::trunc(other);
    return QV_LineSegmentEnhanced(line.Start(), end);
  }

  // The narrow-module check (`CheckNarrowModules`): it answers whether the modules are narrow and leaves setting the
  // shared flag to its caller, which sets it only on a yes, so a flag already set stays set.
  bool HasNarrowModules(const QV_LineSegmentEnhanced& line) const {
    constexpr int kMaxRuns = 200;
    constexpr int kWideRun = 15;
    constexpr double kMinThinShare = 0.8;
    const QV_BinaryImageProbeLine probe = Probe(line, GapMode::BridgeAndRecord, kMaxRuns);
    if (!HasManyBridgedGaps(probe) || probe.GetSortedSegmentInfoVector()[probe.RunCount() / 5].length >= kWideRun)
      return false;
    const int thinGaps = CountThinGaps(m_image, probe);
    if (thinGaps >= kMinThinShare * probe.BridgedGaps().size()) return true;

    const auto showsNarrowPattern = [this](const QV_LineSegmentEnhanced& directed) {
      return std::ranges::any_of(FindPDF417Patterns(Probe(directed, GapMode::Keep).GetSegmentInfoVector()),
                                 [](const auto& found) { return !found.pieced && found.moduleSize < kNarrowModule; });
    };
    return thinGaps > 0 && (showsNarrowPattern(line) || showsNarrowPattern(Reversed(line)));
  }

  bool HasEnoughMembers(const PDF417PatternGroup& group) const {
    const bool allOuter = std::ranges::all_of(group.members, [this](const Sighting& s) { return m_rows[s.row].outer; });
    const size_t needed = group.ModuleSize() > kNarrowModule || allOuter ? 2 : 3;
    return group.members.size() >= needed && (!group.IsPieced() || (!HasThinSpaces(group) && IsInkedAlongBar(group)));
  }

  // Then the pieces are narrow bars of their own, and no broken wide bar.
  bool HasThinSpaces(const PDF417PatternGroup& group) const {
    constexpr int kMaxBarWidth = 20;
    constexpr int kMaxThinSpace = 2;
    constexpr int kMaxRuns = 20;
    const auto across = [&](float height) {
      return QV_LineSegmentEnhanced(m_quad.CalcPointFromRelativeCoord(group.RelativeStart(), height),
                                    m_quad.CalcPointFromRelativeCoord(group.RelativeEnd(), height));
    };
    if (across(0.5f).GetPixelLength() > kMaxBarWidth) return false;
    int thinSpaces = 0;
    for (float height : {0.25f, 0.5f, 0.75f}) {
      ScanParameters parameters(m_image, across(height));
      parameters.firstRunColor = kInk;
      parameters.maxRunCount = kMaxRuns;
      thinSpaces +=
          std::ranges::count_if(QV_BinaryImageProbeLine(parameters).GetSegmentInfoVector(), [this](const auto& run) {
            return run.color == kPaper && run.length <= kMaxThinSpace &&
                   IsThinComponentAtPoint(m_image, run.startPoint);
          });
    }
    return thinSpaces >= 2;
  }

  bool IsInkedAlongBar(const PDF417PatternGroup& group) const {
    constexpr int kLines = 10;
    constexpr int kMaxRuns = 30;
    int blankLines = 0;
    for (int i = 1; i <= kLines; ++i) {
      const float position = std::lerp(group.RelativeStart(), group.RelativeEnd(), i / (kLines + 1.0f));
      const QV_BinaryImageProbeLine probe = Probe(ColumnAcross(m_quad, position), GapMode::Bridge, kMaxRuns);
      blankLines += probe.CalcWhitePixelRatio() < (probe.RunCount() < 7 ? 0.5f : 0.0909f);
    }
    return blankLines < 2;
  }

  // Two sightings are weak evidence; the wide bar must also show on most of some lines between them.
  bool ConfirmBetweenLines(const PDF417PatternGroup& group) const {
    const Sighting& a = group.members[0];
    const Sighting& b = group.members[1];
    const int gap = std::min(WholeDistance(a.firstPoint, b.firstPoint), WholeDistance(a.lastPoint, b.lastPoint));
    const int lineCount = gap < 13 ? gap / 2 : 5;
    const QVPointF firstStep = ToFloat(b.firstPoint - a.firstPoint) / static_cast<float>(lineCount + 1);
    const QVPointF lastStep = ToFloat(b.lastPoint - a.lastPoint) / static_cast<float>(lineCount + 1);
    QVPoint first = a.firstPoint;
    QVPoint last = a.lastPoint;
    int confirming = 0;
    for (int i = 1; i <= lineCount; ++i) {
      // Each step starts from the whole pixel the last one reached.
      first = TruncPoint(ToFloat(first) + firstStep);
      last = TruncPoint(ToFloat(last) + lastStep);
      const QV_LineSegmentEnhanced line(first, last);
      confirming += StartsWithWideBar(group.Guard() == PDF417Guard::Start ? line : Reversed(line), group);
    }
    return confirming >= (lineCount + 1) / 2;
  }

  bool StartsWithWideBar(const QV_LineSegmentEnhanced& line, const PDF417PatternGroup& group) const {
    const float module = group.ModuleSize();
    const float shortfall = group.Guard() == PDF417Guard::Stop ? module : 0;
    const QV_BinaryImageProbeLine probe(m_image, line);
    for (const SegmentInfo& run : probe.GetSegmentInfoVector()) {
      if (run.color != kInk || run.length <= 3 * module) continue;
      return run.length >= MathUtils::trunc(6 * module) - shortfall &&
             run.length <= MathUtils::trunc(10 * module) - shortfall &&
             run.startPoint.DistanceTo(line.Start()) <= 2 * module;
    }
    return false;
  }

  PDF417PatternResult MakeResult(const PDF417PatternGroup& group, int lineLength, bool secondEnd) const {
    const auto depth = [this](const Sighting& s) { return m_quad.GetVertex(0).DistanceTo(m_rows[s.row].line.Start()); };
    const auto [top, bottom] = std::ranges::minmax(group.members, {}, depth);
    const auto [finest, coarsest] = std::ranges::minmax(group.members, {}, &Sighting::moduleSize);
    const int start = MathUtils::trunc(lineLength * group.RelativeStart());
    const int end = MathUtils::trunc(lineLength * group.RelativeEnd());
    // Seen from the second end, the bar's far side becomes its start, so that both ends' ranges run the same way and
    // can be compared for overlap.
    return {.guard = group.Guard(),
            .start = secondEnd ? lineLength - 1 - end : start,
            .end = secondEnd ? lineLength - 1 - start : end,
            .minModuleSize = finest.moduleSize,
            .maxModuleSize = coarsest.moduleSize,
            .meanModuleSize = group.ModuleSize(),
            .firstPoint = group.MeanPoint(&Sighting::firstPoint),
            .lastPoint = group.MeanPoint(&Sighting::lastPoint),
            .reversed = secondEnd != (group.Guard() == PDF417Guard::Stop),
            .score = MathUtils::trunc((depth(bottom) - depth(top)) * 100 / m_height)};
  }

  const QVMatrix& m_image;
  const QV_Quad& m_quad;
  PDF417ProbeMode& m_mode;
  const int m_height;
  std::vector<Row> m_rows;
  std::vector<PDF417PatternGroup> m_groups;
};

}  // namespace

std::optional<PDF417PatternResult> SearchPDF417Patterns(const QVMatrix& binaryImage, const QV_Quad& quad, bool expected,
                                                        bool secondEnd, PDF417ProbeMode& mode) {
  return PDF417SideSearch(binaryImage, quad, mode).SearchPatterns(expected, secondEnd);
}

}  // namespace quorvex::qcr

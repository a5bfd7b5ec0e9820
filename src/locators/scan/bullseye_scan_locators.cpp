#include "locators/scan/bullseye_scan_locators.h"

#include <algorithm>

namespace quorvex::qcr {
namespace {

using Line = QV_LineSegmentEnhanced;

}  // namespace

std::span<const SegmentInfo> FindModuleStretch(std::span<const SegmentInfo> runs, float moduleSize) {
  // A line of eight runs or fewer crosses no bullseye and the rings around it.
  constexpr int kMostRunsOfNoBullseye = 8;
  const int count = static_cast<int>(runs.size());
  if (count <= kMostRunsOfNoBullseye) return {};
  int first = runs.front().color == kInk ? 1 : 2;
  int end = first;
  for (; end < count - 1; ++end) {
    if (runs[end].length >= 0.5f * moduleSize && runs[end].length <= 1.5f * moduleSize) continue;
    if (end - first >= count / 2) break;
    first = end + 1;
  }
  if (first < end && runs[first].color == kInk) ++first;
  if (first < end && runs[end - 1].color == kInk) --end;
  // Three runs on either side of a centre run, at the least.
  constexpr int kFewestStretchRuns = 7;
  if (end - first < kFewestStretchRuns) return {};
  return runs.subspan(first, end - first);
}

bool QCRAztecDirectScanLocator::ScanRuns(const ModuleStretch& stretch) {
  const int reach = MathUtils::round(4 * stretch.moduleSize);
  for (int run = stretch.firstRun; run <= stretch.firstRun + stretch.furtherRuns; run += 2) {
    // The crossing along the row is the seven runs about the probe's run and moves on with it by two runs a step. It
    // does not end at the far end of the whole stretch: moved on from there, it would run past the stretch.
    const RowCrossing crossing{stretch.row, stretch.runs.Columns(run, ModuleStretch::kMinRuns)};
    // Each probe stands in the middle of every other run of the row. Counted from the run lengths the manager keeps,
    // a centre moves by the rest of its run, the next run and half the one after; the lengths so added from the
    // fourth probe on would skip a run of the stretch and leave the probe off the middle of its run by half the
    // difference of two neighbouring runs, so the middle is taken from the row's own runs.
    const int centre = stretch.runs.Middle(run + 3);
    const Line probe = StretchedAtBothEnds({{centre, stretch.row - reach}, {centre, stretch.row + reach}}, 0.05);
    for (const Line& vertical : Probe().FindBullseyeSegments(probe, false)) {
      if (BuildZoneFromCrossings({crossing.First(), crossing.Last()}, vertical)) return true;
    }
  }
  return false;
}

bool QCRAztecDirectScanLocator::CheckBullseyeAcross(const Line& vertical, float moduleSize) {
  const QV_BinaryImageProbeLine probe(Image(), vertical);
  const std::span<const SegmentInfo> runs = FindModuleStretch(probe.GetSegmentInfoVector(), moduleSize);
  for (std::size_t centre = 3; centre + 3 < runs.size(); centre += 2) {
    Line across(MidPoint(runs[centre].startPoint, runs[centre + 1].startPoint), 0, MathUtils::trunc(4 * moduleSize));
    across.StretchLength(Alignment::Start, 4 * moduleSize, StretchMode::Pixels);
    const std::optional<Line> horizontal = Probe().CheckBullseyeAlongLine(across, false);
    if (horizontal && BuildZoneFromCrossings(*horizontal, {runs[centre - 3].startPoint, runs[centre + 3].endPoint}))
      return true;
  }
  return false;
}

// The walked chords lie in the second light ring. Probes from near the ends of each walked edge cross what is left of
// that ring and the dark ring outside it.
std::optional<QuadPoints> QCRAztecDirectScanLocator::FitDarkRingAround(const FinderSquare& square) const {
  const QV_Quad inner(square.walkedCorners);
  QuadEdges edges;
  for (int edge = 0; edge < 4; ++edge) {
    const float moduleSize = square.moduleSizes[1 - edge % 2];
    const auto isOneModule = [&](const SegmentInfo& run) {
      return std::abs(run.length - moduleSize) < std::max(3.0f, 0.1f * moduleSize);
    };
    for (int end = 0; end < 2; ++end) {
      const QVPoint onEdge = (inner.GetVertex(edge + end) * 7 + inner.GetVertex(edge + 1 - end)) / 8;
      const QV_BinaryImageProbeLine probe(
          Image(), Line(onEdge, inner.GetEdge(edge + 3).GetAngle(), MathUtils::round(4 * moduleSize)));
      const std::vector<SegmentInfo>& runs = probe.GetSegmentInfoVector();
      if (runs.size() < 3 || runs.size() > 6 || !isOneModule(runs[0]) || !isOneModule(runs[1])) return std::nullopt;
      edges[edge].SetVertex(end, runs[1].endPoint);
    }
  }
  return CornersNearImage(Image(), edges);
}

// Both chords are squared to the bullseye here, before they are crossed, so that no caller builds from raw chords.
bool QCRAztecDirectScanLocator::BuildZoneFromCrossings(const Line& horizontal, const Line& vertical) {
  const FinderProbe probe = Probe();
  const std::optional<FinderSquare> square =
      probe.LocateFinderFromCrossingLines(probe.RefineFinderSegment(horizontal), probe.RefineFinderSegment(vertical));
  if (!square) return false;
  const std::optional<QuadPoints> ring = FitDarkRingAround(*square);

  QCR_CodeArea& area = StartArea(family::kAztec);
  area.moduleSize = square->ModuleSize();
  area.aztec = {.moduleSize = area.moduleSize,
                .centre = square->Centre(),
                .corners = ring.value_or(square->corners),
                .score = 100};
  // The kind is the mark of a failed refit: the area keeps the unrefined corners and the kind Compact, where a refit
  // leaves the kind open for the classifier. The dark ring is too thick where the mode message touches it, as it
  // does only in a compact symbol, so a failed refit names that kind.
  area.aztec.kind = ring ? AztecCoreKind::Unverified : AztecCoreKind::Compact;
  area.SetVertices(area.aztec.corners);
  area.ExpandQuad(MathUtils::trunc(3 * area.moduleSize));
  return AddCodeAreaIfNew();
}

bool QCRMaxicodeDirectScanLocator::ScanRuns(const ModuleStretch& stretch) {
  // The probes stand in the middles of every other run, as the Aztec ones do.
  for (int run = stretch.firstRun; run <= stretch.firstRun + stretch.furtherRuns - 2; run += 2) {
    if (LocateMaxicodeAlongLine({stretch.runs.Middle(run + 4), stretch.row}, MathUtils::round(5 * stretch.moduleSize)))
      return true;
  }
  return false;
}

// The bullseye check along the probe, which also makes the area when the bullseye holds.
bool QCRMaxicodeDirectScanLocator::LocateMaxicodeAlongLine(QVPoint middle, int reach) {
  constexpr float kModulesAcross = 9;
  const FinderProbe probe(Image(), FinderShape::QrOrMaxiCode);
  for (const Line& vertical :
       probe.FindBullseyeSegments({middle - QVPoint(0, reach), middle + QVPoint(0, reach)}, true)) {
    // A tenth longer at each end, as a chord turned while refining a finder is: a tenth in all, a twentieth at each
    // end, reads the same MaxiCode symbols, so the reach is kept.
    Line diagonal = StretchedAtBothEnds(vertical, 0.1);
    diagonal.Rotate(Alignment::Middle, 45);
    if (!probe.CheckBullseyeAlongLine(diagonal, true)) continue;
    diagonal.Rotate(Alignment::Middle, 90);
    const std::optional<Line> chord = probe.CheckBullseyeAlongLine(diagonal, true);
    if (!chord) continue;

    QCR_CodeArea& area = StartArea(family::kMaxiCode);
    const QVRect box = QVRect::FromCorners(chord->Start(), chord->End());
    area.moduleSize = chord->GetRealLength() / kModulesAcross;
    area.SetVertices(
        {{{box.x, box.y}, {box.Right() - 1, box.y}, {box.Right() - 1, box.Bottom() - 1}, {box.x, box.Bottom() - 1}}});
    area.ExpandQuad(MathUtils::trunc(3 * area.moduleSize));
    area.maxiCode.centre = chord->GetMidPoint();
    area.maxiCode.bullseyeRadius = chord->GetRealLength() / 2 + area.moduleSize;
    area.maxiCode.verticalExtent = area.maxiCode.horizontalExtent = MathUtils::trunc(2 * area.maxiCode.bullseyeRadius);
    return true;
  }
  return false;
}

}  // namespace quorvex::qcr

#include "bounds/databar/databar_probe_lines.h"

#include <algorithm>
#include <vector>

#include "bounds/databar/databar_finder.h"

namespace quorvex::qcr {
namespace {

using DatabarProbeLinesSegment = QV_LineSegmentEnhanced;

// One line on its way to being prolonged. The segment points away from the area.
struct DatabarProbeLinesExtension {
  DataBarProbeLineSet* set;
  DatabarProbeLinesSegment segment;
  std::array<std::optional<QVPoint>, 2> settledEnds{};
};

// How far an extension reaches back into the base line, and how far beyond it.
struct Reach {
  int inward = 0;
  int outward = 0;
  bool valid = false;
};

Reach MeasureReach(const DataBarProber& prober, const DatabarProbeLinesSegment& outward) {
  constexpr int kRunsKept = 4, kLookAhead = 5;
  if (outward.Start() == outward.End()) return {};
  QV_BinaryImageProbeLine probe = prober.Probe(outward.Start(), outward.End());
  const auto& runs = probe.GetSegmentInfoVector();
  const int count = probe.RunCount();
  if (count == 0) return {};

  const auto lengthFrom = [&](int run) {
    return MathUtils::round(runs.back().endPoint.DistanceTo(runs[run].startPoint));
  };
  Reach reach{.inward = lengthFrom(std::max(0, count - kRunsKept))};
  probe.ExtendProbeLine(kLookAhead);
  if (probe.RunCount() >= count) reach.outward = lengthFrom(count - 1);
  reach.valid = probe.RunCount() >= kDataBarFinderElements;
  return reach;
}

// The mean of the largest group of values that lie near one of them.
int Consensus(std::span<const Reach> reaches, int Reach::*value, int tolerance) {
  int best = 0, bestCount = 0;
  for (const Reach& centre : reaches) {
    int sum = 0, count = 0;
    for (const Reach& other : reaches) {
      if (std::abs(other.*value - centre.*value) > tolerance) continue;
      sum += other.*value;
      ++count;
    }
    if (count > bestCount) {
      best = sum / count;
      bestCount = count;
    }
    if (count == std::ssize(reaches)) break;
  }
  return best;
}

QVPoint PointOnAxis(const DatabarProbeLinesSegment& line, int axis, int coordinate) {
  if (axis == 0) return {coordinate, MathUtils::trunc(line.CalcY(coordinate))};
  return {MathUtils::trunc(line.CalcX(coordinate)), coordinate};
}

DatabarProbeLinesSegment MakeExtensionSegment(const DatabarProbeLinesSegment& outward, int inwardReach,
                                              int outwardReach, const QVMatrix& image) {
  const int length = static_cast<int>(outward.GetRealLength());
  const float position = length > 0 ? static_cast<float>(std::max(0, length - inwardReach)) / length : 0;
  DatabarProbeLinesSegment stretched = outward;
  stretched.StretchLength(Alignment::End, outwardReach, StretchMode::Pixels);

  QVPoint end = stretched.End();
  const QVPoint limit(image.GetCols() - 1, image.GetRows() - 1);
  for (const int axis : {0, 1}) {
    const int clamped = std::clamp(end[axis], 0, limit[axis]);
    if (clamped != end[axis]) end = PointOnAxis(stretched, axis, clamped);
  }
  return {outward.CalcPointFromRelativeCoord(position), end};
}

// A walk along a line over the pixels that have the value of its first.
struct RunWalk {
  QVPoint last;    // of that value
  QVPoint beyond;  // of the other value, or outside the image
  int length = 0;
};

RunWalk WalkRun(const QVMatrix& image, const DatabarProbeLinesSegment& line, QVPoint from, int step) {
  const int axis = line.GetLineDirectionStatus();
  const int value = image.at(from);
  RunWalk walk{from, from};
  while (image.GetPixelOr(walk.beyond, -1) == value) {
    walk.last = walk.beyond;
    walk.beyond = PointOnAxis(line, axis, walk.last[axis] + step);
    ++walk.length;
  }
  return walk;
}

// Moves one end of a segment to the nearest run of the colour, and on to the outer edge of that run.
QVPoint SettleEnd(const QVMatrix& image, DatabarProbeLinesExtension& extension, int vertex, int colour,
                  int outwardStep) {
  DatabarProbeLinesSegment& segment = extension.segment;
  QVPoint point = segment.GetVertex(vertex);
  if (image.at(point) != colour) {
    const RunWalk down = WalkRun(image, segment, point, -1), up = WalkRun(image, segment, point, 1);
    const QVPoint found = down.length < up.length ? down.beyond : up.beyond;
    if (image.isValidPoint(found)) point = found;
    segment.SetVertex(vertex, point);
  }

  const RunWalk outward = WalkRun(image, segment, point, outwardStep);
  if (image.isValidPoint(outward.beyond)) return outward.last;
  // A run that the image cuts off is left out.
  const RunWalk inward = WalkRun(image, segment, point, -outwardStep);
  return image.isValidPoint(inward.beyond) ? inward.beyond : point;
}

// Settles one end of all segments on the colour that most of those ends lie on.
void SettleEnds(const QVMatrix& image, std::span<DatabarProbeLinesExtension> extensions, int vertex,
                ProbeLineKind kind) {
  int inkMajority = 0;
  for (const DatabarProbeLinesExtension& extension : extensions) {
    const QVPoint point = extension.segment.GetVertex(vertex);
    if (image.isValidPoint(point)) inkMajority += image.IsInk(point) ? 1 : -1;
  }
  const bool followsBaseLine = (kind == ProbeLineKind::Forward) == (vertex == 1);
  for (DatabarProbeLinesExtension& extension : extensions) {
    if (!image.isValidPoint(extension.segment.GetVertex(vertex))) continue;
    const bool baseAscends = extension.set->Base().Delta()[extension.segment.GetLineDirectionStatus()] > 0;
    extension.settledEnds[vertex] =
        SettleEnd(image, extension, vertex, inkMajority >= 0 ? kInk : kPaper, baseAscends == followsBaseLine ? 1 : -1);
  }
}

DatabarProbeLinesSegment PointingOutward(const DataBarProbeLineSet& set, ProbeLineKind kind) {
  DatabarProbeLinesSegment segment = set.Base();
  if (kind == ProbeLineKind::Backward) segment.SwapVertices();
  return segment;
}

}  // namespace

QV_BinaryImageProbeLine DataBarProber::Probe(QVPoint start, QVPoint end) const {
  using GapMode = QV_BinaryImageProbeLine::GapMode;
  constexpr int kMaxRuns = 200;
  ScanParameters parameters(*m_image, start, end);
  // Every line bridges the same way, the middle one of a large-module frame included: recording its bridged gaps
  // would change none of its runs, and no reader of DataBar lines asks for them.
  parameters.gapMode = m_largeModule ? GapMode::Bridge : GapMode::Keep;
  parameters.maxRunCount = kMaxRuns;
  QV_BinaryImageProbeLine line(parameters);
  line.CalcNormalizedValueInSegmentInfoForOneDClassifier();
  return line;
}

bool BuildExtendedProbeLines(const DataBarProber& prober, std::span<DataBarProbeLineSet> sets, ProbeLineKind kind,
                             float moduleSize) {
  std::vector<Reach> reaches;
  for (const DataBarProbeLineSet& set : sets) reaches.push_back(MeasureReach(prober, PointingOutward(set, kind)));
  // An unmeasured module is -1. Any negative size is taken as unmeasured: twice it would make a negative tolerance,
  // under which no reach would lie near even its own.
  const int tolerance = moduleSize < 0 ? 5 : MathUtils::trunc(2 * moduleSize);
  const int inward = Consensus(reaches, &Reach::inward, tolerance);
  const int outward = Consensus(reaches, &Reach::outward, tolerance);

  std::vector<DatabarProbeLinesExtension> extensions;
  for (size_t i = 0; i < sets.size(); ++i) {
    if (!reaches[i].valid) continue;
    extensions.push_back(
        {&sets[i], MakeExtensionSegment(PointingOutward(sets[i], kind), inward, outward, prober.Image())});
  }
  for (const int vertex : {1, 0}) SettleEnds(prober.Image(), extensions, vertex, kind);

  const bool forward = kind == ProbeLineKind::Forward;
  size_t built = 0;
  for (const DatabarProbeLinesExtension& extension : extensions) {
    const auto& start = extension.settledEnds[forward ? 0 : 1];
    const auto& end = extension.settledEnds[forward ? 1 : 0];
    if (!start || !end) continue;
    // The shift is where a probe from the base line's start to the new start would end its last run, the steps
    // between the two points. It is counted here: such a probe stops after its 200 runs, and on a long symbol its
    // last run would end short of the new start. As the new start lies in the image, that probe would always have a
    // run, so no line is left out for want of one.
    const int distance = DatabarProbeLinesSegment(extension.set->Base().Start(), *start).GetPixelLength() - 1;
    extension.set->Set(kind, {prober.Probe(*start, *end), forward ? distance : -distance});
    ++built;
  }
  return 2 * built >= sets.size();
}

}  // namespace quorvex::qcr

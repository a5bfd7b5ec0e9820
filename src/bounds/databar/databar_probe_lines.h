// The probe lines on which DataBar finders are sought, and their prolongations beyond a code area.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "platform/analysis/probe_line.h"

namespace quorvex::qcr {

enum class ProbeLineKind { Base, Backward, Forward };

// A line across a code area, with the lines that continue it before its start and past its end: `m_backwardLine` and
// `m_forwardLine` with their `m_backwardShift` and `m_forwardShift` are the Backward and Forward lines and shifts.
class DataBarProbeLineSet {
 public:
  struct Line {
    QV_BinaryImageProbeLine probe;
    int shift = 0;  // turns an offset on this line into one on the base line
  };

  explicit DataBarProbeLineSet(QV_BinaryImageProbeLine base) { Set(ProbeLineKind::Base, {std::move(base)}); }

  const QV_BinaryImageProbeLine& Base() const { return Get(ProbeLineKind::Base)->probe; }
  const std::optional<Line>& Get(ProbeLineKind kind) const { return m_lines[static_cast<int>(kind)]; }
  void Set(ProbeLineKind kind, Line line) { m_lines[static_cast<int>(kind)] = std::move(line); }

 private:
  std::array<std::optional<Line>, 3> m_lines;
};

// Lays normalised probe lines of no more runs than a DataBar row can have.
class DataBarProber {
 public:
  // Large modules leave no doubt that a one-pixel gap is a speck, so such gaps are bridged.
  DataBarProber(const QVMatrix& binaryImage, bool largeModule) : m_image(&binaryImage), m_largeModule(largeModule) {}

  const QVMatrix& Image() const { return *m_image; }
  QV_BinaryImageProbeLine Probe(QVPoint start, QVPoint end) const;

 private:
  const QVMatrix* m_image;
  bool m_largeModule;
};

// Gives the sets their lines of that kind: the last few runs of the base line and what follows them, cut at the same
// kind of edge on all lines. `moduleSize` is negative when unknown. True when at least half of the sets got one.
bool BuildExtendedProbeLines(const DataBarProber& prober, std::span<DataBarProbeLineSet> sets, ProbeLineKind kind,
                             float moduleSize);

}  // namespace quorvex::qcr

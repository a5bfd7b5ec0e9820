#pragma once

#include <array>
#include <optional>

#include "codemodel/area_records.h"
#include "platform/analysis/probe_line.h"

namespace quorvex::qcr {

// How often each run width occurs. Widths beyond the table count in the total only. The table starts at width 0, and
// no list of the widths that occur is kept: the windows and the most frequent width read the counts directly.
struct WidthHistogram {
  static constexpr int kWidthLimit = 256;

  struct Window {
    int low;
    int high;
  };
  struct WindowContent {
    float share = 0.0f;
    float meanWidth = 0.0f;
  };

  void Record(int width);
  // Takes back one run of a recorded width. The total stays: it still divides every share, as it did when the run
  // was recorded in pieces or was too wide for the table.
  void Forget(int width);
  int Count(int width) const { return width >= 0 && width < kWidthLimit ? counts[width] : 0; }
  // The smaller width on a tie; -1 when there is none.
  int MostFrequentWidth(int excludedWidth = -1) const;
  WindowContent WidthWindowShare(Window window) const;

  int total = 0;
  std::array<int, kWidthLimit> counts{};
};

// The widths of the bars and of the spaces on some probe lines.
struct RunWidths {
  // Adds the runs from `firstRun` to `lastRun`, both included, each by its own colour. This is
  // `AddRunsToWidthHistograms`, the two histograms being the record's own.
  void AddRuns(const QV_BinaryImageProbeLine& line, int firstRun, int lastRun);

  WidthHistogram ink;
  WidthHistogram paper;
  int runCount = 0;
};

struct WidthJudgementOptions {
  float moduleSize = -1.0f;  // estimated elsewhere; not positive when unknown
  bool strongSimilarity = false;
  bool rejectUniform = true;
  bool relaxed = false;  // a format is enabled whose elements may well be nearly all alike
};

struct WidthVerdict {
  WidthJudgement judgement = WidthJudgement::None;
  // Nothing when a histogram is empty, so that an earlier estimate stands.
  std::optional<float> moduleSize;
};

// Tells a bar code, with its few distinct widths, from stripes that are all alike. The windows for a caller without
// the area's findings are not built, nor is its uniformity threshold taken: that caller asks for no uniformity test,
// the only place either would count, so the threshold is always the one that the run count gives.
WidthVerdict JudgeOneDWidthHistograms(const RunWidths& widths, const WidthJudgementOptions& options);

}  // namespace quorvex::qcr

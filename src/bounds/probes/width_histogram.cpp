#include "bounds/probes/width_histogram.h"

#include <algorithm>
#include <cmath>

namespace quorvex::qcr {
namespace {

using Window = WidthHistogram::Window;
using WindowContent = WidthHistogram::WindowContent;

// A diagonal step can slip between two pixels of a bar that is one pixel wide; such a bar splits the space.
void RecordSpace(const QV_BinaryImageProbeLine& line, const SegmentInfo& run, WidthHistogram& histogram) {
  int pieceStart = run.startOffset;
  QVPoint previous = run.startPoint;
  for (int offset = run.startOffset + 1; offset <= run.endOffset; ++offset) {
    const QVPoint pixel = line.PixelAt(offset);
    if (pixel.x != previous.x && pixel.y != previous.y && line.GetPixelColorSafe({pixel.x, previous.y}) == kInk &&
        line.GetPixelColorSafe({previous.x, pixel.y}) == kInk) {
      histogram.Record(offset - pieceStart);
      pieceStart = offset;
    }
    previous = pixel;
  }
  histogram.Record(run.endOffset + 1 - pieceStart);
}

Window WindowAround(int width) {
  return {std::min(width - 1, MathUtils::round(0.75 * width)), std::max(width + 1, MathUtils::round(1.25 * width))};
}

// Where noise puts the runs of a width too small for a relative tolerance.
Window NoiseWindow(int width) {
  constexpr Window kWindows[] = {{0, 0}, {1, 3}, {1, 3}, {2, 4}, {2, 6}};
  return kWindows[width];
}

// The share of the runs that are about `firstMultiple` to four times the width.
float ShareOfMultiples(const WidthHistogram& histogram, int width, int firstMultiple) {
  const int tolerance = width / 4;
  float share = 0;
  int previousHigh = 0;
  for (int multiple = firstMultiple; multiple <= 4; ++multiple) {
    const Window window{std::max(previousHigh + 1, multiple * width - tolerance), multiple * width + tolerance};
    share += histogram.WidthWindowShare(window).share;
    previousHigh = window.high;
  }
  return share;
}

// The share that the commonest widths may have in a bar code; least strict for a hundred runs or so.
float UniformityThreshold(int runCount) {
  const float distance = std::abs(runCount / 5 - 20);
  return std::min(0.8f, 0.6f + (runCount < 100 ? 0.01f : 0.005f) * distance * std::sqrt(distance));
}

// Looks at the commonest bar and space widths through ever wider windows.
class UniformityTest {
 public:
  UniformityTest(const RunWidths& widths, const WidthJudgementOptions& options, int inkWidth, int paperWidth)
      : m_widths(widths), m_options(options), m_inkWidth(inkWidth), m_paperWidth(paperWidth) {
    m_paper = widths.paper.WidthWindowShare(paperWidth > 2 ? WindowAround(paperWidth) : Window{paperWidth, paperWidth});
    m_spread = inkWidth > 2 || paperWidth < 3 || AreSpacesSplitBetweenTwoAndThree() || m_paper.share < 0.8f;
    m_ink =
        widths.ink.WidthWindowShare(m_spread && inkWidth <= 2 ? Window{inkWidth, inkWidth} : WindowAround(inkWidth));
  }

  WidthJudgement Run() {
    constexpr int kMinRunsForWidestWindows = 401;
    if (HasEvenSpacesAndTwoBarWidths()) return WidthJudgement::None;
    if (!m_options.relaxed && (IsUniform() || AreSpacesTooWide())) return WidthJudgement::TooUniform;

    bool uniform = false;
    // Spaces too wide end the test before uniformity is asked: either way the answer is that the widths are too
    // uniform, whether or not the lines agree well.
    if (std::min(m_inkWidth, m_paperWidth) < 4 && std::max(m_inkWidth, m_paperWidth) >= 2) {
      if (!HasWideElements()) AllowForNoise();
      if (AreSpacesTooWide()) return WidthJudgement::TooUniform;
      uniform = IsUniform();
    }
    if (m_spread && m_widths.runCount >= kMinRunsForWidestWindows) {
      m_ink = m_widths.ink.WidthWindowShare(WindowAround(m_inkWidth));
      m_paper = m_widths.paper.WidthWindowShare(WindowAround(m_paperWidth));
      uniform = uniform || IsUniform();
    }
    if (!uniform) return WidthJudgement::None;
    // The wider windows may hide a second width, so lines that agree well get the benefit of the doubt.
    return m_options.strongSimilarity ? WidthJudgement::Accepted : WidthJudgement::TooUniform;
  }

 private:
  bool AreSpacesSplitBetweenTwoAndThree() const {
    const int twos = m_widths.paper.Count(2);
    const int threes = m_widths.paper.Count(3);
    return (m_paperWidth == 2 || m_paperWidth == 3) && twos > 0.9f * threes && twos < 1.1f * threes;
  }

  // Some codes keep all their data in the bars, so even spaces with two bar widths end the test. A long Industrial
  // 2 of 5 symbol has three narrow bars to every two wide, too many for the count rule alone: a wide-bar share
  // above 0.3 counts as well, or a 20-digit one drawn at 4 pixels a module goes unread at 0 and 244 degrees.
  bool HasEvenSpacesAndTwoBarWidths() const {
    constexpr float kMinWideShare = 0.3f;
    const WidthHistogram& ink = m_widths.ink;
    const Window wide{std::max(2 * m_inkWidth, m_inkWidth + 2), 4 * m_inkWidth + 1};
    return m_paper.share > 0.9f && (ink.Count(m_inkWidth) < 1.3f * ink.Count(ink.MostFrequentWidth(m_inkWidth)) ||
                                    ink.WidthWindowShare(wide).share > kMinWideShare);
  }

  bool IsUniform() const { return m_ink.share + m_paper.share >= 2 * UniformityThreshold(m_widths.runCount); }

  bool AreSpacesTooWide() const {
    return m_ink.share >= 0.5f &&
           m_paper.meanWidth - m_ink.meanWidth > 2 * std::max(m_options.moduleSize, m_ink.meanWidth);
  }

  bool HasWideElements() const {
    constexpr float kMinShare = 0.2f;
    constexpr int kMaxRunsToCountDoubles = 450;
    const WidthHistogram& histogram = m_inkWidth >= m_paperWidth ? m_widths.ink : m_widths.paper;
    const int width = std::max(m_inkWidth, m_paperWidth);
    return ShareOfMultiples(histogram, width, 3) > kMinShare ||
           (ShareOfMultiples(histogram, width, 2) > kMinShare && histogram.total <= kMaxRunsToCountDoubles);
  }

  void AllowForNoise() {
    if (m_inkWidth < 5) m_ink.share = m_widths.ink.WidthWindowShare(NoiseWindow(m_inkWidth)).share;
    if (m_paperWidth < 5) m_paper.share = m_widths.paper.WidthWindowShare(NoiseWindow(m_paperWidth)).share;
  }

  const RunWidths& m_widths;
  const WidthJudgementOptions& m_options;
  const int m_inkWidth;
  const int m_paperWidth;
  WindowContent m_ink;
  WindowContent m_paper;
  bool m_spread;
};

}  // namespace

void WidthHistogram::Record(int width) {
  if (width >= 0 && width < kWidthLimit) ++counts[width];
}

void WidthHistogram::Forget(int width) {
  if (Count(width) > 0) --counts[width];
}

int WidthHistogram::MostFrequentWidth(int excludedWidth) const {
  int best = -1;
  for (int width = 0; width < kWidthLimit; ++width) {
    if (width != excludedWidth && counts[width] > Count(best)) best = width;
  }
  return best;
}

WindowContent WidthHistogram::WidthWindowShare(Window window) const {
  int count = 0;
  int widthSum = 0;
  for (int width = window.low; width <= window.high; ++width) {
    count += Count(width);
    widthSum += Count(width) * width;
  }
  if (count == 0) return {};
  return {static_cast<float>(count) / total, static_cast<float>(widthSum) / count};
}

void RunWidths::AddRuns(const QV_BinaryImageProbeLine& line, int firstRun, int lastRun) {
  // Each run is filed by its own colour, not by the colour of the line's first run at every other place counted from
  // `firstRun`: a stretch cut out of a line can begin on a run of the other colour, and filing by place would then
  // count every bar among the spaces and every space among the bars. From the line's own first run, as whole lines
  // are filed, the two agree.
  for (int i = firstRun; i <= lastRun; ++i) {
    const SegmentInfo& run = line.GetSegmentInfoVector()[i];
    ++runCount;
    if (run.color == kInk) {
      ++ink.total;
      ink.Record(run.length);
    } else {
      ++paper.total;
      RecordSpace(line, run, paper);
    }
  }
}

WidthVerdict JudgeOneDWidthHistograms(const RunWidths& widths, const WidthJudgementOptions& options) {
  const int minRunCount = options.strongSimilarity ? 20 : 40;
  const bool knownSize = options.moduleSize > 0;
  if (widths.runCount < minRunCount) return {WidthJudgement::None, knownSize ? options.moduleSize : 1.0f};

  const int inkWidth = widths.ink.MostFrequentWidth();
  const int paperWidth = widths.paper.MostFrequentWidth();
  if (inkWidth < 0 || paperWidth < 0) return {};
  return {options.rejectUniform ? UniformityTest(widths, options, inkWidth, paperWidth).Run() : WidthJudgement::None,
          knownSize ? options.moduleSize : 0.5f * (inkWidth + paperWidth)};
}

}  // namespace quorvex::qcr

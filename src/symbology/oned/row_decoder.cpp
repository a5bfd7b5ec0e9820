// The runs of a row and their positions on the row scale.
#include "symbology/oned/row_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "bounds/probes/pixel_profile.h"
#include "symbology/oned/oned_decoder_base.h"

namespace quorvex::qcr {
namespace {

int Scaled(int pixels, double scale) { return MathUtils::round(pixels * scale); }
// In single precision, for a scale that is kept as a float.
int ScaledSingle(int pixels, float scale) { return MathUtils::round(static_cast<float>(pixels) * scale); }

template <typename Scale>
void PlaceScaledRuns(std::vector<OnedRun>& runs, RunRange range, int offset, int position, Scale scale) {
  const auto scaled = [scale](int pixels) {
    if constexpr (std::is_same_v<Scale, float>) return ScaledSingle(pixels, scale);
    return Scaled(pixels, scale);
  };
  for (int i = range.first; i <= range.last; ++i) {
    OnedRun& run = runs[i];
    run.normalizedStart = position + scaled(run.startOffset - offset);
    run.normalizedLength = scaled(run.length);
  }
}

// The runs stand for the line when they cover all of it but for the rounding of its ends.
bool RunsStandForLine(const QCROnedDecoderBase& decoder, int lineLength, int covered) {
  const bool coversLine = lineLength < covered || lineLength - covered < 2 * decoder.AreaModuleSize();
  return decoder.m_inputs.area && coversLine;
}

int NormalizingLength(const QCROnedDecoderBase& decoder, int lineLength, int covered) {
  return RunsStandForLine(decoder, lineLength, covered) ? covered : lineLength;
}

QV_LineSegmentEnhanced LayLineAcrossArea(const QCR_CodeArea& area, float position, const QVMatrix& image) {
  const auto between = [&](int from, int to) {
    const QVPointF start = ToFloat(area.GetVertex(from));
    return TruncPoint(start + (ToFloat(area.GetVertex(to)) - start) * position);
  };
  QV_LineSegmentEnhanced line(between(0, 3), between(1, 2));
  // An area whose angle was never measured leaves the line as laid.
  if (area.angle != QCR_CodeArea::kAngleUnset && line.GetAngle() != area.angle) {
    line.Rotate(Alignment::Start, area.angle - line.GetAngle());
  }
  // A tenth of the length shared about the middle: 5 % more at each end.
  line.StretchLength(Alignment::Middle, 0.1, StretchMode::ShareOfLength);
  line.MakeLineInBounds(image.GetCols(), image.GetRows());
  return line;
}

// Moves the window of a row whose runs follow the x axis in either direction.
class WindowFitter {
 public:
  WindowFitter(QCROnedRowDecoder& row, bool reversed) : m_row(row), m_runs(row.m_vecRuns), m_step(reversed ? -1 : 1) {}

  int FirstX(int run) const { return m_runs[run].startPoint.x; }
  int LastX(int run) const { return FirstX(run) + m_step * (m_runs[run].length - 1); }

  // The run that begins at x, else the bar that begins nearest to it.
  int FindFirstRun(int x) const {
    for (int run = 0; run < m_row.RunCount(); ++run) {
      if (FirstX(run) == x) return run;
      if ((FirstX(run) - x) * m_step > 0) return NearestBar(run, x, &WindowFitter::FirstX);
    }
    return -1;
  }

  int FindLastRun(int x, bool mustBeBar) const {
    for (int run = m_row.RunCount() - 1; run >= 0; --run) {
      if (LastX(run) == x && !mustBeBar) return run;
      if ((LastX(run) - x) * m_step <= 0) return NearestBar(run, x, &WindowFitter::LastX);
    }
    return -1;
  }

  int FirstBar() const { return IsBarRun(m_runs.front()) || m_runs.size() == 1 ? 0 : 1; }
  int LastBar() const { return std::max(m_row.RunCount() - (IsBarRun(m_runs.back()) ? 1 : 2), 0); }

  // Spreads the runs over the band of the row scale; gives the runs that then lie on the scale.
  RunRange Renormalize(RunRange core, int nearX, int farX, int normStart, int normEnd) {
    const int band = normEnd - normStart;
    const int covered = std::abs(FirstX(core.first) - FirstX(core.last)) + m_runs[core.last].length;
    const int lineLength = std::abs(farX - nearX) + 1;
    const bool onRuns = RunsStandForLine(*m_row.m_pDecoder, lineLength, covered);
    const int length = onRuns ? covered : lineLength;
    const double scale = static_cast<double>(band) / length;
    if (band < kRowScale) {
      Spread(core, MathUtils::round(normStart / scale), normStart, scale);
      const int margin = (MathUtils::trunc(static_cast<double>(covered) * kRowScale / band) - covered) / 2;
      // A band so close to the whole scale leaves no pixels to share out beside it: the outer runs' scale would divide
      // by zero, so the window stays on the band's runs.
      if (margin <= 0) return core;
      return {SpreadBefore(core.first, margin, normStart), SpreadAfter(core.last, margin, normEnd)};
    }
    // On the line's scale the first run keeps its distance from the line's end, also when the runs happen to be as
    // long as the line.
    const int offset = onRuns ? 0 : std::abs(FirstX(core.first) - nearX);
    Spread(core, offset, Scaled(offset, scale), scale);
    return core;
  }

 private:
  // A DataBar character of this many runs lies beyond each finder.
  static constexpr int kOuterRuns = 8;

  int NearestBar(int around, int x, int (WindowFitter::*edge)(int) const) const {
    int best = -1;
    for (int run = std::max(around - 1, 0); run <= std::min(around + 1, m_row.RunCount() - 1); ++run) {
      if (!IsBarRun(m_runs[run])) continue;
      if (best == -1 || std::abs((this->*edge)(run)-x) < std::abs((this->*edge)(best)-x)) best = run;
    }
    return best;
  }

  // The rounding errors of the lengths are kept from adding up in the starts. The error is summed in single
  // precision, so that an error that comes to a whole position counts as that position: a double sum lands just
  // beside it and pulls the starts back one run earlier or later.
  void Spread(RunRange range, int offset, int start, double scale) {
    float error = 0;
    for (int i = range.first; i <= range.last; ++i) {
      OnedRun& run = m_runs[i];
      if (std::abs(error) > 1) {
        start -= MathUtils::trunc(error);
        error -= MathUtils::trunc(error);
      }
      run.startOffset = offset;
      run.normalizedStart = start;
      run.normalizedLength = Scaled(run.length, scale);
      error += run.normalizedLength - run.length * scale;
      offset += run.length;
      start += run.normalizedLength;
    }
  }

  int SpreadBefore(int coreFirst, int margin, int normStart) {
    int first = std::max(coreFirst - kOuterRuns, 0);
    while (first > 0 && std::abs(FirstX(coreFirst) - FirstX(first)) < margin) --first;
    for (int i = coreFirst - 1; i >= 0; --i) {
      OnedRun& run = m_runs[i];
      run.startOffset = m_runs[i + 1].startOffset - run.length;
      if (i < first) continue;
      run.normalizedLength = Scaled(run.length, static_cast<double>(normStart) / margin);
      run.normalizedStart = std::max(m_runs[i + 1].normalizedStart - run.normalizedLength, 0);
    }
    return first;
  }

  int SpreadAfter(int coreLast, int margin, int normEnd) {
    int last = coreLast + kOuterRuns < m_row.RunCount() ? coreLast + kOuterRuns : LastBar();
    if (last == coreLast + kOuterRuns) {
      while (last + 1 < m_row.RunCount() && std::abs(FirstX(last) - FirstX(coreLast)) < margin) ++last;
    }
    for (int i = coreLast + 1; i <= last; ++i) {
      OnedRun& run = m_runs[i];
      run.startOffset = m_runs[i - 1].startOffset + m_runs[i - 1].length;
      run.normalizedLength = Scaled(run.length, static_cast<double>(kRowScale - normEnd) / margin);
      run.normalizedStart = i == coreLast + 1 ? normEnd + 1 : NormalizedEnd(m_runs[i - 1]);
    }
    return last;
  }

  const QCROnedRowDecoder& m_row;
  std::vector<OnedRun>& m_runs;
  int m_step;
};

// A place whose position is known both in pixels and on the row scale.
struct Anchor {
  int offset;
  int position;
};

}  // namespace

// The caller gives the scale, in place of a choice between two: a row of its own spreads its widths over the row
// scale, while run lists measured in modules take the fixed scale of tenths of a module. Every list starts at pixel 0
// and no caller reads the pixel that it ends on, so no running offset goes in or comes out. This one function is both
// `BuildRunSegmentsFromWidths` (module widths to runs, for the run-segment decoding) and `WidthsToRunRecords` (the
// stacked DataBar rows): the two differ only in that scale.
std::vector<OnedRun> BuildRunsFromWidths(std::span<const int> widths, float scale) {
  std::vector<OnedRun> runs(widths.size());
  int offset = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    OnedRun& run = runs[i];
    // The index is the run's place, as the probe line numbers its runs; nothing on a row reads it.
    run.index = static_cast<int>(i);
    run.color = i % 2 == 0 ? kInk : kPaper;
    run.length = widths[i];
    run.startOffset = offset;
    run.endOffset = offset + run.length - 1;
    // Kept: the end points lie on pixel row 1 at the run's ends rather than at (0, 0). The stacked DataBar rows give a
    // result without points, so there a caller sees no difference.
    run.startPoint = {run.startOffset, 1};
    run.endPoint = {run.endOffset, 1};
    run.normalizedLength = Scaled(run.length, scale);
    run.normalizedStart = Scaled(offset, scale);
    offset += run.length;
  }
  return runs;
}

void NormalizeRuns(std::span<OnedRun> runs, int length) {
  if (runs.empty()) return;
  const double scale = static_cast<double>(kRowScale) / std::max(length, 1);
  int start = Scaled(runs[0].startOffset, scale);
  for (OnedRun& run : runs) {
    run.normalizedStart = start;
    run.normalizedLength = Scaled(run.length, scale);
    start += run.normalizedLength;
  }
}

QCROnedRowDecoder::QCROnedRowDecoder(QCROnedDecoderBase& decoder, const RowLine& points, bool reversed)
    : m_ptLine(reversed ? RowLine{points[1], points[0]} : points), m_pDecoder(&decoder) {
  // The probe line takes every run: its run limit is a count at which it stops, and a row of 20 runs, or of half as
  // many runs as the image is modules wide, would end inside most symbols.
  QV_BinaryImageProbeLine probe(decoder.RowImage(), m_ptLine[0], m_ptLine[1]);
  m_vecRuns = std::move(probe.GetSegmentInfoVector());
  if (!m_vecRuns.empty()) {
    // The line's length is its longer extent: these rows are laid level, so that is the x distance of the ends plus
    // one, and a line laid otherwise is measured along its pixels rather than across x alone.
    const int covered = m_vecRuns.back().startOffset + m_vecRuns.back().length;
    NormalizeRuns(m_vecRuns, NormalizingLength(decoder, LineLength(), covered));
  }
  StartUnitList();
}

QCROnedRowDecoder::QCROnedRowDecoder(QCROnedDecoderBase& decoder, const RowLine& points, std::vector<OnedRun> runs)
    : m_nRowPos(0), m_ptLine(points), m_pDecoder(&decoder), m_vecRuns(std::move(runs)) {
  StartUnitList();
}

QCROnedRowDecoder::QCROnedRowDecoder(QCROnedDecoderBase& decoder, const QVMatrix& image, const QCR_CodeArea& area,
                                     bool reversed, float position)
    : m_pDecoder(&decoder) {
  QV_LineSegmentEnhanced line = LayLineAcrossArea(area, position, image);
  // The line is turned before probing, so its ends are already in probing order afterwards. No run cap is given, for
  // the reason told at the constructor between two points.
  if (reversed) line.SwapVertices();
  ScanParameters parameters(image, line);
  // Bridging one-pixel gaps is asked for by what the direct scan saw, wide bars, rather than by the area's having come
  // from a direct scan at all: on a symbol of narrow bars the bridge would swallow its thinnest spaces.
  if (area.longPattern) parameters.gapMode = QV_BinaryImageProbeLine::GapMode::Bridge;
  m_vecRuns = QV_BinaryImageProbeLine(parameters).GetSegmentInfoVector();
  m_ptLine = line.GetVertices();

  // The line was lengthened to be sure of the outer bars; the quiet zones that it took in are cut off again.
  if (m_vecRuns.size() >= 2 && !IsBarRun(m_vecRuns.front())) m_vecRuns.erase(m_vecRuns.begin());
  if (m_vecRuns.size() >= 2 && !IsBarRun(m_vecRuns.back())) m_vecRuns.pop_back();
  // Rather than shortening the line by the runs cut off, its ends are taken from the outer runs that remain; their
  // pixel span is the sum of their lengths, as the runs tile the line.
  if (!m_vecRuns.empty()) {
    m_ptLine = {m_vecRuns.front().startPoint, m_vecRuns.back().endPoint};
    const int firstOffset = m_vecRuns.front().startOffset;
    const double scale = static_cast<double>(kRowScale) / (m_vecRuns.back().endOffset + 1 - firstOffset);
    for (OnedRun& run : m_vecRuns) {
      run.startOffset -= firstOffset;
      run.normalizedStart = Scaled(run.startOffset, scale);
      run.normalizedLength = Scaled(run.length, scale);
    }
  }
  StartUnitList();
}

void QCROnedRowDecoder::StartUnitList() {
  m_nFormat = m_pDecoder->mBarcodeFormat;
  m_nLastRun = RunCount() - 1;
  m_vecUnitIndices = {m_pDecoder->AppendGapUnit(0, m_nLastRun).m_nIndex};
}

int QCROnedRowDecoder::LineLength() const {
  const QVPoint delta = m_ptLine[1] - m_ptLine[0];
  return std::max(std::abs(delta.x), std::abs(delta.y)) + 1;
}

void QCROnedRowDecoder::SetRunWindow(RowLine segment, int normStart, int normEnd, bool reversed, bool keepGuards) {
  m_bStartOpen = m_bStopOpen = true;
  if (!keepGuards) m_nStartGuardUnit = m_nStopGuardUnit = m_nMiddleGuardUnit = -1;
  if ((segment[0].x > segment[1].x) != reversed) std::swap(segment[0], segment[1]);
  int& nearX = segment[0].x;
  int& farX = segment[1].x;

  WindowFitter fitter(*this, reversed);
  RunRange window{fitter.FindFirstRun(nearX), fitter.FindLastRun(farX, HasAnyFormat(m_nFormat, kAddOnFormats))};
  // A band is fitted between bars; an end without a guard moves in to the outermost one, whichever way the row runs.
  // Each end is compared with the line's end on its own side: taken as the ends' left-to-right order against the
  // line's probing order, the test would never hold on a row that runs backwards, and the same row read the other
  // way would lay its bars on another scale.
  // A row without runs has no bar to move to; its window is left as it is below in any case.
  if (normEnd - normStart != kRowScale && !m_vecRuns.empty()) {
    if (farX == m_ptLine[kStopSide].x) farX = fitter.LastX(window.last = fitter.LastBar());
    if (nearX == m_ptLine[kStartSide].x) nearX = fitter.LastX(window.first = fitter.FirstBar());
  }
  if (window.IsSet() && window != Window()) {
    // An empty or inverted band has no scale to spread the runs over; the window is narrowed all the same.
    if (window.Count() > 1 && normEnd > normStart) window = fitter.Renormalize(window, nearX, farX, normStart, normEnd);
    m_nFirstRun = window.first;
    m_nLastRun = window.last;
  }
  m_ptLine = segment;
  ResetUnitList();
}

void QCROnedRowDecoder::RescaleRunsBetweenGuards(int count, int entry) {
  if (HasAnyFormat(m_nFormat, kTelepenPair)) return;
  if (m_nEntrySearch[kStartEntry] != kNotSearched && m_nEntrySearch[kStopEntry] != kNotSearched) return;
  const int leftUnit = m_nEntryGuardUnit[entry == kRightOfMiddleEntry ? kRightOfMiddleEntry : kStartEntry];
  const int rightUnit = m_nEntryGuardUnit[entry == kLeftOfMiddleEntry ? kLeftOfMiddleEntry : kStopEntry];

  RunRange between = Window();
  Anchor left{0, 0};
  // The far end is the line's pixel count less one: the x distance of its ends on a level row, while on a row laid
  // steeply across a code area the runs' offsets count pixels along the line, which the x distance would fall short of.
  Anchor right{LineLength() - 1, kRowScale};
  Anchor from = left;
  Anchor to = right;
  if (leftUnit != -1) {
    between.first = m_pDecoder->Unit(leftUnit).m_nLastRun + 1;
    const OnedRun& run = m_vecRuns[between.first - 1];
    left = {run.startOffset, run.normalizedStart};
    from = {run.startOffset + run.length + 1, NormalizedEnd(run) + 1};
  }
  if (rightUnit != -1) {
    between.last = m_pDecoder->Unit(rightUnit).m_nFirstRun - 1;
    const OnedRun& run = m_vecRuns[between.last + 1];
    right = {run.startOffset, run.normalizedStart};
    to = {right.offset - 1, right.position - 1};
  }
  if (to.offset < from.offset || count > between.Count()) return;
  const double scale = static_cast<double>(to.position - from.position + 1) / (to.offset - from.offset + 1);
  if (scale < 0) return;

  if (EntryGrowsForward(entry)) {
    PlaceRuns({between.first, between.first + count - 1}, left.offset, left.position, scale);
  } else {
    PlaceRuns({between.last - count + 1, between.last}, right.offset, right.position, scale);
  }
}

void QCROnedRowDecoder::PlaceRuns(RunRange range, int offset, int position, double scale) {
  PlaceScaledRuns(m_vecRuns, range, offset, position, scale);
}

void QCROnedRowDecoder::PlaceRuns(RunRange range, int offset, int position, float scale) {
  PlaceScaledRuns(m_vecRuns, range, offset, position, scale);
}

int QCROnedRowDecoder::MergeNarrowRuns(int lightLimit, int darkLimit) {
  // The merged runs keep their old index words: nothing on a row reads them.
  const int merges = MergeNarrowProbeLineRuns(m_vecRuns, lightLimit, darkLimit);
  m_nLastRun = RunCount() - 1;
  if (m_vecUnitIndices.size() == 1) m_pDecoder->Unit(m_vecUnitIndices[0]).m_nLastRun = m_nLastRun;
  return merges;
}

}  // namespace quorvex::qcr

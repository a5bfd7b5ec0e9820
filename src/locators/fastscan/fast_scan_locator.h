#pragma once

// The fast scan for linear barcodes: single scan lines are binarised with a sliding mean, cut into runs, and stretches
// of bar-like runs that recur on neighbouring lines become candidates. Inside this locator dark pixels and runs are 0
// and light ones 255, the other way round from the binary images of the rest of the library.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "codemodel/code_area.h"
#include "platform/analysis/probe_line.h"
#include "platform/imaging/image_process.h"

namespace quorvex::qcr {

using ScanRun = QV_BinaryImageProbeLine::SegmentInfo;
using ScanRuns = std::vector<ScanRun>;
using ScanPath = std::span<const QVPoint>;

inline constexpr int kScanDark = 0;
inline constexpr int kScanLight = 255;

inline bool IsDarkRun(const ScanRun& run) { return run.color == kScanDark; }

// The runs of one scan line and the stretch of them that belongs to a candidate.
struct ScanLineRunSpan {
  ScanRuns runs;
  int first = 0;
  int last = 0;
  int column = 0;  // the column number of run `first`; runs of one bar or space share a column across lines
  int misses = 0;  // failed extensions in a row
  bool done = false;

  int Row() const { return runs.empty() ? 0 : runs.front().startPoint.y; }
};

// One candidate of the fast scan.
struct FastScanCandidate {
  std::vector<int> middleRunLengths;
  std::vector<ScanLineRunSpan> leftSegments;
  std::vector<ScanLineRunSpan> rightSegments;
  ScanRuns middleStretch;
  QVRef<QCR_CodeArea> area;
  ScanRuns middleRuns;
  ScanRuns upperRuns;
  ScanRuns lowerRuns;
  bool decoded = false;      // the early-decoded flag: the driver read the area at once and kept it
  bool areaDecoded = false;  // a barcode was decoded of the area, also later than its quick decode
  int centreLine = 0;
  float slope = 0.0f;  // x change of the bars per scan line going up
  float moduleWidth = 1.0f;
  bool labelOwner = false;
  float score = -1.0f;
};

// A stretch of consecutive bar-like blocks of eight runs on one of the current scan lines.
struct BarPatternStretch {
  int lastBlockStart = 0;
  int lineIndex = 0;
  int blockCount = 0;
};

// The block starts whose fifth run is read in the label map before a stretch is traced: a stretch with any of them in
// a zone found earlier is dropped. They spread from the last block back over three quarters of the stretch.
std::array<int, 4> FoundZoneSampleBlocks(const BarPatternStretch& stretch);
// The block in the middle of a stretch, where its tracing is tried first.
inline int MiddleBlockStart(const BarPatternStretch& stretch) {
  return stretch.lastBlockStart - 8 * ((stretch.blockCount - 2) >> 1);
}

// What the candidate search keeps between its calls: the stretches and the runs of the current lines, held in one
// record rather than passed one by one.
struct CandidateSearchState {
  std::vector<BarPatternStretch> patterns;
  std::vector<ScanRuns> lineRuns;
  int patternIndex = 0;
  bool more = true;
};

// The labels of the scan-line pixels: free, claimed by a zone found earlier, or the label of a candidate. Kept as a
// plain row-major vector of 16-bit values rather than an image matrix: it is only ever read and written a pixel at a
// time, never handed to an image operation, so the values and their layout are the same.
class ScanLabelMap {
 public:
  static constexpr uint16_t kFree = 65535;
  static constexpr uint16_t kLastClaimed = 32767;

  ScanLabelMap(int lines, int length) : m_lines(lines), m_length(length), m_labels(size_t(lines) * length, kFree) {}

  int Lines() const { return m_lines; }
  int Length() const { return m_length; }
  uint16_t At(int line, int position) const { return m_labels[size_t(line) * m_length + position]; }
  uint16_t& At(int line, int position) { return m_labels[size_t(line) * m_length + position]; }
  // The label at a run's start point; free outside the map. The checks read it at the sample run's own start point
  // rather than at the line of the first run of its vector: the runs they are given are all cut from one scan line, so
  // the two are one pixel. Kept: the bounds test is ours; every run the checks read lies on the map, so it changes no
  // answer, and it keeps a stray point from being read past the map.
  uint16_t AtRunStart(const ScanRun& run) const;

 private:
  int m_lines;
  int m_length;
  std::vector<uint16_t> m_labels;
};

// The candidate label that a located or reserved value names, g for 65534 - g.
inline int CandidateOfLabel(uint16_t label) { return 65534 - label; }
inline uint16_t ReservedLabelOf(int candidate) { return static_cast<uint16_t>(65534 - candidate); }

// Merges two binarisations of a span of one scan line, or of the points of a path, with their grey levels.
void MergeRowBinarizations(const QVMatrix& gray, const QVMatrix& first, const QVMatrix& second, QVMatrix& merged,
                           int line, int start, int end, float moduleWidth);
void MergePointBinarizations(const QVMatrix& gray, const QVMatrix& first, const QVMatrix& second, QVMatrix& merged,
                             ScanPath path, float moduleWidth);

// How far the bars lean from upright, in whole degrees, for their x change per scan line.
int BarAngleDegrees(float slope);

// A rectangle along the bars through the corners of an area that reach furthest along them: its sides, two along the
// bars and two across, and where they meet, clamped to the scan lines.
struct BarAlignedRectangle {
  QV_LineSegmentEnhanced left;
  QV_LineSegmentEnhanced right;
  QV_LineSegmentEnhanced top;
  QV_LineSegmentEnhanced bottom;
  QuadPoints corners;  // top left, top right, bottom right, bottom left, as the sides meet
};
BarAlignedRectangle MakeBarAlignedRectangle(const QuadPoints& vertices, float slope, int lines, int length);

// The scan-line positions to visit, coarse to fine: L/2, then L/4 and 3L/4, then L/8, 5L/8, 3L/8, 7L/8 and so on.
void BuildScanSchedule(int lines, int scanStride, std::vector<int>& schedule, int& interval);
// Appends the stretches of at least two bar-like blocks of eight runs. True when one was appended.
bool FindBarPatternStretches(const ScanRuns& runs, std::vector<BarPatternStretch>& stretches, int lineIndex);

// Matrices and buffers are members and free themselves, so no release order is kept. The base object and its mode
// word, the spare matrix, a grouping flag, a reserved counter and ordering helpers for run lengths are not kept:
// nothing here reads them. Trailing arguments that nothing reads are left off the line functions and the similarity.
class FastScanLocator {
 public:
  // `rotated` scans the columns of `gray` as lines: line l at position i is pixel (row i, column columns - 1 - l).
  FastScanLocator(const QVMatrix& gray, BinarizationParameters binarization, int scanStride, bool rotated);

  int Lines() const { return m_lines; }
  int Length() const { return m_length; }
  const ScanLabelMap& LabelMap() const { return m_labels; }
  // The map to write to, for labels that are known before the search.
  ScanLabelMap& LabelMap() { return m_labels; }

  // Keeps later candidates out of a zone found earlier, given by its corners in scan-line space. This is
  // `ExcludeRegionFromScan`: it clears the labels of the corners' bounding rectangle on the scanned lines.
  void SetScanRegion(const QuadPoints& corners);
  // Tries the next bar pattern of the schedule. True when `candidate` holds a new candidate.
  bool LocateCandidateAreas(CandidateSearchState& state, const std::vector<FastScanCandidate>& existing,
                            FastScanCandidate& candidate);
  // Grows a candidate along its bars and records it in the label map; the label counter goes up by one. The label is
  // the counter's low 16 bits, also past 32768 candidates. The locator's own grey lines are read, so no image is
  // taken here, and no further arguments: the driver had nothing to pass in them.
  void ExtendCandidateAreas(FastScanCandidate& candidate, int& labelCounter);
  // Whether a candidate's first line lies in a zone found earlier, as the driver judges it before publication.
  static bool CheckSegmentAgainstLabelMap(const ScanLabelMap& labels, const FastScanCandidate& candidate, int count);

  // The run lengths of the candidate's middle, upper and lower runs, and their sums.
  static void CollectRunLengths(const FastScanCandidate& candidate, std::vector<std::vector<int>>& lengths,
                                std::vector<int>& sums);

  // ---- Line binarisation and runs ----
  // Writes 0 or 255 for positions start ... end - 1 of a line, or for the points of a path when one is given. The grey
  // values come from the locator's own grey scan lines, so no grey image is passed in.
  void BinarizeScanLine(QVMatrix& output, int line, int start, int end, int halfWindow, ScanPath path = {});
  ScanRuns CollectLineRuns(const QVMatrix& binary, int line, int start, int end, ScanPath path = {}) const;
  // The stretch of bar-like runs of the line that covers the position; empty when there is none.
  ScanRuns FindBarStretchAt(const QVMatrix& binary, int start, int end, int line, int position,
                            ScanPath path = {}) const;
  // Binarises a line twice and merges the two with its grey levels, then finds the bar stretch there.
  ScanRuns FindMergedBarStretch(int line, int start, int end, int position, int halfWindow, float moduleWidth,
                                ScanPath path = {});

  static bool IsBarLikeWindow(std::span<const int, 8> lengths);
  static bool HasWideRunPattern(const ScanRuns& runs, int first, int& widest);
  // Compares at most 16 values, as many as the shorter of the two spans holds; the spans carry the count.
  static float CalcRunPatternSimilarity(std::span<const int> reference, std::span<const int> ring, int ringStart,
                                        bool skipScaleTest);
  // Compares the two after merging thin dark runs away; the count of lengths is the ring's size, and the reference is
  // read in order from its start.
  static float CalcMergedRunPatternSimilarity(std::span<const int> reference, std::span<const int> ring, int ringStart,
                                              int referenceColor, int ringColor);
  // The first run of the eight-run window of `target` that best matches runs k ... k + 7 of `reference`, or -1.
  static int FindMatchingRunWindow(const ScanRuns& target, const ScanRuns& reference, int k, float shiftPerLine);
  static int AlignToStep(int value, int step, bool down);
  // Looks for runs k - 8 ... k + 7 of a line on up to three lines below and three above it; when three lines or more
  // carry them, gives the area a first quadrilateral over the lines traced. True when it was given one.
  bool TraceRunWindowAcrossLines(const ScanRuns& runs, int k, QCR_CodeArea& area);
  // The narrow element's width of a stretch, at least a pixel. Each parity of run index gives the mean of its shortest
  // lengths up to three tenths of them, averaged with the length three tenths up; the two are averaged while the
  // first is over a third of the second, else the wider one is taken.
  static float EstimateModuleWidth(const ScanRuns& stretch);
  // The half-window of the second binarisation of a candidate's lines: one and a half modules.
  static int MergedHalfWindow(float moduleWidth);
  // How many lines above and below the middle one the bars are looked for again: the mean run length times half, and
  // more for leaning bars (by the square of their slope), a line at least.
  static int LineDistance(float slope, const ScanRuns& stretch);
  // By how many runs the ends of the middle stretch move inwards while their windows are not found on the other two
  // lines: 2 up to 47 runs, else a sixteenth of them, made even.
  static int AnchorTrimStep(int runs);
  // The runs of the middle stretch that both other lines carry at its two ends, and the windows of eight runs there
  // on the upper and the lower line. The ends move inwards by the trim step while their windows are missing; none
  // once fewer than nine runs would remain between them.
  struct AnchorWindows {
    struct End {
      int upper = -1;  // the first run of the window on the upper line, -1 while it is not found
      int lower = -1;
      bool Found() const { return upper >= 0 && lower >= 0; }
    };
    int first = 0;
    int last = 0;
    End left;
    End right;
  };
  static std::optional<AnchorWindows> FindAnchorWindows(const ScanRuns& middle, const ScanRuns& upper,
                                                        const ScanRuns& lower, float slope);
  // The columns kept of a candidate's stretch: from each end inwards, two at a time, to the first that scores at
  // least 80. None when the two ends pass each other.
  static std::optional<std::pair<int, int>> KeptColumnRange(std::span<const float> scores);
  // What a candidate's score is multiplied by when its upper line measures the narrow elements unlike the middle and
  // the lower line: 1 when they agree, falling by half for each module of difference, and never below a half.
  static float WidthBalanceFactor(const ScanRuns& below, const ScanRuns& above, float moduleWidth);
  // The scan line `multiple` line distances above or below `row` in an image of `lines` lines, on the scan step. The
  // first try is held inside the image; a further one that would leave it gives nothing.
  static std::optional<int> NearLineRow(int row, int multiple, int distance, bool up, int lines);
  // The score of a grown candidate from its column scores: a fifth of the weakest (at most 100) and four fifths of the
  // mean.
  static float MixColumnScores(std::span<const float> scores);
  // Whether the bars, of `slope` going up, and the two sides of the quadrilateral lean alike, to 30 whole degrees.
  static bool SidesLeanLikeBars(float slope, const std::array<QVPoint, 4>& quad);

  // Pushes the top and the bottom edge of a candidate that is low for its bars outwards along them, a step factor of
  // module widths at a time, while the lines there show about as many runs as the candidate. The lines are read and
  // binarised into the locator's own grey, binary and work lines, so none of those images is passed in.
  void ExtendShortCandidate(FastScanCandidate& candidate, int halfWindow, int stepFactor);

 private:
  friend struct CandidateGrowthProbe;  // the tests' view of the growth of a candidate's ends
  struct GrowthState;
  class LineTest;

  // The scan step and the last scanned line of an image of `lines` lines.
  static int LineStepOf(int lines) { return std::max(lines >> 9, 1); }
  static int LastRowOf(int lines) { return AlignToStep(lines - 1, LineStepOf(lines), true); }
  int LineStep() const { return LineStepOf(m_lines); }
  int LastRow() const { return LastRowOf(m_lines); }
  const uint8_t* GrayLine(int line);
  void CopyRotatedLine(int line);

  // ---- Candidate search ----
  void StartScheduleEntry(CandidateSearchState& state);
  // Whether run blockStart + 4 starts on a label below 32767. The runs' own row is read, so no other is taken.
  bool IsRunInFoundZone(const ScanRuns& runs, int blockStart) const;

  // ---- Grouping ----
  bool GroupCandidateLines(QVRef<QCR_CodeArea> traced, FastScanCandidate& candidate,
                           const std::vector<FastScanCandidate>& existing);
  void GrowCandidateLines(bool leftEnd, bool slopeFlag, GrowthState& state);
  bool AddNeighbourLine(bool leftEnd, bool slopeFlag, GrowthState& state);
  int CountMergedRuns(int line, int start, int end, int halfWindow, float moduleWidth);

  // ---- Extension ----
  void ExtendRowWise(FastScanCandidate& candidate, LineTest& test, int label);
  void ExtendTilted(FastScanCandidate& candidate, LineTest& test, int label);

  QVMatrix m_source;  // the grey image in its own orientation
  // The grey scan lines: the source, or its turned lines as far as they are needed. The locator makes the turned
  // matrix itself, uninitialised, columns by rows, and fills it lazily, so the driver hands over only the source.
  QVMatrix m_gray;
  BinarizationParameters m_binarization;
  bool m_rotated;
  int m_lines;
  int m_length;
  std::vector<int> m_schedule;
  int m_scanStride;
  int m_scheduleInterval = 0;
  size_t m_scheduleCursor = 0;
  QVMatrix m_binary;  // the binarised scan lines with the default half-window
  QVMatrix m_second;  // with the half-window of a candidate's modules
  // The two merged with the grey levels. The merge alone writes it; no line is binarised into it, the second
  // binarisation with its own half-window going to `m_second`.
  QVMatrix m_merged;
  ScanLabelMap m_labels;
  int m_groupCount = 0;  // candidates refused by their widths
  // The line flags and the line buffer are owned vectors in place of shared arrays (`QVArray`): nothing else holds
  // them.
  std::vector<bool> m_rotatedLineCopied;
  std::vector<bool> m_lineBinarized;
  std::vector<uint8_t> m_lineBuffer;
};

}  // namespace quorvex::qcr

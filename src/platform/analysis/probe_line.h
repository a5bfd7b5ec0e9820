#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "platform/core/line_segment.h"
#include "platform/core/point.h"
#include "platform/imaging/matrix.h"

namespace quorvex {

// The runs of equal pixels along a segment of a binary image, in order from its start.
//
// The line takes one pixel for each step along its main axis, so lengths and offsets count steps, not Euclidean
// distance. Offsets count from the start point, whatever part of the line is examined. The ends may lie outside the
// image: pixels out there belong to no run. "White" means the value 255, which is ink.
class QV_BinaryImageProbeLine : public QV_LineSegmentEnhanced {
 public:
  // The length of the whole line on the normalised scale.
  static constexpr int kNormalizedLength = 10000;
  static constexpr int kAnyColor = 2;

  // A gap is one pixel that interrupts a run while a pixel beside it continues the run: a speck, not a thin bar.
  // No further mode is kept: a caller that passes another value is given no different runs by it.
  enum class GapMode { Keep, Bridge, BridgeAndRecord };

  // Only the settings that change the runs are here. Flags that callers might pass for an expected solid side or for
  // a line laid again change no run of any caller, so neither they nor a construction flag exist; nor do the further
  // bytes and words that sit between these settings (after the run limit, after the first colour, after the examined
  // stretch and at the end), which every caller leaves at their defaults and which change no run.
  struct ParameterObject {
    ParameterObject() = default;
    ParameterObject(const QVMatrix& binaryImage, QVPoint from, QVPoint to)
        : image(&binaryImage), start(from), end(to) {}
    ParameterObject(const QVMatrix& binaryImage, const QV_LineSegmentEnhanced& line);

    const QVMatrix* image = nullptr;  // Must outlive the construction of the probe line only.
    QVPoint start;
    QVPoint end;
    int samplingInterval = 1;
    GapMode gapMode = GapMode::Keep;
    bool collectRuns = true;  // Clear it when only the white ratio is wanted.
    // A limit on the runs rather than on their widths, as every caller sets it: the line is read no further once it
    // holds this many.
    int maxRunCount = std::numeric_limits<int>::max();
    // The runs that the caller expects, for the room kept for them; 0 or less for that of a typical line.
    int expectedRunCount = -1;
    int firstRunColor = kAnyColor;  // 255 or 0 drops a leading run of the other colour.
    // The examined stretch on the normalised scale; it may reach beyond either end of the line.
    int rangeStart = 0;
    int rangeEnd = kNormalizedLength;
  };

  // One run of equal pixels. Its start and end positions are points rather than coordinate pairs. `index` is the run's
  // place in the list, and the offsets stand where a pixel-list index would, as no pixel list is kept. A merge adds
  // the neighbours' lengths into `length` itself rather than into a second length: every reader of a merged run wants
  // the sum.
  struct SegmentInfo {
    int index = 0;
    int length = 0;
    int normalizedLength = -1;  // -1 until the runs are normalised.
    int startOffset = 0;
    int normalizedStart = -1;
    QVPoint startPoint;
    // 255 for ink, 0 for background: the binary image's own value, in which ink is 255 as in the contour images,
    // so a run's colour is never translated between the two.
    int color = 0;
    int endOffset = 0;  // Of the last pixel.
    QVPoint endPoint;
  };

  // Which end of two run lists is known to correspond.
  enum class Anchor { None, Start, End };

  struct SimilarityOptions {
    float shiftTolerance = 0.25f;  // How far the patterns may be displaced, as a share of their length.
    float widthTolerance = 0.2f;   // How much two runs may differ, as a share of the longer one.
    Anchor anchor = Anchor::None;
  };

  QV_BinaryImageProbeLine() = default;
  explicit QV_BinaryImageProbeLine(const ParameterObject& parameters);
  QV_BinaryImageProbeLine(const QVMatrix& binaryImage, QVPoint from, QVPoint to);
  QV_BinaryImageProbeLine(const QVMatrix& binaryImage, const QV_LineSegmentEnhanced& line);

  // Probes anew, keeping the allocated memory.
  void Reset(const ParameterObject& parameters);

  const std::vector<SegmentInfo>& GetSegmentInfoVector() const { return m_runs; }
  std::vector<SegmentInfo>& GetSegmentInfoVector() { return m_runs; }
  // A copy of the runs, longest first and equal ones in line order: its callers pick runs by their rank of length, the
  // widest few or the one at a share of the count. A caller that wants the runs in line order takes
  // GetSegmentInfoVector, the same runs unsorted.
  std::vector<SegmentInfo> GetSortedSegmentInfoVector() const;
  int RunCount() const { return static_cast<int>(m_runs.size()); }
  // The colour of the first run; 0 without runs.
  int StartColor() const { return m_runs.empty() ? 0 : m_runs.front().color; }
  // The gaps that GapMode::BridgeAndRecord has bridged; all lie in the image.
  const std::vector<QVPoint>& BridgedGaps() const { return m_bridgedGaps; }

  // The pixels of the line are PixelAt(0) to PixelAt(PixelCount() - 1); other offsets continue it. They are worked out
  // from the fixed-point step on demand rather than kept as a list, so copying a line stays cheap.
  int PixelCount() const { return m_pixelCount; }
  QVPoint PixelAt(int offset) const;
  // The Euclidean length of one step: 1 along an axis, up to the root of 2 on a diagonal.
  float StepLength() const;

  // Whether both ends lie in the image.
  bool IsValidInImgRange() const;
  // The pixel's value, or nothing outside the image: the empty result takes the place of a separate outside flag. It
  // is a member of this class, the only probe line there is, rather than of a base shared with grey lines.
  std::optional<int> GetPixelColorSafe(QVPoint point) const;
  int ExaminedPixelCount() const { return m_examinedCount; }
  // The share of 255 among the examined pixels; 0 when there are none.
  float CalcWhitePixelRatio() const;
  // The number of pixels of value 255 in the runs between two offsets, both included.
  int CountWhitePixelNumber(int from = std::numeric_limits<int>::min(), int to = std::numeric_limits<int>::max()) const;

  // Lengthens the line past its end. The runs keep their indices; the last may grow and new ones follow it. A count of
  // 0 or less, a line shorter than two pixels (it has no direction) or an end beyond the coordinate range leaves the
  // line as it is.
  void ExtendProbeLine(int pixels);
  // Closes an ink run that the end of the line cuts off, with a background run of one pixel.
  void ExtendSegmentInfoVector();
  // Fills the normalised start and length of every run. Lines searched for finders and the lines of a stacked strip
  // are normalised alike, so no flag tells them apart.
  void CalcNormalizedValueInSegmentInfoForOneDClassifier();

  // How alike two run lists are, 0 to 100. Parallel cuts through one linear symbol score above 80, different rows of
  // a stacked or matrix symbol below 55, and blank lines 0. Only the colours and pixel lengths are read, so no sorted
  // copies are passed in. The two tolerances stand for the two weights, and one Anchor for the two anchoring flags,
  // which can never both be set; no further integer is taken, as no caller varies it.
  static int GetSimilarityScoreForSegmet(std::span<const SegmentInfo> a, std::span<const SegmentInfo> b);
  static int GetSimilarityScoreForSegmet(std::span<const SegmentInfo> a, std::span<const SegmentInfo> b,
                                         const SimilarityOptions& options);
  // Replaces a run and its neighbours (the one neighbour, at an end of the list) by one run of their colour. The
  // index fields of later runs are left as they are.
  static void MergeSegmentPreAndNext(std::vector<SegmentInfo>& runs, int index);

 private:
  struct Stretch {
    int first;
    int last;
  };

  Stretch ExaminedStretch() const;
  void Probe();
  bool IsGap(int offset, int lastOffset, int runColor) const;
  // The pixels at both offsets are passed in, as the caller has them at hand; `index` is the count of runs so far.
  // False when the run is dropped, as a leading run of the colour not wanted first.
  bool AppendRun(int index, int firstOffset, int lastOffset, int color, QVPoint startPoint, QVPoint endPoint);

  QVMatrix m_image;
  ParameterObject m_parameters;
  int64_t m_stepX = 0;  // Per step, with 32 fraction bits.
  int64_t m_stepY = 0;
  int m_pixelCount = 0;
  int m_examinedCount = 0;
  int m_whiteCount = 0;
  std::vector<SegmentInfo> m_runs;
  std::vector<QVPoint> m_bridgedGaps;
};

using ScanParameters = QV_BinaryImageProbeLine::ParameterObject;
using SegmentInfo = QV_BinaryImageProbeLine::SegmentInfo;

// The share of 255 along a segment; nothing when most of the segment lies outside the image. The empty result stands
// for the -1 of a status return, and the ratio is returned rather than written through a pointer. No sampling flag is
// taken: every caller, whichever flag it would pass, wants the share of the same pixels, one per step along the line.
std::optional<float> LineWRatio(const QVMatrix& binaryImage, const QV_LineSegmentEnhanced& line);

// The lengths of the runs, in their order.
std::vector<int> WidthsOf(std::span<const SegmentInfo> runs);

}  // namespace quorvex

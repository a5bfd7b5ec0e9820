#pragma once

#include <string>

#include "codec/result.h"
#include "codemodel/code_area.h"
#include "codemodel/decode_hints.h"
#include "settings/modes.h"
#include "symbology/postal/probe_runs.h"

namespace quorvex::qcr {

using PostalResult = QVRef<codec::Result>;

// Lays probe lines along a symbol whose bars differ in height, and normalises their runs.
class PostalProber {
 public:
  PostalProber(const QCR_CodeArea& area, const QVMatrix& binaryImage) : m_area(area), m_image(binaryImage) {}

  // An area that is nearly level has not been straightened, so the row takes its tilt.
  RunList ProbeRow(int y) const;
  RunList ProbeRowAtShare(double shareOfHeight) const;
  RunList ProbeSegment(const QV_LineSegmentEnhanced& segment) const;
  // The runs that a line across the image can cross: one bar and one space for every two modules.
  int ExpectedRunCount() const;

 protected:
  const QCR_CodeArea& m_area;
  const QVMatrix& m_image;
};

// What the decoders of those symbols share. A decoder serves one area.
// PostalProber is the shared postal base (`QCRPostalCodeLocatorBase` in the line locator's terms). Each decoder's own
// DecodeStateRecords stands for `DecodeStates`: its caller wraps the bar states into records with their scores first
// (90 for the bars of a drawn page), so no step of this base does.
// The per-probe-line bar count of the bin images (`CountPostalBarsPerProbeLine`) probes its rows with this base
// rather than with a `QCRPostBarcodeDecoder`: it needs the rows' runs and nothing that a decoder adds to them.
class QCRMultiStateBarcodeDecoderBase : public PostalProber {
 public:
  QCRMultiStateBarcodeDecoderBase(const QCR_CodeArea& area, const QVMatrix& binaryImage, const DecodeHints& hints)
      : PostalProber(area, binaryImage), m_hints(hints) {}

 protected:
  bool IsEnabled(uint64_t format) const { return (m_hints.formats & format) != 0; }
  const QCR_BarcodeFormatSpecification* FindFormatSpecification(uint64_t format) const;
  MirrorMode MirrorModeOf(uint64_t format) const;

  // A result that covers the area as it stands. `barValues` are the bars in the numbering of their symbology.
  PostalResult MakeResult(uint64_t format, std::string text, std::span<const int> scores,
                          std::span<const int> barValues) const;
  // Gives a result the module size that its bars imply, and turns it to the way it was read.
  void OrientResult(codec::Result& result, size_t barCount, bool flipped) const;
  static void SetCorners(codec::Result& result, const QuadPoints& corners);
  // The corners of a symbol read along probe lines through its upper, middle and lower parts.
  QuadPoints CalcCodeCornersFromProbeLines(const RunList& upper, const RunList& middle, const RunList& lower) const;
  void GrowEdge(QV_Quad& quad, int edge, int expectedRuns, int tolerance) const;

  const DecodeHints& m_hints;
};

}  // namespace quorvex::qcr

#pragma once

// One driver per localisation mode. Each appends the areas it finds to the processor's entity; those that settle the
// bounds themselves also hand the areas to decoding as they go.

#include <optional>

#include "platform/core/point.h"
#include "platform/imaging/transform.h"

namespace quorvex {
class QCR_BarcodeReaderTaskSetting;
struct BarcodeSizeSettings;
}  // namespace quorvex

namespace quorvex::qcr {

class DP_CandidateBarcodeZones;
class QCR_CodeArea;
struct LineSearchOptions;

void LocateByConnectedBlocks(DP_CandidateBarcodeZones& zones);
void LocateByStatistics(DP_CandidateBarcodeZones& zones);
void LocateByLines(DP_CandidateBarcodeZones& zones);
// What the task's format specifications, in their order, and its sizes ask of the lines driver's search.
LineSearchOptions MakeLineSearchOptions(const QCR_BarcodeReaderTaskSetting& setting, const BarcodeSizeSettings& sizes);
void LocateByScanDirectly(DP_CandidateBarcodeZones& zones);
void LocateByOnedFastScan(DP_CandidateBarcodeZones& zones);
// The orientation of a fast-scan area, and the turn that would bring its long edges across the bars.
struct AreaTurn {
  int orientation;
  int acrossBars;
  bool parallelSides;

  int Difference() const { return acrossBars - orientation; }
  // Only a candidate whose bars slope enough, with parallel sides, is turned, and only by 5 to 355 degrees either way.
  bool Worth(float slope) const;
  // The angle a found candidate is given: across its bars when the turn is worth it and its modules are wider than
  // two pixels, its own orientation otherwise.
  int CandidateAngle(float slope, float moduleSize) const;
};
// The turn of a fast-scan area as its quadrilateral gives it. Sides 1 and 3 count as parallel when side 1's angle plus
// 180 lies within 5 degrees of side 3's, the plain difference of the two angles of 0 to 359, not taken round the turn.
AreaTurn MeasureTurn(const QCR_CodeArea& area);
// A grouped candidate is offered only when its score is above the threshold; a score equal to it is not.
bool ClearsConfidenceThreshold(float score, int threshold);
// Whether all four corners lie inside a scan of `length` pixels along its lines and `lines` lines.
bool LiesInsideScan(const QuadPoints& corners, int length, int lines);
// The angle of a grouped area of the column pass once it is turned back into the image: an area about level there
// stands upright in the image.
int TurnedBackAngle(int angle);
// The corners of a decoded barcode in the section, taken into the image that the fast scan reads, and turned into the
// frame of its column pass when `turn` is given.
QuadPoints ToFastScanFrame(QuadPoints corners, const Matrix3& fromSection, const std::optional<Matrix3>& turn);
void ReadPostalCodeByStatistic(DP_CandidateBarcodeZones& zones);
// Codes made of separate dots.
// Puts a DotCode area's corners, taken by `factor`, in the order its reader expects: from the one nearest the image
// origin, along the longer side first. False when two neighbouring corners coincide.
bool OrderCorners(QCR_CodeArea& area, double factor);
void LocateByStatisticsMarks(DP_CandidateBarcodeZones& zones);
// Areas that the localization models of the mode find in the enhanced grey image.
void LocateByNeuralNetwork(DP_CandidateBarcodeZones& zones);
// How far the two edges along the bars of a model's linear area move inward, each, so that the strip left across the
// bars, on which their ends are measured again, is 50 modules high, but no less than 32 pixels and no more than the
// area's height.
int BarEndStripInset(float moduleSize, float height);
// Publishes a decoded barcode instead of areas.
void LocatePatchCode(DP_CandidateBarcodeZones& zones);

}  // namespace quorvex::qcr

#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "bounds/bound_input.h"
#include "bounds/classify/format_classifier.h"
#include "bounds/edge_search/small_step_rounds.h"
#include "platform/imaging/transform.h"

namespace quorvex::qcr {

// How far bound detection has come.
enum class BoundOutcome { NotStarted = -1, Broken = 0, EdgeOpen = 1, AllEdgesGood = 2 };

struct BoundDetectorOptions {
  uint64_t formatIds = 0;
  const QCR_BarcodeReaderTaskSetting* taskSetting = nullptr;
  // The image to classify on, when it is not the binary image, and the way from it to the binary image.
  const QVMatrix* classificationImage = nullptr;
  std::optional<Matrix3> transform{};
  // Handed on to the classifiers as well, beyond the image, area, format ids and task setting that they are built
  // over, so that the Aztec classifier's row search can stop when the task's time runs out.
  const QVTimeoutChecker* timeout = nullptr;
};

// The families that bound detection can confirm for these format ids, given back rather than filled into a container:
// the container's setter `SetFamiliesForBoundDetection` is this free function.
FormatFamily FamiliesForBoundDetection(uint64_t formatIds, bool foundByStatistics);

// An unsettled set of barred families that takes in PDF417 becomes PDF417 alone where a PDF417 pattern was seen.
void NarrowToPdf417WhereItsPatternWasSeen(QCR_CodeArea& area);

// Whether every edge is 5 pixels long or more and opposite edges keep 3 pixels apart, in the right order, at both ends.
bool CheckBoundSeparation(const CodeAreaBdInfo& input);

// Puts the four edges of one code area on the bounds of its code and settles its family. The area is changed in place;
// the input record and the images must outlive the detector.
class CodeAreaBoundDetector {
 public:
  CodeAreaBoundDetector(CodeAreaBdInfo& input, const QVMatrix& binaryImage, const BoundDetectorOptions& options);

  // The whole detection. False when the area is no believable code.
  bool DetectBound();
  // Read after DetectBound in place of an outcome handed in: NotStarted stands for one left untouched, so that a caller
  // keeps its own value when detection gave up before its rounds.
  BoundOutcome Outcome() const { return m_outcome; }

  // Steps of it that are also of use alone. With `unitSteps` every edge moves one pixel at a time.
  void AdjustBoundsBySmallStep(bool unitSteps = false) { m_smallSteps.Run(unitSteps); }
  void ClassifyBarcodeFormat();
  // Drops the families that the area's shape and measurements contradict. True when what is left is settled.
  bool JudgeGood();

 private:
  friend class LargeStepRound;

  struct Classification {
    FormatFamily familiesBefore;
    std::array<QVPoint, 4> vertices;
    BarcodeFormatContainer result;
  };

  // The allowed families that it classifies within are always the detector's own, so they are not passed.
  void ClassifyFormatStep(const BarcodeFormatClassifier& classifier);
  void MapClassifiedGeometry(const Matrix3& transform);
  bool TryAdjustBoundsByFormatFeature();
  void AdjustBoundsByBarcodeFormatFeature(const QuadEdges* previousEdges);
  bool IsQuadSound() const;
  bool AreOpenEdgesGood() const;

  // The edge lengths, move steps, saved families and candidate lines of the search rounds live in the rounds and
  // adjusters that use them, not here. No reference object is taken to hand on to the classifiers: they keep no slot
  // for one.
  CodeAreaBdInfo& m_input;
  QCR_CodeArea& m_area;
  const QVMatrix& m_image;
  const BoundDetectorOptions m_options;
  const FormatFamily m_allowedFamilies;
  const QVMatrix& m_classificationImage;
  const BarcodeFormatClassifier m_classifier;
  // Empty until the first classification; an empty cache then never matches. Kept: a cache of zero vertices and no
  // families would match an unclassified area with all four corners at the origin, and copy zero confirmations and
  // confidences over its own instead of classifying it.
  std::optional<Classification> m_lastClassification;
  SmallStepRounds m_smallSteps;
  BoundOutcome m_outcome = BoundOutcome::NotStarted;
};

}  // namespace quorvex::qcr

#pragma once

#include <optional>
#include <span>

#include "locators/lines/line_classifier.h"

namespace quorvex::qcr {

// Takes a line and its partner for the two arms of a DataMatrix L.
class QCRDMLineLocator : public QCRLineSegsLocatorBase {
 public:
  // No task setting is kept: nothing here reads one.
  using QCRLineSegsLocatorBase::QCRLineSegsLocatorBase;

  // Appends the parallelogram of the arms when modules fill it. `allowInverted` admits an L that is light on dark.
  bool LocateZones(CodeAreaList& areas, int seed, const LineClass& lineClass, bool allowInverted);

 private:
  bool HasModulesBetween(const QV_LineSegmentEnhanced& armA, const QV_LineSegmentEnhanced& armB, bool inverted) const;
  std::optional<float> MeasureTimingModule(const QuadPoints& corners) const;
  bool IsMadeOfLongLines(std::span<const int> inside, std::array<int, 3> armLines, float armLength) const;
};

}  // namespace quorvex::qcr

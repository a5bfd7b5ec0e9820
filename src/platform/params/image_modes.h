#pragma once

#include <span>
#include <string>

#include "platform/imaging/image_process.h"
#include "platform/params/name_table.h"

// The settings of the image stages that are not parameters of an image operation, and the template keys of all.
namespace quorvex {

class KeyTable;

enum class ScaleType { ScaleDown = 0, ScaleUp = 1 };
enum class ReferenceEdge { ShorterEdge = 0, LongerEdge = 1 };

// The image is halved (or doubled) until its reference edge is no longer (no shorter) than the threshold.
struct QV_ImageScaleSetting {
  ScaleType scaleType = ScaleType::ScaleDown;
  ReferenceEdge referenceEdge = ReferenceEdge::ShorterEdge;
  int edgeLengthThreshold = 2300;

  double GetScaleFactor(int width, int height) const;
  // The threshold, or -1 when the setting is not "scale down by the shorter edge".
  int GetSimplifiedSettingVal() const;
  int SetSimplifiedSettingVal(int threshold);
  bool operator==(const QV_ImageScaleSetting&) const = default;
};

}  // namespace quorvex

// The six orientation patterns round the bullseye, and what their places in an image tell of the symbol's geometry.
#pragma once

#include <array>
#include <optional>

#include "platform/imaging/transform.h"

namespace quorvex::codec::maxicode {

inline constexpr int kGroups = 6;

// Column and row of the module by which each pattern is located, clockwise from the top left. These six anchors and
// the bullseye's module are what the sampler needs of `MaxiCodeModulePositions`; no table of the 24 modules of the
// orientation patterns is kept beside them.
inline constexpr std::array<QVPoint, kGroups> MaxiCodeReferenceModules = {
    {{11, 10}, {17, 10}, {20, 16}, {17, 22}, {11, 22}, {8, 16}}};

inline constexpr QVPoint kMissingPoint = {-1, -1};

struct ReferencePoints {
  // The image position and the module of the pattern of that rank.
  QVPoint point(int rank) const { return points[order[rank]]; }
  QVPoint module(int rank) const { return MaxiCodeReferenceModules[order[rank]]; }

  std::array<QVPoint, kGroups> points;  // By pattern; at least four are found.
  std::array<int, kGroups> order{};     // The patterns that were found, most certain first, then zeros.
  bool mirrored = false;
};

// The distances between modules of a row (x) and between rows (y), in pixels.
using ModulePitch = QVPointF;

// True when a rotation straightens the symbol; otherwise it needs a perspective correction.
bool IsMaxiCodeHexagonRegular(const ReferencePoints& references);

// Onto a square image, with a margin of about three modules round the symbol. A mirrored symbol stays mirrored.
std::optional<Matrix3> BuildMaxiCodeWarpTransform(const ReferencePoints& references, int size);

// For an upright symbol.
ModulePitch EstimateMaxiCodeModulePitch(const ReferencePoints& references);
// Where a position in columns and rows lies in an upright symbol, going by the most certain pattern.
QVPoint PlaceInImage(const ReferencePoints& references, ModulePitch pitch, float column, float row);
QVRect PredictSymbolOutline(const ReferencePoints& references, ModulePitch pitch);

// Whether an image of `size` is a tight crop of the upright symbol: each of the four most certain patterns lies as many
// pitches from the image's sides as from the symbol's.
bool CheckMaxiCodeCropFit(QVPoint size, const ReferencePoints& references, ModulePitch pitch);

// Nothing when the symbol lies inside an image of `size`; otherwise that image together with the symbol's predicted
// outline, mapped through the inverse of `operate` (which took the input to the image).
std::optional<QuadPoints> ComputeMaxiCodeRetryArea(const ReferencePoints& references, ModulePitch pitch, QVPoint size,
                                                   const Matrix3& operate);

}  // namespace quorvex::codec::maxicode

#pragma once

#include <span>
#include <string>

#include "platform/imaging/image_process.h"
#include "platform/params/name_table.h"

// The settings of the image stages, and their template keys.
namespace quorvex {

class KeyTable;

enum class ScaleType { ScaleDown = 0, ScaleUp = 1 };
enum class ReferenceEdge { ShorterEdge = 0, LongerEdge = 1 };

// The image is halved (or doubled) until its reference edge is no longer (no shorter) than the threshold.
// `GetScaleType`, `GetReferenceEdge` and `GetEdgeLengthThreshold` are the public fields.
struct QV_ImageScaleSetting {
  ScaleType scaleType = ScaleType::ScaleDown;
  ReferenceEdge referenceEdge = ReferenceEdge::ShorterEdge;
  int edgeLengthThreshold = 2600;  // A4 and Letter pages at 300 dpi stay whole.

  double GetScaleFactor(int width, int height) const;
  // The threshold, or -1 when the setting is not "scale down by the shorter edge".
  int GetSimplifiedSettingVal() const;
  int SetSimplifiedSettingVal(int threshold);
  bool operator==(const QV_ImageScaleSetting&) const = default;
};

// The weights of the channels in the grey value, in thousandths; all 0 for the usual luminance. The weights are the
// public fields (`GetRedChannelWeight`, `GetGreenChannelWeight`, `GetBlueChannelWeight`). The setting holds no
// conversion mode (`GetColourConversionMode`) nor reference channel (`GetReferChannel`): the weights alone choose
// the conversion, so nothing reads either, and two settings are the same conversion when their weights are.
struct QV_ColourConversionModeSetting {
  int redChannelWeight = 0;
  int greenChannelWeight = 0;
  int blueChannelWeight = 0;

  bool operator==(const QV_ColourConversionModeSetting&) const = default;
};
// A grey source is returned as it is.
QVMatrix ConversionToGrayImageByMode(const QV_ColourConversionModeSetting& setting, const QVMatrix& image);

struct QV_GrayscaleTransformationModeSetting {
  GrayscaleTransformationMode mode = GrayscaleTransformationMode::Original;
};

using QV_GrayscaleEnhancementModeSetting = EnhancementParameters;
using QV_BinarizationModeSetting = BinarizationParameters;

std::span<const NamedValue<ScaleType>> NamesOf(ScaleType);
std::span<const NamedValue<ReferenceEdge>> NamesOf(ReferenceEdge);
std::span<const NamedValue<GrayscaleTransformationMode>> NamesOf(GrayscaleTransformationMode);
std::span<const NamedValue<GrayscaleEnhancementMode>> NamesOf(GrayscaleEnhancementMode);
std::span<const NamedValue<BinarizationMode>> NamesOf(BinarizationMode);
std::span<const NamedValue<MorphOperation>> NamesOf(MorphOperation);
std::span<const NamedValue<MorphShape>> NamesOf(MorphShape);

void BindSetter(KeyTable& keys, QV_ImageScaleSetting& setting);
void BindSetter(KeyTable& keys, QV_ColourConversionModeSetting& setting);
void BindSetter(KeyTable& keys, QV_GrayscaleTransformationModeSetting& setting);
void BindSetter(KeyTable& keys, QV_GrayscaleEnhancementModeSetting& setting);
void BindSetter(KeyTable& keys, QV_BinarizationModeSetting& setting);

// Texts that are equal for two settings of the same effect. Plain functions here and plain members on the reader's
// mode settings, with no common hashing interface (`ICalcHash`): nothing hashes a setting without knowing its kind. The
// texts are not turned into shorter hash texts: equal texts mean the same setting, and a shorter hash could make two
// different settings collide.
std::string CalcHash(const QV_GrayscaleEnhancementModeSetting& setting);
std::string CalcHash(const QV_BinarizationModeSetting& setting);

}  // namespace quorvex

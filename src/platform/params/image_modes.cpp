/*
 * Computes an image's scale factor and its grey version from their settings, and ties the settings
 * of the image stages to template keys. Each `BindSetter` overload hands a `KeyTable` references
 * to the members, with their bounds, so a setting must outlive the table it is bound to. The
 * `NamesOf` overloads supply the names by which enumerators are read and written; their argument
 * only selects the overload. The `CalcHash` overloads flatten a setting into one text for
 * comparison.
 */
#include "platform/params/image_modes.h"

#include <algorithm>

#include "platform/params/key_table.h"

namespace quorvex {
namespace {

constexpr int kMinEdgeLengthThreshold = 16;
constexpr int kMaxBlockSize = 1000;
constexpr int kMaxChannelWeight = 1000;

}  // namespace

double QV_ImageScaleSetting::GetScaleFactor(int width, int height) const {
  // 64 bits, since doubling an edge towards a threshold near `INT_MAX` could overflow an int.
  int64_t edge = referenceEdge == ReferenceEdge::ShorterEdge ? std::min(width, height) : std::max(width, height);
  double factor = 1.0;
  if (scaleType == ScaleType::ScaleDown) {
    // The halving rounds down: with a threshold of 2600, a shorter edge of 5201 becomes 2600 after
    // one step and gives 0.5, while 6000 goes through 3000 to 1500 and gives 0.25.
    for (; edge > edgeLengthThreshold; edge /= 2) factor /= 2;
  } else {
    // An edge of 0 stays 0 when doubled, so without the first test the loop would not end.
    for (; edge > 0 && edge < edgeLengthThreshold; edge *= 2) factor *= 2;
  }
  return factor;
}

int QV_ImageScaleSetting::GetSimplifiedSettingVal() const {
  // -1 cannot be mistaken for a threshold that was set or read from a template, as both ways
  // demand at least 16.
  return scaleType == ScaleType::ScaleDown && referenceEdge == ReferenceEdge::ShorterEdge ? edgeLengthThreshold : -1;
}

int QV_ImageScaleSetting::SetSimplifiedSettingVal(int threshold) {
  // A refusal comes before the assignment, so it keeps the old setting; success replaces all three
  // fields, including an earlier `ScaleUp`.
  if (threshold < kMinEdgeLengthThreshold) return kValueOutOfRange;
  *this = {ScaleType::ScaleDown, ReferenceEdge::ShorterEdge, threshold};
  return kOk;
}

QVMatrix ConversionToGrayImageByMode(const QV_ColourConversionModeSetting& setting, const QVMatrix& image) {
  // The names are matched to the fields by declaration order, so reordering the struct's fields
  // would silently swap channels.
  const auto [red, green, blue] = setting;
  const int total = red + green + blue;
  // Weights that are all 0 would divide by zero below, and a single-channel image has no three
  // bytes per pixel to step over.
  if (total <= 0 || image.GetChannels() == 1) return QVColor::ToGray(image);

  // The contents may start undefined because the loops write every pixel.
  QVMatrix gray = QVMatrix::Uninitialized(image.GetRows(), image.GetCols());
  for (int y = 0; y < gray.GetRows(); ++y) {
    const uint8_t* pixel = image.ptr(y);
    for (int x = 0; x < gray.GetCols(); ++x, pixel += 3) {
      // Dividing by the sum makes only the ratio of the weights count and keeps the result within
      // 0..255. Weights 1, 1, 2 on the pixel 100, 50, 200 give 550 / 4 = 137, with the fraction
      // dropped.
      gray.at(x, y) = static_cast<uint8_t>((red * pixel[0] + green * pixel[1] + blue * pixel[2]) / total);
    }
  }
  return gray;
}

std::span<const NamedValue<ScaleType>> NamesOf(ScaleType) {
  using enum ScaleType;
  // The table is static because the returned span only points at it; the tables below are static
  // for the same reason.
  static constexpr NamedValue<ScaleType> kNames[] = {QV_NAMED(ScaleDown), QV_NAMED(ScaleUp)};
  return kNames;
}

std::span<const NamedValue<ReferenceEdge>> NamesOf(ReferenceEdge) {
  using enum ReferenceEdge;
  static constexpr NamedValue<ReferenceEdge> kNames[] = {QV_NAMED(ShorterEdge), QV_NAMED(LongerEdge)};
  return kNames;
}

std::span<const NamedValue<GrayscaleTransformationMode>> NamesOf(GrayscaleTransformationMode) {
  using enum GrayscaleTransformationMode;
  static constexpr NamedValue<GrayscaleTransformationMode> kNames[] = {QV_NAMED(Original), QV_NAMED(Inverted),
                                                                       QV_NAMED(Both), QV_NAMED(Skip)};
  return kNames;
}

std::span<const NamedValue<GrayscaleEnhancementMode>> NamesOf(GrayscaleEnhancementMode) {
  using enum GrayscaleEnhancementMode;
  static constexpr NamedValue<GrayscaleEnhancementMode> kNames[] = {QV_NAMED(General),       QV_NAMED(Auto),
                                                                    QV_NAMED(GrayEqualize),  QV_NAMED(GraySmooth),
                                                                    QV_NAMED(SharpenSmooth), QV_NAMED(Skip)};
  return kNames;
}

std::span<const NamedValue<BinarizationMode>> NamesOf(BinarizationMode) {
  using enum BinarizationMode;
  static constexpr NamedValue<BinarizationMode> kNames[] = {QV_NAMED(LocalBlock), QV_NAMED(Auto), QV_NAMED(Threshold),
                                                            QV_NAMED(Skip)};
  return kNames;
}

std::span<const NamedValue<MorphOperation>> NamesOf(MorphOperation) {
  using enum MorphOperation;
  static constexpr NamedValue<MorphOperation> kNames[] = {QV_NAMED(None), QV_NAMED(Erode), QV_NAMED(Dilate),
                                                          QV_NAMED(Open), QV_NAMED(Close)};
  return kNames;
}

std::span<const NamedValue<MorphShape>> NamesOf(MorphShape) {
  using enum MorphShape;
  static constexpr NamedValue<MorphShape> kNames[] = {QV_NAMED(Rectangle), QV_NAMED(Cross), QV_NAMED(Ellipse)};
  return kNames;
}

void BindSetter(KeyTable& keys, QV_ImageScaleSetting& setting) {
  keys.BindEnum("ScaleType", setting.scaleType);
  keys.BindEnum("ReferenceEdge", setting.referenceEdge);
  // The same lower bound as in `SetSimplifiedSettingVal`, with `INT_MAX` as the upper one.
  keys.BindInt("EdgeLengthThreshold", setting.edgeLengthThreshold, kMinEdgeLengthThreshold);
}

void BindSetter(KeyTable& keys, QV_ColourConversionModeSetting& setting) {
  keys.BindInt("RedChannelWeight", setting.redChannelWeight, 0, kMaxChannelWeight);
  keys.BindInt("GreenChannelWeight", setting.greenChannelWeight, 0, kMaxChannelWeight);
  keys.BindInt("BlueChannelWeight", setting.blueChannelWeight, 0, kMaxChannelWeight);
}

void BindSetter(KeyTable& keys, QV_GrayscaleTransformationModeSetting& setting) { keys.BindMode(setting.mode); }

void BindSetter(KeyTable& keys, QV_GrayscaleEnhancementModeSetting& setting) {
  // Bound first, so the mode is also read first; as it is always written, a written element is
  // never an empty object.
  keys.BindMode(setting.mode);
  keys.BindInt("SmoothBlockSizeX", setting.smoothBlockSizeX, 1, kMaxBlockSize);
  keys.BindInt("SmoothBlockSizeY", setting.smoothBlockSizeY, 1, kMaxBlockSize);
  keys.BindInt("SharpenBlockSizeX", setting.sharpenBlockSizeX, 1, kMaxBlockSize);
  keys.BindInt("SharpenBlockSizeY", setting.sharpenBlockSizeY, 1, kMaxBlockSize);
}

void BindSetter(KeyTable& keys, QV_BinarizationModeSetting& setting) {
  keys.BindMode(setting.mode);
  // Unlike the smoothing and sharpening blocks, these sizes may be 0.
  keys.BindInt("BlockSizeX", setting.blockSizeX, 0, kMaxBlockSize);
  keys.BindInt("BlockSizeY", setting.blockSizeY, 0, kMaxBlockSize);
  // The template gives 0 or 1; a JSON `true` is refused as the wrong type.
  keys.BindFlag("EnableFillBinaryVacancy", setting.fillVacancy);
  // Bounded only from below, since one setting does not know how many enhancement modes there are.
  keys.BindInt("GrayscaleEnhancementModesIndex", setting.grayscaleEnhancementModesIndex, -1);
  keys.BindInt("ThresholdCompensation", setting.thresholdCompensation, -255, 255);
  keys.BindInt("BinarizationThreshold", setting.threshold, -1, 255);
  keys.BindEnum("MorphOperation", setting.morphOperation);
  keys.BindEnum("MorphShape", setting.morphShape);
  keys.BindInt("MorphSizeX", setting.morphSizeX, 0, kMaxBlockSize);
  keys.BindInt("MorphSizeY", setting.morphSizeY, 0, kMaxBlockSize);
}

std::string CalcHash(const QV_GrayscaleEnhancementModeSetting& setting) {
  return Bracketed(NameOf(setting.mode), setting.smoothBlockSizeX, setting.smoothBlockSizeY, setting.sharpenBlockSizeX,
                   setting.sharpenBlockSizeY);
}

std::string CalcHash(const QV_BinarizationModeSetting& setting) {
  // Covers every key bound above. A field added to the setting has to be added here too, or
  // settings that differ in it would yield equal texts.
  return Bracketed(NameOf(setting.mode), setting.blockSizeX, setting.blockSizeY, setting.fillVacancy,
                   setting.grayscaleEnhancementModesIndex, setting.thresholdCompensation, setting.threshold,
                   NameOf(setting.morphOperation), NameOf(setting.morphShape), setting.morphSizeX, setting.morphSizeY);
}

}  // namespace quorvex

#include "symbology/qr/deblur_version.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/imaging/image_process.h"
#include "symbology/qr/version.h"

namespace quorvex::qcr {
namespace {

constexpr float kFourteenth = 0.0714285746f;
constexpr float kThreeTwentyEighths = 0.1071428656f;
// A version block is 6 modules by 3, beyond the separator of its finder pattern.
constexpr int kBlockLength = 6;
constexpr int kBlockDepth = 3;
constexpr float kBlockReachModules = 5;
constexpr int kMinRegionPixels = 7;
constexpr int kDeblurVersionBinarizationBlock = 21;
constexpr int kDeblurVersionBinarizationCompensation = 10;
constexpr int64_t kDeblurVersionMaxFilledPixels = 40'000'000;

// The top-right block lies left of its finder pattern, the bottom-left one above its finder.
enum class VersionBlock { TopRight, BottomLeft };

struct BlockRegion {
  QVRect rect;
  QVMatrix binary;
};

// The finder widened by a module, and by five towards the block, clamped to the image.
std::optional<BlockRegion> CutBlockRegion(const QVMatrix& image, const CodeCornersI& finder, float f,
                                          VersionBlock block) {
  const float reachX = block == VersionBlock::TopRight ? kBlockReachModules * f : f;
  const float reachY = block == VersionBlock::TopRight ? f : kBlockReachModules * f;
  const auto at = [&](QVPoint corner, float dx, float dy) {
    return image.ClampPoint({MathUtils::trunc(corner.x + dx), MathUtils::trunc(corner.y + dy)});
  };
  const std::array<QVPoint, 4> points = {at(finder.topLeft, -reachX, -reachY), at(finder.topRight, f, -reachY),
                                         at(finder.bottomRight, f, f), at(finder.bottomLeft, -reachX, f)};
  const auto [minX, maxX] = std::ranges::minmax(points, {}, &QVPoint::x);
  const auto [minY, maxY] = std::ranges::minmax(points, {}, &QVPoint::y);
  const QVRect rect{minX.x, minY.y, maxX.x - minX.x + 1, maxY.y - minY.y + 1};
  if (rect.width < kMinRegionPixels || rect.height < kMinRegionPixels) return std::nullopt;
  const QVMatrix cut = image.Crop(rect);
  const bool fillVacancy = static_cast<int64_t>(cut.GetRows()) * cut.GetCols() <= kDeblurVersionMaxFilledPixels;
  return BlockRegion{rect, QV_ImageProcess::BinImgWithFillInnerSpace(
                               cut, kDeblurVersionBinarizationBlock, kDeblurVersionBinarizationBlock,
                               kDeblurVersionBinarizationCompensation, fillVacancy)};
}

// The 18 bits of a block, most significant first, in the order in which ISO/IEC 18004 places them.
int ReadBlockBits(const BlockRegion& region, const CodeCornersI& finder, VersionBlock block) {
  // A finder is seven modules across: a fourteenth of two side sums is a module, and one and a half of it the step
  // from the finder's edge to the centre of the block's nearest column.
  const float vertical =
      static_cast<float>((finder.bottomLeft.y + finder.bottomRight.y) - (finder.topRight.y + finder.topLeft.y)) *
      kFourteenth;
  const float horizontalHalves =
      static_cast<float>((finder.topRight.x + finder.bottomRight.x) - (finder.topLeft.x + finder.bottomLeft.x)) *
      kThreeTwentyEighths;
  const QVPoint origin{region.rect.x, region.rect.y};
  const auto centre = [&](QVPoint corner, float dx, float dy) {
    return RoundPoint(static_cast<float>(corner.x - origin.x) + dx, static_cast<float>(corner.y - origin.y) + dy);
  };
  // The centres of the block's first and last module next to the finder: rows 0 and 5 of column d - 9, or columns
  // 0 and 5 of row d - 9.
  const bool topRight = block == VersionBlock::TopRight;
  const QVPoint first = topRight ? centre(finder.topLeft, -horizontalHalves, 0.5f * vertical)
                                 : centre(finder.topLeft, 0.5f * vertical, -horizontalHalves);
  const QVPoint last = topRight ? centre(finder.bottomLeft, -horizontalHalves, -1.5f * vertical)
                                : centre(finder.topRight, -horizontalHalves, -1.5f * vertical);
  const QVPoint step = last - first;
  int bits = 0;
  for (int i = kBlockLength - 1; i >= 0; --i) {
    for (int j = 0; j < kBlockDepth; ++j) {
      float x = static_cast<float>(first.x) + static_cast<float>(step.x * i) * 0.2f;
      float y = static_cast<float>(first.y) + static_cast<float>(step.y * i) * 0.2f;
      (topRight ? x : y) -= static_cast<float>(j) * vertical;
      const QVPoint sample = region.binary.ClampPoint(RoundPoint(x, y));
      bits = bits << 1 | (region.binary.at(sample) == kInk ? 1 : 0);
    }
  }
  return bits;
}

int DecodeBlock(const BlockRegion& region, const CodeCornersI& finder, VersionBlock block) {
  const auto* version = codec::qrcode::QRVersion::decodeVersionInformation(ReadBlockBits(region, finder, block));
  return version ? version->number() : 0;
}

}  // namespace

int ChooseDeblurVersion(int rowLineCount, int topRight, int bottomLeft) {
  const int fromGrid = (rowLineCount - 2) / 4 - 4;
  const float gridReference = static_cast<float>(rowLineCount - 18) * 0.25f;
  if (topRight == 0 && bottomLeft == 0) return fromGrid;
  if (topRight != 0 && topRight == bottomLeft) return topRight;
  const float toGrid = std::abs(static_cast<float>(fromGrid) - gridReference);
  const float toTopRight = std::abs(static_cast<float>(topRight) - gridReference);
  const float toBottomLeft = std::abs(static_cast<float>(bottomLeft) - gridReference);
  int version = 0;
  if (toGrid <= toTopRight && toGrid <= toBottomLeft) version = fromGrid;
  if (toTopRight <= toGrid && toTopRight <= toBottomLeft) version = topRight;
  if (toBottomLeft <= toGrid && toBottomLeft <= toTopRight) version = bottomLeft;
  return version;
}

std::optional<int> EstimateDeblurVersion(const QVMatrix& image, const VersionEvidence& evidence) {
  const float f = evidence.finderModuleSize;
  const auto topRightRegion = CutBlockRegion(image, evidence.topRightFinder, f, VersionBlock::TopRight);
  if (!topRightRegion) return std::nullopt;
  const int topRight = DecodeBlock(*topRightRegion, evidence.topRightFinder, VersionBlock::TopRight);
  const auto bottomLeftRegion = CutBlockRegion(image, evidence.bottomLeftFinder, f, VersionBlock::BottomLeft);
  if (!bottomLeftRegion) return std::nullopt;
  const int bottomLeft = DecodeBlock(*bottomLeftRegion, evidence.bottomLeftFinder, VersionBlock::BottomLeft);
  return ChooseDeblurVersion(evidence.rowLineCount, topRight, bottomLeft);
}

}  // namespace quorvex::qcr

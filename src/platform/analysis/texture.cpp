#include "platform/analysis/texture.h"

#include <algorithm>
#include <array>

#include "platform/analysis/probe_line.h"
#include "platform/imaging/image_process.h"

namespace quorvex {
namespace {

constexpr int kMaxPeriod = 8;
constexpr int kProbeCount = 15;
constexpr int kMinImageSize = 64;
constexpr int kMinStripedImageSize = 480;
// The share of the probed pixels that must repeat with one period. The modules of a barcode repeat far less evenly.
constexpr double kMinCoverage = 0.45;

// The period along one axis, or 0.
int FindPeriod(const QVMatrix& image, int axis) {
  const QVPoint last(image.GetCols() - 1, image.GetRows() - 1);
  std::array<int, kMaxPeriod + 1> coverage{};
  QV_BinaryImageProbeLine probe;
  for (int i = 1; i <= kProbeCount; ++i) {
    QVPoint start, end = last;
    start[1 - axis] = end[1 - axis] = MathUtils::round(static_cast<double>(last[1 - axis]) * i / (kProbeCount + 1));
    probe.Reset({image, start, end});
    const std::vector<SegmentInfo>& runs = probe.GetSegmentInfoVector();
    const auto periodAt = [&](size_t run) { return runs[run].length + runs[run + 1].length; };
    // Three periods in a row; one that is no whole number of pixels alternates between two lengths.
    for (size_t run = 0; run + 5 < runs.size(); run += 2) {
      const auto [shortest, longest] = std::minmax({periodAt(run), periodAt(run + 2), periodAt(run + 4)});
      if (longest <= kMaxPeriod && longest - shortest <= (longest > 3 ? 1 : 0)) coverage[longest] += periodAt(run);
    }
  }
  const auto best = std::ranges::max_element(coverage);
  return *best >= kMinCoverage * kProbeCount * last[axis] ? static_cast<int>(best - coverage.begin()) : 0;
}

bool HasQuietZones(const QVMatrix& image, int axis) {
  QVPoint start, end(image.GetCols() - 1, image.GetRows() - 1);
  start[1 - axis] = end[1 - axis] /= 2;
  const QV_BinaryImageProbeLine probe(image, start, end);
  const std::vector<SegmentInfo>& runs = probe.GetSegmentInfoVector();
  return !runs.empty() && std::min(runs.front().length, runs.back().length) > kMaxPeriod;
}

}  // namespace

std::optional<TexturePeriod> DetectTexture(const QVMatrix& binaryImage) {
  if (std::min(binaryImage.GetRows(), binaryImage.GetCols()) < kMinImageSize) return std::nullopt;

  // Fine stripes in one direction only may be a barcode, unless they fill a large picture as those of a display do.
  const bool isLarge = std::min(binaryImage.GetRows(), binaryImage.GetCols()) >= kMinStripedImageSize;
  const int x = FindPeriod(binaryImage, 0);
  const int y = x > 0 || isLarge ? FindPeriod(binaryImage, 1) : 0;
  if (x == 0 && y == 0) return std::nullopt;
  if ((x == 0 || y == 0) && (!isLarge || HasQuietZones(binaryImage, x > 0 ? 0 : 1))) return std::nullopt;
  return TexturePeriod{std::max(x, 1), std::max(y, 1)};
}

QVMatrix RemoveTexture(const QVMatrix& grayImage, TexturePeriod period) {
  return QVBlur::blur(grayImage, period.x, period.y);
}

}  // namespace quorvex

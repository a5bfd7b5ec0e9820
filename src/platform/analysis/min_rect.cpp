/*
 * Wraps OpenCV's smallest enclosing rectangle and brings its angle into one fixed range, on which
 * the order of the computed corners rests.
 */
#include "platform/analysis/min_rect.h"

#include <opencv2/imgproc.hpp>
#include <vector>

namespace quorvex {
namespace {

template <class T>
QVRotatedRect MinRectOf(std::span<const QVPoint_<T>> points) {
  // No points give a rectangle of zero width and height, its angle already in range.
  if (points.empty()) return {.center = {}, .angle = -90};
  std::vector<cv::Point_<T>> converted;
  converted.reserve(points.size());
  for (const QVPoint_<T>& point : points) converted.emplace_back(point.x, point.y);
  const cv::RotatedRect found = cv::minAreaRect(converted);

  QVRotatedRect rect{{found.center.x, found.center.y}, found.size.width, found.size.height, found.angle};
  // A quarter turn describes the same rectangle only if the sides change roles: 40 by 10 at 30
  // degrees becomes 10 by 40 at -60, and an angle of 0 becomes -90.
  while (rect.angle >= 0 || rect.angle < -90) {
    rect.angle += rect.angle >= 0 ? -90 : 90;
    std::swap(rect.width, rect.height);
  }
  return rect;
}

}  // namespace

std::array<QVPointF, 4> QVRotatedRect::Corners() const {
  // The full-precision pi: a nine-digit one would move no corner of a rectangle that fits in an image.
  const auto cosine = static_cast<float>(std::cos(MathUtils::ToRadians(angle)));
  const auto sine = static_cast<float>(std::sin(MathUtils::ToRadians(angle)));
  // At -90 degrees `along` points up the screen and `across` to the right, so the corners run
  // bottom right, bottom left, top left, top right.
  const QVPointF along = QVPointF(cosine, sine) * (width / 2);
  const QVPointF across = QVPointF(-sine, cosine) * (height / 2);
  return {center - along + across, center - along - across, center + along - across, center + along + across};
}

QVRotatedRect QVContour::QVMinRect(std::span<const QVPointF> points) { return MinRectOf(points); }

QVRotatedRect QVContour::QVMinRect(std::span<const QVPoint> points) { return MinRectOf(points); }

}  // namespace quorvex

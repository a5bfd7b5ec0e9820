/*
 * Writes debug images through the logger and draws lines, polygons and text on them with OpenCV.
 * The drawing calls change the canvas in place, so they come before WriteImgLog.
 */
#include "platform/imaging/debug_image.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <opencv2/imgproc.hpp>

#include "platform/imaging/image_file.h"
#include "platform/imaging/opencv_bridge.h"

namespace quorvex {
namespace {

// A Colour has blue first but the canvas red first, so the order is turned round: {255, 0, 0}
// becomes (0, 0, 255).
cv::Scalar ToScalar(QVDraw::Colour colour) { return cv::Scalar(colour[2], colour[1], colour[0]); }

}  // namespace

void WriteImgLog(const QVMatrix& image, int level, const char* nameFormat, ...) {
  if (image.empty() || !QVLog::AllowLogging(level, kLogImages)) return;
  char name[256];
  va_list arguments;
  va_start(arguments, nameFormat);
  // A name that does not fit is cut to 255 characters.
  std::vsnprintf(name, sizeof name, nameFormat, arguments);
  va_end(arguments);
  QVLog::WriteTextLog(level, "%s", name);
  QVMatrixWrite(image, QVLog::MakeImagePath(name));
}

int NextDebugImageNumber() {
  static std::atomic<int> counter = 0;
  // Starts at 0; being atomic, it gives threads different numbers.
  return counter++;
}

void QVDraw::DrawLine(QVMatrix& canvas, QVPoint from, QVPoint to, Colour colour) {
  if (!canvas.empty()) cv::line(GetMat(canvas), {from.x, from.y}, {to.x, to.y}, ToScalar(colour));
}

void QVDraw::DrawPolygon(QVMatrix& canvas, std::span<const QVPoint> vertices, Colour colour) {
  // The remainder closes the outline: of four vertices, the last is joined to vertex 0. Without
  // vertices nothing is divided by 0, as the loop does not run.
  for (std::size_t i = 0; i < vertices.size(); ++i)
    DrawLine(canvas, vertices[i], vertices[(i + 1) % vertices.size()], colour);
}

void QVDraw::DrawText(QVMatrix& canvas, const std::string& text, QVPoint bottomLeft, double scale, Colour colour) {
  if (canvas.isValidPoint(bottomLeft))
    cv::putText(GetMat(canvas), text, {bottomLeft.x, bottomLeft.y}, cv::FONT_HERSHEY_SIMPLEX, scale, ToScalar(colour));
}

}  // namespace quorvex

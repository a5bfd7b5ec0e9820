#pragma once

// For source files only: OpenCV's headers are most of the compile time.
#include <new>
#include <opencv2/core.hpp>

#include "platform/imaging/matrix.h"

namespace quorvex {

// OpenCV's view of the same pixels, valid while the matrix lives. As the output of an operation it must already
// have the result's size and channels.
inline cv::Mat GetMat(const QVMatrix& matrix) {
  if (matrix.empty()) return {};
  return {matrix.GetRows(), matrix.GetCols(), CV_8UC(matrix.GetChannels()), matrix.SharedPixels().get(),
          static_cast<std::size_t>(matrix.GetWidthStep())};
}

// OpenCV spreads large operations over all cores, unless they are called from one of its own loops. How many threads
// work is for the template to say, and OpenCV's global setting is the host's.
template <class Operation>
void OnThisThread(Operation operation) {
  try {
    cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) { operation(); });
  } catch (const cv::Exception& failure) {
    if (failure.code == cv::Error::StsNoMem) throw std::bad_alloc();
    throw;
  }
}

// A new image of the source's size, filled by operation(input, output). Empty for an empty source.
template <class Operation>
QVMatrix MapImage(const QVMatrix& source, int channels, Operation operation) {
  QVMatrix result = QVMatrix::Uninitialized(source.GetRows(), source.GetCols(), channels);
  if (!result.empty()) {
    cv::Mat output = GetMat(result);
    OnThisThread([&] { operation(GetMat(source), output); });
  }
  return result;
}

}  // namespace quorvex

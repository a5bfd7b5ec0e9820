#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/core/point.h"
#include "quorvex/export.h"

namespace quorvex {

// The two values of a binary image.
inline constexpr std::uint8_t kInk = 255;
inline constexpr std::uint8_t kPaper = 0;

// The most pixels an image may have.
inline constexpr std::int64_t kMaxImagePixels = std::int64_t{1} << 28;

// An 8-bit image of one channel, or of three (red, green, blue). A handle: copies share the pixels, Clone copies
// them. An empty matrix stands for "no image"; a size that is not positive, or too large, gives one. Wider data have
// types of their own (WorkVector for 16-bit counts, Matrix3 for transforms), which is what the code that reads them
// takes.
// This folder is our image-processing layer (`QuorvexImageProcessing`). Copying into another matrix
// (`QVMatrix::CopyTo`, the `CopyTo` of the image-processing library) is Clone for a whole new copy and Paste for a
// place in another matrix, a sub-matrix is View (shared) or Crop (copied), and the inverse image is
// QVColor::InvertColor, which makes a new image: an inversion in place would change every copy of the handle. A
// transform is no image here but a Matrix3, so `QVMatrix::Invert` of a transform is Matrix3::Inverted and
// `QVMatrix::SetMat` is an assignment of a Matrix3.
class QVMatrix {
 public:
  QVMatrix() = default;
  // Sizes are given with a channel count, not an OpenCV element-type code: every image is 8-bit, so the count is the
  // whole type, and GetMat (opencv_bridge.h) makes the code where an OpenCV call needs one.
  QVMatrix(int rows, int cols, std::uint8_t fill = 0);
  static QVMatrix Uninitialized(int rows, int cols, int channels = 1);
  // A view of pixels that `pixels` keeps alive, or that outlive every copy of the view.
  QUORVEX_API static QVMatrix Wrap(std::shared_ptr<std::uint8_t> pixels, int rows, int cols, int channels,
                                   std::size_t step);

  bool empty() const { return !m_pixels; }
  int GetRows() const { return m_rows; }
  int GetCols() const { return m_cols; }
  int GetChannels() const { return m_channels; }
  std::ptrdiff_t GetWidthStep() const { return m_step; }
  QVRect Bounds() const { return {0, 0, m_cols, m_rows}; }
  bool SharesPixelsWith(const QVMatrix& other) const { return m_pixels == other.m_pixels; }
  // An image's identifier (`QVMatrix::CalcHashID`, read as text by `QVObjectBaseIdStruct::GetValue`) is the address
  // of these shared pixels written as a decimal number: every handle of the same pixels has the same identifier.
  const std::shared_ptr<std::uint8_t>& SharedPixels() const { return m_pixels; }

  // Whether the image is known to hold only 0 and 255. Such an image is warped without interpolation.
  bool IsBinary() const { return m_binary; }
  void SetBinary(bool binary) { m_binary = binary; }

  std::uint8_t* ptr(int row) { return m_pixels.get() + row * m_step; }
  const std::uint8_t* ptr(int row) const { return m_pixels.get() + row * m_step; }

  bool isValidPoint(int x, int y) const {
    return static_cast<unsigned>(x) < static_cast<unsigned>(m_cols) &&
           static_cast<unsigned>(y) < static_cast<unsigned>(m_rows);
  }
  bool isValidPoint(QVPoint p) const { return isValidPoint(p.x, p.y); }
  // The nearest pixel of an image that is not empty.
  QVPoint ClampPoint(QVPoint p) const {
    return {p.x < 0 ? 0 : p.x < m_cols ? p.x : m_cols - 1, p.y < 0 ? 0 : p.y < m_rows ? p.y : m_rows - 1};
  }

  // Pixels of a one-channel image. `at` does not check its position.
  std::uint8_t& at(int x, int y) { return ptr(y)[x]; }
  std::uint8_t at(int x, int y) const { return ptr(y)[x]; }
  std::uint8_t& at(QVPoint p) { return at(p.x, p.y); }
  std::uint8_t at(QVPoint p) const { return at(p.x, p.y); }
  int GetPixelOr(QVPoint p, int outside) const { return isValidPoint(p) ? at(p) : outside; }
  bool IsInk(QVPoint p) const { return GetPixelOr(p, kPaper) != kPaper; }

  QUORVEX_API QVMatrix Clone() const;
  // The part of the rectangle that lies in the image: View shares its pixels, Crop copies them.
  QUORVEX_API QVMatrix View(const QVRect& rect) const;
  QVMatrix Crop(const QVRect& rect) const { return View(rect).Clone(); }
  // Fills the part of the rectangle that lies in the image.
  void Fill(const QVRect& rect, std::uint8_t value);
  // Copies an image of as many channels to a position, as far as it fits.
  void Paste(const QVMatrix& source, QVPoint topLeft);

 private:
  std::shared_ptr<std::uint8_t> m_pixels;
  std::ptrdiff_t m_step = 0;
  int m_rows = 0;
  int m_cols = 0;
  std::uint8_t m_channels = 1;
  bool m_binary = false;
};

}  // namespace quorvex

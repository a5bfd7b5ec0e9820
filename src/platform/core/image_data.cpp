/*
 * Builds image objects from raw pixels, copied or shared, and page images that add vector lines
 * and rectangles. The raw pointer constructor copies, then delegates to the sharing one. The page
 * constructor trims its shape lists so that coordinates and greys match in number.
 */
#include "quorvex/image_data.h"

#include <algorithm>
#include <utility>

namespace quorvex {
namespace {

// The result points at the first byte but shares ownership with the array, so the whole array is
// freed with its last user.
std::shared_ptr<const unsigned char> CopyOf(const unsigned char* bytes, std::size_t length) {
  if (!bytes || length == 0) return nullptr;
  auto copy = std::make_shared<unsigned char[]>(length);
  std::copy_n(bytes, length, copy.get());
  return {copy, copy.get()};
}

}  // namespace

CImageData::CImageData(std::size_t length, const unsigned char* bytes, int width, int height, int stride,
                       ImagePixelFormat format)
    : CImageData(length, CopyOf(bytes, length), width, height, stride, format) {}

// Null bytes force the length to 0, whatever was passed.
CImageData::CImageData(std::size_t length, std::shared_ptr<const unsigned char> bytes, int width, int height,
                       int stride, ImagePixelFormat format)
    : m_bytes(std::move(bytes)),
      m_length(m_bytes ? length : 0),
      m_width(width),
      m_height(height),
      m_stride(stride),
      m_format(format) {}

// Pixels of another size than the page are replaced by an empty grey image of page size.
QVImageData::QVImageData(int pageWidth, int pageHeight, QVVectorLines lines, QVVectorRects rects,
                         const CImageData& pixels)
    : CImageData(pixels.GetWidth() == pageWidth && pixels.GetHeight() == pageHeight
                     ? pixels
                     : CImageData(0, nullptr, pageWidth, pageHeight, 0, IPF_GRAYSCALE)),
      m_lines(std::move(lines)),
      m_rects(std::move(rects)) {
  // Shapes without a colour are not counted, and a line without its end is dropped.
  m_lines.x.resize(std::min(m_lines.x.size(), m_lines.y.size()) / 2 * 2);
  // Two points make a line with one grey: 5 x, 4 y and 1 grey leave 2 points.
  m_lines.x.resize(std::min(m_lines.x.size(), 2 * m_lines.grey.size()));
  m_lines.y.resize(m_lines.x.size());
  m_rects.rects.resize(std::min(m_rects.rects.size(), m_rects.grey.size()));
}

}  // namespace quorvex

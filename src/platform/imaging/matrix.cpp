/*
 * Creates, shares and copies pixel memory for the image handle. New images are allocated with
 * tightly packed rows and, like views, get their fields from Wrap. Views, fills and pastes first
 * clip their rectangle to the bounds, and only then compute addresses from the row step and
 * channel count.
 */
#include "platform/imaging/matrix.h"

#include <cstring>
#include <utility>

#include "platform/imaging/pixel_memory.h"

namespace quorvex {

QVMatrix::QVMatrix(int rows, int cols, std::uint8_t fill) : QVMatrix(Uninitialized(rows, cols)) {
  if (!empty()) std::memset(ptr(0), fill, m_step * m_rows);
}

QVMatrix QVMatrix::Uninitialized(int rows, int cols, int channels) {
  // The product is taken in 64 bits, as two int sides can overflow. The limit counts pixels, so
  // three channels may take three times as many bytes.
  if (rows <= 0 || cols <= 0 || std::int64_t{rows} * cols > kMaxImagePixels) return {};
  const std::size_t step = static_cast<std::size_t>(cols) * channels;
  const std::shared_ptr<std::uint8_t[]> pixels = AllocatePixels(step * rows);
  return Wrap({pixels, pixels.get()}, rows, cols, channels, step);
}

QVMatrix QVMatrix::Wrap(std::shared_ptr<std::uint8_t> pixels, int rows, int cols, int channels, std::size_t step) {
  QVMatrix matrix;
  if (!pixels || rows <= 0 || cols <= 0) return matrix;
  matrix.m_pixels = std::move(pixels);
  matrix.m_step = static_cast<std::ptrdiff_t>(step);
  matrix.m_rows = rows;
  matrix.m_cols = cols;
  matrix.m_channels = static_cast<std::uint8_t>(channels);
  return matrix;
}

QVMatrix QVMatrix::Clone() const {
  QVMatrix copy = Uninitialized(m_rows, m_cols, m_channels);
  copy.Paste(*this, {});
  copy.m_binary = m_binary;
  return copy;
}

QVMatrix QVMatrix::View(const QVRect& rect) const {
  const QVRect inside = rect.Intersect(Bounds());
  if (inside.empty()) return {};
  std::uint8_t* first = m_pixels.get() + inside.y * m_step + inside.x * m_channels;
  // The view keeps the parent's step, since its rows lie that far apart, and shares ownership, so
  // a small view keeps the whole image alive.
  QVMatrix view = Wrap({m_pixels, first}, inside.height, inside.width, m_channels, m_step);
  view.m_binary = m_binary;
  return view;
}

void QVMatrix::Fill(const QVRect& rect, std::uint8_t value) {
  const QVRect inside = rect.Intersect(Bounds());
  for (int y = inside.y; y < inside.Bottom(); ++y)
    std::memset(ptr(y) + inside.x * m_channels, value, inside.width * m_channels);
}

void QVMatrix::Paste(const QVMatrix& source, QVPoint topLeft) {
  // With topLeft.x = -3, column 0 here receives the source's column 3.
  const QVRect inside = QVRect{topLeft.x, topLeft.y, source.m_cols, source.m_rows}.Intersect(Bounds());
  for (int y = inside.y; y < inside.Bottom(); ++y) {
    std::memmove(ptr(y) + inside.x * m_channels, source.ptr(y - topLeft.y) + (inside.x - topLeft.x) * m_channels,
                 inside.width * m_channels);
  }
}

}  // namespace quorvex

#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "quorvex/export.h"

namespace quorvex {

// Channels are named in the order of their bytes. Alpha is laid on white.
enum ImagePixelFormat : int {
  IPF_BINARY = 0,  // one bit a pixel, most significant first; a set bit is white
  IPF_GRAYSCALE = 2,
  IPF_NV21 = 3,  // a plane of luminance, then interleaved chroma; only the luminance is read
  IPF_RGB = 4,
  IPF_BGR = 5,
  IPF_RGBA = 6,
  IPF_BGRA = 7,
  IPF_BINARY_8 = 13,           // one byte a pixel: 0 black, 255 white
  IPF_BINARY_8_INVERTED = 15,  // one byte a pixel: 255 black, 0 white
};

// An image: rows from top to bottom, `stride` bytes apart. Copies share the pixels.
class QUORVEX_API CImageData {
 public:
  CImageData() = default;
  // Copies `length` bytes.
  CImageData(std::size_t length, const unsigned char* bytes, int width, int height, int stride,
             ImagePixelFormat format);
  // Shares the bytes.
  CImageData(std::size_t length, std::shared_ptr<const unsigned char> bytes, int width, int height, int stride,
             ImagePixelFormat format);

  const unsigned char* GetBytes() const { return m_bytes.get(); }
  std::size_t GetBytesLength() const { return m_length; }
  int GetWidth() const { return m_width; }
  int GetHeight() const { return m_height; }
  int GetStride() const { return m_stride; }
  ImagePixelFormat GetImagePixelFormat() const { return m_format; }

 private:
  std::shared_ptr<const unsigned char> m_bytes;
  std::size_t m_length = 0;
  int m_width = 0;
  int m_height = 0;
  int m_stride = 0;
  ImagePixelFormat m_format = IPF_GRAYSCALE;
};

// A rectangle on a page, in page units: x to the right, y downwards.
struct QVRectF {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
};

// Shapes with which a document page draws its barcodes. Grey levels run from 0 (black) to 255 (white).
struct QVVectorLines {
  std::vector<float> x;  // two entries a line: its start at 2 j, its end at 2 j + 1
  std::vector<float> y;
  std::vector<unsigned char> grey;  // one a line
};
struct QVVectorRects {
  std::vector<QVRectF> rects;       // filled
  std::vector<unsigned char> grey;  // one a rectangle
};

// Text that a page sets in one font, as a page gives it: its four corners in page units, in order round the block,
// flags of its font, and the grey level it is printed in (0 black, 255 white).
struct TextBlock {
  static constexpr unsigned kCode39Font = 0x10000;  // a font that draws Code 39 bars
  static constexpr unsigned kCode128Font = 0x20000;

  const std::string& GetText() const { return text; }

  float x[4] = {};
  float y[4] = {};
  unsigned flags = 0;
  unsigned char grey = 0;
  std::string text;
};

// A document page: its size in page units (the width and height of the image), the shapes drawn on it and, optionally,
// its pixels at one pixel a unit. Barcodes drawn as shapes are read from the shapes alone, the others from the pixels.
class QUORVEX_API QVImageData : public CImageData {
 public:
  QVImageData() = default;
  // Pixels of another size than the page's are not taken.
  QVImageData(int pageWidth, int pageHeight, QVVectorLines lines, QVVectorRects rects, const CImageData& pixels = {});

  const QVVectorLines& GetVectorLines() const { return m_lines; }
  const QVVectorRects& GetVectorRects() const { return m_rects; }
  // Whether there are lines to find barcodes by.
  bool HasVectorData() const { return !m_lines.x.empty(); }

  // The page's text blocks; those in a barcode font are read as barcodes.
  void SetPDFTextBlocks(std::vector<TextBlock> blocks) { m_textBlocks = std::move(blocks); }
  const std::vector<TextBlock>& GetPDFTextBlocks() const { return m_textBlocks; }
  bool ExistPDFTextDatas() const { return !m_textBlocks.empty(); }

 private:
  QVVectorLines m_lines;
  QVVectorRects m_rects;
  std::vector<TextBlock> m_textBlocks;
};

}  // namespace quorvex

/*
 * Decodes coded BMP files into matrices of three channels, red first, and trims plain ones for
 * another reader. BmpHeader is parsed first, and its offsets, sides and coding steer what follows.
 * ReadCodedBmp hands the file to ReadRuns, which follows run lengths through the palette, or to
 * ReadBitFields, which cuts the channels out of 16 or 32-bit pixels. Both walk the rows as stored
 * and place them through ImageRow.
 */
#include "platform/imaging/bmp_file.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>

#include "platform/imaging/pixel_buffer.h"

namespace quorvex {
namespace {

using Coding = BmpHeader::Coding;

constexpr std::size_t kInfoStart = 14;
constexpr std::size_t kCodedSizeAt = 34;

std::int64_t SignedAt(FileBytes bytes, std::size_t offset) {
  // The cast to 32 bits comes before the widening to 64, so that FF FF FF FF gives -1 and not
  // 4294967295.
  return static_cast<std::int32_t>(LittleEndian(bytes, offset, 4));
}

int ImageRow(const BmpHeader& header, int storedRow) {
  // Rows are stored from the bottom up unless the header says otherwise: with a height of 3,
  // stored row 0 is image row 2.
  return header.isTopDown ? storedRow : static_cast<int>(header.height) - 1 - storedRow;
}

// The bits of a pixel that hold one channel.
class ChannelMask {
 public:
  // Not explicit, so that ReadMasks can list bare numbers. A mask of 0 has no lowest set bit, and
  // shifting by the 32 that countr_zero gives would be undefined; its ValueOf is 0 for any pixel.
  ChannelMask(std::uint32_t mask)
      : m_mask(mask),
        m_shift(mask ? std::countr_zero(mask) : 0),
        m_scale(mask ? 255.0f / static_cast<float>(mask >> m_shift) : 0) {}

  int ValueOf(std::uint32_t pixel) const {
    // Stretches the field to 0 to 255 and rounds: under the mask 0x03E0 the highest field is 31,
    // so 16 gives 131.6 and then 132.
    return static_cast<int>(static_cast<float>((pixel & m_mask) >> m_shift) * m_scale + 0.5f);
  }

 private:
  std::uint32_t m_mask;
  // Must stay declared before m_scale, whose initializer uses it.
  int m_shift;
  float m_scale;
};

// Red, green, blue and alpha.
std::array<ChannelMask, 4> ReadMasks(FileBytes bytes, const BmpHeader& header) {
  constexpr std::size_t kMasksStart = 54;
  constexpr std::size_t kInfoSizeWithAlpha = 56;
  if (header.coding == Coding::Plain) return {0x7C00, 0x03E0, 0x001F, 0};
  const auto mask = [&](int channel) { return LittleEndian(bytes, kMasksStart + 4 * channel, 4); };
  // A shorter header ends before the alpha mask, so the bytes there mean something else.
  return {mask(0), mask(1), mask(2), header.infoSize >= kInfoSizeWithAlpha ? mask(3) : 0};
}

QVMatrix ReadBitFields(FileBytes bytes, const BmpHeader& header) {
  const auto masks = ReadMasks(bytes, header);
  const int size = header.bitsPerPixel / 8;
  const auto pixelAt = [&](int x, int storedRow) {
    return LittleEndian(bytes, header.pixelsStart + storedRow * header.RowBytes() + x * size, size);
  };
  // An alpha channel that is 0 throughout is padding.
  bool hasAlpha = false;
  // This has to be settled for the whole image before the first pixel is written; the scan ends
  // with the first row that has alpha.
  for (int y = 0; y < header.height && !hasAlpha; ++y) {
    for (int x = 0; x < header.width; ++x) hasAlpha |= masks[3].ValueOf(pixelAt(x, y)) != 0;
  }
  QVMatrix image = QVMatrix::Uninitialized(static_cast<int>(header.height), static_cast<int>(header.width), 3);
  for (int y = 0; y < image.GetRows(); ++y) {
    std::uint8_t* out = image.ptr(ImageRow(header, y));
    for (int x = 0; x < image.GetCols(); ++x) {
      const std::uint32_t pixel = pixelAt(x, y);
      const int alpha = hasAlpha ? masks[3].ValueOf(pixel) : 255;
      for (int channel = 0; channel < 3; ++channel) *out++ = OnWhite(masks[channel].ValueOf(pixel), alpha);
    }
  }
  return image;
}

// Pairs of a count and a palette index; a count of 0 starts a command. Pixels that the runs skip stay white.
QVMatrix ReadRuns(FileBytes bytes, const BmpHeader& header) {
  enum Command { kEndOfRow = 0, kEndOfImage = 1, kSkip = 2 };  // any higher one counts the indices that follow
  QVMatrix image = QVMatrix::Uninitialized(static_cast<int>(header.height), static_cast<int>(header.width), 3);
  image.Fill(image.Bounds(), 255);
  const int perByte = header.coding == Coding::RunLength4 ? 2 : 1;
  std::int64_t x = 0;
  int y = 0;
  const auto put = [&](std::size_t at, int position) {
    const std::uint32_t byte = LittleEndian(bytes, at, 1);
    const std::size_t index = perByte == 1 ? byte : position % 2 == 0 ? byte >> 4 : byte & 15;
    // The palette follows the header, four bytes an entry with blue first, so red ends up in bits
    // 16 to 23.
    const std::uint32_t colour = LittleEndian(bytes, kInfoStart + header.infoSize + 4 * index, 3);
    std::uint8_t* out = image.ptr(ImageRow(header, y)) + 3 * x++;
    for (const int shift : {16, 8, 0}) *out++ = static_cast<std::uint8_t>(colour >> shift);
  };
  for (std::size_t at = header.pixelsStart; y < header.height; at += 2) {
    // Data that end before the last row or an end mark give an empty matrix, not a partial one.
    // This also catches indices cut short below, which read as 0.
    if (at + 2 > bytes.size()) return {};
    const int count = bytes[at];
    const int command = bytes[at + 1];
    if (count > 0) {
      // What runs past the right edge is dropped, not carried into the next row. With 4-bit
      // indices the two halves of the byte alternate: 05 12 gives 1, 2, 1, 2, 1.
      for (int i = 0; i < count && x < header.width; ++i) put(at + 1, i);
    } else if (command == kEndOfImage) {
      break;
    } else if (command == kEndOfRow) {
      x = 0;
      ++y;
    } else if (command == kSkip) {
      // Moves on to the two distances, right and down; the loop's own step then passes them.
      at += 2;
      x += LittleEndian(bytes, at, 1);
      y += static_cast<int>(LittleEndian(bytes, at + 1, 1));
    } else {
      for (int i = 0; i < command && x < header.width; ++i) put(at + 2 + i / perByte, i);
      // The indices are padded to an even number of bytes: five 4-bit ones fill 3 bytes and take
      // (5 + 3) / 4 * 2 = 4.
      at += (command + 2 * perByte - 1) / (2 * perByte) * 2;
    }
  }
  return image;
}

}  // namespace

BmpHeader::BmpHeader(FileBytes bytes)
    : pixelsStart(LittleEndian(bytes, 10, 4)),
      infoSize(LittleEndian(bytes, kInfoStart, 4)),
      width(SignedAt(bytes, 18)),
      height(std::abs(SignedAt(bytes, 22))),
      isTopDown(SignedAt(bytes, 22) < 0),
      bitsPerPixel(static_cast<int>(LittleEndian(bytes, 28, 2))),
      coding(static_cast<Coding>(LittleEndian(bytes, 30, 4))),
      codedSize(LittleEndian(bytes, kCodedSizeAt, 4)) {}

void TrimPlainBmp(std::vector<std::uint8_t>& bytes) {
  // The smaller of the two sizes, so that a file cut short is not filled up with zeros.
  bytes.resize(std::min(bytes.size(), BmpHeader(bytes).PixelsEnd()));
  if (bytes.size() >= kCodedSizeAt + 4) std::fill_n(&bytes[kCodedSizeAt], 4, 0);  // 0 is "as the sides imply"
}

QVMatrix ReadCodedBmp(FileBytes bytes) {
  const BmpHeader header(bytes);
  if (header.IsRunLengthCoded()) return ReadRuns(bytes, header);
  const bool hasMasks = header.coding == Coding::Plain || header.coding == Coding::BitFields;
  return hasMasks && (header.bitsPerPixel == 16 || header.bitsPerPixel == 32) ? ReadBitFields(bytes, header)
                                                                              : QVMatrix();
}

}  // namespace quorvex

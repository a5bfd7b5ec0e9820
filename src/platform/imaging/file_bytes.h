#pragma once

// Looking into the bytes of an image file. Nothing here reads past their end.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvex {

using FileBytes = std::span<const std::uint8_t>;

inline constexpr std::size_t kNotInFile = std::string_view::npos;

// Deflate codes no more than this many bytes in one.
inline constexpr int kBestDeflateRatio = 1032;

inline std::string_view AsText(FileBytes bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

// Numbers of one to four bytes. Bytes past the end of the file read as 0.
inline std::uint32_t LittleEndian(FileBytes bytes, std::size_t offset, int size) {
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | (offset + i < bytes.size() ? bytes[offset + i] : 0);
  return value;
}

inline std::uint32_t BigEndian(FileBytes bytes, std::size_t offset, int size) {
  return __builtin_bswap32(LittleEndian(bytes, offset, size)) >> (32 - 8 * size);
}

// Before the data of a PNG chunk stand its length and its name, behind them its checksum.
inline constexpr std::size_t kPngChunkHead = 8;
inline constexpr std::size_t kPngChunkFrame = 12;

// Where the data of the first chunk of that name start, or kNotInFile.
inline std::size_t FindPngChunk(FileBytes bytes, std::string_view name) {
  constexpr std::size_t kSignature = 8;
  for (std::size_t at = kSignature; at + kPngChunkFrame <= bytes.size();
       at += kPngChunkFrame + BigEndian(bytes, at, 4)) {
    if (AsText(bytes).substr(at + 4, 4) == name) return at + kPngChunkHead;
  }
  return kNotInFile;
}

inline constexpr std::uint8_t kGifFrame = ',';
inline constexpr std::size_t kGifScreenFlags = 10;
inline constexpr std::size_t kGifScreenPalette = 13;
// From the start of a frame.
inline constexpr std::size_t kGifFrameFlags = 9;
inline constexpr std::size_t kGifFramePalette = 10;

// The size of the palette that the flags of the screen or of a frame announce.
inline std::size_t GifPaletteBytes(FileBytes bytes, std::size_t flagsAt) {
  const std::uint32_t flags = LittleEndian(bytes, flagsAt, 1);
  return flags & 0x80 ? std::size_t{6} << (flags & 7) : 0;
}

// Calls `visit` with the position of each extension and each frame of a GIF file, for as long as it returns true.
// Gives true when that has led to the end mark.
template <class Visitor>
bool VisitGifBlocks(FileBytes bytes, Visitor visit) {
  for (std::size_t at = kGifScreenPalette + GifPaletteBytes(bytes, kGifScreenFlags); at < bytes.size(); ++at) {
    if (bytes[at] == ';') return true;
    if (!visit(at)) return false;
    at += bytes[at] == kGifFrame ? kGifFramePalette + GifPaletteBytes(bytes, at + kGifFrameFlags) + 1 : 2;
    while (at < bytes.size() && bytes[at] != 0) at += 1 + bytes[at];
  }
  return false;
}

}  // namespace quorvex

/*
 * Rewrites GIF and PNM files in memory before they are decoded. WhitenGifTransparency changes
 * three palette bytes in place, while StretchPnmSamples builds a new file and swaps it in. Files
 * that need no change are left as they are.
 */
#include "platform/imaging/file_variants.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "platform/imaging/file_bytes.h"

namespace quorvex {
namespace {

// The next number of a PNM header, behind white space and comments; 0 when there is none.
unsigned ReadPnmNumber(std::string_view text, std::size_t& at) {
  while ((at = text.find_first_not_of(" \t\r\n", at)) < text.size() && text[at] == '#') at = text.find('\n', at);
  unsigned number = 0;
  // Without a digit here, or with a number too large for unsigned, from_chars leaves `number` at
  // 0.
  if (at < text.size()) at = std::from_chars(text.data() + at, text.data() + text.size(), number).ptr - text.data();
  return number;
}

}  // namespace

void WhitenGifTransparency(std::span<std::uint8_t> bytes) {
  constexpr std::uint32_t kControlExtension = 0x21F9;
  std::optional<std::size_t> entry;
  VisitGifBlocks(bytes, [&](std::size_t at) {
    const bool namesTransparentEntry = BigEndian(bytes, at, 2) == kControlExtension && BigEndian(bytes, at + 3, 1) & 1;
    // Kept as a byte offset into the palette, three bytes an entry: index 5 gives 15.
    if (namesTransparentEntry) entry = 3 * BigEndian(bytes, at + 6, 1);
    if (bytes[at] != kGifFrame) return true;
    const std::size_t ownSize = GifPaletteBytes(bytes, at + kGifFrameFlags);
    // A frame's own palette takes the place of the screen's.
    const std::size_t start = ownSize > 0 ? at + kGifFramePalette : kGifScreenPalette;
    const std::size_t size = ownSize > 0 ? ownSize : GifPaletteBytes(bytes, kGifScreenFlags);
    if (entry && *entry < size && start + size <= bytes.size()) std::fill_n(&bytes[start + *entry], 3, 255);
    // Ends the walk at the first frame, so later ones stay untouched.
    return false;
  });
}

void StretchPnmSamples(std::vector<std::uint8_t>& bytes) {
  const std::string_view text = AsText(bytes);
  if (!text.starts_with("P5") && !text.starts_with("P6")) return;
  std::size_t at = 2;
  std::string header(text.substr(0, at));
  // Both sides must be read before the maximum, since each call moves `at` on. Comments in the old
  // header are not carried over.
  for (int side = 0; side < 2; ++side) header += ' ' + std::to_string(ReadPnmNumber(text, at));
  header += " 255\n";
  const unsigned maximum = ReadPnmNumber(text, at);
  if (maximum == 0 || maximum == 255 || maximum > 0xFFFF) return;

  const int size = maximum > 255 ? 2 : 1;
  std::vector<std::uint8_t> stretched(header.begin(), header.end());
  stretched.reserve(header.size() + bytes.size() / size);
  // Exactly one white space character parts the maximum from the samples; skipping more could
  // swallow sample bytes.
  for (++at; at + size <= bytes.size(); at += size) {
    // Samples above the maximum are held to it, so the result fits a byte: with a maximum of 4095,
    // 2048 gives 127.
    stretched.push_back(static_cast<std::uint8_t>(std::min(BigEndian(bytes, at, size), maximum) * 255 / maximum));
  }
  // Comes last, because `text` looks into the old bytes.
  bytes = std::move(stretched);
}

}  // namespace quorvex

/*
 * Turns the format bits read from a symbol into an error correction level and a data mask, and
 * holds the rule of each mask. Decoding compares the bits with all 32 possible codewords and takes
 * the nearest within the correctable distance, first with the symbol's format mask and then
 * without one. The five data bits found are then split differently for QR and Micro QR.
 */
#include "symbology/qr/format_information.h"

#include <algorithm>

#include "symbology/qr/bch.h"

namespace quorvex::codec::qrcode {
namespace {

using enum ErrorCorrectionLevel;

constexpr unsigned kFormatGenerator = 0x537;
constexpr int kFormatCount = 32;
constexpr int kModel2FormatMask = 0x5412;
constexpr int kModel1FormatMask = 0x2825;
constexpr int kMicroFormatMask = 0x4445;

// Indexed by the upper two of the five data bits. Data 13 (01101) gives index 1, level L, and data
// mask 5 from the lower three bits.
constexpr ErrorCorrectionLevel kLevelOfFormatBits[] = {M, L, H, Q};
// Indexed by symbol number, the upper three data bits. Data 22 (10110) is number 5, level L, and
// its lower bits 2 select QR mask 6.
constexpr ErrorCorrectionLevel kLevelOfMicroSymbol[] = {L, L, M, L, M, L, M, Q};
constexpr int kDataMaskOfMicroPattern[] = {1, 4, 6, 7};
// From this symbol number on, a Micro QR format has to be read without an error.
constexpr int kFirstExactMicroSymbol = 4;

struct FormatMatch {
  int data;
  int differingBits;
};

std::optional<FormatMatch> FindNearestFormat(int bits1, int bits2, int formatMask) {
  std::optional<FormatMatch> best;
  for (int data = 0; data < kFormatCount; ++data) {
    const int code = BchCodeword(data, kFormatGenerator) ^ formatMask;
    // The better copy decides, so one ruined copy does no harm while the other is readable.
    const int distance = std::min(CountDifferingBits(bits1, code), CountDifferingBits(bits2, code));
    // On equal distances the smaller data value stays.
    if (distance <= kMaxCorrectableBits && (!best || distance < best->differingBits)) best = {data, distance};
  }
  return best;
}

// Some printers forget to mask the format bits.
std::optional<FormatMatch> MatchFormat(int bits1, int bits2, int formatMask) {
  const auto masked = FindNearestFormat(bits1, bits2, formatMask);
  // The unmasked reading is tried only when the masked one finds nothing, even if it would be
  // nearer.
  return masked ? masked : FindNearestFormat(bits1, bits2, 0);
}

}  // namespace

std::optional<FormatInformation> FormatInformation::decodeFormatInformation(int bits1, int bits2, SymbolKind kind) {
  const auto match = MatchFormat(bits1, bits2, kind == SymbolKind::Model1 ? kModel1FormatMask : kModel2FormatMask);
  if (!match) return std::nullopt;
  return FormatInformation{.level = kLevelOfFormatBits[match->data >> 3], .dataMask = match->data & 7};
}

std::optional<FormatInformation> FormatInformation::decodeMicroFormatInformation(int bits) {
  const auto match = MatchFormat(bits, bits, kMicroFormatMask);
  if (!match) return std::nullopt;
  const int symbolNumber = match->data >> 2;
  // Number 5 with one differing bit is refused, while number 3 with one is accepted.
  if (match->differingBits > 0 && symbolNumber >= kFirstExactMicroSymbol) return std::nullopt;
  return FormatInformation{.level = kLevelOfMicroSymbol[symbolNumber],
                           .dataMask = kDataMaskOfMicroPattern[match->data & 3],
                           .microSymbolNumber = symbolNumber};
}

const char* FormatInformation::levelName() const {
  constexpr const char* kNames[] = {"L", "M", "Q", "H"};
  // The names are indexed by the enum's numeric value and must keep its order. QR symbols have
  // number -1 and so never give "N".
  return microSymbolNumber == 0 ? "N" : kNames[static_cast<int>(level)];
}

// ISO/IEC 18004, table 10. The eight data masks are this one function of the mask reference rather than eight objects
// built at load (`buildDataMasks`): a mask holds nothing but its rule.
bool IsMasked(int dataMask, int x, int y) {
  // Integer division in case 4 makes blocks two rows high and three columns wide. Case 5 holds
  // just when x * y is a multiple of 6. References outside 0 to 6 fall to the last rule.
  switch (dataMask) {
    case 0:
      return (y + x) % 2 == 0;
    case 1:
      return y % 2 == 0;
    case 2:
      return x % 3 == 0;
    case 3:
      return (y + x) % 3 == 0;
    case 4:
      return (y / 2 + x / 3) % 2 == 0;
    case 5:
      return y * x % 2 + y * x % 3 == 0;
    case 6:
      return (y * x % 2 + y * x % 3) % 2 == 0;
    default:
      return ((y + x) % 2 + y * x % 3) % 2 == 0;
  }
}

}  // namespace quorvex::codec::qrcode

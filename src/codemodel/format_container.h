#pragma once

#include <array>
#include <cstdint>

namespace quorvex::qcr {

// Localisation thinks in families of symbols that look alike rather than in single formats.
// A FormatFamily value is one of these bits or a union of them. Held unsigned because it is only ever a bit mask of
// the low twelve bits, so it reads the same as a signed word would and its complements stay well defined.
using FormatFamily = uint32_t;

namespace family {
constexpr FormatFamily kNone = 0;
constexpr FormatFamily kOneD = 0x1;
constexpr FormatFamily kPdf417 = 0x2;
constexpr FormatFamily kDataMatrix = 0x4;
constexpr FormatFamily kQr = 0x8;
constexpr FormatFamily kAztec = 0x10;
constexpr FormatFamily kDataBar = 0x20;
constexpr FormatFamily kMaxiCode = 0x40;
constexpr FormatFamily kMicroPdf417 = 0x80;
constexpr FormatFamily kMicroQr = 0x100;
constexpr FormatFamily kPostal = 0x200;
// Not a family: marks stripes that run through the area like bars but are too uniform to be a code.
constexpr FormatFamily kUniformStripes = 0x400;
constexpr FormatFamily kDotCode = 0x800;

constexpr FormatFamily kAll = 0xFFF;
constexpr FormatFamily kAnyQr = kQr | kMicroQr;
// The families whose symbols are made of bars.
constexpr FormatFamily kBarred = kOneD | kPdf417 | kDataBar | kMicroPdf417;
constexpr int kCount = 11;
}  // namespace family

// The table index (0 to 10) of the lowest family in the mask, or -1 when it holds none.
int FlagToIndex(FormatFamily families);

// The families that a code area may belong to, with a confidence for each. A plain value embedded in each code area
// and copied with it: no one shares or deletes it through a base, so it has no object base and no virtual destructor.
struct BarcodeFormatContainer {
  BarcodeFormatContainer() = default;
  explicit BarcodeFormatContainer(FormatFamily mask) : families(mask & family::kAll) {}

  bool Is(FormatFamily mask) const { return families == mask; }
  bool Has(FormatFamily mask) const { return (families & mask) != 0; }
  // At least one family of the mask, and no other.
  bool HasOnly(FormatFamily mask) const { return Has(mask) && !Has(~mask); }
  // Only families made of bars, whatever the uniform-stripes mark says.
  bool IsBarred() const { return Has(family::kBarred) && !Has(~(family::kBarred | family::kUniformStripes)); }
  void Add(FormatFamily mask) { families |= mask; }
  void Remove(FormatFamily mask) { families &= ~mask; }

  bool IsConfirmed(FormatFamily mask) const { return (confirmed & mask) != 0; }
  void SetConfirmed(FormatFamily mask, bool value) { confirmed = value ? confirmed | mask : confirmed & ~mask; }

  // 0 to 100. A mask without a family reads as 0 and stores nothing. Kept: a value outside that range is stored as
  // its nearer end rather than as a byte would wrap it, so a score summed past 100 still reads as sure.
  int Confidence(FormatFamily of) const;
  void SetConfidence(FormatFamily of, int value);

  // Replaces the families by those of the format ids; confirmations and confidences stay.
  void SetFamiliesByFormats(uint64_t formatIds);
  // The format ids of one family only, the foremost that is set.
  uint64_t GetFormatMask() const;

  FormatFamily families = family::kNone;
  // Families whose characteristic structure a classifier has seen.
  FormatFamily confirmed = family::kNone;
  std::array<uint8_t, family::kCount> confidences{};
};

// The format ids of all families in the container.
uint64_t GetFormatsOfFamilies(const BarcodeFormatContainer& container);

}  // namespace quorvex::qcr

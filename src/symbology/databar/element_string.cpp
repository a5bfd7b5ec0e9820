#include "symbology/databar/element_string.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "codec/bit_source.h"
#include "codec/gs1_fields.h"
#include "codec/zero_padded.h"

namespace quorvex::qcr {
namespace {

constexpr size_t kGtinDigits = 13;

using codec::BitReader;

// The compressed field as bits for a reader; the caller has checked that it holds the method's whole length, so no
// field reads past its end.
BitReader CompressedFieldReader(std::string_view bits) {
  std::vector<bool> field;
  field.reserve(bits.size());
  for (const char bit : bits) field.push_back(bit == '1');
  return BitReader(std::move(field));
}

enum class Method { AnyIdentifiers, Gtin, Kilograms, Pounds, Price, PriceWithCurrency, WeightAndDate };

struct Encodation {
  std::string_view prefix;  // the bits after the linkage flag
  Method method;
  size_t headerBits;
  size_t compressedBits;
  bool hasGeneralField;
};

// ISO/IEC 24724, encodation methods.
constexpr Encodation kEncodations[] = {
    {"1", Method::Gtin, 4, 44, true},
    {"00", Method::AnyIdentifiers, 5, 0, true},
    {"0100", Method::Kilograms, 5, 55, false},
    {"0101", Method::Pounds, 5, 55, false},
    {"01100", Method::Price, 8, 42, true},
    {"01101", Method::PriceWithCurrency, 8, 52, true},
    {"0111", Method::WeightAndDate, 5, 79, false},  // three more method bits lead its compressed field
};

// The methods of variable length end their header with two bits on the symbol's length in characters, the check
// character counted: whether it is odd, and whether it is above 14. A part of a longer symbol that was read as a
// whole one, its check character passed by chance, seldom agrees with them.
bool AgreesWithSymbolLength(const Encodation& encodation, std::string_view bits) {
  constexpr size_t kBitsPerDataCharacter = 12;
  constexpr size_t kMostCharactersOfShortSymbols = 14;
  if (!encodation.hasGeneralField) return true;
  const size_t characters = bits.size() / kBitsPerDataCharacter + 1;
  const char odd = characters % 2 == 1 ? '1' : '0';
  const char over = characters > kMostCharactersOfShortSymbols ? '1' : '0';
  return bits.substr(encodation.headerBits - 2, 2) == std::string{odd, over};
}

char GtinCheckDigit(std::string_view digits) {
  int sum = 0;
  for (size_t i = 0; i < kGtinDigits; ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 3 : 1);
  return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Ten bits hold three digits; a larger value is a misread, which written out would lengthen the element string.
constexpr int kLargestThreeDigits = 999;

std::optional<std::string> ReadThreeDigits(BitReader& fields) {
  const int value = fields.readHighFirst(10);
  if (value > kLargestThreeDigits) return std::nullopt;
  return ZeroPadded(value, 3);
}

std::optional<std::string> ReadGtinElement(int firstDigit, BitReader& fields) {
  std::string digits = std::to_string(firstDigit);
  for (int group = 0; group < 4; ++group) {
    const std::optional<std::string> three = ReadThreeDigits(fields);
    if (!three) return std::nullopt;
    digits += *three;
  }
  return "01" + digits + GtinCheckDigit(digits);
}

std::string ReadPoundsElement(BitReader& fields) {
  constexpr int kFirstThousandth = 10000;
  const int weight = fields.readHighFirst(15);
  return weight < kFirstThousandth ? "3202" + ZeroPadded(weight, 6) : "3203" + ZeroPadded(weight - kFirstThousandth, 6);
}

// `variant` picks the unit of the weight by its lowest bit and the kind of date by the two above.
std::string ReadWeightAndDateElements(int variant, BitReader& fields) {
  constexpr int kMonth = 32, kYear = 12 * kMonth, kNoDateYear = 100;
  // The weight's first digit is the place of the decimal point, which ends the application identifier.
  std::string text = (variant % 2 == 0 ? "310" : "320") + ZeroPadded(fields.readHighFirst(20), 6).insert(1, "0");
  const int date = fields.readHighFirst(16);
  if (date / kYear == kNoDateYear) return text;
  return text + std::to_string(11 + variant / 2 * 2) + ZeroPadded(date / kYear, 2) +
         ZeroPadded(date % kYear / kMonth + 1, 2) + ZeroPadded(date % kMonth, 2);
}

std::optional<std::string> DecodeCompressedField(Method method, BitReader fields) {
  constexpr int kVariableMeasureDigit = 9;
  if (method == Method::AnyIdentifiers) return std::string();
  if (method == Method::Gtin) return ReadGtinElement(fields.readHighFirst(4), fields);

  const int variant = method == Method::WeightAndDate ? fields.readHighFirst(3) : 0;
  const std::optional<std::string> gtin = ReadGtinElement(kVariableMeasureDigit, fields);
  if (!gtin) return std::nullopt;
  std::string text = *gtin;
  switch (method) {
    case Method::Kilograms:
      return text + "3103" + ZeroPadded(fields.readHighFirst(15), 6);
    case Method::Pounds:
      return text + ReadPoundsElement(fields);
    case Method::Price:
      return text + "392" + std::to_string(fields.readHighFirst(2));
    case Method::PriceWithCurrency: {
      text += "393" + std::to_string(fields.readHighFirst(2));
      const std::optional<std::string> currency = ReadThreeDigits(fields);
      if (!currency) return std::nullopt;
      return text + *currency;
    }
    default:
      return text + ReadWeightAndDateElements(variant, fields);
  }
}

}  // namespace

std::string FormatGtin(uint64_t value) {
  constexpr uint64_t kGtinCount = 10'000'000'000'000;
  const std::string digits = ZeroPadded(value % kGtinCount, kGtinDigits);
  return digits + GtinCheckDigit(digits);
}

std::optional<std::string> DecodeExpandedDataString(std::string_view bits) {
  if (bits.empty()) return std::nullopt;
  const Encodation* encodation = std::ranges::find_if(
      kEncodations, [bits](const Encodation& candidate) { return bits.substr(1).starts_with(candidate.prefix); });
  if (encodation == std::end(kEncodations)) return std::nullopt;
  const size_t generalFieldStart = encodation->headerBits + encodation->compressedBits;
  if (bits.size() < generalFieldStart || !AgreesWithSymbolLength(*encodation, bits)) return std::nullopt;

  std::optional<std::string> compressed =
      DecodeCompressedField(encodation->method, CompressedFieldReader(bits.substr(encodation->headerBits)));
  if (!compressed) return std::nullopt;
  std::string text = std::move(*compressed);
  // A general field holding a value that is no character was misread: its text would end in the middle of an element
  // string, so the symbol is refused rather than reported with the part before the fault.
  if (encodation->hasGeneralField && !codec::DecodeGeneralPurposeField(text, bits.substr(generalFieldStart))) {
    return std::nullopt;
  }
  return text;
}

}  // namespace quorvex::qcr

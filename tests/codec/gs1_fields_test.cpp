#include "codec/gs1_fields.h"

#include <gtest/gtest.h>

namespace quorvex::codec {
namespace {

// Well-formed data of every method is covered by the composite tests of the PDF417 readers.
TEST(Gs1Fields, HandlesFieldEndsAndRefusesMalformedData) {
  const std::pair<std::string, std::optional<std::string>> kCases[] = {
      {"0 0010101 101", "12"},               // three bits are left over
      {"0 0010101 0100", "123"},             // a last digit in four bits
      {"0 0011101 0000 00100", "1"},         // a last digit paired with FNC1, then padding
      {"0 0000 100000 01111", "A\x1d"},      // a real FNC1 at the end stays
      {"0 0000 100000 000 0010101", "A12"},  // back to numeric
      {"0 0000 00100 00100 100000", "A"},    // to ISO/IEC 646 and back to alphanumeric
      // Among five-bit capitals a digit takes six bits, as encoders write it; bits too few for a value are padding,
      // an FNC1 cut short among them too, and a closing FNC1 with no digit after it separates nothing.
      {"11 11 0 00000 0000 00001 110101", "90BB1"},
      {"11 11 0 00000 0000 00000 0010", "90BA"},
      {"11 11 0 00000 0000 00001 1111", "90BB"},
      {"11 11 0 00000 0000 00001 11111 000", "90BB"},
      {"11 11 0 00000 0000 00001 11111 0010",
       "90BB\x1d"
       "1"},
      {"0 0000 111111", std::nullopt},          // no such alphanumeric character
      {"0 0000 00100 11111101", std::nullopt},  // no such ISO/IEC 646 character
      {"10 0000000000", std::nullopt},          // the date is cut off
      {"11 0 0 11111 00000", std::nullopt},     // the start of AI 90 is cut off
  };
  for (auto [bits, expected] : kCases) {
    SCOPED_TRACE(bits);
    std::erase(bits, ' ');
    EXPECT_EQ(DecodeCompositeBits(bits), expected);
  }
}

}  // namespace
}  // namespace quorvex::codec

/*
 * Runs byte strings through the ECI conversion and compares the UTF-8 output and the returned
 * status with a table, then sweeps the ECI numbers to fix which ones are supported. The table
 * holds ordinary characters as well as range limits and malformed input, where U+FFFD marks what
 * could not be converted. The sweep also ties the conversion to the name lookup, so a set added to
 * one must be added to the other.
 */
#include "codec/eci.h"

#include <gtest/gtest.h>

namespace quorvex::codec {
namespace {

using namespace std::string_view_literals;

TEST(Eci, ConvertsEachKindOfCharacterSet) {
  // Some values are computed rather than looked up. In set 20, F9 FC is row 9, cell 187 of the
  // user-defined area: 9 * 188 + 187 = 0x757, giving U+E757. In set 32, E3 32 9A 35 is 1048575
  // places after U+10000, which is U+10FFFF, so the next code is refused.
  const struct {
    int eci;
    // Rows containing zero bytes need the sv suffix, because a plain literal would end at the
    // first zero.
    std::string_view bytes;
    // In UTF-8 input one mark can stand for several bytes: C3 C3 A9 followed by "!" gives a single
    // U+FFFD and then the "!", so the intact C3 A9 is absorbed too.
    std::string_view utf8;
  } kCases[] = {
      {0, "\x82\xE1", "éß"},
      {1, "\x80\xFF", "\u0080ÿ"},
      {3, "\xE9", "é"},
      {27, "\xE9", "é"},  // Not checked to be ASCII.
      {899, "\xE9", "é"},
      {7, "\xA1", "Ё"},
      {8, "\xA1", "¡"},  // Undefined positions pass as they are.
      {13, "\xA1", "ก"},
      {23, "\x80\x81", "€\u0081"},
      {20, "\x5C\x7E\xB1\xDF\x88\x9F", "\\~ｱﾟ亜"},
      {20, "\x81\x5F\x81\x60\xF0\x40\xF9\xFC", "\\\u301C\uE000\uE757"},
      {20, "A\x81", "A\uFFFD"},
      {28, "\xA4\x40\xA1\x45\xA1\xE3", "一\u2022\u223C"},
      {28, "\xA1\xC3\xF9\xD6", "\uFFFD\uFFFD"},
      {28, "\xA3\xBF\xA3\xE1\xC6\x7E\xC6\xA1\xC7\xFC\xC9\x40", "\u02CB\uFFFD\u7C72\uFFFD\uFFFD\u4E42"},  // Reserved.
      {29, "\xA1\xA4\xB0\xA1", "\u30FB啊"},
      {30, "\xA2\xE6\xB0\xA1", "€가"},
      {31, "\xA1\xA4\x81\x40", "\u00B7丂"},
      {31, "\x80", "\uFFFD"},
      {32, "\x81\x35\xF4\x37\x90\x30\x81\x30\xAA\xA1\xFE\x51", "\uE7C7\U00010000\uE000\U00020087"},
      {32, "\x84\x31\xA4\x39\xE4\x30\x81\x30", "\uFFFF\uFFFD\uFFFD"},  // Four bytes only from leads up to E3.
      {25, "\xD8\x3D\xDE\x00"sv, "\U0001F600"},
      {25, "\xDE\x00\x00\x41\x00"sv, "\uFFFDA\uFFFD"},
      {33, "\x3D\xD8\x41\x00"sv, "\uFFFDA"},
      {34, "\x00\x01\xF6\x00\x00\x11\x00\x00"sv, "\U0001F600\uFFFD"},
      {26, "aé€\U0001F600", "aé€\U0001F600"},
      {26, "\u007F\u0080\u07FF\u0800\uFFFF\U00010000", "\u007F\u0080\u07FF\u0800\uFFFF\U00010000"},
      {26, "\xC3\x28", "\uFFFD("},
      {26, "\xC3\xC3\xA9!\xE2\x82", "\uFFFD!\uFFFD"},
      {26, "\xC0\x80 \xED\xA0\x80 \xF4\x90\x80\x80", "\uFFFD \uFFFD \uFFFD"},  // Overlong, surrogate, too high.
      {26, "\xE0\x80\xAF \xF0\x80\x80\xAF", "\uFFFD \uFFFD"},                  // Overlong in three and four bytes.
      // The plain national tables, and the ranges that four bytes may take.
      {29, "\xA1\xAA", "\u2015"},
      {31, "\xA1\xAA", "\u2014"},
      {32, "\xA8\xBC", "\u1E3F"},
      {32, "\xA6\xD9", "\uFE10"},
      {32, "\xFE\x50", "\u2E81"},
      {32, "\xFE\x52", "\U00020089"},
      {32, "\xFE\x91", "\U000241FE"},
      {32, "\x81\x30\x81\x30", "\u0080"},
      {32, "\xE3\x32\x9A\x35", "\U0010FFFF"},
      {32, "\xE3\x32\x9A\x36", "\uFFFD"},
      {32, "\x84\x31\xA4\x3A", "\uFFFD"},
      {20, "\x81\x61\x81\x7C\x81\x91\x81\x92\x81\xCA", "\u2016\u2212\u00A2\u00A3\u00AC"},
      {20, "\xEB\x40\xA0\x40", "\uFFFD\uFFFD"},                // A refused pair is skipped whole.
      {20, "\xF0\x7F\xF0\x3F\xF9\xFD", "\uFFFD\uFFFD\uFFFD"},  // Trails that the user-defined rows lack.
      {30, "\xA2\xE7", "\u00AE"},
      {28, "\xF9\xD5", "\u9F98"},
      {35, "\x00\xF6\x01\x00"sv, "\U0001F600"},
  };
  for (const auto& [eci, bytes, utf8] : kCases) {
    std::string converted;
    const EciStatus status = EciToUtf8(eci, bytes, converted);
    EXPECT_EQ(converted, utf8) << "ECI " << eci;
    // The expected status follows from the expected text, so a new row needs no status of its own.
    // This relies on no row encoding a genuine U+FFFD.
    EXPECT_EQ(status, utf8.find("\uFFFD") == utf8.npos ? EciStatus::Converted : EciStatus::Replaced) << "ECI " << eci;
  }
}

TEST(Eci, SupportsExactlyTheSetsThatItNames) {
  for (int eci = -1; eci < 1000; ++eci) {
    // Starting at -1 and running to 999 covers both sides of each limit, including the gaps at 14
    // and 19.
    const bool known = (eci >= 0 && eci <= 35 && eci != 14 && eci != 19) || eci == 170 || eci == 899;
    std::string converted;
    // These two bytes are malformed in some sets, such as UTF-8, so Replaced counts as supported
    // as well.
    EXPECT_EQ(EciToUtf8(eci, "\xB0\xA1", converted) != EciStatus::Unsupported, known) << eci;
    // An unknown number yields an empty string rather than null, which is why the result can be
    // dereferenced directly.
    EXPECT_EQ(*EciCharsetName(eci) != '\0', known) << eci;
  }
  EXPECT_STREQ(EciCharsetName(2), "IBM437");
  EXPECT_STREQ(EciCharsetName(13), "TIS-620");
  EXPECT_STREQ(EciCharsetName(899), "8-bit binary data");
}

}  // namespace
}  // namespace quorvex::codec

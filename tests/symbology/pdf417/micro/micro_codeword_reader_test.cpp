#include "symbology/pdf417/micro/micro_codeword_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "symbology/pdf417/codeword_decoder.h"
#include "symbology/pdf417/micro/variants.h"

namespace quorvex::codec::pdf417 {
namespace {

constexpr int kQuiet = 20;

// One row: quiet space, the ten modules of `pattern` `module` pixels each, and a bar of `closingBar` pixels after them
// (the closing bar of a right address, or the first bar of the next column).
QVMatrix RowAddressRow(int pattern, int module, int closingBar = 0) {
  QVMatrix image(1, 2 * kQuiet + kRapModules * module + closingBar, 0);
  for (int m = 0; m < kRapModules; ++m) {
    if (((pattern >> (kRapModules - 1 - m)) & 1) == 0) continue;
    for (int dx = 0; dx < module; ++dx) image.at(kQuiet + m * module + dx, 0) = 1;
  }
  for (int dx = 0; dx < closingBar; ++dx) image.at(kQuiet + kRapModules * module + dx, 0) = 1;
  return image;
}

Codeword ReadFromLeft(const QVMatrix& image, MicroColumnKind kind, std::optional<WidthRange> widths) {
  return ReadMicroPDF417Codeword({{image, 0}, {0, image.GetCols()}, ScanDirection::LeftToRight, kQuiet}, kind, widths);
}

// The widths known before a row address is read: side addresses are held to them within a tolerance of 6 % of the
// mean width and at least the skew of 2 pixels, and are in range within the skew; a centre address is held to the
// codeword widths turned into its 10 modules.
TEST(MicroPDF417CodewordReading, HoldsRowAddressesToTheKnownWidths) {
  struct Case {
    MicroColumnKind kind;
    int module;  // pixels, so the address is ten times as wide
    WidthRange widths;
    bool read, inRange;
  };
  const Case cases[] = {
      {MicroColumnKind::SideAddress, 8, {86, 100}, true, false},  // tolerance 6: from 80
      {MicroColumnKind::SideAddress, 9, {86, 100}, true, true},
      {MicroColumnKind::SideAddress, 8, {87, 100}, false, false},
      {MicroColumnKind::SideAddress, 2, {12, 18}, true, true},  // tolerance 1 raised to the skew: up to 20
      {MicroColumnKind::SideAddress, 2, {12, 17}, false, false},
      {MicroColumnKind::CentreAddress, 5, {85, 102}, true, true},  // addresses of 50 to 60 pixels
      {MicroColumnKind::CentreAddress, 7, {85, 102}, false, false},
  };
  for (const Case& c : cases) {
    const RapKind rap = c.kind == MicroColumnKind::SideAddress ? RapKind::Side : RapKind::Centre;
    const QVMatrix image = RowAddressRow(RowAddressPattern(rap, 7), c.module, c.module);
    const Codeword read = ReadFromLeft(image, c.kind, c.widths);
    EXPECT_EQ(std::pair(read.isDecoded(), read.widthInRange), std::pair(c.read, c.inRange))
        << c.module << " " << c.widths.min << "-" << c.widths.max;
    if (!read.isDecoded()) continue;
    EXPECT_EQ(read.value, 7);
    EXPECT_EQ(read.bucket, 0);  // (7 - 1) mod 3, times 3
    EXPECT_EQ(read.startX, kQuiet);
    EXPECT_EQ(read.endX, kQuiet + 10 * c.module);
  }
  // The first bar tells the tables apart, not the column: one that starts narrow is a centre address anywhere.
  for (const RapKind rap : {RapKind::Side, RapKind::Centre}) {
    const QVMatrix image = RowAddressRow(RowAddressPattern(rap, 8), 4, 4);
    for (const MicroColumnKind kind : {MicroColumnKind::SideAddress, MicroColumnKind::CentreAddress}) {
      const Codeword read = ReadFromLeft(image, kind, std::nullopt);
      EXPECT_EQ(std::pair(read.value, read.pattern), std::pair(8, RowAddressPattern(rap, 8)));
    }
  }
}

// An element narrower than 0.6 of a module makes no codeword, whatever the nearest pattern would be.
TEST(MicroPDF417CodewordReading, RefusesACodewordWithAnElementUnderThreeFifthsOfAModule) {
  const ElementWidths modules = PDF417CodewordDecoder::getModuleCounts(PDF417CodewordDecoder::lookupPattern(100, 0));
  const auto single = std::ranges::find(modules, 1);
  ASSERT_NE(single, modules.end());
  const auto narrow = static_cast<size_t>(single - modules.begin());
  for (const auto& [pixels, read] : {std::pair{3, true}, {2, false}}) {
    QVMatrix image(1, 2 * kQuiet + 17 * 5 + 5, 0);
    int x = kQuiet;
    for (size_t e = 0; e <= modules.size(); ++e) {
      int width = e == modules.size() ? 5 : modules[e] * 5;  // then the next column's first bar
      if (e == narrow) width = pixels;
      if (e == narrow + 1) width += 5 - pixels;
      for (int dx = 0; dx < width; ++dx) image.at(x + dx, 0) = e % 2 == 0 ? 1 : 0;
      x += width;
    }
    EXPECT_EQ(ReadFromLeft(image, MicroColumnKind::Data, std::nullopt).isDecoded(), read) << pixels;
  }
}

// Read inwards from the right, a right row address first passes its closing bar, which the codeword leaves out.
TEST(MicroPDF417CodewordReading, LeavesTheClosingBarOutOfARightRowAddress) {
  for (const int closingBar : {1, 3}) {
    const QVMatrix image = RowAddressRow(RowAddressPattern(RapKind::Side, 20), 3, closingBar);
    const int start = kQuiet + 30 + closingBar - 1;
    const Codeword read = ReadMicroPDF417Codeword({{image, 0}, {0, image.GetCols()}, ScanDirection::RightToLeft, start},
                                                  MicroColumnKind::SideAddress, {});
    ASSERT_TRUE(read.isDecoded()) << closingBar;
    EXPECT_EQ(read.value, 20);
    EXPECT_EQ(read.endX, kQuiet + 30) << closingBar;
    EXPECT_EQ(read.startX, kQuiet) << closingBar;
  }
}

}  // namespace
}  // namespace quorvex::codec::pdf417

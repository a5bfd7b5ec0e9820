#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "platform/imaging/transform.h"
#include "support/reading.h"
#include "support/symbols.h"

namespace quorvex::test {
namespace {

using testing::ElementsAre;

TEST(LinearSymbols, AreNotTakenForAnotherFormatThatTheirBarsResemble) {
  const struct {
    int symbology;
    const char* data;
    const char* text;
  } kCases[] = {{BARCODE_EANX, "1589217", "15892171"},   // a valid Code 128 within its tolerances
                {BARCODE_UPCE, "0353999", "03539996"}};  // ends like a short ITF
  for (const auto& c : kCases) {
    for (const int degrees : {0, 180}) {
      const Picture picture = Turned(DrawSymbol({.symbology = c.symbology, .data = c.data}, 3), degrees);
      EXPECT_THAT(TextsOf(Read(picture.gray)), ElementsAre(c.text)) << degrees;
    }
  }
}

TEST(LinearSymbols, ALongIndustrial25IsNotTakenForStripes) {
  const std::string digits = "89699422972594240300";
  for (const int degrees : {0, 244}) {
    const Picture picture = Turned(DrawSymbol({.symbology = BARCODE_C25IND, .data = digits}, 4), degrees);
    EXPECT_THAT(TextsOf(Read(picture.gray, {.localizationModes = R"({"Mode": "LM_CONNECTED_BLOCKS"})"})),
                ElementsAre(digits));
  }
}

TEST(LinearSymbols, ATallPharmacodeIsReadAtAnyAngle) {
  for (const int degrees : {0, 40}) {
    const Picture picture = Turned(DrawSymbol({.symbology = BARCODE_PHARMA, .data = "836", .height = 70}, 4), degrees);
    EXPECT_THAT(TextsOf(Read(picture.gray, {.task = R"("BarcodeFormatIds": ["BF_PHARMACODE_ONE_TRACK"])",
                                            .localizationModes = R"({"Mode": "LM_CONNECTED_BLOCKS"})"})),
                ElementsAre("836"));
  }
}

// With no margin the outermost bars touch the picture's edge; each carries weight, so missing one changes the number.
TEST(LinearSymbols, APharmacodeUpToThePicturesEdgeKeepsItsOuterBars) {
  for (const char* value : {"12345", "999", "100"}) {
    const Picture picture = DrawSymbol({.symbology = BARCODE_PHARMA, .data = value, .height = 70}, 3, 0);
    EXPECT_THAT(TextsOf(Read(picture.gray, {.task = R"("BarcodeFormatIds": ["BF_PHARMACODE_ONE_TRACK"])"})),
                ElementsAre(value))
        << value;
  }
}

// Three strokes of printed text beside the symbol, as in "Ill", are a little narrower than the spaces between them.
// They pass for three wide bars, 14, though no narrow bar beside them tells their width: narrow bars spread by ink
// look the same. Wide bars alone that are wider than their spaces still tell their value.
TEST(LinearSymbols, StrokesOfPrintedTextBesideAPharmacodeAreNoValue) {
  constexpr int kModule = 4, kStrokeWidth = 4, kStrokeSpace = 5, kStrokeHeight = 26;
  const struct {
    const char* value;
    bool strokes;
  } kCases[] = {{"52", true}, {"126", true}, {"14", false}};
  for (const auto& c : kCases) {
    const Picture symbol = DrawSymbol({.symbology = BARCODE_PHARMA, .data = c.value}, kModule);
    QVMatrix page(symbol.gray.GetRows(), symbol.gray.GetCols() + 120, 255);
    page.Paste(symbol.gray, {0, 0});
    for (int stroke = 0; c.strokes && stroke < 3; ++stroke) {
      const int x = symbol.gray.GetCols() + 40 + stroke * (kStrokeWidth + kStrokeSpace);
      page.Fill({x, page.GetRows() / 2 - kStrokeHeight / 2, kStrokeWidth, kStrokeHeight}, 0);
    }
    for (const int degrees : {0, 25}) {
      const Picture picture = Turned({page, symbol.corners}, degrees);
      EXPECT_THAT(TextsOf(Read(picture.gray, {.task = R"("BarcodeFormatIds": ["BF_PHARMACODE_ONE_TRACK"],
                                                         "ExpectedBarcodesCount": 0)"})),
                  ElementsAre(c.value))
          << c.value << " " << degrees;
    }
  }
}

// Inside a quiet zone a bar at a row's end is what blur has left of the zone's edge: counting it gives a wrong number.
TEST(LinearSymbols, ABlurredPharmacodeGivesItsNumberOrNone) {
  for (const char* value : {"696", "12345"}) {
    for (const double sigma : {2.0, 3.0, 4.0}) {
      const Picture picture =
          Blurred(DrawSymbol({.symbology = BARCODE_PHARMA, .data = value, .height = 12}, 6, 2), sigma);
      for (const std::string& text :
           TextsOf(Read(picture.gray, {.task = R"("BarcodeFormatIds": ["BF_PHARMACODE_ONE_TRACK"])"})))
        EXPECT_EQ(text, value) << sigma;
    }
  }
}

// Blur leaves the module lattice of this EAN-13 in place, but the decoder must bend its counts far to reach a text,
// and the one it reaches is wrong.
TEST(LinearSymbols, ABlurredEan13WhoseLatticeReadsBadlyGivesNoWrongText) {
  const Picture picture = Blurred(Turned(DrawSymbol({.symbology = BARCODE_EANX, .data = "957678418687"}, 3), -7), 2.2);
  for (const std::string& text : TextsOf(Read(picture.gray))) EXPECT_EQ(text, "9576784186878");
}

// Under this much blur the deblurrer's module grid gives a few modules that hold no extreme of their own the colour
// of a neighbour, where the profile at their centres lies beyond the limit of the other colour. Each such module moves
// a character by a module, into another digit or parity, and the check digit may still pass: without the test of
// those levels the first symbol, an EAN-13 led by 0, read as another UPC-A, and the UPC-A as an EAN-13.
TEST(LinearSymbols, ABlurredEanOrUpcIsNotReadFromModulesThatContradictTheProfile) {
  // Pixels a module, degrees turned and the deviation of the blur in pixels.
  const struct {
    int symbology;
    const char* data;
    const char* text;
    int pixelsPerModule;
    double degrees, sigma;
  } kCases[] = {{BARCODE_EANX, "045145005307", "451450053076", 3, 183, 2.4},
                {BARCODE_UPCA, "05767841868", "057678418682", 2, -3, 1.6}};
  for (const auto& c : kCases) {
    const Picture drawn = DrawSymbol({.symbology = c.symbology, .data = c.data}, c.pixelsPerModule);
    const Picture picture = Blurred(Turned(drawn, c.degrees), c.sigma);
    EXPECT_THAT(TextsOf(Read(picture.gray)), ElementsAre(c.text)) << c.data;
  }
}

// Under blur a row or two fit a wrong add-on digit a little better than the rows that read the right one; the add-on's
// check then passes one such digit in four.
TEST(LinearSymbols, ABlurredAddOnTakesTheDigitsThatMostRowsRead) {
  // Pixels a module, degrees turned and the deviation of the blur in pixels.
  const struct {
    const char* data;
    const char* text;
    int pixelsPerModule;
    double degrees, sigma;
  } kCases[] = {{"978072810281+42", "9780728102811-42", 3, -1, 2.1},
                {"978953898473+70", "9789538984730-70", 4, 2, 2.4},
                {"978395256841+64321", "9783952568415-64321", 4, 14, 2.6}};
  const TemplateParts addOns{.specification = R"("EnableAddOnCode": 1)"};
  for (const auto& c : kCases) {
    const Picture drawn = DrawSymbol({.symbology = BARCODE_EANX, .data = c.data}, c.pixelsPerModule);
    const Picture picture = Blurred(Turned(drawn, c.degrees), c.sigma);
    EXPECT_THAT(TextsOf(Read(picture.gray, addOns)), ElementsAre(c.text)) << c.data;
  }
}

// At two pixels a module the blur leaves the first row to reach the add-on's last digit misreading it; the rows read
// that digit by a vote, as they read the others.
TEST(LinearSymbols, ABlurredAddOnEndsWithTheDigitThatMostRowsRead) {
  const struct {
    const char* data;
    const char* text;
    double degrees;
  } kCases[] = {{"978467005009+74", "9784670050091-74", 3},
                {"978467005009+74", "9784670050091-74", 12},
                {"978219754971+48137", "9782197549715-48137", 3}};
  const TemplateParts addOns{.specification = R"("EnableAddOnCode": 1)"};
  for (const auto& c : kCases) {
    const Picture drawn = DrawSymbol({.symbology = BARCODE_EANX, .data = c.data}, 2);
    const Picture picture = Blurred(Turned(drawn, c.degrees), 1.4);
    EXPECT_THAT(TextsOf(Read(picture.gray, addOns)), ElementsAre(c.text)) << c.data << " " << c.degrees;
  }
}

// Two pixels a module, moved to the right by that many quarters of a pixel.
QVMatrix DrawBetweenPixels(const SymbolRequest& request, int quarters) {
  const QVMatrix sharp = DrawSymbol(request, 2).gray;
  QVMatrix moved = sharp.Clone();
  for (int y = 0; y < sharp.GetRows(); ++y) {
    for (int x = 1; x < sharp.GetCols(); ++x) {
      moved.at(x, y) = (quarters * sharp.at(x - 1, y) + (4 - quarters) * sharp.at(x, y) + 2) / 4;
    }
  }
  return moved;
}

TEST(LinearSymbols, AreReadWhenTheirEdgesFallBetweenPixels) {
  const struct {
    SymbolRequest request;
    const char* text;
  } kCases[] = {{{.symbology = BARCODE_CODE128, .data = "Ttz6bNiD"}, "Ttz6bNiD"},
                {{.symbology = BARCODE_EANX, .data = "978505517021+97"}, "9785055170212-97"},
                {{.symbology = BARCODE_EANX, .data = "978636747207+54"}, "9786367472070-54"}};
  const TemplateParts addOns{.specification = R"("EnableAddOnCode": 1)"};
  for (const auto& c : kCases) {
    for (const int quarters : {1, 2, 3}) {
      const QVMatrix gray = DrawBetweenPixels(c.request, quarters);
      for (const int degrees : {0, 90}) {
        EXPECT_THAT(TextsOf(Read(Turned({.gray = gray}, degrees).gray, addOns)), ElementsAre(c.text)) << quarters;
      }
    }
  }
}

// Seen from close, at two and a half pixels a module, blur merges so many widths that the deblurred readings of this
// GS1-128 all leave the decoder unsure, and the check character passes one with most of its characters wrong. A little
// less blur, and the symbol reads.
TEST(LinearSymbols, ABlurredGs1128SeenFromCloseGivesItsTextOrNone) {
  const struct {
    double sigma;
    bool read;
  } kCases[] = {{1.3, true}, {1.5806, false}};
  const QVMatrix drawn =
      DrawSymbol({.symbology = BARCODE_GS1_128, .data = "[01]90352492255707[10]RVL[21]0669", .inputMode = GS1_MODE}, 6)
          .gray;
  constexpr double kPixelsPerModule = 2.5588;
  const QVMatrix small = QVTransform::Scale(drawn, kPixelsPerModule / 6, kPixelsPerModule / 6, Interpolation::Area);
  const QVMatrix seen = Foreshortened(Turned({.gray = small}, 26), 31, 122);
  for (const auto& c : kCases) {
    const std::vector<std::string> texts = TextsOf(Read(Blurred({.gray = seen}, c.sigma).gray));
    for (const std::string& text : texts) EXPECT_EQ(text, "{GS}019035249225570710RVL{GS}210669") << c.sigma;
    if (c.read) {
      EXPECT_EQ(texts.size(), 1u) << c.sigma;
    }
  }
}

}  // namespace
}  // namespace quorvex::test

#include <gmock/gmock.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <optional>
#include <random>

#include "platform/imaging/image_file.h"
#include "platform/imaging/image_process.h"
#include "quorvex/barcode_format.h"
#include "support/reading.h"
#include "support/router.h"
#include "support/symbols.h"

namespace quorvex::test {
namespace {

using testing::ElementsAre;

constexpr char kPostalOnly[] = R"("BarcodeFormatIds": ["BF_POSTALCODE"])";

TEST(PostalCodes, EachLocalisationModeFindsThemAlone) {
  const std::pair<SymbolRequest, std::string> kSymbols[] = {
      {{BARCODE_USPS_IMAIL, "01234567094987654321-01234"}, "0123456709498765432101234"},
      {{BARCODE_POSTNET, "555551234"}, "5555512345"},
  };
  for (const std::string mode : {"LM_STATISTICS_POSTAL_CODE", "LM_CONNECTED_BLOCKS", "LM_LINES", "LM_SCAN_DIRECTLY"}) {
    const TemplateParts parts{.task = kPostalOnly, .localizationModes = R"({"Mode": ")" + mode + R"("})"};
    for (const auto& [request, text] : kSymbols) {
      for (const int angle : {0, 190}) {
        EXPECT_THAT(TextsOf(Read(Turned(DrawSymbol(request, 4), angle).gray, parts)), ElementsAre(text))
            << mode << " at " << angle;
      }
    }
  }
}

// Counts the candidate zones that each localisation run hands on.
class ZoneCounts final : public CAbstractIntermediateResultReceiver {
 public:
  uint64_t GetObservedUnitTypes() const override { return IRUT_CANDIDATE_BARCODE_ZONES; }
  void OnUnitResultReceived(CIntermediateResultUnit* unit, const IntermediateResultExtraInfo* info) override {
    if (info->isSectionLevelResult) return;
    counts.push_back(dynamic_cast<const qcr::intermediate_results::CCandidateBarcodeZonesUnit&>(*unit).GetCount());
  }
  std::vector<int> counts;
};

// A postal code is located once: the statistics leave out the blocks under what an earlier mode located, and the lines
// under what was read, also by their own blocks a moment before. The task expects more, so nothing stops the search.
TEST(PostalCodes, TheStatisticsLocateNoCodeTwice) {
  const struct {
    const char* modes;
    std::vector<int> zonesPerRun;
  } kCases[] = {
      {R"({"Mode": "LM_STATISTICS_POSTAL_CODE"})", {1}},
      {R"({"Mode": "LM_CONNECTED_BLOCKS"}, {"Mode": "LM_STATISTICS_POSTAL_CODE"})", {1, 0}},
  };
  const QVMatrix image = DrawSymbol({BARCODE_POSTNET, "555551234"}, 4).gray;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.modes);
    ZoneCounts receiver;
    const std::string json = MakeTemplate(
        {.task = std::string(kPostalOnly) + R"(, "ExpectedBarcodesCount": 5)", .localizationModes = c.modes});
    EXPECT_THAT(Router(json, &receiver).Read(image).Texts(), ElementsAre("5555512345"));
    EXPECT_EQ(receiver.counts, c.zonesPerRun);
  }
}

// The picture turned, with stripes that begin ten modules to its left and right, as print beside a label would.
QVMatrix AmidPrint(const SymbolRequest& request, int pixelsPerModule, int angle) {
  constexpr int kMargin = 60, kQuietZone = 10;
  Picture picture = DrawSymbol(request, pixelsPerModule, kMargin);
  const int depth = (kMargin - kQuietZone) * pixelsPerModule;
  for (int y = 0; y < picture.gray.GetRows(); ++y) {
    for (int x = 0; x < depth; ++x) {
      if ((x + y) % 14 < 4) picture.gray.at(x, y) = picture.gray.at(picture.gray.GetCols() - 1 - x, y) = 0;
    }
  }
  return Turned(picture, angle).gray;
}

// Seen steeply, the bars grow towards the near end: a located area may stop short of it, and where the rows or the
// outlines of its bars lose their ascenders and descenders, a few bars among many may pass for a Royal Mail 4-State
// symbol whose last character happens to fit as the check character. Such parts of a symbol read as shorter texts
// (KIX "YHYMRVHN5N", Royal Mail 4-State "J" and "Q"); now each symbol gives its whole text or nothing.
TEST(PostalCodes, SeenSteeplyGiveTheirWholeTextOrNone) {
  struct Case {
    int symbology;
    std::string data, turned;  // a KIX symbol also reads the other way up
    int module;
    double tilt, axis, turn;
  };
  const Case kCases[] = {{BARCODE_KIX, "8758KV2354", "B5NHOFG5SG", 4, 62, 120, 0},
                         {BARCODE_KIX, "3532OJ96267", "SYHYMRVHN5N", 5, 45, 150, 25},
                         {BARCODE_KIX, "8260JN02061", "TYZHZ3RZYHG", 3, 35, 105, 0},
                         {BARCODE_KIX, "8260JN02061", "TYZHZ3RZYHG", 3, 62, 0, 25},
                         {BARCODE_RM4SCC, "IZSUT6RR", "IZSUT6RR", 4, 45, 60, 0},
                         {BARCODE_RM4SCC, "ZZPPM6SYN", "ZZPPM6SYN", 3, 62, 75, 0}};
  for (const Case& c : kCases) {
    const QVMatrix seen = Foreshortened(Turned(DrawSymbol({c.symbology, c.data}, c.module), c.turn), c.tilt, c.axis);
    for (const std::string& text : TextsOf(Read(seen, {.task = kPostalOnly}))) {
      EXPECT_TRUE(text == c.data || text == c.turned)
          << c.data << " at " << c.tilt << " about " << c.axis << " read " << text;
    }
  }
}

// Seen steeply, a whole KIX symbol is still read. The points that the ends of its reading are looked past from may lie
// beside their bars, where the outlines of leaning bars placed them or in the image that the area was found in; on
// the symbol's side of the bar, the reading's own end bar passed for a further bar.
TEST(PostalCodes, SeenSteeplyKeepTheirWholeText) {
  struct Case {
    int module;
    double tilt, axis;
  };
  const Case kCases[] = {{5, 62, 0}, {3, 55, 0}, {3, 55, 120}};
  for (const Case& c : kCases) {
    const QVMatrix seen = Foreshortened(Turned(DrawSymbol({BARCODE_KIX, "AB12CD"}, c.module), 25), c.tilt, c.axis);
    EXPECT_THAT(TextsOf(Read(seen, {.task = kPostalOnly})),
                testing::AnyOf(ElementsAre("AB12CD"), ElementsAre("QWHT4A")))
        << c.module << " at " << c.tilt << " about " << c.axis;
  }
}

TEST(PostalCodes, AreReadAtASlantAmidOtherPrint) {
  EXPECT_THAT(TextsOf(Read(AmidPrint({BARCODE_PLANET, "40123456789"}, 5, 45), {.task = kPostalOnly})),
              ElementsAre("401234567891"));
}

TEST(TwoTrackPharmacode, IsReadFromEitherEnd) {
  // With as many bars on both tracks, and with long gaps on one of them.
  for (const auto& [value, turned] : {std::pair{"74309", "42183"}, {"82085", "42285"}, {"43897", "56189"}}) {
    for (const int angle : {0, 90, 118}) {
      const Readings readings = Read(Turned(DrawSymbol({BARCODE_PHARMA_TWO, value}, 8), angle).gray,
                                     {.task = R"("BarcodeFormatIds": ["BF_PHARMACODE_TWO_TRACK"])"});
      EXPECT_THAT(TextsOf(readings), ElementsAre(testing::AnyOf(value, turned))) << "at " << angle;
      // The symbol holds its number and nothing else, so its bytes are the digits of the text.
      for (const Reading& reading : readings) EXPECT_EQ(reading.bytes, reading.text) << "at " << angle;
    }
  }
}

// Bars of a pixel are too thin to tell from print, and stay so when an enlarged image of them is decoded.
TEST(TwoTrackPharmacode, GivesNothingForBarsOfOnePixel) {
  const QVMatrix picture = DrawSymbol({BARCODE_PHARMA_TWO, "74309"}, 1).gray;
  for (const char* scale : {"BSM_AUTO", "BSM_LINEAR_INTERPOLATION"}) {
    const std::string stage = std::string(R"({"Stage": "ScaleBarcodeImage", "BarcodeScaleModes": [{"Mode": ")") +
                              scale + R"(", "ModuleSizeThreshold": 4, "TargetModuleSize": 8}]})";
    EXPECT_THAT(Read(picture, {.task = R"("BarcodeFormatIds": ["BF_PHARMACODE_TWO_TRACK"])", .decodingStages = stage}),
                testing::IsEmpty())
        << scale;
  }
  // Two pixels a bar read.
  EXPECT_THAT(TextsOf(Read(DrawSymbol({BARCODE_PHARMA_TWO, "74309"}, 2).gray,
                           {.task = R"("BarcodeFormatIds": ["BF_PHARMACODE_TWO_TRACK"])"})),
              ElementsAre(testing::AnyOf("74309", "42183")));
}

TEST(TwoTrackPharmacode, IsReadWholeWhenOnlyOneTrackIsLocated) {
  // The last two bars are on the other track than most.
  const Readings readings = Read(
      DrawSymbol({BARCODE_PHARMA_TWO, "55933"}, 6).gray,
      {.task = R"("BarcodeFormatIds": ["BF_PHARMACODE_TWO_TRACK"])", .localizationModes = R"({"Mode": "LM_LINES"})"});
  EXPECT_THAT(TextsOf(readings), ElementsAre(testing::AnyOf("55933", "52726")));
}

TEST(TwoTrackPharmacode, IsReadWithBarsWiderThanItsGaps) {
  constexpr int kPitch = 13, kBar = 7, kTrack = 27, kMargin = 40;
  const std::string digits = "2233113322";  // 2 for the upper track, 1 for the lower, 3 for both
  QVMatrix gray = DrawSymbol({BARCODE_PHARMA_TWO, "61676"}, 8).gray;
  for (int y = 0; y < gray.GetRows(); ++y) {
    for (int x = 0; x < gray.GetCols(); ++x) {
      const int bar = (x - kMargin) / kPitch, track = (y - kMargin) / kTrack;
      const bool onBar = x >= kMargin && y >= kMargin && bar < 10 && track < 2 && (x - kMargin) % kPitch < kBar;
      gray.at(x, y) = onBar && (digits[bar] & (2 >> track)) ? 0 : 255;
    }
  }
  EXPECT_THAT(TextsOf(Read(gray, {.task = R"("BarcodeFormatIds": ["BF_PHARMACODE_TWO_TRACK"])"})),
              ElementsAre(std::to_string(std::accumulate(
                  digits.begin(), digits.end(), 0, [](int value, char digit) { return 3 * value + digit - '0'; }))));
}

TEST(DataBar, IsReadWhateverItsCharactersLookLike) {
  const std::tuple<SymbolRequest, int, std::string> kCases[] = {
      // Spaces nearly as wide as a quiet zone; the longer parts would read as UPC-E and ITF.
      {{.symbology = BARCODE_DBAR_OMN, .data = "7894180359275", .height = 15}, 4, "78941803592754"},
      {{.symbology = BARCODE_DBAR_OMN, .data = "0002714961218", .height = 15}, 4, "00027149612185"},
      {{BARCODE_DBAR_LTD, "0365011094618"}, 2, "03650110946186"},
      // The lower row holds something like an upper row's finder.
      {{BARCODE_DBAR_STK, "4011696710126"}, 2, "40116967101266"},
      // Hardly any bars are joined across the rows.
      {{BARCODE_DBAR_STK, "5966951813526"}, 4, "59669518135268"},
  };
  for (const auto& [request, pixelsPerModule, text] : kCases) {
    for (const int angle : {0, 270}) {
      EXPECT_THAT(TextsOf(Read(Turned(DrawSymbol(request, pixelsPerModule), angle).gray)), ElementsAre(text)) << angle;
    }
  }
}

TEST(DataBar, IsNotTakenForTruncatedWhenBlurred) {
  for (const char* data : {"4744908397897", "0692706903416", "0623482121994"}) {
    const QVMatrix sharp = Turned(DrawSymbol({BARCODE_DBAR_OMN, data}, 4), 9).gray;
    const Readings readings = Read(QVBlur::blur(QVBlur::blur(sharp, 5, 5), 5, 5));
    ASSERT_EQ(readings.size(), 1u) << data;
    EXPECT_EQ(readings.front().format, BF_GS1_DATABAR_OMNIDIRECTIONAL) << data;
  }
  // Blurred so far that the area measures its module much wider than the symbol's length allows.
  const Readings readings =
      Read(ReadQVMatrixFromFile(QUORVEX_SOURCE_DIR "/tests/reader/pictures/databar_omni_blurred.png"));
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings.front().text, "41416234808843");
  EXPECT_EQ(readings.front().format, BF_GS1_DATABAR_OMNIDIRECTIONAL);
}

// Deblurred, some characters fit their values only loosely, and the check character then lets a wrong text through
// ("019162568730688110RRDVI2168", "014418568730688210R,493195014").
TEST(DataBar, ABlurredExpandedSymbolGivesItsTextOrNone) {
  const struct {
    int pixelsPerModule;
    double degrees;
    double sigma;
  } kCases[] = {{3, 0, 2.2}, {2, 4, 1.4}};
  for (const auto& c : kCases) {
    const SymbolRequest request{
        .symbology = BARCODE_DBAR_EXP, .data = "[01]91624087306880[10]IVDVI[21]69", .inputMode = GS1_MODE};
    const Picture picture = Blurred(Turned(DrawSymbol(request, c.pixelsPerModule), c.degrees), c.sigma);
    for (const std::string& text : TextsOf(Read(picture.gray)))
      EXPECT_EQ(text, "019162408730688010IVDVI2169") << c.pixelsPerModule << " " << c.sigma;
  }
}

// Seen steeply, the bars look short about an axis along the rows and long about one along the bars.
TEST(DataBar, TellsTheTallFormsFromTheShortOnesAtASlant) {
  struct Case {
    SymbolRequest request;
    double axis;
    uint64_t format;
  };
  const Case kCases[] = {
      {{BARCODE_DBAR_OMN, "2948841162304"}, 0, BF_GS1_DATABAR_OMNIDIRECTIONAL},
      {{BARCODE_DBAR_OMN, "2948841162304"}, 20, BF_GS1_DATABAR_OMNIDIRECTIONAL},
      {{.symbology = BARCODE_DBAR_OMN, .data = "9247395852290", .height = 13}, 90, BF_GS1_DATABAR_TRUNCATED},
      {{.symbology = BARCODE_DBAR_OMN, .data = "9247395852290", .height = 13}, 70, BF_GS1_DATABAR_TRUNCATED},
      {{BARCODE_DBAR_OMNSTK, "8147751814956"}, 0, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL},
  };
  for (const Case& c : kCases) {
    const Readings readings = Read(Foreshortened(DrawSymbol(c.request, 5), 60, c.axis));
    ASSERT_EQ(readings.size(), 1u) << c.request.data << " about " << c.axis;
    EXPECT_EQ(readings.front().format, c.format) << c.request.data << " about " << c.axis;
  }
}

// Turned steeply about an axis near the bars and then askew in the picture, a short symbol is enlarged for decoding
// and its area measures a module of 4 pixels where its rows show 4.4: the bars counted in that module made it look
// tall. Where the scale changes over the symbol, the rows' own length gives the module.
TEST(DataBar, KeepsItsShortFormWhereTheAreaMeasuresASmallerModule) {
  const SymbolRequest request{.symbology = BARCODE_DBAR_OMN, .data = "5879580149028", .height = 13};
  const Readings readings = Read(Turned(Picture{Foreshortened(DrawSymbol(request, 4), 65, 75), {}}, 40).gray);
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings.front().text, "58795801490286");
  EXPECT_EQ(readings.front().format, BF_GS1_DATABAR_TRUNCATED);
}

// Turned a little about an axis along the bars, a close camera changes the scale along the rows by a tenth or more
// while the bars keep their length: that is no steep view, and the tall form stays tall. At 20 degrees the scale
// changes so fast that the view could also be steep enough to stretch a short symbol's bars to a tall one's length,
// and the tall symbol looked short.
TEST(DataBar, KeepsItsFormWhenSeenALittleOffSquare) {
  for (const double tilt : {6.0, 10.0, 15.0, 20.0}) {
    for (const double axis : {80.0, 90.0}) {
      for (const auto& [height, format] :
           {std::pair{33, BF_GS1_DATABAR_OMNIDIRECTIONAL}, std::pair{13, BF_GS1_DATABAR_TRUNCATED}}) {
        SCOPED_TRACE(testing::Message() << height << " modules tall, " << tilt << " degrees about " << axis);
        const SymbolRequest request{
            .symbology = BARCODE_DBAR_OMN, .data = "2948841162304", .height = static_cast<float>(height)};
        const Readings readings = Read(Foreshortened(DrawSymbol(request, 4), tilt, axis));
        ASSERT_EQ(readings.size(), 1u);
        EXPECT_EQ(readings.front().format, format);
      }
    }
  }
}

// A tall symbol at 1.6 pixels a module through a camera; on most of its rows another pattern four elements before
// the right finder passes for it, and the finders' widths on those rows made the view look steep.
TEST(DataBar, KeepsItsFormWhenSomeRowsTakeAWrongFinder) {
  const Readings readings = Read(ReadQVMatrixFromFile(QUORVEX_SOURCE_DIR "/tests/reader/pictures/small_databar.png"));
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings.front().text, "70399825574551");
  EXPECT_EQ(readings.front().format, BF_GS1_DATABAR_OMNIDIRECTIONAL);
}

// A short symbol on a label turned about 45 degrees amid level print, through a camera: the located area reaches into
// the print beyond the symbol's ends, and its sides lean far from the bars, which made the bars look tall.
TEST(DataBar, KeepsItsShortFormWhenTheAreaLeansAwayFromTheBars) {
  const Readings readings =
      Read(ReadQVMatrixFromFile(QUORVEX_SOURCE_DIR "/tests/reader/pictures/databar_truncated_amid_print.png"));
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings.front().text, "93730290543085");
  EXPECT_EQ(readings.front().format, BF_GS1_DATABAR_TRUNCATED);
}

// A symbol on a sheet in a dark room, turned, with a lamp's bright spot beside it and grain. Specks of paper break up
// the bars over the first `speckedShare` of their length, the part furthest from the lamp.
QVMatrix OnADimGrainySheet(const SymbolRequest& request, double speckedShare, unsigned seed) {
  constexpr int kPaper = 40, kInk = 4, kGrain = 4, kMargin = 40, kSpecksPerMille = 60;
  constexpr double kSpotRadius = 40;
  const Picture turned = Turned(DrawSymbol(request, 4), 50);
  const QVPoint top = turned.corners[0], down = turned.corners[3] - turned.corners[0];
  QVMatrix sheet(turned.gray.GetRows() + 2 * kMargin, turned.gray.GetCols() + 5 * kMargin, kPaper);
  const QVPoint spot{turned.gray.GetCols() + 3 * kMargin, sheet.GetRows() / 2};
  std::mt19937 random(seed);
  // The print, dim, with the specks.
  for (int y = 0; y < turned.gray.GetRows(); ++y) {
    for (int x = 0; x < turned.gray.GetCols(); ++x) {
      const int drawn = turned.gray.at(x, y);
      const double along = (static_cast<double>(x - top.x) * down.x + static_cast<double>(y - top.y) * down.y) /
                           (static_cast<double>(down.x) * down.x + static_cast<double>(down.y) * down.y);
      const bool isSpeck = drawn < 128 && along < speckedShare && static_cast<int>(random() % 1000) < kSpecksPerMille;
      sheet.at(x + kMargin, y + kMargin) =
          static_cast<uint8_t>(isSpeck ? kPaper : kInk + drawn * (kPaper - kInk) / 255);
    }
  }
  // The lamp's spot and the grain.
  for (int y = 0; y < sheet.GetRows(); ++y) {
    for (int x = 0; x < sheet.GetCols(); ++x) {
      const double distance = std::hypot(x - spot.x, y - spot.y) / kSpotRadius;
      const int level = sheet.at(x, y) + static_cast<int>(215 * std::exp(-0.5 * distance * distance)) +
                        static_cast<int>(random() % (2 * kGrain + 1)) - kGrain;
      sheet.at(x, y) = static_cast<uint8_t>(std::clamp(level, 0, 255));
    }
  }
  return sheet;
}

// Where half the bars are specked, lines a few pixels apart there show different runs, and the bars' ends are fitted
// from the clean half only, while the rows that show both finders reach far into the specked one. Where all of them
// are, the split bars make the located area's module much smaller than the symbol's, and a short symbol looked tall.
TEST(DataBar, KeepsItsFormInADimGrainyPicture) {
  const struct {
    double speckedShare;
    unsigned seed;
  } kScenes[] = {{0.5, 3}, {1, 7}};
  // The default height is the tall form's.
  for (const auto& scene : kScenes) {
    for (const auto& [height, format] :
         {std::pair{0, BF_GS1_DATABAR_OMNIDIRECTIONAL}, std::pair{13, BF_GS1_DATABAR_TRUNCATED}}) {
      SCOPED_TRACE(testing::Message() << "height " << height << ", specked " << scene.speckedShare);
      const SymbolRequest request{
          .symbology = BARCODE_DBAR_OMN, .data = "4033059464067", .height = static_cast<float>(height)};
      const Readings readings = Read(OnADimGrainySheet(request, scene.speckedShare, scene.seed));
      ASSERT_EQ(readings.size(), 1u);
      EXPECT_EQ(readings.front().text, "40330594640671");
      EXPECT_EQ(readings.front().format, format);
    }
  }
}

// Ink spread that fills the spaces a module wide, over the last `share` of the bars' length, to the grey `level`.
Picture WithNarrowSpacesFilled(Picture picture, double share, int level) {
  constexpr int kPixelsPerModule = 4;
  const QVPoint top = picture.corners[0], bottom = picture.corners[3];
  const int right = picture.corners[1].x;
  for (int y = bottom.y - static_cast<int>(share * (bottom.y - top.y)); y <= bottom.y; ++y) {
    for (int x = top.x; x <= right;) {
      int end = x;
      while (end <= right && picture.gray.at(end, y) > 128) ++end;
      if (x > top.x && end <= right && end - x <= kPixelsPerModule) {
        for (int i = x; i < end; ++i) picture.gray.at(i, y) = static_cast<uint8_t>(level);
      }
      x = end + 1;
    }
  }
  return picture;
}

// Each row shifted sideways by `slope` pixels for each row down, as a slanted view leans the bars.
Picture Slanted(const Picture& picture, double slope) {
  const QVMatrix& gray = picture.gray;
  const int margin = static_cast<int>(std::ceil(std::abs(slope) * gray.GetRows()));
  Picture slanted{QVMatrix(gray.GetRows(), gray.GetCols() + margin, 255), picture.corners};
  for (int y = 0; y < gray.GetRows(); ++y) {
    const int shift = static_cast<int>(slope * y) + (slope < 0 ? margin : 0);
    for (int x = 0; x < gray.GetCols(); ++x) slanted.gray.at(x + shift, y) = gray.at(x, y);
  }
  return slanted;
}

// Where the narrow spaces have closed, the rows no longer show the profile of those that read, and the fit of the bars'
// ends stops there, at half their length: a tall symbol looked short. Its finders' wide bars still run to their ends,
// also where they lean across the rows.
TEST(DataBar, KeepsItsTallFormWhereInkSpreadClosesTheNarrowSpaces) {
  struct View {
    double degrees, slope;
  };
  for (const char* data : {"6122847185260", "2948841162304"}) {
    for (const View view : {View{0, 0}, View{8, 0}, View{185, 0}, View{0, 0.3}, View{0, -0.3}}) {
      // The default height is the tall form's.
      for (const auto& [height, format] :
           {std::pair{0, BF_GS1_DATABAR_OMNIDIRECTIONAL}, std::pair{13, BF_GS1_DATABAR_TRUNCATED}}) {
        SCOPED_TRACE(testing::Message() << data << ", height " << height << ", at " << view.degrees << ", slope "
                                        << view.slope);
        const SymbolRequest request{.symbology = BARCODE_DBAR_OMN, .data = data, .height = static_cast<float>(height)};
        const Picture smudged = WithNarrowSpacesFilled(DrawSymbol(request, 4), 0.5, 60);
        const Readings readings = Read(Blurred(Turned(Slanted(smudged, view.slope), view.degrees), 1.2).gray);
        ASSERT_EQ(readings.size(), 1u);
        EXPECT_EQ(readings.front().format, format);
      }
    }
  }
}

// Ruled print beside the symbol's left end, as high as its bars: rules two modules wide and four apart, the nearest
// three modules from the symbol.
Picture WithRulesBeforeIt(Picture picture, int pixelsPerModule) {
  constexpr int kRuleModules = 2, kPitchModules = 4, kGapModules = 3;
  const QVPoint top = picture.corners[0], bottom = picture.corners[3];
  for (int end = top.x - kGapModules * pixelsPerModule; end - kRuleModules * pixelsPerModule >= 0;
       end -= kPitchModules * pixelsPerModule) {
    for (int y = top.y; y <= bottom.y; ++y) {
      for (int x = end - kRuleModules * pixelsPerModule; x < end; ++x) picture.gray.at(x, y) = 0;
    }
  }
  return picture;
}

// Through a close camera turned about an axis near the bars the scale changes along the rows, and the located area
// takes in the rules beyond the symbol's end. The corners fitted between its sides lie further apart than the symbol's
// ends, and the module that a row's length gave was too large: a tall symbol looked short.
TEST(DataBar, KeepsItsFormWhereTheAreaTakesInPrintBeyondItsEnd) {
  constexpr int kPixelsPerModule = 5, kQuietZoneModules = 30;
  struct View {
    double degrees, tilt, axis;
  };
  for (const View view : {View{30, 25, 90}, View{150, 35, 90}, View{210, 25, 100}, View{0, 35, 90}}) {
    // The default height is the tall form's.
    for (const auto& [height, format] :
         {std::pair{0, BF_GS1_DATABAR_OMNIDIRECTIONAL}, std::pair{13, BF_GS1_DATABAR_TRUNCATED}}) {
      SCOPED_TRACE(testing::Message() << "height " << height << ", at " << view.degrees << ", " << view.tilt
                                      << " degrees about " << view.axis);
      const SymbolRequest request{
          .symbology = BARCODE_DBAR_OMN, .data = "2948841162304", .height = static_cast<float>(height)};
      const Picture ruled =
          WithRulesBeforeIt(DrawSymbol(request, kPixelsPerModule, kQuietZoneModules), kPixelsPerModule);
      const QVMatrix seen = Foreshortened(Turned(ruled, view.degrees), view.tilt, view.axis);
      const Readings readings = Read(Blurred(Picture{seen, {}}, 1).gray);
      ASSERT_EQ(readings.size(), 1u);
      EXPECT_EQ(readings.front().text, "29488411623042");
      EXPECT_EQ(readings.front().format, format);
    }
  }
}

// A Limited symbol tilted away through a camera. Deblurred, a band across it bends into the two characters of a Code
// 128 symbol ("Qn"), which the distances between its elements rate far below a real one; the symbol itself reads.
TEST(DataBar, ATiltedLimitedSymbolIsNotTakenForAShortCode128) {
  const Readings readings =
      Read(ReadQVMatrixFromFile(QUORVEX_SOURCE_DIR "/tests/reader/pictures/databar_limited_tilted.png"));
  for (const auto& reading : readings) EXPECT_EQ(reading.format, BF_GS1_DATABAR_LIMITED) << reading.text;
  EXPECT_THAT(TextsOf(readings), ElementsAre("00581539224704"));
}

TEST(StackedDataBar, IsLocatedAmongTheConnectedBlocks) {
  const auto expanded = [](int findersPerRow) {
    return SymbolRequest{.symbology = BARCODE_DBAR_EXPSTK,
                         .data = "[01]90012345678908[10]ABCD1234[21]7935",
                         .option2 = findersPerRow,
                         .inputMode = GS1_MODE};
  };
  const std::string elements = "019001234567890810ABCD1234217935";
  const std::tuple<SymbolRequest, uint64_t, std::string> kCases[] = {
      {{BARCODE_DBAR_STK, "4572641308878"}, BF_GS1_DATABAR_STACKED, "45726413088789"},
      {{BARCODE_DBAR_OMNSTK, "4572641308878"}, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, "45726413088789"},
      {expanded(1), BF_GS1_DATABAR_EXPANDED_STACKED, elements},
      {expanded(2), BF_GS1_DATABAR_EXPANDED_STACKED, elements},
  };
  for (const auto& [request, format, text] : kCases) {
    for (const int angle : {0, 135}) {
      SCOPED_TRACE(testing::Message() << request.symbology << " in " << request.option2 << " columns at " << angle);
      const Readings readings =
          Read(AmidPrint(request, 3, angle), {.localizationModes = R"({"Mode": "LM_CONNECTED_BLOCKS"})"});
      EXPECT_THAT(TextsOf(readings), ElementsAre(text));
      for (const Reading& reading : readings) EXPECT_EQ(reading.format, format);
    }
  }
}

TEST(StackedDataBar, IsNotFoundInAnExpandedStackOfSingleFinders) {
  // Two rows of this symbol pass the checksum of the other symbology.
  const SymbolRequest request{.symbology = BARCODE_DBAR_EXPSTK,
                              .data = "[01]68268452595220[10]LO[21]77253",
                              .option2 = 1,
                              .inputMode = GS1_MODE};
  for (int angle = 0; angle < 360; angle += 15) {
    EXPECT_THAT(TextsOf(Read(Turned(DrawSymbol(request, 3), angle).gray,
                             {.task = R"("BarcodeFormatIds": ["BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL"])"})),
                ElementsAre())
        << angle;
  }
}

// Blurred, one row of this stacked symbol ("[01]94578707462586[10]6FPQ3[21]1103", two pairs a row) passes for an
// Omnidirectional one ("75100122058294"); the rows above and below it show no finder of that symbology, so the
// symbol is not that row alone. The stack itself reads.
TEST(DataBar, IsNotReadFromOneRowOfABlurredExpandedStack) {
  const QVMatrix picture =
      ReadQVMatrixFromFile(QUORVEX_SOURCE_DIR "/tests/reader/pictures/databar_expanded_stack_blurred.png");
  EXPECT_THAT(TextsOf(Read(picture, {.task = R"("BarcodeFormatIds": ["BF_GS1_DATABAR_OMNIDIRECTIONAL"])"})),
              ElementsAre());
  EXPECT_THAT(TextsOf(Read(picture)), ElementsAre("0194578707462586106FPQ3211103"));
}

// In a stack of single finders some finders begin with a space; the scan rows of such a finder still line up.
TEST(StackedDataBar, ReadsAStackOfSingleFindersWithManyScanRowsEach) {
  const SymbolRequest request{.symbology = BARCODE_DBAR_EXPSTK,
                              .data = "[01]05559442769556[10]nCyPuIziGw",
                              .option2 = 1,
                              .inputMode = GS1_MODE};
  for (const int pixelsPerModule : {2, 4}) {
    for (const int angle : {0, 90}) {
      EXPECT_THAT(TextsOf(Read(Turned(DrawSymbol(request, pixelsPerModule), angle).gray)),
                  ElementsAre("010555944276955610nCyPuIziGw"))
          << pixelsPerModule << " pixels a module at " << angle;
    }
  }
}

TEST(Composites, AreReadWhenTheAreaTakesInTheComponent) {
  const SymbolRequest request{.symbology = BARCODE_DBAR_OMN_CC,
                              .data = "[17]291231[10]5CS7NPU",
                              .option1 = 1,
                              .inputMode = GS1_MODE,
                              .primary = "4507537905015"};
  for (const int angle : {0, 190}) {
    EXPECT_THAT(TextsOf(Read(Turned(DrawSymbol(request, 4), angle).gray)),
                ElementsAre("45075379050157|17291231105CS7NPU"))
        << "at " << angle;
  }
}

TEST(Composites, JoinBothComponentsInOneResult) {
  struct Case {
    int symbology;
    int componentType;  // CC-A, CC-B or CC-C
    std::string primary, linearText;
  };
  const Case kCases[] = {
      {BARCODE_DBAR_OMN_CC, 1, "2001234567890", "20012345678909"},
      {BARCODE_DBAR_LTD_CC, 1, "1501234567890", "15012345678907"},
      {BARCODE_DBAR_OMNSTK_CC, 1, "2001234567890", "20012345678909"},
      {BARCODE_DBAR_EXP_CC, 2, "[01]90012345678908[3103]001750", "01900123456789083103001750"},
      {BARCODE_EANX_CC, 2, "400638133393", "4006381333931"},
      {BARCODE_GS1_128_CC, 3, "[01]20012345678909", "{GS}0120012345678909"},
  };
  for (const Case& c : kCases) {
    const SymbolRequest request{.symbology = c.symbology,
                                .data = "[17]291231[10]AB12",
                                .option1 = c.componentType,
                                .inputMode = GS1_MODE,
                                .primary = c.primary};
    for (const int angle : {0, 205}) {
      SCOPED_TRACE(testing::Message() << c.symbology << " at " << angle);
      const Readings readings = Read(Turned(DrawSymbol(request, 3), angle).gray);
      EXPECT_THAT(TextsOf(readings), ElementsAre(c.linearText + "|1729123110AB12"));
      for (const Reading& reading : readings) {
        EXPECT_EQ(reading.format, BF_GS1_COMPOSITE);
        EXPECT_EQ(reading.confidence, 100);
        // The bytes are those of the two parts, with nothing between them.
        const std::string linearBytes =
            c.linearText.starts_with("{GS}") ? "\x1D" + c.linearText.substr(4) : c.linearText;
        EXPECT_EQ(reading.bytes, linearBytes + "1729123110AB12");
      }
    }
  }
}

// An EAN-13 whose middle is smudged below a CC-B component: only its add-on can be read beneath the component, and
// an add-on alone is no linear component to join. Whole, the symbol is joined with its add-on.
TEST(Composites, NeverTakeAnAddOnForTheLinearComponent) {
  constexpr int kPixelsPerModule = 3, kQuietZone = 12;
  constexpr int kSmudgeStart = 28, kSmudgeWidth = 40, kComponentAndSeparatorHeight = 12;  // modules
  const TemplateParts addOns{.specification = R"("EnableAddOnCode": 1)"};
  for (const std::string addOn : {"72", "84089"}) {
    const SymbolRequest request{.symbology = BARCODE_EANX_CC,
                                .data = "[17]291231[10]BJFE",
                                .option1 = 2,
                                .inputMode = GS1_MODE,
                                .primary = "469758751053+" + addOn};
    Picture picture = DrawSymbol(request, kPixelsPerModule, kQuietZone);
    EXPECT_THAT(TextsOf(Read(picture.gray, addOns)), ElementsAre("4697587510532-" + addOn + "|1729123110BJFE"));
    const int left = picture.corners[0].x + kSmudgeStart * kPixelsPerModule;
    const int top = picture.corners[0].y + kComponentAndSeparatorHeight * kPixelsPerModule;
    for (int y = top; y < picture.gray.GetRows(); ++y) {
      for (int x = left; x < left + kSmudgeWidth * kPixelsPerModule; ++x) picture.gray.at(x, y) = 255;
    }
    const Readings readings = Read(picture.gray, addOns);
    EXPECT_THAT(TextsOf(readings), testing::Contains(testing::HasSubstr("1729123110BJFE"))) << addOn;
    for (const Reading& reading : readings) {
      if (reading.format == BF_GS1_COMPOSITE) {
        EXPECT_THAT(reading.text, testing::StartsWith("4697587510532")) << addOn;
      }
    }
  }
}

// The rows of a drawn composite that its linear symbol takes: those above its bottom row that repeat it.
std::pair<int, int> LinearRows(const Picture& picture) {
  const int bottom = picture.corners[2].y;
  return {TopOfRowsLike(picture.gray, bottom), bottom};
}

int FirstDarkColumn(const QVMatrix& gray, int y) {
  int x = 0;
  while (x < gray.GetCols() && gray.at(x, y) > 127) ++x;
  return x;
}

// A component sits above a GS1-128 symbol, which begins with FNC1. Plain Code 128 bars of the same width in its place
// are read alone, and never joined to the component.
TEST(Composites, NeverJoinAComponentToPlainCode128) {
  constexpr int kPixelsPerModule = 2;
  const SymbolRequest composite{.symbology = BARCODE_GS1_128_CC,
                                .data = "[17]291231[10]AB12CDEFGH12345678",
                                .option1 = 2,
                                .inputMode = GS1_MODE,
                                .primary = "[01]20012345678909"};
  // Start C, nine pairs and the check take as many modules as start C, FNC1, eight pairs and the check.
  const SymbolRequest plain{.symbology = BARCODE_CODE128, .data = "200123456789091234"};
  Picture picture = DrawSymbol(composite, kPixelsPerModule);
  const Picture bars = DrawSymbol(plain, kPixelsPerModule);
  const auto [top, bottom] = LinearRows(picture);
  const int barsRow = bars.gray.GetRows() / 2;
  const int shift = FirstDarkColumn(picture.gray, bottom) - FirstDarkColumn(bars.gray, barsRow);
  for (int y = top; y <= bottom; ++y) {
    for (int x = 0; x < picture.gray.GetCols(); ++x) {
      const int from = x - shift;
      picture.gray.at(x, y) = from >= 0 && from < bars.gray.GetCols() ? bars.gray.at(from, barsRow) : kPaper;
    }
  }
  for (const int angle : {0, 90, 205}) {
    const Readings readings = Read(Turned(picture, angle).gray, {.task = R"("ExpectedBarcodesCount": 0)"});
    EXPECT_THAT(TextsOf(readings), testing::Contains("200123456789091234")) << "at " << angle;
    for (const Reading& reading : readings) EXPECT_NE(reading.format, BF_GS1_COMPOSITE) << "at " << angle;
  }
}

}  // namespace
}  // namespace quorvex::test

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "bounds/databar/databar_finder.h"
#include "platform/imaging/image_process.h"
#include "settings/format_specification.h"
#include "support/code_areas.h"
#include "symbology/databar/character_value.h"
#include "symbology/databar/databar_decoder_base.h"
#include "symbology/databar/element_string.h"
#include "symbology/databar/expanded_decoder.h"
#include "symbology/databar/expanded_row_groups.h"
#include "symbology/databar/fragment_decoders.h"
#include "symbology/databar/omni_decoder.h"
#include "symbology/databar/omni_stacked_decoder.h"
#include "symbology/oned/oned_decoder.h"
#include "symbology/oned/oned_entries.h"

namespace quorvex::qcr {
namespace {

using test::SymbolRequest;

constexpr int kModule = 3;

SymbolRequest Expanded(const std::string& data, int symbology = BARCODE_DBAR_EXP, int findersPerRow = 0) {
  return {.symbology = symbology, .data = data, .option2 = findersPerRow, .inputMode = GS1_MODE | GS1NOCHECK_MODE};
}

OnedResult DecodePicture(const test::Picture& picture, uint64_t format, DecodeHints hints = {}) {
  hints.formats = format;
  const QCR_CodeArea area = test::UprightArea(picture, family::kDataBar, kModule);
  return DecodeUnitWithOnedDecoder(area, test::Binary(picture), {}, hints).result;
}

test::Picture Draw(const SymbolRequest& request, double angle = 0, int quietZoneModules = 4) {
  test::Picture picture = test::DrawSymbol(request, kModule, quietZoneModules);
  // Decoding gets an image that is cut close to the bars above and below.
  const int cut = picture.corners[0].y - 1;
  picture.gray = picture.gray.Crop({0, cut, picture.gray.GetCols(), picture.gray.GetRows() - 2 * cut});
  for (QVPoint& corner : picture.corners) corner.y -= cut;
  return test::Turned(picture, angle);
}

// The runs of a one-row symbol in tenths of a module, read as one line.
OnedResult DecodeLine(const std::vector<int>& widths, uint64_t format) {
  DecodeHints hints{.formats = format};
  const auto decoder = CreateDataBarDecoder(format, nullptr);
  decoder->m_inputs.hints = &hints;
  const std::vector<OnedRun> runs = BuildRunsFromWidths(widths, kTenthsPerModule);
  GuardLayout layout;
  return decoder->DecodeZone({.runs = runs, .lineWidth = runs.back().endOffset + 1, .format = format}, layout);
}

std::string Bytes(const OnedResult& result) {
  return result ? std::string(result->rawBytes.begin(), result->rawBytes.end()) : "unread";
}

// Each decoder lays a row's guards on its own share of the row scale: the omnidirectional finders and characters
// fill the middle, the stacked half-row a narrower middle, and the Expanded row nearly all of it.
TEST(DataBar, EachDecoderLaysItsGuardsOnItsOwnBandOfTheRow) {
  const QCR_CodeArea area;
  const QCRDatabarDecoder omni(&area);
  const QCRDataBarStackedDecoder stacked(&area);
  const QCRDatabarExpandedDecoder expanded(&area);
  const std::tuple<const char*, const QCROnedDecoderBase*, int, int> kCases[] = {
      {"omnidirectional", &omni, 1800, 8200}, {"stacked", &stacked, 3600, 6800}, {"expanded", &expanded, 300, 9700}};
  for (const auto& [what, decoder, start, end] : kCases) {
    EXPECT_EQ(decoder->RowBandStart(), start) << what;
    EXPECT_EQ(decoder->RowBandEnd(), end) << what;
  }
}

TEST(DataBar, ReadsEveryGtinFormInBothDirections) {
  struct Case {
    SymbolRequest request;
    uint64_t asked, reported;
  };
  for (const auto& [data, text] : {std::pair{"0000000000017", "00000000000178"}, {"1987654321098", "19876543210989"}}) {
    const Case kCases[] = {
        {{BARCODE_DBAR_OMN, data}, BF_GS1_DATABAR_OMNIDIRECTIONAL, BF_GS1_DATABAR_OMNIDIRECTIONAL},
        {{.symbology = BARCODE_DBAR_OMN, .data = data, .height = 15},
         BF_GS1_DATABAR_OMNIDIRECTIONAL,
         BF_GS1_DATABAR_TRUNCATED},
        {{BARCODE_DBAR_STK, data}, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, BF_GS1_DATABAR_STACKED},
        {{BARCODE_DBAR_OMNSTK, data}, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL},
        {{BARCODE_DBAR_LTD, data}, BF_GS1_DATABAR_LIMITED, BF_GS1_DATABAR_LIMITED},
    };
    for (const Case& c : kCases) {
      for (const int angle : {0, 180}) {
        SCOPED_TRACE(testing::Message() << data << " as " << c.reported << " at " << angle);
        const OnedResult result = DecodePicture(Draw(c.request, angle), c.asked);
        EXPECT_EQ(Bytes(result), text);
        if (result) {
          // A clean symbol's score, doubled by its text, is held to the highest confidence.
          EXPECT_EQ(std::tuple(result->format, result->angle, result->linkageFlag, result->confidence),
                    std::tuple(c.reported, angle, false, 100));
        }
      }
    }
  }
}

// Rows beyond the fitted band that still show both finders say the band missed part of the symbol: two are borne,
// a third is not. Rows there without any finder may be at most 40 % of all rows. A band that lies wholly off the image
// keeps the row on the image's nearer edge inside it.
TEST(DataBar, RefusesABandThatRowsBeyondItShowMoreOf) {
  struct BandCheck : QCRDatabarDecoder {
    BandCheck() : QCRDatabarDecoder(nullptr) { m_inputs.binaryImage = QVMatrix(60, 100); }
    using QCRDatabarDecoder::FillsArea;
    void AddRow(int position, bool start, bool stop) {
      m_rows.all.push_back(MakeRef<QCROnedRowDecoder>(*this, RowLine{}, std::vector<OnedRun>(3)));
      m_rows.all.back()->m_nRowPos = position;
      m_rows.all.back()->m_nStartGuardUnit = start ? 0 : -1;
      m_rows.all.back()->m_nStopGuardUnit = stop ? 1 : -1;
    }
  };
  struct Row {
    int position;
    bool start, stop;
  };
  const ZoneCorners band{{{0, 20}, {90, 21}, {90, 40}, {0, 39}}}, above{{{0, -9}, {90, -9}, {90, -2}, {0, -2}}},
      below{{{0, 70}, {90, 70}, {90, 80}, {0, 80}}};
  const struct {
    ZoneCorners corners;
    std::vector<Row> rows;
    bool fills;
  } kCases[] = {
      {band, {{10, true, true}, {45, true, true}, {30, true, true}}, true},
      {band, {{10, true, true}, {45, true, true}, {50, true, true}, {30, true, true}}, false},
      // Rows with one finder are neither full nor empty.
      {band, {{10, true, true}, {45, true, true}, {50, true, false}, {55, false, true}, {30, true, true}}, true},
      // On the band's edges a row lies inside it.
      {band, {{20, true, true}, {40, true, true}, {19, true, true}, {41, true, true}}, true},
      {band, {{10, false, false}, {50, false, false}, {30, true, true}, {31, true, true}, {32, true, true}}, true},
      {band, {{10, false, false}, {50, false, false}, {55, false, false}, {30, true, true}, {31, true, true}}, false},
      {above, {{0, false, false}, {1, true, false}}, true},
      {above, {{0, false, false}, {1, false, false}}, false},
      {below, {{59, false, false}, {58, false, true}}, true},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    BandCheck decoder;
    for (const Row& row : kCases[i].rows) decoder.AddRow(row.position, row.start, row.stop);
    EXPECT_EQ(decoder.FillsArea(kCases[i].corners), kCases[i].fills) << "case " << i;
  }
}

// A character beside a finder is searched only where its window, of more than one run, leaves the row's outermost run
// on that side free for the guard beyond it.
TEST(DataBar, SearchesACharacterOnlyWhereItsWindowLeavesTheOutermostRun) {
  QCRDatabarDecoder decoder(nullptr);
  const QCROnedRowDecoder row(decoder, RowLine{}, std::vector<OnedRun>(10));
  const struct {
    RunDirection direction;
    int start, count;
    std::optional<int> end;
  } kCases[] = {
      {RunDirection::Forward, 1, 8, 8},
      {RunDirection::Forward, 2, 8, std::nullopt},
      {RunDirection::Forward, 5, 1, std::nullopt},
      {RunDirection::Backward, 9, 8, 2},
      {RunDirection::Backward, 8, 8, std::nullopt},
      {RunDirection::Backward, 5, 1, std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(decoder.CheckRunWindow(c.direction, row, c.start, c.count), c.end)
        << (c.direction == RunDirection::Forward) << ' ' << c.start << ' ' << c.count;
  }
}

// A stacked symbol that fails to read leaves its finder rows for the next attempt, in the picture's own left to right
// order whichever way the rows were read: turned over, the finder lies where the upright one's mirror image lies.
TEST(DataBar, AStackedSymbolThatFailsLeavesItsFinderRows) {
  std::vector<ScanRowSegment> finders;
  for (const int angle : {0, 180}) {
    SCOPED_TRACE(angle);
    test::Picture picture = Draw({BARCODE_DBAR_OMNSTK, "1987654321098"});
    // The last four modules of both rows wiped out: the characters there no longer read, a finder still does.
    const int right = picture.corners[1].x;
    for (int y = 0; y < picture.gray.GetRows(); ++y) {
      for (int x = right - 4 * kModule; x < right; ++x) picture.gray.at(x, y) = 255;
    }
    picture = test::Turned(picture, angle);
    DecodeHints hints{.formats = BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL};
    const QCR_CodeArea area = test::UprightArea(picture, family::kDataBar, kModule);
    const OnedUnitOutcome outcome = DecodeUnitWithOnedDecoder(area, test::Binary(picture), {}, hints);
    EXPECT_EQ(Bytes(outcome.result), "unread");
    EXPECT_EQ(outcome.scanRows.stackedFormat, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL);
    ASSERT_EQ(outcome.scanRows.rows.size(), 2u);
    ASSERT_FALSE(outcome.scanRows.rows[0].segments.empty());
    finders.push_back(outcome.scanRows.rows[0].segments[0]);
    EXPECT_TRUE(std::ranges::is_sorted(finders.back().runCentres));
  }
  EXPECT_EQ(finders[1].longestRun, 4 - finders[0].longestRun);
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(finders[1].runCentres[i], 100 - finders[0].runCentres[4 - i], 1) << i;
}

TEST(DataBar, StackedHalfRowsOfManyRunsAreNoHalf) {
  // Bars a module wide stand in the quiet zone left of the upper half, within the area: each adds two runs to the rows
  // through that half, which then hold 35 runs with 5 such bars and 37 with 6. A row of 36 runs or more crosses more
  // than a half and is left out of both, so that the upper half is then not seen at all.
  for (const auto& [bars, read] : {std::pair{5, true}, {6, false}}) {
    test::Picture picture = Draw({BARCODE_DBAR_OMNSTK, "1987654321098"}, 0, 24);
    const int middle = (picture.corners[0].y + picture.corners[3].y) / 2;
    for (int k = 0; k < bars; ++k) {
      for (int y = picture.corners[0].y; y < middle - kModule; ++y) {
        for (int x = 0; x < kModule; ++x) picture.gray.at((2 + 2 * k) * kModule + x, y) = 0;
      }
    }
    picture.corners[0].x = picture.corners[3].x = kModule;
    EXPECT_EQ(Bytes(DecodePicture(picture, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL)), read ? "19876543210989" : "unread")
        << bars;
  }
}

TEST(DataBar, RefusesHalvesThatDoNotLieOneAboveTheOther) {
  test::Picture picture = Draw({BARCODE_DBAR_OMNSTK, "1987654321098"});
  const QVMatrix stacked = picture.gray.Clone();
  const int height = stacked.GetRows();
  for (int y = 0; y < height; ++y) {
    const int source = y % 3 == 0 ? height / 4 : 3 * height / 4;
    std::copy_n(stacked.ptr(source), stacked.GetCols(), picture.gray.ptr(y));
  }
  EXPECT_FALSE(DecodePicture(picture, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL));
}

// The bottom of a stacked symbol is fitted from its lowest row that shows either outer finder, though no row shows
// both, so an area that reaches below the symbol ends at the bars.
TEST(DataBar, FitsTheBottomOfAStackedSymbolToItsLowerRow) {
  constexpr int kBelow = 8 * kModule;
  for (const auto& [symbology, format] : {std::pair{BARCODE_DBAR_STK, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL},
                                          {BARCODE_DBAR_OMNSTK, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL}}) {
    SCOPED_TRACE(symbology);
    const test::Picture picture = test::DrawSymbol({symbology, "1987654321098"}, kModule, 12);
    QCR_CodeArea area = test::UprightArea(picture, family::kDataBar, kModule);
    QuadPoints v = area.GetVertices();
    v[2].y += kBelow;
    v[3].y += kBelow;
    area.SetVertices(v);
    DecodeHints hints{.formats = format};
    const OnedResult result = DecodeUnitWithOnedDecoder(area, test::Binary(picture), {}, hints).result;
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->points[2].y, picture.corners[2].y, 3);
    EXPECT_NEAR(result->points[3].y, picture.corners[3].y, 3);
  }
}

// A DataBar Limited zone reports the module size of its area, rounded, not the one that its rows measure (3 pixels).
TEST(DataBarLimited, ReportsTheModuleSizeOfItsArea) {
  const test::Picture picture = Draw({BARCODE_DBAR_LTD, "1501234567890"});
  for (const auto& [areaModule, reported] : {std::pair(3.4f, 3), std::pair(3.5f, 4), std::pair(4.4f, 4)}) {
    QCR_CodeArea area = test::UprightArea(picture, family::kDataBar, kModule);
    area.moduleSize = areaModule;
    DecodeHints hints{.formats = BF_GS1_DATABAR_LIMITED};
    const OnedResult result = DecodeUnitWithOnedDecoder(area, test::Binary(picture), {}, hints).result;
    ASSERT_TRUE(result) << areaModule;
    EXPECT_EQ(result->moduleSize, reported) << areaModule;
  }
}

TEST(DataBar, PrefixesTheImpliedIdentifierOnRequest) {
  QCR_BarcodeFormatSpecification specification;
  specification.includeImpliedAI01 = true;
  const QCR_BarcodeFormatSpecification* list[] = {&specification};
  EXPECT_EQ(Bytes(DecodePicture(Draw({BARCODE_DBAR_LTD, "1501234567890"}), BF_GS1_DATABAR_LIMITED,
                                {.formatSpecifications = list})),
            "0115012345678907");
}

TEST(DataBar, ReadsASingleLineAndVerifiesItsChecksum) {
  std::vector<int> widths = test::RunWidths(test::EncodeModules({BARCODE_DBAR_OMN, "2001234567890"}));
  EXPECT_EQ(Bytes(DecodeLine(widths, BF_GS1_DATABAR_OMNIDIRECTIONAL)), "20012345678909");
  // Another valid character in the place of the first.
  const std::vector<int> other = test::RunWidths(test::EncodeModules({BARCODE_DBAR_OMN, "7001234567890"}));
  std::copy_n(other.begin() + 1, 8, widths.begin() + 1);
  EXPECT_FALSE(DecodeLine(widths, BF_GS1_DATABAR_OMNIDIRECTIONAL));
}

// The two finders spell the checksum as 9 x left + right, the pairs (0, 8) and (8, 0) left out: a spelled 9 stands for
// 8 and 73 for 71. Symbols whose checksums lie on either side of those gaps, and at the ends, all read.
TEST(DataBar, ReadsEveryChecksumThatTheFindersSpell) {
  const struct {
    const char* gtin;
    int checksum;  // of the symbol, mod 79
  } cases[] = {{"1000000001491", 0},  {"1000000000301", 7},  {"1000000000063", 8},
               {"1000000000140", 70}, {"1000000001533", 71}, {"1000000000210", 78}};
  for (const auto& c : cases) {
    const std::vector<int> widths = test::RunWidths(test::EncodeModules({BARCODE_DBAR_OMN, c.gtin}));
    const std::string text = Bytes(DecodeLine(widths, BF_GS1_DATABAR_OMNIDIRECTIONAL));
    EXPECT_EQ(text.substr(0, 13), c.gtin) << c.checksum;
  }
}

// The two inside characters fill the room between the finders exactly: two runs more between them read nothing, even
// though both characters and both finders are still whole.
TEST(DataBar, ASingleLineNeedsItsInsideCharactersToFillTheRoomBetweenTheFinders) {
  constexpr int kSecondInsideCharacter = 1 + 8 + 5 + 8;  // after the quiet zone, the left character, finder, character
  std::vector<int> widths = test::RunWidths(test::EncodeModules({BARCODE_DBAR_OMN, "2001234567890"}));
  widths.insert(widths.begin() + kSecondInsideCharacter, {1, 1});
  EXPECT_EQ(Bytes(DecodeLine(widths, BF_GS1_DATABAR_OMNIDIRECTIONAL)), "unread");
}

// A line read alone has no code area: module size 1, the line's width as both sizes, no angle; runs after the symbol
// widen the line but do not move the finders.
TEST(DataBar, ASingleLineIsSizedByItsLineAlone) {
  const std::vector<int> symbol = test::RunWidths(test::EncodeModules({BARCODE_DBAR_OMN, "2001234567890"}));
  for (const int added : {0, 2}) {
    std::vector<int> widths = symbol;
    widths.insert(widths.end(), added, 1);
    const OnedResult result = DecodeLine(widths, BF_GS1_DATABAR_OMNIDIRECTIONAL);
    ASSERT_TRUE(result) << added;
    const int lineWidth = BuildRunsFromWidths(widths, kTenthsPerModule).back().endOffset + 1;
    EXPECT_EQ(result->moduleSize, 1);
    EXPECT_EQ(result->width, lineWidth);
    EXPECT_EQ(result->height, lineWidth);
    EXPECT_EQ(result->angle, 0);
  }
}

// A linked composite adds 10^13 to the symbol's value: from exactly that value on the flag is set and the GTIN keeps
// only its last thirteen digits, with the check digit of those. The confidence doubles the fragment's score.
TEST(DataBar, SetsTheLinkageFlagFromTheValueOfALinkedSymbolAndDoublesItsScore) {
  struct Case {
    const char* gtin;
    bool linked;
  };
  for (const Case c :
       {Case{"0000000000000", false}, {"0000000000000", true}, {"9999999999999", false}, {"9999999999999", true}}) {
    SCOPED_TRACE(testing::Message() << c.gtin << (c.linked ? " linked" : ""));
    const SymbolRequest request =
        c.linked
            ? SymbolRequest{.symbology = BARCODE_DBAR_OMN_CC, .data = "[10]A", .inputMode = GS1_MODE, .primary = c.gtin}
            : SymbolRequest{.symbology = BARCODE_DBAR_OMN, .data = c.gtin};
    const QVMatrix modules = test::EncodeModules(request);
    const OnedResult result =
        DecodeLine(test::RunWidths(modules, modules.GetRows() - 1), BF_GS1_DATABAR_OMNIDIRECTIONAL);
    EXPECT_EQ(Bytes(result), std::string(c.gtin) + (c.gtin[0] == '0' ? "0" : "7"));
    if (!result) continue;
    EXPECT_EQ(result->linkageFlag, c.linked);
    // The score of the poorest clean character, doubled.
    EXPECT_GT(result->confidence, 100);
  }
}

// Each pixel the mean of a square of factor x factor pixels.
test::Picture ScaledDown(const test::Picture& picture, int factor) {
  const QVMatrix& source = picture.gray;
  QVMatrix scaled(source.GetRows() / factor, source.GetCols() / factor);
  for (int y = 0; y < scaled.GetRows(); ++y) {
    for (int x = 0; x < scaled.GetCols(); ++x) {
      int sum = 0;
      for (int i = 0; i < factor * factor; ++i) sum += source.at(x * factor + i % factor, y * factor + i / factor);
      scaled.at(x, y) = static_cast<uint8_t>(sum / (factor * factor));
    }
  }
  test::Picture result{std::move(scaled), picture.corners};
  for (QVPoint& corner : result.corners) corner = {corner.x / factor, corner.y / factor};
  return result;
}

// Modules of one and a half and of one and three quarter pixels, cut at a light grey so that the bars come out
// wider than the spaces. The spread, measured in pixels, is taken off on the scale of the whole row, from outer
// guard to outer guard; on the scale of the shorter line between the finders the spaces would come out wider than
// the bars instead, and the characters would no longer read.
TEST(DataBar, TakesInkSpreadOffOnTheScaleOfTheWholeRow) {
  constexpr int kFactor = 4, kThreshold = 170;
  const std::tuple<int, const char*, const char*> kCases[] = {{6, "7072296511128", "70722965111285"},
                                                              {6, "0000000000017", "00000000000178"},
                                                              {7, "1987654321098", "19876543210989"},
                                                              {7, "4512345678906", "45123456789060"}};
  for (const auto& [drawnModule, data, text] : kCases) {
    SCOPED_TRACE(testing::Message() << data << " drawn on modules of " << drawnModule);
    const test::Picture picture = ScaledDown(
        test::DrawSymbol({.symbology = BARCODE_DBAR_OMN, .data = data, .height = 13}, drawnModule, 4), kFactor);
    DecodeHints hints{.formats = BF_GS1_DATABAR_OMNIDIRECTIONAL};
    const QCR_CodeArea area = test::UprightArea(picture, family::kDataBar, static_cast<float>(drawnModule) / kFactor);
    const QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(picture.gray, kThreshold);
    EXPECT_EQ(Bytes(DecodeUnitWithOnedDecoder(area, binary, {}, hints).result), text);
  }
}

// Modules of a pixel and a quarter: each element's edges land a pixel early or late, and a character whose runs shift
// so can round to another one. Such a reading of 1708439765209 passed the check value; its element centres lie far
// off those of the runs, while the right readings around it keep theirs.
TEST(DataBar, GivesATinySymbolItsTextOrNone) {
  constexpr int kDrawnModule = 5, kFactor = 4, kThreshold = 128;
  const struct {
    const char* data;
    bool reads;  // false: no text, or its own
  } kCases[] = {{"1708439765209", false},
                {"1987654321098", true},
                {"1927727222985", true},
                {"1703703951365", true},
                {"1573625172476", true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.data);
    const test::Picture picture = ScaledDown(
        test::DrawSymbol({.symbology = BARCODE_DBAR_OMN, .data = c.data, .height = 13}, kDrawnModule, 4), kFactor);
    DecodeHints hints{.formats = BF_GS1_DATABAR_OMNIDIRECTIONAL};
    const QCR_CodeArea area = test::UprightArea(picture, family::kDataBar, static_cast<float>(kDrawnModule) / kFactor);
    const QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(picture.gray, kThreshold);
    const std::string text = Bytes(DecodeUnitWithOnedDecoder(area, binary, {}, hints).result);
    if (c.reads || text != "unread") {
      EXPECT_EQ(text.substr(0, 13), c.data);
    }
  }
}

// The same for stacked symbols of a pixel and a third to a pixel and a half a module, cut close above and below. Such
// readings passed the check value, and their element centres lie far off those of the runs on every row of one half:
// of 0021027426660 the upper half, of 3625032461880 and 1049647053689 the lower one.
TEST(DataBar, GivesATinyStackedSymbolItsTextOrNone) {
  const struct {
    int symbology, drawnModule, factor, threshold;
    const char* data;
    bool reads;  // false: no text, or its own
  } kCases[] = {{BARCODE_DBAR_OMNSTK, 11, 8, 128, "0021027426660", false},
                {BARCODE_DBAR_OMNSTK, 11, 8, 128, "9619709737276", true},
                {BARCODE_DBAR_OMNSTK, 11, 8, 128, "3788646606704", true},
                {BARCODE_DBAR_OMNSTK, 11, 8, 128, "1233187241212", true},
                {BARCODE_DBAR_OMNSTK, 11, 8, 128, "8754284101172", true},
                {BARCODE_DBAR_STK, 10, 7, 108, "3625032461880", false},
                {BARCODE_DBAR_STK, 10, 7, 108, "5040573072002", true},
                {BARCODE_DBAR_STK, 10, 7, 108, "8689751323495", true},
                {BARCODE_DBAR_STK, 11, 8, 130, "1049647053689", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.data);
    test::Picture drawn = test::DrawSymbol({c.symbology, c.data}, c.drawnModule, 4);
    const int cut = drawn.corners[0].y - 1;
    drawn.gray = drawn.gray.Crop({0, cut, drawn.gray.GetCols(), drawn.gray.GetRows() - 2 * cut});
    for (QVPoint& corner : drawn.corners) corner.y -= cut;
    const test::Picture picture = ScaledDown(drawn, c.factor);
    DecodeHints hints{.formats = BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL};
    const QCR_CodeArea area =
        test::UprightArea(picture, family::kDataBar, static_cast<float>(c.drawnModule) / c.factor);
    const QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(picture.gray, c.threshold);
    const std::string text = Bytes(DecodeUnitWithOnedDecoder(area, binary, {}, hints).result);
    if (c.reads || text != "unread") {
      EXPECT_EQ(text.substr(0, 13), c.data);
    }
  }
}

// An area that takes in only the last ten pixels of the upper half's bars, blurred: the half shows on two rows, and
// the one through the blurred cut shows other runs, whose centres lie far off the right reading's.
TEST(DataBar, ReadsAStackedSymbolWhoseAreaCutsAHalfShort) {
  constexpr int kModule = 2, kUpperHalfModules = 33, kKeptPixels = 10, kThreshold = 128;
  for (const char* data : {"1378896726120", "7761015224895", "9619709737276"}) {
    SCOPED_TRACE(data);
    test::Picture drawn = test::DrawSymbol({BARCODE_DBAR_OMNSTK, data}, kModule, 4);
    const int top = drawn.corners[0].y + kUpperHalfModules * kModule - kKeptPixels;
    const int bottom = drawn.corners[3].y + 1;
    drawn.gray = drawn.gray.Crop({0, top, drawn.gray.GetCols(), bottom - top + 1});
    for (QVPoint& corner : drawn.corners) corner.y = std::clamp(corner.y - top, 0, drawn.gray.GetRows() - 1);
    const test::Picture picture = test::Blurred(drawn, 1);
    DecodeHints hints{.formats = BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL};
    const QCR_CodeArea area = test::UprightArea(picture, family::kDataBar, kModule);
    const QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(picture.gray, kThreshold);
    EXPECT_EQ(Bytes(DecodeUnitWithOnedDecoder(area, binary, {}, hints).result).substr(0, 13), data);
  }
}

TEST(DataBarExpanded, ReadsEveryEncodationMethod) {
  std::vector<std::string> cases = {
      "[10]12A",
      "[01]00012345678905[10]ABC123",
      "[01]90012345678908[3103]001750",
      "[01]90012345678908[3202]000156",
      "[01]90012345678908[3203]012345",
      "[01]90012345678908[3203]000000",  // the first value of the finer unit
      "[01]90012345678908[3922]795",
      "[01]90012345678908[3932]0401234",
      "[01]90012345678908[3103]099999",
      "[01]90012345678908[3102]012233",  // a weight without a date
  };
  for (const char* weight : {"[3102]", "[3205]"}) {
    for (const char* date : {"[11]", "[13]", "[15]", "[17]"}) {
      cases.push_back(std::string("[01]90012345678908") + weight + "012233" + date + "091205");
    }
  }
  for (std::string data : cases) {
    const SymbolRequest request = Expanded(data);
    std::erase_if(data, [](char c) { return c == '[' || c == ']'; });
    EXPECT_EQ(Bytes(DecodeLine(test::RunWidths(test::EncodeModules(request)), BF_GS1_DATABAR_EXPANDED)), data);
    for (const int angle : {0, 180})
      EXPECT_EQ(Bytes(DecodePicture(Draw(request, angle), BF_GS1_DATABAR_EXPANDED)), data);
  }
}

// Counts that add up to more or fewer modules than a character has cannot be read as one: each of these, put in the
// place of a character, would otherwise give the checksum a value that passes it and the text digits that were never
// printed.
TEST(DataBarExpanded, RefusesACharacterWiderOrNarrowerThanItsModules) {
  struct Case {
    int firstElement;
    std::vector<int> counts;
  };
  const std::vector<int> widths = test::RunWidths(test::EncodeModules(Expanded("[01]90012345678908[10]ABC123")));
  ASSERT_EQ(Bytes(DecodeLine(widths, BF_GS1_DATABAR_EXPANDED)), "019001234567890810ABC123");
  const Case cases[] = {
      {22, {1, 3, 3, 1, 3, 3, 4, 2}}, {22, {4, 3, 2, 3, 1, 3, 2, 2}}, {35, {2, 1, 6, 2, 2, 2, 2, 3}},
      {43, {3, 3, 3, 5, 3, 1, 1, 1}}, {22, {2, 1, 2, 2, 3, 2, 1, 2}},
  };
  for (const Case& c : cases) {
    std::vector<int> misprinted = widths;
    std::ranges::copy(c.counts, misprinted.begin() + c.firstElement);
    EXPECT_EQ(Bytes(DecodeLine(misprinted, BF_GS1_DATABAR_EXPANDED)), "unread") << c.firstElement;
  }
}

// A character one module short may be widened at any of its elements, and only the checksum tells which widening is
// the printed one. The module counts of the reading are those of the characters that spelled its text, as printed,
// also where another widening of a character scored better.
TEST(DataBarExpanded, GivesTheModuleCountsOfTheCharactersThatSpellItsText) {
  const std::vector<int> widths = test::RunWidths(test::EncodeModules(Expanded("[01]90012345678908[10]ABC123")));
  const std::vector<int> printed(widths.begin() + 1, widths.end() - 1);  // without the guard bars
  // Elements of four characters, from the check character to the last.
  for (const int narrowed : {2, 17, 57, 89}) {
    SCOPED_TRACE(narrowed);
    std::vector<int> narrower = widths;
    --narrower[narrowed];
    const OnedResult result = DecodeLine(narrower, BF_GS1_DATABAR_EXPANDED);
    ASSERT_EQ(Bytes(result), "019001234567890810ABC123");
    EXPECT_EQ(result->elementWidths, printed);
  }
}

TEST(DataBarExpanded, KeepsSeparatorsInTheBytesOnly) {
  const OnedResult result = DecodePicture(Draw(Expanded("[10]ab[21]7")), BF_GS1_DATABAR_EXPANDED);
  ASSERT_EQ(Bytes(result), "10ab\035217");
  EXPECT_EQ(result->text, "10ab217");
}

TEST(DataBarExpanded, RefusesBitsThatEndInsideTheCompressedField) {
  EXPECT_TRUE(DecodeExpandedDataString("00100" + std::string(55, '0')));
  EXPECT_FALSE(DecodeExpandedDataString("00100" + std::string(54, '0')));
}

// The header of a method with a general field tells whether the symbol has an odd number of characters and whether
// it has more than 14, the check character counted. Bits of symbols drawn by zint, and the bits that a photograph's
// blurred end gave when six characters of a longer symbol were taken for a whole one.
TEST(DataBarExpanded, RefusesBitsWhoseLengthTheHeaderDenies) {
  const std::string sixteen =
      "0101100111001101100110011000101000101101001100000010011000010000010000110001010001110010010010110011010011110100"
      "01010011010101010111011001011011011101011111100001100011100100010000";
  const std::string fourteen =
      "0100100111001101100110011000101000101101001100000010011000010000010000110001010001110010010010110011010011100000"
      "10101010110110001011011101110101100111010000";
  const std::string four = "000001101100001010101011010000001000";  // method 00: its length bits come one later
  const std::string photographed = "111001111111011110100101010010011010001001100001011111000000";
  // Methods with a price: their length bits come after five method bits.
  const std::string price = "001100100000000001001110101010001101111101111010101011110100100100000010";
  const std::string priceWithCurrency =
      "001101000000000001001110101010001101111101111010100000101000001010101011010000001000";
  const auto withLengthBits = [](std::string bits, size_t at, const char* length) {
    return bits.replace(at, 2, length);
  };
  const struct {
    std::string bits;
    std::optional<std::string> text;
  } kCases[] = {
      {sixteen, "019822408651304810ABCDEFGHIJKLMNOPQRS"},
      {withLengthBits(sixteen, 2, "00"), std::nullopt},
      {withLengthBits(sixteen, 2, "11"), std::nullopt},
      {fourteen, "019822408651304810ABCDEFGH12345678901"},
      {withLengthBits(fourteen, 2, "01"), std::nullopt},
      {withLengthBits(fourteen, 2, "10"), std::nullopt},
      {four, "911234"},
      {withLengthBits(four, 3, "10"), std::nullopt},
      {price, "01900123456789083922795"},
      {withLengthBits(price, 6, "00"), std::nullopt},
      {priceWithCurrency, "019001234567890839320401234"},
      {withLengthBits(priceWithCurrency, 6, "01"), std::nullopt},
      {photographed, std::nullopt},
      {withLengthBits(photographed, 2, "00"), "01799059661660914"},
  };
  for (const auto& [bits, text] : kCases) {
    SCOPED_TRACE(bits.substr(0, 8));
    EXPECT_EQ(DecodeExpandedDataString(bits), text);
  }
}

// Ten bits carry three digits: a group read as 1000 or more is a misread, never a four-digit group of the GTIN.
TEST(DataBarExpanded, RefusesTenBitGroupsAboveThreeDigits) {
  const std::string header = "0110";  // linkage, method: a GTIN and a general field, five characters in all
  const std::string firstDigit = "0000";
  const std::string rest = std::string(30, '0');
  const std::optional<std::string> largest = DecodeExpandedDataString(header + firstDigit + "1111100111" + rest);
  ASSERT_TRUE(largest);
  EXPECT_EQ(*largest, "0109990000000005");  // the check digit follows the thirteen read
  EXPECT_FALSE(DecodeExpandedDataString(header + firstDigit + "1111101000" + rest));
  EXPECT_FALSE(DecodeExpandedDataString(header + firstDigit + rest + "1111111111"));
}

// Six-bit 63 stands for no character: a general field holding it was misread, and the symbol is refused.
TEST(DataBarExpanded, RefusesAGeneralFieldValueWithoutACharacter) {
  const std::string header = "00000";       // linkage, method: identifiers in the general field, two characters
  const std::string alphanumeric = "0000";  // the latch from numeric
  EXPECT_EQ(DecodeExpandedDataString(header + alphanumeric + "111110"), "/");
  EXPECT_FALSE(DecodeExpandedDataString(header + alphanumeric + "111111"));
}

// From 2 to 11 finders, with and without a character after the last, in rows that read both ways.
TEST(DataBarExpandedStacked, ReadsEveryRowCount) {
  const std::string digits = "31415926535897932384626433832795028841971693993751058209749445923078";
  for (size_t length = 6; length <= digits.size(); length += 4) {
    for (const int findersPerRow : {1, 2, 3, 4}) {
      const std::string data = digits.substr(0, length);
      const SymbolRequest request = Expanded("[91]" + data, BARCODE_DBAR_EXPSTK, findersPerRow);
      const int rows = test::EncodeModules(request).GetRows() / 4 + 1;
      if (rows == 1) continue;
      for (const int angle : {0, 180}) {
        SCOPED_TRACE(testing::Message() << length << " digits, " << rows << " rows of " << findersPerRow << " at "
                                        << angle);
        const OnedResult result = DecodePicture(Draw(request, angle), BF_GS1_DATABAR_EXPANDED_STACKED);
        EXPECT_EQ(Bytes(result), "91" + data);
        if (result) {
          EXPECT_EQ(result->moduleMatrix.getHeight(), rows);
        }
      }
    }
  }
}

// The module matrix shows each symbol row as printed, those read from right to left too, without the guards.
struct RowDrawer : QCRDataBarDecoderBase {
  using QCRDataBarDecoderBase::DrawModuleRow;
};

// A width list that ends before the row does repeats its last width, each repeat in the colour of the place it fills.
TEST(DataBarExpandedStacked, AShortWidthListRepeatsItsLastWidth) {
  const std::vector<int> widths = {1, 2, 3};
  for (const auto& [reversed, printed] : {std::pair{false, "011000111000111000"}, {true, "111000111000110000"}}) {
    codec::BitMatrix matrix(18, 1);
    RowDrawer::DrawModuleRow(matrix, 0, widths, 0, 6, reversed);
    std::string ours;
    for (int x = 0; x < matrix.getWidth(); ++x) ours += matrix.get(x, 0) ? '1' : '0';
    EXPECT_EQ(ours, printed) << reversed;
  }
}

TEST(DataBarExpandedStacked, DrawsTheModuleMatrixAsPrinted) {
  constexpr int kGuardModules = 2, kModulesPerFinder = 49;
  const std::string digits = "31415926535897932384626433832795028841971693993751";
  struct Case {
    size_t digits;
    int findersPerRow, rows;
  };
  // Three rows with the middle one reversed; four with the full last row reversed; an odd finder count per row.
  for (const Case c : {Case{34, 2, 3}, Case{46, 2, 4}, Case{42, 2, 4}, Case{40, 3, 3}}) {
    SCOPED_TRACE(testing::Message() << c.digits << " digits, " << c.findersPerRow << " finders a row");
    const SymbolRequest request = Expanded("[91]" + digits.substr(0, c.digits), BARCODE_DBAR_EXPSTK, c.findersPerRow);
    const QVMatrix modules = test::EncodeModules(request);
    ASSERT_EQ(modules.GetRows() / 4 + 1, c.rows);
    const OnedResult result = DecodePicture(Draw(request), BF_GS1_DATABAR_EXPANDED_STACKED);
    ASSERT_TRUE(result);
    const codec::BitMatrix& matrix = result->moduleMatrix;
    ASSERT_EQ(matrix.getWidth(), kModulesPerFinder * c.findersPerRow);
    ASSERT_EQ(matrix.getHeight(), c.rows);
    for (int y = 0; y < c.rows; ++y) {
      // A short last row ends with its last element; the encoder's guard follows.
      int width = matrix.getWidth();
      while (width > 0 && !matrix.get(width - 1, y)) --width;
      std::string ours, printed;
      for (int x = 0; x < width; ++x) {
        ours += matrix.get(x, y) ? '1' : '0';
        printed += modules.at(x + kGuardModules, 4 * y) == kInk ? '1' : '0';
      }
      EXPECT_EQ(ours, printed) << "row " << y;
    }
  }
}

// The top corners lie on the symbol's top edge, also when the symbol leans a little; read upside down, on its bottom.
TEST(DataBarExpandedStacked, PutsTheTopCornersOnTheFirstRowsEdge) {
  const SymbolRequest request = Expanded("[91]3141592653589793238462643383", BARCODE_DBAR_EXPSTK, 2);
  for (const double angle : {0.0, 3.0, -3.0, 180.0}) {
    SCOPED_TRACE(testing::Message() << angle << " degrees");
    const test::Picture picture = test::Turned(test::DrawSymbol(request, kModule, 4), angle);
    const OnedResult result = DecodePicture(picture, BF_GS1_DATABAR_EXPANDED_STACKED);
    ASSERT_TRUE(result);
    EXPECT_NEAR(result->points[0].y, picture.corners[0].y, 2);
    EXPECT_NEAR(result->points[1].y, picture.corners[1].y, 2);
  }
}

// One line of a Limited symbol's widths, in tenths of a module, read by the linear row engine.
OnedResult DecodeLimitedLine(const std::vector<int>& widths) {
  DecodeHints hints{.formats = BF_GS1_DATABAR_LIMITED};
  QCROnedDecoder decoder(nullptr);
  decoder.m_inputs.hints = &hints;
  const std::vector<OnedRun> runs = BuildRunsFromWidths(widths, kTenthsPerModule);
  GuardLayout layout;
  return decoder.DecodeZone({.runs = runs, .lineWidth = runs.back().endOffset + 1, .format = BF_GS1_DATABAR_LIMITED},
                            layout);
}

std::vector<int> LimitedWidths(const std::string& data) {
  return test::RunWidths(test::EncodeModules({BARCODE_DBAR_LTD, data}));
}

// The check character of one symbol is a valid check character, but not that of another symbol's data characters.
TEST(DataBarLimited, ALineReadsOnlyWithItsOwnCheckCharacter) {
  constexpr int kCheckFirstRun = 15;  // after the guard's bar and the 14 elements of the left character
  std::vector<int> widths = LimitedWidths("1501234567890");
  EXPECT_EQ(Bytes(DecodeLimitedLine(widths)), "15012345678907");
  const std::vector<int> other = LimitedWidths("0987654321098");
  EXPECT_EQ(Bytes(DecodeLimitedLine(other)), "09876543210982");
  std::copy_n(other.begin() + kCheckFirstRun, 14, widths.begin() + kCheckFirstRun);
  EXPECT_EQ(Bytes(DecodeLimitedLine(widths)), "unread");
}

// The row search slides a window of three characters from run 1 on, forwards only, and takes the first whose left and
// right characters span 25 to 27 modules and whose check character spans 18; a row of 46 runs or more keeps two runs
// for the right guard behind it. A clean symbol's runs: its guard's bar, the left character from run 1, the check
// character from run 15, the right character from run 29, and the two runs of the right guard.
TEST(DataBarLimited, TheRowSearchTakesTheFirstWindowOfTheSymbolsProportions) {
  constexpr std::optional<std::pair<int, int>> kNone;
  const struct {
    int printRuns;    // one-module runs of print before the symbol; -1: the guard's bar left out
    bool rightGuard;  // the right guard's two runs kept
    int element;      // of the symbol, widened by `extra` modules; -1: none
    int extra;
    bool forward;
    std::optional<std::pair<int, int>> found;  // the first runs of the left and the right character
  } kCases[] = {{0, true, -1, 0, true, std::pair{1, 29}},
                {0, true, -1, 0, false, kNone},
                {4, true, -1, 0, true, std::pair{5, 33}},
                // 47 runs in all: the right character may not end on the last two.
                {4, false, -1, 0, true, kNone},
                // 43 runs in all: it may end on the last.
                {0, false, -1, 0, true, std::pair{1, 29}},
                // The check character 19 modules wide.
                {0, true, 16, 1, true, kNone},
                // Without the guard's bar the left character begins at run 0, before the first window.
                {-1, true, -1, 0, true, kNone}};
  for (const auto& c : kCases) {
    std::vector<int> widths = LimitedWidths("1501234567890");
    if (c.element >= 0) widths[c.element] += c.extra;
    if (!c.rightGuard) widths.resize(widths.size() - 2);
    if (c.printRuns < 0) widths.erase(widths.begin());
    widths.insert(widths.begin(), std::max(c.printRuns, 0), 1);
    for (int& width : widths) width *= kTenthsPerModule;
    QCROnedDecoder decoder(nullptr);
    std::vector<OnedRun> runs = BuildRunsFromWidths(widths, 1);
    // The runs of a row begin with a bar; the row without the guard's bar begins with a space.
    if (c.printRuns < 0) {
      for (OnedRun& run : runs) run.color = IsBarRun(run) ? 0 : kInk;
    }
    FragmentContext context{.pDecoder = &decoder, .runs = runs, .state = {.nFormat = BF_GS1_DATABAR_LIMITED}};
    std::vector<int> starts, stops;
    const RunRange all{0, static_cast<int>(runs.size()) - 1};
    std::optional<std::pair<int, int>> found;
    if (GetDataBarFragmentDecoder(BF_GS1_DATABAR_LIMITED)
            ->DecodeFragment(context, all, starts, stops, c.forward, false)) {
      found = std::pair{decoder.Unit(starts.at(0)).m_nFirstRun, decoder.Unit(stops.at(0)).m_nFirstRun};
      EXPECT_EQ(decoder.Unit(starts[0]).m_nKind, UnitKind::StartGuard);
      EXPECT_EQ(decoder.Unit(stops[0]).m_nKind, UnitKind::StopGuard);
    }
    EXPECT_EQ(found, c.found) << c.printRuns << " " << c.rightGuard << " " << c.element << " " << c.forward;
  }
}

// The last two elements of a check character are one module wide: up to twice its module size is borne, three times
// is not.
TEST(DataBarLimited, ACheckCharacterEndsInTwoNarrowElements) {
  constexpr int kCheckFirstRun = 15;
  const std::vector<int> symbol = LimitedWidths("1501234567890");
  for (const auto& [last, read] : {std::pair{1, true}, {2, true}, {3, false}}) {
    std::vector<int> widths(symbol.begin() + kCheckFirstRun, symbol.begin() + kCheckFirstRun + 14);
    widths[12] = last;
    for (int& width : widths) width *= kTenthsPerModule;
    QCROnedDecoder decoder(nullptr);
    const std::vector<OnedRun> runs = BuildRunsFromWidths(widths, 1);
    FragmentContext context{.pDecoder = &decoder, .runs = runs, .state = {.nFormat = BF_GS1_DATABAR_LIMITED}};
    CharacterReading reading;
    EXPECT_EQ(GetDataBarFragmentDecoder(BF_GS1_DATABAR_LIMITED)->DecodeCharacter(context, {.widths = widths}, reading),
              read)
        << last;
    if (read) {
      EXPECT_EQ(reading.unit.Best().m_nElementCount, 14);
      const auto modules = reading.unit.Best().Modules();
      EXPECT_EQ(std::vector(modules.end() - 2, modules.end()), (std::vector{1, 1})) << last;
    }
  }
}

// Of an area that runs far beyond a DataBar Limited symbol, the side edges are brought back to one character beyond
// the ends of the row that the fitting started from, when the result's first edge is more than half as long again as
// that row. The first edge is the top of an upright reading and the bottom of one turned over. The area's top or
// bottom edge, or both, reach `widening` times the symbol's length. Turned a little, the symbol's top and bottom are
// followed at its own tilt, and its first corner stays its own whether upright or turned over.
TEST(DataBarLimited, CutsAnAreaFarLongerThanItsFirstRowBackToIt) {
  constexpr int kCutModules = 16;  // one character beyond the row, and a module for the row's own ends
  constexpr int kCloseModules = 10;
  const struct {
    double angle;
    double topWidening;
    double bottomWidening;
    bool cut;
    bool numberedFromSymbol = false;  // edge 0 of the area is the symbol's top, even when that is the picture's bottom
    bool levelBottomEdge = false;     // its edge 2 is laid level, whatever its corners say
  } kCases[] = {
      {0, 1.6, 1.6, true},
      {0, 1.35, 1.35, true},
      {180, 1.6, 1.6, true},
      {3, 1.6, 1.6, true},
      {-3, 1.6, 1.6, true},
      {183, 1.6, 1.6, true},
      {177, 1.6, 1.6, true},
      {0, 1.6, 1, true},
      {180, 1.6, 1, false},
      {0, 1, 1.6, false},
      {180, 1, 1.6, true},
      {180, 1.6, 1.6, true, true},
      {183, 1.6, 1.6, true, true},
      {177, 1.6, 1.6, true, true},
      {185, 1.6, 1.6, true, true},
      {3, 1.6, 1.6, true, false, true},
      {-3, 1.6, 1.6, true, false, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.angle << " degrees, widened " << c.topWidening << " " << c.bottomWidening
                                    << (c.numberedFromSymbol ? ", numbered from the symbol" : "")
                                    << (c.levelBottomEdge ? ", level bottom edge" : ""));
    const test::Picture picture = Draw({BARCODE_DBAR_LTD, "1501234567890"}, c.angle, 60);
    const QuadPoints& symbol = picture.corners;
    QCR_CodeArea area = test::UprightArea(picture, family::kDataBar, kModule);
    if (c.numberedFromSymbol) area.SetVertices(symbol);
    const QuadPoints v = area.GetVertices();
    const auto beyond = [](QVPoint from, QVPoint to, double share) {
      return QVPoint(MathUtils::round(from.x + (to.x - from.x) * share),
                     MathUtils::round(from.y + (to.y - from.y) * share));
    };
    area.SetVertices({beyond(v[1], v[0], c.topWidening), beyond(v[0], v[1], c.topWidening),
                      beyond(v[3], v[2], c.bottomWidening), beyond(v[2], v[3], c.bottomWidening)});
    area.UpdateAngle();
    if (c.levelBottomEdge) {
      const QV_LineSegmentEnhanced bottom = area.GetEdge(2);
      const int y = (bottom.Start().y + bottom.End().y) / 2;
      area.SetEdge(2, {{bottom.Start().x, y}, {bottom.End().x, y}});
    }
    DecodeHints hints{.formats = BF_GS1_DATABAR_LIMITED};
    const OnedResult result = DecodeUnitWithOnedDecoder(area, test::Binary(picture), {}, hints).result;
    ASSERT_TRUE(result);
    const auto& p = result->points;
    const int left = std::min({symbol[0].x, symbol[1].x, symbol[2].x, symbol[3].x}) - kCutModules * kModule;
    const int right = std::max({symbol[0].x, symbol[1].x, symbol[2].x, symbol[3].x}) + kCutModules * kModule;
    for (const auto& [from, to] : {std::pair(0, 3), std::pair(1, 2)}) {
      const float middle = (p[from].x + p[to].x) / 2;
      EXPECT_EQ(middle >= left && middle <= right, c.cut) << "between corners " << from << " and " << to;
      // Cut, each side still lies more than six modules beyond the symbol.
      if (c.cut) {
        EXPECT_TRUE(middle <= left + kCloseModules * kModule || middle >= right - kCloseModules * kModule);
      }
    }
    EXPECT_NEAR(p[0].y, symbol[0].y, 3);
    EXPECT_NEAR(p[1].y, symbol[1].y, 3);
    EXPECT_EQ(p[0].x < p[1].x, symbol[0].x < symbol[1].x);
  }
}

// A DataBar Limited symbol turned by less than two degrees, either way up, has its top followed with a level line, so
// the first two corners share a row; from two degrees on the line takes the symbol's tilt.
TEST(DataBarLimited, FollowsATiltOfTwoDegreesOrMoreOnly) {
  const struct {
    double angle;
    bool level;
  } kCases[] = {{1, true}, {-1, true}, {181, true}, {2, false}, {-2, false}, {182, false}, {5, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.angle << " degrees");
    const test::Picture picture = Draw({BARCODE_DBAR_LTD, "1501234567890"}, c.angle, 60);
    const OnedResult result = DecodePicture(picture, BF_GS1_DATABAR_LIMITED);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->points[0].y == result->points[1].y, c.level);
  }
}

// Fits the area from one row whose guards carry the finder values 3 and `stopValue`.
ZoneCorners FitFromOneRow(QCR_CodeArea& area, const QVMatrix& image, uint64_t format, int firstRun, int stopValue,
                          const RowLine& line, bool strict) {
  QCROnedDecoder decoder(&area);
  decoder.mBarcodeFormat = format;
  decoder.m_inputs.binaryImage = image;
  decoder.m_zoneUnits.fragment.clear();
  for (const int value : {3, -1, stopValue}) {
    OnedUnit& unit = decoder.AppendUnit();
    unit.m_nFirstRun = value == 3 ? firstRun : 20;
    unit.SetCandidates({{OnedPattern::ForRow(std::vector<int>(kDataBarFinderRuns, 1), 0, 90)}});
    unit.Best().m_nFinderValue = value;
    decoder.m_zoneUnits.fragment.push_back(unit.m_nIndex);
  }
  const RowRef row = MakeRef<QCROnedRowDecoder>(decoder, line, false);
  row->m_nStartGuardUnit = decoder.m_zoneUnits.fragment.front();
  row->m_nStopGuardUnit = decoder.m_zoneUnits.fragment.back();
  decoder.m_rows.byPosition.push_back(row);
  return decoder.FitZoneToBars(false, strict);
}

// The fit starts from a row only when its guards carry the outer finder values and its start guard begins within the
// first 16 runs, or from any row of a stacked symbol. Strict, a row shorter than 0.6 of the image's width must carry
// the same value at both guards, and two module sizes below the row the bars must go on: a row 5 pixels above their
// end is no start. A row that fits is followed up and down to the ends of the bars (rows 40 to 160); without one the
// area is kept.
TEST(DataBarFit, StartsOnlyFromRowsThatShowTheOuterFinders) {
  constexpr int kTop = 40;
  constexpr int kBottom = 160;
  const struct {
    int firstRun;
    uint64_t format;
    bool strict;
    int rowLeft, rowRight;  // 108 pixels is 0.6 of the width
    int stopValue;          // the start guard's value is 3
    bool fitted;
    int rowY = 100;
  } kCases[] = {
      {15, BF_GS1_DATABAR_LIMITED, false, 10, 170, 7, true},
      {16, BF_GS1_DATABAR_LIMITED, false, 10, 170, 7, false},
      {16, BF_GS1_DATABAR_STACKED, false, 10, 170, 7, true},
      {0, BF_GS1_DATABAR_LIMITED, true, 10, 170, 7, true},
      {0, BF_GS1_DATABAR_LIMITED, true, 40, 147, 7, false},
      {0, BF_GS1_DATABAR_LIMITED, true, 40, 147, 3, true},
      {0, BF_GS1_DATABAR_LIMITED, true, 40, 148, 7, true},
      {0, BF_GS1_DATABAR_LIMITED, false, 10, 170, 7, true, 155},
      {0, BF_GS1_DATABAR_LIMITED, true, 10, 170, 7, false, 155},
  };
  QVMatrix image(200, 180);
  for (int x = 20; x < 160; x += 10) image.Fill({x, kTop, 4 + x % 3, kBottom - kTop + 1}, kInk);
  QCR_CodeArea area(image.GetCols(), image.GetRows());
  const QuadPoints located{{{0, 0}, {179, 0}, {179, 199}, {0, 199}}};
  area.SetVertices(located);
  area.moduleSize = 5;
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << "start guard at run " << c.firstRun << ", row " << c.rowLeft << " to "
                                    << c.rowRight << " at " << c.rowY << ", stop value " << c.stopValue
                                    << (c.format == BF_GS1_DATABAR_STACKED ? ", stacked" : "")
                                    << (c.strict ? ", strict" : ""));
    const ZoneCorners corners = FitFromOneRow(area, image, c.format, c.firstRun, c.stopValue,
                                              {{{c.rowLeft, c.rowY}, {c.rowRight, c.rowY}}}, c.strict);
    if (!c.fitted) {
      EXPECT_EQ(corners, located);
      continue;
    }
    EXPECT_NEAR(corners[0].y, kTop, 1);
    EXPECT_NEAR(corners[1].y, kTop, 1);
    EXPECT_NEAR(corners[2].y, kBottom, 1);
    EXPECT_NEAR(corners[3].y, kBottom, 1);
    EXPECT_LT(corners[0].x, corners[1].x);
  }
}

// Strict, the bars two module sizes below the start row must still look like the row's, with a similarity of at least
// 50: a row 5 pixels above the end of every other bar is no start, one above the end of every third bar is, and its fit
// ends at the shorter bars.
TEST(DataBarFit, StrictStartNeedsMostBarsToGoOnBelowTheRow) {
  const struct {
    int shortEvery;  // every this many bars end 5 pixels below the row, the others go on
    bool fitted;
  } kCases[] = {{2, false}, {3, true}};
  for (const auto& [shortEvery, fitted] : kCases) {
    SCOPED_TRACE(testing::Message() << "every " << shortEvery << " bars short");
    QVMatrix image(200, 180);
    for (int x = 20, i = 0; x < 160; x += 10, ++i) {
      const int bottom = i % shortEvery == 0 ? 160 : 190;
      image.Fill({x, 40, 4 + x % 3, bottom - 40 + 1}, kInk);
    }
    QCR_CodeArea area(image.GetCols(), image.GetRows());
    const QuadPoints located{{{0, 0}, {179, 0}, {179, 199}, {0, 199}}};
    area.SetVertices(located);
    area.moduleSize = 5;
    const ZoneCorners corners =
        FitFromOneRow(area, image, BF_GS1_DATABAR_LIMITED, 0, 7, {{{10, 155}, {170, 155}}}, true);
    if (!fitted) {
      EXPECT_EQ(corners, located);
      continue;
    }
    EXPECT_NEAR(corners[0].y, 40, 1);
    EXPECT_NEAR(corners[2].y, 160, 1);
  }
}

TEST(DataBarCharacter, CountsOutsideTheTablesHaveNoValue) {
  const auto value = [](std::vector<int> counts) { return CalcCharacterValue(DataBarCharacterSet::Expanded, counts); };
  EXPECT_EQ(value({1, 1, 1, 1, 3, 1, 7, 2}), 0);
  EXPECT_FALSE(value({1, 1, 1, 1, 2, 1, 8, 2}));  // wider than its group allows
  EXPECT_FALSE(value({1, 0, 1, 2, 3, 1, 7, 2}));
  EXPECT_FALSE(value({3, 1, 3, 1, 3, 1, 3, 2}));  // no narrow odd element
  EXPECT_FALSE(value({1, 8, 1, 3, 1, 1, 1, 1}));  // above twelve bits
}

// The finder values that an Expanded fragment gets from the number of its characters: -1 for a finder left unread, 99
// for a read one given none.
// In `layout` 'c' is a read character, 'F' a read finder, and 'f' and 'w' are unread finders that span 10 and 11 runs
// after a character that spans 7: at most and more than one and a half times as wide.
constexpr int kUnassigned = 99;

std::unique_ptr<QCROnedDecoder> ExpandedFragment(const std::string& layout) {
  auto decoder = CreateDataBarDecoder(BF_GS1_DATABAR_EXPANDED, nullptr);
  decoder->m_zoneUnits.fragment.clear();
  int run = 0;
  for (const char kind : layout) {
    const int elements = kind == 'c'   ? kDataBarCharacterElements
                         : kind == 'f' ? 11
                         : kind == 'w' ? 12
                                       : kDataBarFinderElements;
    OnedUnit& unit = kind == 'c' || kind == 'F' ? decoder->AppendUnit() : decoder->AppendGapUnit(run, run);
    unit.m_nFirstRun = run;
    unit.m_nLastRun = run + elements - 1;
    run += elements;
    if (kind == 'c') unit.SetCandidates({{OnedPattern::ForRow(std::vector<int>(elements, 1), 0, 90)}});
    if (kind == 'F') {
      unit.SetCandidates({{OnedPattern::ForRow(ExpandedFinderWidths(0), 0, 90)}});
      unit.Best().m_nFinderValue = kUnassigned;
    }
    decoder->m_zoneUnits.fragment.push_back(unit.m_nIndex);
  }
  return decoder;
}

std::vector<int> AssignedFinderValues(const std::string& layout) {
  const auto decoder = ExpandedFragment(layout);
  decoder->CheckFragmentLayout();
  std::vector<int> values;
  for (size_t place = 1; place < layout.size(); place += 3) {
    const OnedUnit& finder = decoder->FragmentUnit(static_cast<int>(place));
    values.push_back(finder.IsMatched() ? finder.Best().m_nFinderValue : -1);
  }
  return values;
}

// A row whose outer finder the search from its end misses, behind print of one-module runs, finds it by stepping from
// the finder at the other end one finder pair (21 runs) at a time; the last finder met whose module is more than 0.75
// and less than 1.35 times that of the known one becomes the row's guard. A four-pair symbol has its finders at runs
// 9, 30, 51 and 72.
TEST(DataBarExpanded, ARowFindsItsOtherOuterFinderAFinderPairAtATime) {
  constexpr int kNone = -1;
  const struct {
    int leading;  // runs of print before the symbol
    int trailing;
    int scale;  // percent, of the widths of the outer finder that the probe seeks
    int start;  // first run of the row's start guard
    int stop;
  } kCases[] = {{0, 0, 100, 9, 72},
                {0, 10, 100, 9, 72},
                {0, 10, 130, 9, 72},
                {0, 10, 140, 9, 51},
                {0, 10, 80, 9, 72},
                {0, 10, 70, 9, 51},
                {10, 0, 100, 19, 82},
                // Sought forwards, as the start side is, a single row's finder must begin with a space, as the one at
                // run 40 does not.
                {10, 0, 140, 61, 82}};
  for (const auto& c : kCases) {
    std::vector<int> widths =
        test::RunWidths(test::EncodeModules(Expanded("[01]98898765432106[3202]012345[15]991231")));
    for (int& width : widths) width *= kTenthsPerModule;
    const int sought = c.trailing > 0 ? 72 : 9;
    for (int i = sought; i < sought + kDataBarFinderElements; ++i) widths[i] = widths[i] * c.scale / 100;
    widths.insert(widths.end(), c.trailing, kTenthsPerModule);
    widths.insert(widths.begin(), c.leading, kTenthsPerModule);
    const auto decoder = CreateDataBarDecoder(BF_GS1_DATABAR_EXPANDED, nullptr);
    decoder->BeginFormat(BF_GS1_DATABAR_EXPANDED, BF_GS1_DATABAR_EXPANDED);
    const std::vector<OnedRun> runs = BuildRunsFromWidths(widths, 1);
    const RowRef row = MakeRef<QCROnedRowDecoder>(*decoder, RowLine{{{0, 0}, {runs.back().endOffset, 0}}}, runs);
    row->SearchUnits();
    const auto firstRun = [&](int unit) { return unit == -1 ? kNone : decoder->Unit(unit).m_nFirstRun; };
    EXPECT_EQ(firstRun(row->m_nStartGuardUnit), c.start) << c.leading << " " << c.trailing << " " << c.scale;
    EXPECT_EQ(firstRun(row->m_nStopGuardUnit), c.stop) << c.leading << " " << c.trailing << " " << c.scale;
  }
}

TEST(DataBarExpanded, GivesTheFindersTheSequenceOfTheirCharacterCount) {
  std::string longest = "cF";
  for (int pair = 1; pair < 11; ++pair) longest += "ccF";
  struct Case {
    std::string layout;
    std::vector<int> values;
  };
  const Case kCases[] = {
      {"cFccFc", {0, 1}},                                              // 4 characters
      {"cFccFccF", {0, 3, 2}},                                         // 5
      {"cFccFccFc", {0, 3, 2}},                                        // 6
      {longest + "c", {0, 1, 2, 3, 4, 7, 6, 9, 8, 11, 10}},            // 22
      {"cFccF", {99, 99}},                                             // 3: nothing
      {longest + "cc", {99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99}},  // 23: nothing
      {"cFccfccFccFc", {0, 5, 2, 7}},   // an unread inner finder takes its place in the sequence
      {"cFccwccFccFc", {0, -1, 5, 2}},  // a wide one takes none, and the next finder its value
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(AssignedFinderValues(c.layout), c.values);
  }
}

// An unread inner finder that takes its place in the sequence is read as that finder, with a score of 60.
TEST(DataBarExpanded, AnUnreadInnerFinderIsRepairedWithAModestScore) {
  const auto decoder = ExpandedFragment("cFccfccFccFc");
  decoder->CheckFragmentLayout();
  const OnedUnit& finder = decoder->FragmentUnit(4);
  ASSERT_TRUE(finder.IsMatched());
  EXPECT_EQ(
      std::tuple(finder.m_nScore, finder.Best().m_nScore, finder.Best().m_nFinderValue, finder.Best().m_nElementCount),
      std::tuple(60, 60, 5, kDataBarFinderElements));
}

// Whether a fragment merged over rows may stand for a whole symbol. In `layout` 'c' is a read character, 'F' a read
// finder and '-' a unit nothing matched; the units lie side by side on the row scale, the one before the last ending
// at `beforeLastEnd`.
bool IsExpandedShapeValid(const std::string& layout, int beforeLastEnd) {
  constexpr int kUnitSpan = 800;
  const auto decoder = CreateDataBarDecoder(BF_GS1_DATABAR_EXPANDED, nullptr);
  decoder->m_zoneUnits.fragment.clear();
  for (size_t place = 0; place < layout.size(); ++place) {
    const int first = static_cast<int>(place) * kUnitSpan, last = first + kUnitSpan - 1;
    OnedUnit& unit = layout[place] == '-' ? decoder->AppendGapUnit(first, last) : decoder->AppendUnit();
    unit.m_nFirstRun = first;
    unit.m_nLastRun = place + 2 == layout.size() ? beforeLastEnd : last;
    if (layout[place] == 'c') {
      unit.SetCandidates({{OnedPattern::ForRow(std::vector<int>(kDataBarCharacterElements, 1), 0, 90)}});
    }
    if (layout[place] == 'F') unit.SetCandidates({{OnedPattern::ForRow(ExpandedFinderWidths(0), 0, 90)}});
    decoder->m_zoneUnits.fragment.push_back(unit.m_nIndex);
  }
  return decoder->IsFragmentShapeValid();
}

// A symbol with an odd number of characters ends with a finder; an unread last unit is then allowed only when that
// finder reaches the end of the row.
TEST(DataBarExpanded, TakesAFragmentWithoutItsLastUnitOnlyWhenAFinderEndsTheRow) {
  struct Case {
    const char* layout;
    int beforeLastEnd;
    bool valid;
  };
  const Case kCases[] = {
      {"cFc", 2399, true},    {"cF-", 9000, true},    {"cF-", 8999, false},
      {"cFccF-", 9500, true}, {"cFcc-", 9500, false},  // the unit before the unread one is a character
      {"cF-c", 3199, false},                           // an inner unit unread
      {"c-", 9500, false},    {"cF", 1599, true},     {"c", 799, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.layout << " " << c.beforeLastEnd);
    EXPECT_EQ(IsExpandedShapeValid(c.layout, c.beforeLastEnd), c.valid);
  }
}

// Every succession that one of the finder sequences shows, and no other; values outside the twelve finders follow none.
TEST(DataBarExpanded, KnowsWhichFinderMayFollowWhich) {
  const std::vector<std::vector<int>> kFollowers = {{1, 3, 5, 9}, {2},       {3, 7}, {2, 4},     {5, 7}, {2, 6},
                                                    {7, 9, 11},   {4, 6, 8}, {11},   {2, 8, 10}, {11},   {10}};
  for (int value = -1; value <= 12; ++value) {
    for (int next = -1; next <= 12; ++next) {
      const bool follows = value >= 0 && value < 12 && std::ranges::count(kFollowers[value], next) > 0;
      EXPECT_EQ(IsAdjacentPatternPair(value, next), follows) << value << " then " << next;
    }
  }
}

// Groups without rows have a finder span of 0, which makes the shorter of two sequences that end alike the likelier.
// The other is taken where the likelier has no place for the first row's last finder, or leaves the last row more
// finders than a full row; where neither fits better, the likelier stands even with too full a last row.
TEST(DataBarExpandedStacked, LaysOutTheRowsByTheLastFinder) {
  using Layout = std::optional<ExpandedRowLayout>;
  const struct {
    int groups;
    int firstRowStop;
    int lastFinder;
    Layout layout;
  } kCases[] = {
      {1, 1, 1, ExpandedRowLayout{1, 2, 2}},
      {3, 9, 4, ExpandedRowLayout{3, 2, 1}},
      {2, 5, 7, ExpandedRowLayout{2, 2, 2}},   // 4 finders: 0 5 | 2 7
      {2, 3, 7, ExpandedRowLayout{2, 4, 4}},   // 3 is no finder of the 4: 0 1 2 3 | 4 5 6 7
      {2, 9, 11, ExpandedRowLayout{2, 8, 2}},  // 6 finders would leave 4 to the last row of 2
      {3, 9, 10, ExpandedRowLayout{3, 2, 3}},  // 7 finders leave 3 to the last row; 11 leave it none
      {4, 9, 4, std::nullopt},                 // 5 finders do not fill four rows of 2
      {2, 5, 2, std::nullopt},                 // 3 finders: 0 3 2
      {2, 9, 3, std::nullopt},                 // no sequence ends with 3
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.groups << " rows, " << c.firstRowStop << " ... " << c.lastFinder);
    const ExpandedRowGroups groups{
        .groups = std::vector<RowList>(c.groups), .firstRowStopValue = c.firstRowStop, .lastFinderValue = c.lastFinder};
    const Layout layout = DetermineRowLayout(groups);
    ASSERT_EQ(layout.has_value(), c.layout.has_value());
    if (!layout) continue;
    EXPECT_EQ(layout->rows, c.layout->rows);
    EXPECT_EQ(layout->findersPerRow, c.layout->findersPerRow);
    EXPECT_EQ(layout->findersInLastRow, c.layout->findersInLastRow);
  }
}

// Scan rows of 20 runs of 2 pixels with a start finder on runs 1-5 and a stop finder on runs 12-16, of the given
// values; -1 for a finder whose value was not read.
class FinderRows {
 public:
  RowRef Add(int startValue, int stopValue) {
    const RowRef row = m_decoder.CreateRowDecoderFromWidths(std::vector(20, 2));
    row->m_nStartGuardUnit = Finder(1, startValue);
    row->m_nStopGuardUnit = Finder(12, stopValue);
    rows.push_back(row);
    return row;
  }
  RowList rows;

 private:
  int Finder(int firstRun, int value) {
    OnedUnit unit;
    unit.m_nFirstRun = firstRun;
    unit.m_nLastRun = firstRun + 4;
    unit.Best().m_nFinderValue = value;
    unit.Best().m_nModuleWidth = 100;
    return m_decoder.AppendUnit(unit).m_nIndex;
  }
  QCROnedDecoderBase m_decoder;
};

// Two symbol rows of the four-finder sequence 0 5 | 2 7. A stop finder that the first row of the first symbol row did
// not read is taken from the next row; one that it misread gives way only when more than three rows contradict it.
TEST(DataBarExpandedStacked, TheFirstRowsFinderValueGivesWayToTheRowsThatFollow) {
  const struct {
    const char* name;
    std::vector<std::pair<int, int>> rows;  // start and stop finder values
    size_t groups;
  } kCases[] = {
      {"unread, then two rows", {{0, -1}, {0, 5}, {0, 5}, {2, 7}, {2, 7}, {2, 7}}, 2},
      {"misread, then three rows", {{0, 8}, {0, 5}, {0, 5}, {0, 5}, {2, 7}, {2, 7}, {2, 7}}, 0},
      {"misread, then four rows", {{0, 8}, {0, 5}, {0, 5}, {0, 5}, {0, 5}, {2, 7}, {2, 7}, {2, 7}}, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FinderRows rows;
    for (const auto& [start, stop] : c.rows) rows.Add(start, stop);
    const ExpandedRowGroups grouped = GroupRowsByFinders(rows.rows, false);
    ASSERT_EQ(grouped.groups.size(), c.groups);
    if (c.groups > 0) {
      EXPECT_EQ(grouped.firstRowStopValue, 5);
      EXPECT_EQ(grouped.lastFinderValue, 7);
    }
  }
}

// Of more than 50 rows the first five and the four before the last are left out.
TEST(DataBarExpandedStacked, LeavesOutTheOuterRowsOfMoreThanFifty) {
  for (const int count : {50, 51}) {
    SCOPED_TRACE(count);
    FinderRows rows;
    for (int i = 0; i < count; ++i) rows.Add(0, 5);
    std::vector<int> expected;
    for (int i = 0; i < count; ++i) {
      if (count == 50 || (i >= 5 && (i < count - 5 || i == count - 1))) expected.push_back(i);
    }
    std::vector<int> kept;
    for (const RowRef& row : WithoutOuterRows(rows.rows)) kept.push_back(row->m_nRowPos);
    EXPECT_EQ(kept, expected);
  }
}

// A stacked Omnidirectional row has one finder, sought from both sides. Where the row shows one to either side, as a
// whole Omnidirectional row between some print does, the finder found from the start side stays when it scores as
// well as the other: both guards are that finder, and the stop side's search records it as its choice too.
TEST(DataBar, AStackedRowKeepsTheStartSidesFinderWhenTheOtherScoresNoBetter) {
  std::vector<int> widths = test::RunWidths(test::EncodeModules({BARCODE_DBAR_OMN, "2001234567890"}));
  for (int& width : widths) width *= kTenthsPerModule;
  widths.insert(widths.end(), 8, kTenthsPerModule);
  widths.insert(widths.begin(), 8, kTenthsPerModule);
  const auto decoder = CreateDataBarDecoder(BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, nullptr);
  decoder->BeginFormat(BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL);
  const std::vector<OnedRun> runs = BuildRunsFromWidths(widths, 1);
  const RowRef row = MakeRef<QCROnedRowDecoder>(*decoder, RowLine{{{0, 0}, {runs.back().endOffset, 0}}}, runs);
  row->SearchUnits();
  const int finder = row->m_nStartGuardUnit;
  ASSERT_NE(finder, -1);
  EXPECT_EQ(decoder->Unit(finder).m_nFirstRun, 17);
  EXPECT_EQ(row->m_nStopGuardUnit, finder);
  EXPECT_EQ(row->m_nEntrySearch[kStartEntry], finder);
  EXPECT_EQ(row->m_nEntrySearch[kStopEntry], finder);
}

}  // namespace
}  // namespace quorvex::qcr

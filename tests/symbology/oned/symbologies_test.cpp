#include "symbology/oned/formats/symbologies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <utility>

#include "symbology/oned/formats/code128_text.h"
#include "symbology/oned/formats/ean_upc_text.h"
#include "symbology/oned/multi_format_decoder.h"
#include "symbology/oned/oned_decoder.h"
#include "zone_fixture.h"

namespace quorvex::test {
namespace {

using qcr::BuildRunsFromWidths;
using qcr::Code128Text;
using qcr::DecodeCode128Values;
using qcr::FindCode128Pattern;
using qcr::FindCode93Pattern;
using qcr::FindEanDigitPattern;
using qcr::GuardLayout;
using qcr::HasAnyFormat;
using qcr::kCode39Family;
using qcr::kCode39Pair;
using qcr::kTenthsPerModule;
using qcr::kTwoWidthFormats;
using qcr::OnedResult;
using qcr::OnedRun;
using qcr::PossibleFormats;
using qcr::QCROnedDecoder;
using qcr::RunOnedMultiFormatDecode;
using namespace std::string_literals;

struct Symbol {
  int symbology;
  std::string data;
  uint64_t format;
  std::string text;
  std::string bytes{};  // empty: those of the text
  int option2 = 0;
};

std::string Ascii(int first, int last) {
  std::string text(last - first + 1, '\0');
  std::iota(text.begin(), text.end(), static_cast<char>(first));
  return text;
}

// Between them, the symbols of a format hold every row of its width table.
const Symbol kSymbols[] = {
    {BARCODE_CODE39, "0123456789ABCDEFGHIJK", BF_CODE_39, "0123456789ABCDEFGHIJK"},
    {BARCODE_CODE39, "LMNOPQRSTUVWXYZ-. $/+%", BF_CODE_39, "LMNOPQRSTUVWXYZ-. $/+%"},
    {BARCODE_EXCODE39, "a\n;`~!:", BF_CODE_39_EXTENDED, "a\n;`~!:", "+A$J%F%W%S/A/Z"},
    {BARCODE_CODE39, "AB+", BF_CODE_39_EXTENDED, "AB+"},
    {BARCODE_CODE32, "12345678", BF_CODE_32, "A123456788", "3PRM8N"},
    {BARCODE_CODE32, "00001234", BF_CODE_32, "A000012346", "000D1U"},  // zeros lead the nine digits
    {BARCODE_CODE128, Ascii(' ', '/') + "a\tb123456\xe9", BF_CODE_128, Ascii(' ', '/') + "a\tb123456\xe9"},
    {BARCODE_CODE128B, Ascii('0', 'W'), BF_CODE_128, Ascii('0', 'W')},
    {BARCODE_CODE128B, Ascii('X', 127), BF_CODE_128, Ascii('X', 127)},
    {BARCODE_CODE128, "96979899", BF_CODE_128, "96979899"},
    {BARCODE_GS1_128, "[10]AB[21]7", BF_CODE_128, "{GS}10AB{GS}217", "\03510AB\035217"},
    {BARCODE_CODE93, "0123456789ABCDEFGHIJKLM", BF_CODE_93, "0123456789ABCDEFGHIJKLM"},
    {BARCODE_CODE93, "NOPQRSTUVWXYZ-. $/+%\1;!a", BF_CODE_93, "NOPQRSTUVWXYZ-. $/+%\1;!a"},
    {BARCODE_CODABAR, "A0123456789B", BF_CODABAR, "0123456789"},
    {BARCODE_CODABAR, "C-$:/.+12D", BF_CODABAR, "-$:/.+12"},
    {BARCODE_C25INTER, "01234567899876543210", BF_ITF, "01234567899876543210"},
    {BARCODE_C25IND, "0123456789", BF_INDUSTRIAL_25, "0123456789"},
    {BARCODE_C25STANDARD, "0123456789", BF_MATRIX_25, "0123456789"},
    {BARCODE_EANX, "501234567890", BF_EAN_13, "5012345678900"},
    {BARCODE_EANX, "978954321765", BF_EAN_13, "9789543217656"},
    {BARCODE_EANX, "9638507", BF_EAN_8, "96385074"},
    {BARCODE_UPCA, "03600029145", BF_UPC_A, "036000291452"},
    {BARCODE_UPCE, "0425261", BF_UPC_E, "04252614"},
    {BARCODE_UPCE, "1987683", BF_UPC_E, "19876837"},
    {BARCODE_UPCE, "0123454", BF_UPC_E, "01234543"},
    {BARCODE_MSI_PLESSEY, "1234567890", BF_MSI_CODE, "12345678903", "", 1},
    {BARCODE_CODE11, "0123456789-", BF_CODE_11, "0123456789-06"},
    {BARCODE_TELEPEN, "Az_\x7f\1", BF_TELEPEN, "Az_\x7f\1", "Az_\x7f\1b"},
    {BARCODE_TELEPEN_NUM, "00993X", BF_TELEPEN_NUMERIC, "00993X", "\x1b~\x14Q"},
};

std::vector<int> WidthsOf(const Symbol& symbol) {
  return test::WidthsOf(symbol.symbology, symbol.data, symbol.option2);
}

void ExpectReading(const OnedResult& result, const Symbol& symbol, const LinearZone& zone, bool upsideDown) {
  ASSERT_EQ(TextOf(result), symbol.text);
  EXPECT_EQ(BytesOf(result), symbol.bytes.empty() ? symbol.text : symbol.bytes);
  EXPECT_EQ(result->format, symbol.format);
  EXPECT_EQ(result->angle, upsideDown ? 180 : 0);
  EXPECT_GE(result->confidence, 60);
  EXPECT_NEAR(result->points[0].x, upsideDown ? zone.right : zone.left, 1);
  EXPECT_NEAR(result->points[0].y, upsideDown ? LinearZone::kHeight : 0, 6);
  EXPECT_NEAR(result->points[2].x, upsideDown ? zone.left : zone.right, 1);
}

TEST(LinearSymbologies, ReadFromTheZoneImage) {
  for (const Symbol& symbol : kSymbols) {
    for (const int module : {2, 3, 4}) {
      for (const bool upsideDown : {false, true}) {
        SCOPED_TRACE(symbol.text + " at " + std::to_string(module) + (upsideDown ? " upside down" : ""));
        LinearZone zone(WidthsOf(symbol), module, upsideDown);
        ExpectReading(zone.Read(symbol.format), symbol, zone, upsideDown);
      }
    }
  }
}

TEST(LinearSymbologies, ReadFromMeasuredRows) {
  for (const Symbol& symbol : kSymbols) {
    for (const bool upsideDown : {false, true}) {
      SCOPED_TRACE(symbol.text + (upsideDown ? " upside down" : ""));
      LinearZone zone(WidthsOf(symbol), 3, upsideDown);
      // A UPC-A symbol is read from measured rows as the EAN-13 symbol it is.
      const uint64_t formats = symbol.format == BF_UPC_A ? BF_EAN_13 | BF_UPC_A : symbol.format;
      ExpectReading(zone.ReadMeasuredRows(formats), symbol, zone, upsideDown);
    }
  }
}

TEST(LinearSymbologies, MeasuredRowsAreReadOnlyAsTheFormatsThatAreAskedFor) {
  const struct {
    int symbology;
    const char* data;
    uint64_t formats;
    std::string text;
    uint64_t format;
  } kCases[] = {{BARCODE_UPCA, "03600029145", BF_UPC_A, "<nothing>", 0},  // no format of its own: it is EAN-13's
                {BARCODE_UPCA, "03600029145", BF_EAN_13 | BF_UPC_A, "036000291452", BF_UPC_A},
                {BARCODE_UPCA, "03600029145", BF_EAN_13, "0036000291452", BF_EAN_13},
                // Only a leading 0 makes an EAN-13 symbol a UPC-A one.
                {BARCODE_EANX, "401234567890", BF_EAN_13 | BF_UPC_A, "4012345678901", BF_EAN_13}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    LinearZone zone(test::WidthsOf(c.symbology, c.data), 3);
    const OnedResult result = zone.ReadMeasuredRows(c.formats);
    ASSERT_EQ(TextOf(result), c.text);
    if (!result) continue;
    EXPECT_EQ(BytesOf(result), c.text);
    EXPECT_EQ(result->format, c.format);
  }
}

// Rows read as Code 39 with its full-ASCII variant are read as Code 39.
TEST(LinearSymbologies, MeasuredRowsReadAsTheCode39PairAreReadAsCode39) {
  LinearZone zone(test::WidthsOf(BARCODE_CODE39, "MIX-39"), 3);
  const OnedResult result = zone.ReadMeasuredRowsAs(kCode39Pair);
  ASSERT_EQ(TextOf(result), "MIX-39");
  EXPECT_EQ(result->format, BF_CODE_39);
}

TEST(LinearSymbologies, ReadFromOneListOfModuleCounts) {
  for (const Symbol& symbol : kSymbols) {
    if (HasAnyFormat(symbol.format, kTelepenPair)) continue;  // its characters have no fixed number of runs
    std::vector<int> widths = WidthsOf(symbol);
    if (HasAnyFormat(symbol.format, kTwoWidthFormats))
      std::ranges::replace_if(
          widths, [](int w) { return w > 1; }, 3);
    const std::vector<OnedRun> runs = BuildRunsFromWidths(widths, kTenthsPerModule);
    GuardLayout layout;
    const OnedResult result = QCROnedDecoder().DecodeZone(
        {.runs = runs, .lineWidth = runs.back().endOffset + 1, .format = symbol.format}, layout);
    EXPECT_EQ(TextOf(result), symbol.text);
    EXPECT_EQ(layout.lastRun, std::ssize(runs) - 1) << symbol.text;
    // The factors that the check characters give stay within the confidence's scale.
    if (result) {
      EXPECT_LE(result->confidence, 100) << symbol.text;
    }
  }
}

// A list's result takes the module size of its area, rounded half away from zero, and 1 without an area.
TEST(LinearSymbologies, AListReadingTakesTheRoundedModuleSizeOfItsArea) {
  const std::vector<OnedRun> runs = BuildRunsFromWidths(test::WidthsOf(BARCODE_CODE128, "AB"), kTenthsPerModule);
  for (const auto& [areaModule, moduleSize] : {std::pair{0.0f, 1}, {2.4f, 2}, {2.5f, 3}}) {
    qcr::QCR_CodeArea area(100, 20);
    area.moduleSize = areaModule;
    QCROnedDecoder decoder(areaModule > 0 ? &area : nullptr);
    GuardLayout layout;
    const OnedResult result =
        decoder.DecodeZone({.runs = runs, .lineWidth = runs.back().endOffset + 1, .format = BF_CODE_128}, layout);
    ASSERT_EQ(TextOf(result), "AB") << areaModule;
    EXPECT_EQ(result->moduleSize, moduleSize) << areaModule;
  }
}

// An EAN-13 of 95 modules read from one list names its three guards on the scale of the list.
TEST(LinearSymbologies, AListReadingOfAnEanNamesItsGuards) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_EANX, "501234567890");
  ASSERT_EQ(std::accumulate(widths.begin(), widths.end(), 0), 95);
  const std::vector<OnedRun> runs = BuildRunsFromWidths(widths, kTenthsPerModule);
  GuardLayout layout;
  const OnedResult result =
      QCROnedDecoder().DecodeZone({.runs = runs, .lineWidth = runs.back().endOffset + 1, .format = BF_EAN_13}, layout);
  ASSERT_EQ(TextOf(result), "5012345678900");
  const auto& details = result->oneDDetails;
  const std::pair<float, float> kRanges[] = {{0, 3}, {45, 50}, {92, 95}};
  const codec::OneDDetails::GuardRange found[] = {details.startGuard, details.middleGuard, details.endGuard};
  for (int g = 0; g < 3; ++g) {
    EXPECT_NEAR(found[g].from, kRanges[g].first / 95, 1e-4) << g;
    EXPECT_NEAR(found[g].to, kRanges[g].second / 95, 1e-4) << g;
  }
}

// Runs beside an EAN-13 list: past a run more than six times the shortest, the list is read on the side of that run
// with more runs, and the guards are counted in the runs that remain; a run of six times the shortest cuts nothing.
TEST(LinearSymbologies, AListOfAnEanIsReadOnItsSideOfAWideRun) {
  const std::vector<int> ean = test::WidthsOf(BARCODE_EANX, "501234567890");
  ASSERT_EQ(ean.size(), 59u);
  // Elements of one module, then a quiet zone that is no wide run.
  const auto withQuietSpace = [](int elements) {
    std::vector<int> widths(elements, 1);
    widths.push_back(6);
    return widths;
  };
  const struct {
    const char* what;
    std::vector<int> before;
    std::vector<int> after;
    int firstRun;
    int lastRun;
  } kCases[] = {
      {"gap of 7 before", {1, 1, 1, 7}, {}, 0, 58},
      {"gap of 7 after", {}, {7, 1, 1, 1}, 0, 58},
      {"gap of 6 before", {1, 1, 1, 6}, {}, 4, 62},
      {"15 runs and a space of 6 before", withQuietSpace(15), {}, 16, 74},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<int> widths = c.before;
    widths.insert(widths.end(), ean.begin(), ean.end());
    widths.insert(widths.end(), c.after.begin(), c.after.end());
    const std::vector<OnedRun> runs = BuildRunsFromWidths(widths, kTenthsPerModule);
    GuardLayout layout;
    const OnedResult result = QCROnedDecoder().DecodeZone(
        {.runs = runs, .lineWidth = runs.back().endOffset + 1, .format = BF_EAN_13}, layout);
    ASSERT_EQ(TextOf(result), "5012345678900");
    EXPECT_EQ(layout.firstRun, c.firstRun);
    EXPECT_EQ(layout.lastRun, c.lastRun);
  }
}

// A list rebuilt from a blurred band counts whole modules, so an element of one module in it is a narrow one; a guard
// that wants three modules there is not what the band holds, as where print of another symbol blurs into narrow
// elements.
TEST(LinearSymbologies, OneModuleOfAListOfModuleCountsIsNoWideElement) {
  const struct {
    int symbology;
    std::string data;
    uint64_t format;
    std::string text;
    size_t startElements;  // those of the guard that is narrowed
    bool stopSide;
  } kCases[] = {{BARCODE_CODABAR, "A9B", BF_CODABAR, "9", 7, false},
                {BARCODE_CODABAR, "C5-2D", BF_CODABAR, "5-2", 7, true},
                {BARCODE_CODE39, "Q7", BF_CODE_39, "Q7", 9, false},
                {BARCODE_C25INTER, "1234", BF_ITF, "1234", 3, true}};
  const auto read = [](const std::vector<int>& widths, uint64_t format) {
    const std::vector<OnedRun> runs = BuildRunsFromWidths(widths, kTenthsPerModule);
    GuardLayout layout;
    return TextOf(
        QCROnedDecoder().DecodeZone({.runs = runs, .lineWidth = runs.back().endOffset + 1, .format = format}, layout));
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.data);
    std::vector<int> widths = test::WidthsOf(c.symbology, c.data);
    std::ranges::replace_if(
        widths, [](int w) { return w > 1; }, 3);
    EXPECT_EQ(read(widths, c.format), c.text);
    const auto guard = c.stopSide ? widths.end() - static_cast<std::ptrdiff_t>(c.startElements) : widths.begin();
    std::fill(guard, guard + static_cast<std::ptrdiff_t>(c.startElements), 1);
    EXPECT_EQ(read(widths, c.format), "<nothing>");
  }
}

TEST(LinearSymbologies, RankAmongTheLikeliestFormats) {
  for (const Symbol& symbol : kSymbols) {
    uint64_t family = HasAnyFormat(symbol.format, kCode39Family) ? BF_CODE_39 : symbol.format;
    if (HasAnyFormat(family, kTelepenPair)) family = BF_TELEPEN;
    LinearZone zone(WidthsOf(symbol), 3, true);
    const PossibleFormats found =
        ScanOnedPossibleFormats(zone.area, zone.image, {.formatSpecs = zone.Specifications()});
    const auto entry = std::ranges::find_if(found.scores, [&](const auto& score) { return score.format & family; });
    ASSERT_NE(entry, found.scores.end()) << symbol.text;
    EXPECT_GE(entry->scores[1], 70) << symbol.text;
  }
  const std::vector<std::vector<int>> rows(3, LinearZone(test::WidthsOf(BARCODE_CODE128, "Rank"), 2).PixelWidths());
  EXPECT_EQ(RunOnedMultiFormatDecode(rows, {})[0].at(0), BF_CODE_128);
}

// Rows handed over as widths rank every format, best first, three at most. A Code 128 guard that fits in full scores
// above 90 and ends the ranking in both directions: only the formats before it could stand beside it. One widened by
// 2 pixels at 4 pixels a module scores 86, and the formats after it are still weighed. The group of EAN-13 and EAN-8 is
// named by the width count of the first row, EAN-13 above 50; the add-on pair is weighed only where a specification
// of an EAN/UPC format enables add-ons.
TEST(LinearSymbologies, RankAllFormatsOnRowsOfWidths) {
  const struct {
    const char* what;
    int symbology;
    const char* data;
    int scale;
    int widened;  // element widened by 2 pixels; -1 for none
    bool addOns;
    uint64_t first;
    size_t count;
    uint64_t alsoRanked = 0;
  } kCases[] = {
      {"a full fit of Code 128", BARCODE_CODE128, "Scan", 4, -1, false, BF_CODE_128, 1},
      {"Code 128 at 86", BARCODE_CODE128, "Scan", 4, 1, false, BF_CODE_128, 3, BF_EAN_8},
      {"EAN-13, 59 widths", BARCODE_EANX, "501234567890", 3, -1, false, BF_EAN_13, 3},
      {"EAN-8, 43 widths", BARCODE_EANX, "9638507", 3, -1, false, BF_EAN_8, 3},
      {"an add-on, add-ons enabled", BARCODE_EANX, "12345", 3, -1, true, kAddOnFormats, 3},
      {"an add-on, add-ons not enabled", BARCODE_EANX, "12345", 3, -1, false, BF_EAN_8, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::vector<int> widths = test::WidthsOf(c.symbology, c.data);
    for (int& width : widths) width *= c.scale;
    if (c.widened >= 0) widths[c.widened] += 2;
    QCR_BarcodeFormatSpecification specification;
    specification.barcodeFormatIds = BF_EAN_13;
    specification.enableAddOnCode = c.addOns;
    const std::array<const QCR_BarcodeFormatSpecification*, 1> specifications{&specification};
    const auto ranked = RunOnedMultiFormatDecode(std::vector(3, widths), specifications);
    ASSERT_FALSE(ranked[0].empty());
    EXPECT_EQ(ranked[0].front(), c.first);
    EXPECT_EQ(ranked[0].size(), c.count);
    if (c.count == 1) EXPECT_TRUE(ranked[1].empty());
    if (c.alsoRanked != 0) EXPECT_EQ(std::ranges::count(ranked[0], c.alsoRanked), 1);
    if (!c.addOns) {
      for (const auto& formats : ranked) EXPECT_EQ(std::ranges::count(formats, kAddOnFormats), 0);
    }
  }
}

// The EAN group is named by the width count of the first row alone, whatever symbol its guards belong to: an EAN-8
// followed by a wide space and a few bars still ranks as EAN-8 at 50 widths, and as EAN-13 at 51.
TEST(LinearSymbologies, TheEanGroupIsNamedByTheFirstRowsWidthCount) {
  const struct {
    int trailing;  // widths after the symbol's last bar
    uint64_t named;
  } kCases[] = {{7, BF_EAN_8}, {8, BF_EAN_13}};
  for (const auto& c : kCases) {
    std::vector<int> widths = test::WidthsOf(BARCODE_EANX, "9638507");
    for (int& width : widths) width *= 3;
    widths.push_back(40);
    for (int i = 1; i < c.trailing; ++i) widths.push_back(3 * (1 + i % 2));
    ASSERT_EQ(widths.size(), 43u + c.trailing);
    const auto ranked = RunOnedMultiFormatDecode(std::vector(3, widths), {});
    ASSERT_FALSE(ranked[0].empty()) << widths.size();
    EXPECT_EQ(ranked[0].front(), c.named) << widths.size();
  }
}

// Among rows of widths an MSI fit below 30 counts as none. Code 128 at 2 pixels a module with its first bar 2 pixels
// wider, read backwards, fits MSI by a little less than 30: better than the formats ranked after EAN-8, were it
// counted.
TEST(LinearSymbologies, RankNoPoorMsiFitAmongTheFormatsOfRowsOfWidths) {
  std::vector<int> widths = test::WidthsOf(BARCODE_CODE128, "Scan");
  for (int& width : widths) width *= 2;
  widths[0] += 2;
  const auto ranked = RunOnedMultiFormatDecode(std::vector(3, widths), {});
  EXPECT_EQ(ranked[1].size(), 3u);
  EXPECT_EQ(std::ranges::count(ranked[1], BF_MSI_CODE), 0);
}

TEST(LinearSymbologies, EveryTelepenCharacterIsRead) {
  for (int first = 0; first < 128; first += 16) {
    const std::string data = Ascii(first, first + 15);
    EXPECT_EQ(BytesOf(LinearZone(test::WidthsOf(BARCODE_TELEPEN, data), 2).Read(BF_TELEPEN)).substr(0, 16), data);
  }
}

// Guards that measure longer than the characters between them, as on a row where the stop guard is taken too long:
// sixteen runs of other characters then span a character's length. They are no DEL, whose sixteen runs are all narrow
// and whose value the check character cannot see.
TEST(LinearSymbologies, SixteenRunsOfOtherTelepenCharactersAreNoDel) {
  const struct {
    const char* data;
    int module;  // in pixels
    int guardModule;
  } kCases[] = {{"QEN6", 2, 4}, {"296S", 3, 6}, {">EIC<6", 4, 6}, {"E;5L5", 2, 3}};
  constexpr size_t kStartElements = 12;
  constexpr size_t kStopElements = 11;
  for (const auto& c : kCases) {
    const std::vector<int> modules = test::WidthsOf(BARCODE_TELEPEN, c.data);
    std::vector<int> pixels = modules;
    for (size_t i = 0; i < pixels.size(); ++i) {
      const bool guard = i < kStartElements || i + kStopElements >= pixels.size();
      pixels[i] *= guard ? c.guardModule : c.module;
    }
    EXPECT_EQ(BytesOf(LinearZone(pixels, 1).Read(BF_TELEPEN)), "<nothing>") << c.data;
    EXPECT_EQ(TextOf(LinearZone(modules, c.module).Read(BF_TELEPEN)), c.data);
  }
}

// In the numeric form a pair of digits is one character from 27 on, a digit and "X" one from 17 to 26, and 16 turns the
// rest into plain characters; any other character has no numeric meaning, so the symbol reads as plain Telepen only
// where that is asked for as well. The sum of "~" and 1 is 127, which takes the check character 0.
TEST(LinearSymbologies, TelepenNumericCharactersAndTheirLimits) {
  const struct {
    std::string data;
    uint64_t enabled;
    std::string text;
    uint64_t format = BF_TELEPEN_NUMERIC;
  } kCases[] = {{"'\020A", BF_TELEPEN_NUMERIC, "12A"},
                {"\x14", BF_TELEPEN_NUMERIC, "3X"},
                {"A\x7f", BF_TELEPEN_NUMERIC, "<nothing>"},
                {"A\x7f", kTelepenPair, "A\x7f", BF_TELEPEN},
                {"~\1", BF_TELEPEN, "~\1", BF_TELEPEN}};
  for (const auto& c : kCases) {
    const OnedResult result = LinearZone(test::WidthsOf(BARCODE_TELEPEN, c.data), 2).Read(c.enabled);
    ASSERT_EQ(TextOf(result), c.text) << c.text;
    if (result) {
      EXPECT_EQ(result->format, c.format) << c.text;
    }
  }
}

TEST(LinearSymbologies, AWrongCheckCharacterGivesNothing) {
  // The runs from `first` on are taken from a symbol with other data.
  const struct {
    int symbology;
    const char* data;
    const char* other;
    int first;
    uint64_t format;
    int option2 = 0;
  } kCases[] = {{BARCODE_CODE128B, "abcd", "abce", 30, BF_CODE_128},
                {BARCODE_CODE93, "ABCD", "ABCE", 30, BF_CODE_93},
                {BARCODE_CODE93, "ABCD", "ABCE", 36, BF_CODE_93},
                {BARCODE_EANX, "501234567890", "501234567891", 52, BF_EAN_13},
                {BARCODE_EANX, "9638507", "9638508", 36, BF_EAN_8},
                {BARCODE_MSI_PLESSEY, "12345", "12346", 42, BF_MSI_CODE, 1},
                {BARCODE_CODE11, "1234567890", "1234567891", 72, BF_CODE_11},
                {BARCODE_TELEPEN, "AB", "BB", 28, BF_TELEPEN},
                // The check character of "AE" leaves a sum of 1 modulo 127 under "AF", one off a multiple.
                {BARCODE_TELEPEN, "AF", "AE", 30, BF_TELEPEN}};
  for (const auto& c : kCases) {
    std::vector<int> widths = test::WidthsOf(c.symbology, c.data, c.option2);
    const std::vector<int> other = test::WidthsOf(c.symbology, c.other, c.option2);
    widths.resize(c.first);
    widths.insert(widths.end(), other.begin() + c.first, other.end());
    LinearZone zone(widths, 3);
    zone.specification.verifyCheckDigit = true;
    EXPECT_EQ(TextOf(zone.Read(c.format)), "<nothing>");
  }
}

// An add-on's digits carry no check digit, only the number sets they are printed in: digits taken from another add-on
// from `first` on keep their own sets, which the value of the new digits does not call for.
TEST(LinearSymbologies, AnAddOnWhoseNumberSetsMissItsValueGivesNothing) {
  const struct {
    const char* data;
    const char* other;
    int first;
  } kCases[] = {{"34", "12", 7}, {"51234", "51239", 21}};
  for (const auto& c : kCases) {
    std::vector<int> widths = test::WidthsOf(BARCODE_EANX, c.data);
    const std::vector<int> other = test::WidthsOf(BARCODE_EANX, c.other);
    widths.resize(c.first);
    widths.insert(widths.end(), other.begin() + c.first, other.end());
    EXPECT_EQ(TextOf(LinearZone(widths, 3).Read(kAddOnFormats)), "<nothing>") << c.data;
    EXPECT_EQ(TextOf(LinearZone(test::WidthsOf(BARCODE_EANX, c.other), 3).Read(kAddOnFormats)), c.other);
  }
}

// Every number-set pattern of the add-ons: "0000d" has the check value 3d mod 10, so the ten of them take each
// five-digit pattern once, and the four two-digit values take each pattern of their value mod 4.
TEST(LinearSymbologies, EachAddOnValueIsReadInTheNumberSetsItCallsFor) {
  for (const char* data : {"00000", "00001", "00002", "00003", "00004", "00005", "00006", "00007", "00008", "00009",
                           "51234", "12", "01", "34", "03"}) {
    EXPECT_EQ(TextOf(LinearZone(test::WidthsOf(BARCODE_EANX, data), 3).Read(kAddOnFormats)), data);
  }
  // Rows of number set B count from 10: "51234" has the check value 9 and is printed AABAB; "34" is printed BA. Three
  // digits fail even where they end like a five-digit pattern: "002" has the check value 6 (AAABB) and is ABB.
  const struct {
    std::vector<int> rows;
    const char* text;  // empty: no text
  } kCases[] = {{{5, 1, 12, 3, 14}, "51234"},
                {{5, 1, 12, 13, 4}, ""},
                {{13, 4}, "34"},
                {{3, 14}, ""},
                {{1, 2}, "12"},
                {{1, 2, 3}, ""},
                {{0, 10, 12}, ""}};
  for (const auto& c : kCases) {
    const std::optional<std::string> text = qcr::DecodeEanUpcDigits(kAddOnFormats, c.rows);
    EXPECT_EQ(text.value_or(""), c.text) << c.rows.size();
  }
}

// The number sets of the six left-half digits give the leading digit of EAN-13, and those of the six digits of UPC-E
// its number system and check digit: each of the ten patterns of each table is printed once here.
TEST(LinearSymbologies, EachNumberSetPatternGivesItsDigit) {
  for (char first = '0'; first <= '9'; ++first) {
    const std::string data = first + std::string("12345678901");
    const std::string text = TextOf(LinearZone(test::WidthsOf(BARCODE_EANX, data), 3).Read(BF_EAN_13));
    EXPECT_EQ(text.substr(0, 12), data) << text;
  }
  // Check digits 0 to 9 in number system 0, then in number system 1.
  const char* const kUpcE[] = {"0123462", "0123453", "0123457", "0123452", "0123451", "0123450", "0123459",
                               "0123465", "0123455", "0123458", "1123452", "1123451", "1123450", "1123459",
                               "1123465", "1123455", "1123458", "1123462", "1123453", "1123457"};
  for (int i = 0; i < std::ssize(kUpcE); ++i) {
    const std::string expected = kUpcE[i] + std::string(1, static_cast<char>('0' + i % 10));
    EXPECT_EQ(TextOf(LinearZone(test::WidthsOf(BARCODE_UPCE, kUpcE[i]), 3).Read(BF_UPC_E)), expected);
  }
}

// Each left-half digit of EAN-8 printed in number set B, which is set A read backwards: the digits and the check digit
// are the symbol's, but EAN-8 never prints set B, so a reading in the wrong direction shows like this.
TEST(LinearSymbologies, AnEan8WithADigitOfSetBInItsLeftHalfGivesNothing) {
  constexpr int kGuardModules = 3;
  constexpr int kDigitElements = 4;
  const std::vector<int> valid = test::WidthsOf(BARCODE_EANX, "4932001");
  EXPECT_EQ(TextOf(LinearZone(valid, 3).Read(BF_EAN_8)), "49320015");
  for (const int digit : {0, 3}) {
    std::vector<int> widths = valid;
    const auto first = widths.begin() + kGuardModules + digit * kDigitElements;
    std::reverse(first, first + kDigitElements);
    EXPECT_EQ(TextOf(LinearZone(widths, 3).Read(BF_EAN_8)), "<nothing>") << digit;
  }
}

TEST(LinearSymbologies, CheckDigitModesFollowTheSpecification) {
  const struct {
    int zintMode;
    MSICodeCheckDigitCalculation mode;
    const char* text;
    const char* data = "80523";
  } kCases[] = {
      {0, MSICCDC_NO_CHECK_DIGIT, "80523"},
      {3, MSICCDC_MOD_10, "<nothing>"},
      {2, MSICCDC_MOD_1010, "8052342"},
      {3, MSICCDC_MOD_11, "805238"},
      {4, MSICCDC_MOD_1110, "8052383"},
      // The modulo 11 weights run from 2 to 7 and begin again at the seventh digit from the right.
      {3, MSICCDC_MOD_11, "76543216", "7654321"},
      // A check needs a digit before it, and a double check two; zeros pass every sum on their own.
      {0, MSICCDC_NO_CHECK_DIGIT, "00", "00"},
      {0, MSICCDC_MOD_10, "<nothing>", "0"},
      {0, MSICCDC_MOD_1010, "<nothing>", "00"},
      {0, MSICCDC_MOD_1110, "<nothing>", "00"},
      // Three characters are enough for a double check: one digit and its two check digits.
      {0, MSICCDC_MOD_1010, "182", "182"},
      {0, MSICCDC_MOD_1110, "190", "190"},
      // A mode of no known value passes nothing, not even a symbol with valid modulo 11 and modulo 10 check digits.
      {4, static_cast<MSICodeCheckDigitCalculation>(3), "<nothing>"}};
  for (const auto& c : kCases) {
    LinearZone zone(test::WidthsOf(BARCODE_MSI_PLESSEY, c.data, c.zintMode), 2);
    zone.specification.msiCodeCheckDigitCalculation = c.mode;
    EXPECT_EQ(TextOf(zone.Read(BF_MSI_CODE)), c.text) << c.data << " " << static_cast<int>(c.mode);
    EXPECT_EQ(TextOf(zone.ReadMeasuredRows(BF_MSI_CODE)), c.text) << c.data << " " << static_cast<int>(c.mode);
  }
  // Without a format specification a text is verified modulo 10: the digits alone fail, with their check digit they
  // read.
  for (const auto& [zintMode, text] : {std::pair(0, "<nothing>"), std::pair(1, "805242")}) {
    LinearZone zone(test::WidthsOf(BARCODE_MSI_PLESSEY, "80524", zintMode), 2);
    qcr::DecodeHints hints{.formats = BF_MSI_CODE};
    EXPECT_EQ(TextOf(qcr::DecodeUnitWithOnedDecoder(zone.area, zone.image, {}, hints).result), text) << zintMode;
  }
  // The check digits that a mode verified are reported as they stand in the symbol, the first of a double check first.
  constexpr uint8_t kNone = codec::OneDDetails::kNoCheckDigit;
  const struct {
    int zintMode;
    MSICodeCheckDigitCalculation mode;
    std::array<uint8_t, 2> checkDigits;
  } kCheckDigits[] = {{0, MSICCDC_NO_CHECK_DIGIT, {kNone, kNone}},
                      {3, MSICCDC_MOD_11, {'8', kNone}},
                      {2, MSICCDC_MOD_1010, {'4', '2'}},
                      {4, MSICCDC_MOD_1110, {'8', '3'}}};
  for (const auto& c : kCheckDigits) {
    LinearZone zone(test::WidthsOf(BARCODE_MSI_PLESSEY, "80523", c.zintMode), 2);
    zone.specification.msiCodeCheckDigitCalculation = c.mode;
    const qcr::OnedResult result = zone.Read(BF_MSI_CODE);
    ASSERT_TRUE(result) << static_cast<int>(c.mode);
    EXPECT_EQ(result->oneDDetails.checkDigits, c.checkDigits) << static_cast<int>(c.mode);
  }
  LinearZone code11(test::WidthsOf(BARCODE_CODE11, "0123456789-"), 2);
  code11.specification.verifyCheckDigit = true;
  EXPECT_EQ(TextOf(code11.Read(BF_CODE_11)), "0123456789-06");
  // The C weights return to 1 after 10: the first of eleven data characters weighs 1 (a K of 10 prints as "-").
  LinearZone code11Long(test::WidthsOf(BARCODE_CODE11, "12345678901"), 2);
  code11Long.specification.verifyCheckDigit = true;
  EXPECT_EQ(TextOf(code11Long.Read(BF_CODE_11)), "123456789014-");
  // Ten data characters carry one check character only.
  LinearZone code11Short(test::WidthsOf(BARCODE_CODE11, "1234567890", 1), 2);
  code11Short.specification.verifyCheckDigit = true;
  EXPECT_EQ(TextOf(code11Short.Read(BF_CODE_11)), "12345678901");
  // The verified check characters are reported: C and K from twelve characters on, C alone below.
  for (const auto& [zone, checkDigits] :
       {std::pair(&code11, std::array<uint8_t, 2>{'0', '6'}), {&code11Short, {'1', kNone}}}) {
    const qcr::OnedResult result = zone->Read(BF_CODE_11);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->oneDDetails.checkDigits, checkDigits) << result->text;
  }
  LinearZone code128(test::WidthsOf(BARCODE_CODE128, "1234"), 2);
  code128.specification.includeTrailingCheckDigit = true;
  EXPECT_EQ(BytesOf(code128.Read(BF_CODE_128)), "123482");
}

TEST(LinearSymbologies, TheLabelAgreesWithTheTextWhenVariantsAreEnabledTogether) {
  const struct {
    int symbology;
    std::string data;
    uint64_t enabled;
    std::string text;
    uint64_t format;
  } kCases[] = {{BARCODE_EXCODE39, "ab", kCode39Pair, "+A+B", BF_CODE_39},
                {BARCODE_CODE39, "ABCDEF", BF_CODE_39 | BF_CODE_32, "ABCDEF", BF_CODE_39},
                {BARCODE_TELEPEN, "AB", kTelepenPair, "3839", BF_TELEPEN_NUMERIC},
                {BARCODE_TELEPEN, "A\5", kTelepenPair, "A\5", BF_TELEPEN}};
  for (const auto& c : kCases) {
    LinearZone zone(test::WidthsOf(c.symbology, c.data), 2);
    for (const OnedResult& result : {zone.Read(c.enabled), zone.ReadMeasuredRows(c.enabled)}) {
      ASSERT_EQ(TextOf(result), c.text);
      EXPECT_EQ(result->format, c.format);
    }
  }
}

// One decoder serves a format or the few combinations of one family that a unit may carry; a group of formats, a
// format that no symbol is decoded as, or half of a pair that is read together has none.
TEST(LinearSymbologies, EachFormatFindsTheDecoderThatServesIt) {
  const qcr::QCRIFragmentDecoder* const code39 = &qcr::Code39FragmentDecoder();
  const struct {
    uint64_t format;
    const qcr::QCRIFragmentDecoder* decoder;
  } kCases[] = {
      {BF_CODE_39 | BF_CODE_39_EXTENDED, code39},
      {BF_CODE_32 | BF_CODE_39 | BF_CODE_39_EXTENDED, code39},
      {BF_CODE_32 | BF_CODE_39, code39},
      {BF_CODE_32 | BF_CODE_39_EXTENDED, code39},  // a Code 39 Extended unit where Code 32 is also asked for
      {BF_TWO_DIGIT_ADD_ON, nullptr},
      {BF_FIVE_DIGIT_ADD_ON, nullptr},
      {BF_TWO_DIGIT_ADD_ON | BF_FIVE_DIGIT_ADD_ON, &qcr::EanUpcAddOnFragmentDecoder()},
      {BF_EAN_13 | BF_EAN_8 | BF_UPC_A, &qcr::EanUpcFragmentDecoder()},
      {BF_EAN_13 | BF_UPC_E, nullptr},
      {BF_GS1_DATABAR_TRUNCATED, nullptr},
      {BF_GS1_DATABAR_STACKED, nullptr},
      {BF_GS1_DATABAR_STACKED_OMNIDIRECTIONAL, qcr::GetFragmentDecoderForFormat(BF_GS1_DATABAR_OMNIDIRECTIONAL)},
      {BF_TELEPEN | BF_TELEPEN_NUMERIC, &qcr::TelepenFragmentDecoder()},
      {BF_ONED, nullptr},
      {0, nullptr}};
  for (const auto& c : kCases) EXPECT_EQ(qcr::GetFragmentDecoderForFormat(c.format), c.decoder) << std::hex << c.format;
  EXPECT_NE(qcr::GetFragmentDecoderForFormat(BF_GS1_DATABAR_OMNIDIRECTIONAL), nullptr);
}

// A Code 93 symbol of the given character values, with its two check characters. The encoder shifts only where a
// character needs it, so each character's widths are taken from a symbol that starts with it.
std::vector<int> Code93Widths(const std::vector<int>& values) {
  static const char* const kShifted[] = {"\x01", "\x1b", "!", "a"};  // characters that begin with each shift
  const auto character = [](int value) {
    const std::string data = value < 43 ? std::string(1, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%"[value])
                                        : std::string(kShifted[value - 43]);
    const std::vector<int> widths = test::WidthsOf(BARCODE_CODE93, data);
    return std::vector<int>(widths.begin() + 6, widths.begin() + 12);
  };
  std::vector<int> all = values;
  for (const int maxWeight : {20, 15}) {
    int sum = 0;
    for (size_t i = 0; i < all.size(); ++i) sum += all[all.size() - 1 - i] * static_cast<int>(i % maxWeight + 1);
    all.push_back(sum % 47);
  }
  const std::vector<int> frame = test::WidthsOf(BARCODE_CODE93, "0");
  std::vector<int> widths(frame.begin(), frame.begin() + 6);
  for (const int value : all) std::ranges::copy(character(value), std::back_inserter(widths));
  widths.insert(widths.end(), frame.end() - 7, frame.end());
  return widths;
}

// Shift characters the encoder never writes, even with both check characters right: a shift whose partner has no
// full-ASCII meaning, one followed by another shift, and one in the last data place, which has no partner. Such a
// symbol is a misread one and gives no text, while the pairs an encoder writes still read.
TEST(LinearSymbologies, Code93ShiftsWithoutAMeaningGiveNoText) {
  constexpr const char* kNone = "<nothing>";
  const struct {
    std::vector<int> values;
    std::string text;
  } kCases[] = {{{45, 35}, ":"},      {{46, 10}, "a"},   {{44, 35, 10}, "\177A"},
                {{43, 1}, kNone},     {{44, 36}, kNone}, {{35, 44, 44, 36, 35}, kNone},
                {{45, 25, 1}, kNone}, {{10, 44}, kNone}, {{10, 11, 43}, kNone}};
  for (const auto& c : kCases) {
    EXPECT_EQ(TextOf(LinearZone(Code93Widths(c.values), 2).Read(BF_CODE_93)), c.text) << c.values.size();
  }
}

TEST(LinearSymbologies, DetailsNameTheGuardsAndCheckCharacters) {
  const OnedResult codabar = LinearZone(test::WidthsOf(BARCODE_CODABAR, "B1234D"), 2).Read(BF_CODABAR);
  const OnedResult code93 = LinearZone(test::WidthsOf(BARCODE_CODE93, "TEST93"), 2).Read(BF_CODE_93);
  const std::vector<int> eanWidths = test::WidthsOf(BARCODE_EANX, "501234567890");
  const OnedResult ean = LinearZone(eanWidths, 2).Read(BF_EAN_13);
  ASSERT_TRUE(codabar && code93 && ean);
  EXPECT_EQ(codabar->oneDDetails.startCharacter, 'B');
  EXPECT_EQ(codabar->oneDDetails.stopCharacter, 'D');
  EXPECT_EQ(code93->oneDDetails.checkDigits, (std::array<uint8_t, 2>{'+', '6'}));
  EXPECT_NEAR(ean->oneDDetails.middleGuard.from, 45.0 / 95, 0.01);
  EXPECT_EQ(ean->elementWidths, eanWidths);
  EXPECT_EQ(ean->moduleMatrix.getWidth(), 95);
}

TEST(Code128Text, FunctionCharacters) {
  const auto decode = [](int start, std::vector<int> values) {
    int sum = start;
    for (size_t i = 0; i < values.size(); ++i) sum += static_cast<int>(i + 1) * values[i];
    values.push_back(sum % 103);
    return DecodeCode128Values(start, values).value();
  };
  EXPECT_EQ(decode(104, {100, 100, 33, 100, 33, 33, 100, 100, 33}).text, "\301A\301A");
  EXPECT_EQ(decode(103, {74, 98, 74, 74}).text, "\nj\n");
  EXPECT_EQ(decode(104, {33, 98, 74, 33}).text, "A\nA");
  // FNC1 anywhere but first marks no GS1 symbol: it is left out of the text and is the byte 29 of the bytes.
  const Code128Text innerFnc1 = decode(104, {33, 102, 34});
  EXPECT_EQ(innerFnc1.text, "AB");
  EXPECT_EQ(innerFnc1.bytes,
            "A\x1d"
            "B");
  EXPECT_TRUE(decode(105, {102, 12, 100}).endsWithCodeSetChange);
  // The check value of this one is that of FNC1.
  const Code128Text checkLikeFnc1 = decode(104, {1, 50});
  EXPECT_EQ(checkLikeFnc1.bytes + checkLikeFnc1.check, "!R");
}

// Function characters alone spell no message, however they pass the check; one data character does.
TEST(Code128Text, ReadingsWithoutDataCharacters) {
  const auto decode = [](int start, std::vector<int> values) {
    int sum = start;
    for (size_t i = 0; i < values.size(); ++i) sum += static_cast<int>(i + 1) * values[i];
    values.push_back(sum % 103);
    return DecodeCode128Values(start, values);
  };
  const struct {
    int start;
    std::vector<int> values;
  } kFunctionsAlone[] = {{105, {102}}, {105, {102, 102}}, {105, {102, 100}}, {105, {101, 101}},
                         {104, {102}}, {104, {96, 97}},   {103, {98}},       {103, {101, 101, 99}}};
  for (const auto& c : kFunctionsAlone) EXPECT_FALSE(decode(c.start, c.values)) << c.start << " " << c.values[0];
  EXPECT_EQ(decode(105, {96, 97}).value().text, "9697");
  EXPECT_EQ(decode(105, {102, 1}).value().text, "{GS}01");
  EXPECT_EQ(decode(105, {1}).value().text, "01");
  EXPECT_EQ(decode(104, {102, 17, 102}).value().text, "{GS}1{GS}");
  EXPECT_EQ(decode(103, {93}).value().bytes, "\x1d");  // GS spelled in code set A is data
}

// The left end of a GS1-128 symbol for a GTIN, start C, FNC1 and "01", passes the check with "01" as the check value;
// followed by a stop, as a partial view may meet one, it is no reading.
TEST(LinearSymbologies, Code128OfFunctionCharactersAloneIsNoReading) {
  const std::vector<int> symbol = test::WidthsOf(BARCODE_GS1_128, "[01]09506000134352");
  std::vector<int> leftEnd(symbol.begin(), symbol.begin() + 18);
  leftEnd.insert(leftEnd.end(), symbol.end() - 7, symbol.end());
  for (const int module : {2, 3}) {
    LinearZone zone(leftEnd, module);
    EXPECT_EQ(TextOf(zone.Read(BF_CODE_128)), "<nothing>") << module;
    EXPECT_EQ(TextOf(zone.ReadMeasuredRows(BF_CODE_128)), "<nothing>") << module;
  }
  const struct {
    int symbology;
    std::string data;
    std::string text;
  } kValid[] = {{BARCODE_GS1_128, "[01]09506000134352", "{GS}0109506000134352"},
                {BARCODE_GS1_128, "[90]1", "{GS}901"},
                {BARCODE_CODE128, "7", "7"},
                {BARCODE_CODE128, "12", "12"}};
  for (const auto& c : kValid) {
    LinearZone zone(test::WidthsOf(c.symbology, c.data), 2);
    EXPECT_EQ(TextOf(zone.Read(BF_CODE_128)), c.text) << c.data;
    EXPECT_EQ(TextOf(zone.ReadMeasuredRows(BF_CODE_128)), c.text) << c.data;
  }
}

TEST(LinearSymbologies, ExactPatternLookUps) {
  EXPECT_EQ(FindCode128Pattern(std::array{4, 1, 1, 1, 3, 1}), 102);
  EXPECT_EQ(FindCode93Pattern(std::array{1, 1, 1, 1, 4, 1}), -1);
  EXPECT_EQ(FindEanDigitPattern(std::array{4, 1, 1, 1}), 16);
}

// A doubtful character lowers the confidence by its share of the characters; a doubtful check character, the only
// safeguard of the text, lowers it further. A bar of a character two pixels wider than its four-pixel modules is
// doubtful.
TEST(LinearSymbologies, DoubtfulTelepenCharactersLowerTheConfidence) {
  const std::vector<int> modules = test::WidthsOf(BARCODE_TELEPEN, "TEXT");
  constexpr int kInData = 18;
  // The stop guard has 11 elements and the check character ends in a space.
  const int inCheck = static_cast<int>(modules.size()) - 11 - 2;
  const struct {
    int widened;
    int confidence;
  } kCases[] = {{-1, 100}, {kInData, 69}, {inCheck, 43}};
  for (const auto& c : kCases) {
    std::vector<int> pixels = modules;
    for (int& width : pixels) width *= 4;
    if (c.widened >= 0) pixels[c.widened] += 2;
    const OnedResult result = LinearZone(pixels, 1).Read(BF_TELEPEN);
    ASSERT_EQ(TextOf(result), "TEXT") << c.widened;
    EXPECT_EQ(result->confidence, c.confidence) << c.widened;
  }
}

// Any even grating reads as MSI zeros and passes the check, so a text of zeros needs a better fit and keeps half its
// score; a doubtful digit lowers the score by its share of the digits. The element widened is one of four-pixel
// modules.
TEST(LinearSymbologies, MsiScoresDoubtfulDigitsAndZeros) {
  const struct {
    const char* data;
    int widened;
    int pixels;
    const char* text;
    int confidence = 0;
  } kCases[] = {{"1234", 2, 2, "12344", 77}, {"0000", 0, 1, "00000", 98}, {"0000", 2, 3, "<nothing>"}};
  for (const auto& c : kCases) {
    std::vector<int> widths = test::WidthsOf(BARCODE_MSI_PLESSEY, c.data, 1);
    for (int& width : widths) width *= 4;
    widths[c.widened] += c.pixels;
    LinearZone zone(widths, 1);
    zone.specification.msiCodeCheckDigitCalculation = MSICCDC_MOD_10;
    const OnedResult result = zone.Read(BF_MSI_CODE);
    ASSERT_EQ(TextOf(result), c.text) << c.data;
    if (result) {
      EXPECT_EQ(result->confidence, c.confidence) << c.data;
    }
  }
}

// MSI text building on a fragment of given scores, between end units of 100: a text of zeros needs a lowest score of
// 35 and keeps half its score, others need 15; each digit below 50 takes half its share of the n - 1 = 3 places off.
TEST(LinearSymbologies, MsiTextsNeedTheirLowestScore) {
  const struct {
    const char* digits;
    int first, second;  // the digits' scores
    int score;          // -1: no text
  } kCases[] = {{"00", 35, 90, 14}, {"00", 34, 90, -1}, {"18", 15, 90, 12},
                {"18", 14, 90, -1}, {"18", 49, 60, 40}, {"18", 50, 60, 50}};
  for (const auto& c : kCases) {
    qcr::QCROnedDecoder decoder;
    decoder.mBarcodeFormat = BF_MSI_CODE;
    decoder.m_zoneUnits.fragment.clear();
    const auto add = [&decoder](std::vector<int> modules, int row, int score) {
      qcr::OnedUnit& unit = decoder.AppendUnit();
      unit.SetCandidates({{qcr::OnedPattern::ForRow(modules, row, score)}});
      unit.Best().m_chChar = static_cast<char>('0' + row);
      decoder.m_zoneUnits.fragment.push_back(unit.m_nIndex);
    };
    add({2, 1}, 0, 100);
    add({1, 2, 1, 2, 1, 2, 1, 2}, c.digits[0] - '0', c.first);
    add({1, 2, 1, 2, 1, 2, 1, 2}, c.digits[1] - '0', c.second);
    add({1, 2, 1}, 0, 100);
    qcr::FragmentText text;
    const bool built = qcr::MsiFragmentDecoder().BuildText(decoder, {}, text);
    EXPECT_EQ(built ? text.score : -1, c.score) << c.digits << " " << c.first << " " << c.second;
    if (built) {
      EXPECT_EQ(text.text, c.digits);
    }
  }
}

// Code 11 text building on a fragment of given scores, between end units of 100: the lowest score must be 10 or more,
// and the text scores 0.3 of the characters' mean and 0.7 of the lowest score.
TEST(LinearSymbologies, Code11TextsBlendTheirLowestAndMeanScores) {
  const struct {
    int first, second;
    int score;  // -1: no text
  } kCases[] = {{9, 90, -1}, {10, 90, 22}, {60, 80, 63}};
  for (const auto& c : kCases) {
    qcr::QCROnedDecoder decoder;
    decoder.mBarcodeFormat = BF_CODE_11;
    decoder.m_zoneUnits.fragment.clear();
    const auto add = [&decoder](int row, int score) {
      qcr::OnedUnit& unit = decoder.AppendUnit();
      unit.SetCandidates({{qcr::OnedPattern::ForRow(std::vector{1, 1, 3, 3, 1}, row, score)}});
      unit.Best().m_chChar = static_cast<char>('0' + row);
      decoder.m_zoneUnits.fragment.push_back(unit.m_nIndex);
    };
    add(0, 100);
    add(1, c.first);
    add(2, c.second);
    add(0, 100);
    qcr::FragmentText text;
    const bool built = qcr::Code11FragmentDecoder().BuildText(decoder, {}, text);
    EXPECT_EQ(built ? text.score : -1, c.score) << c.first << " " << c.second;
  }
}

}  // namespace
}  // namespace quorvex::test

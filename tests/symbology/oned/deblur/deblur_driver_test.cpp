#include <gtest/gtest.h>

#include <algorithm>

#include "blurred_profiles.h"
#include "codemodel/code_area.h"
#include "element_fixture.h"
#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {
namespace {

using test::SymbolRequest;

// The counts of the count list, each group read as its best candidate.
std::vector<int> BestCounts(const std::vector<CountEntry>& counts, const std::vector<AmbiguityGroup>& groups) {
  std::vector<int> widths;
  for (const CountEntry& entry : counts) {
    if (entry.group < 0) {
      widths.push_back(entry.count);
    } else if (groups[entry.group].candidateCount > 0) {
      const std::vector<int>& best = groups[entry.group].candidates[0].counts;
      widths.insert(widths.end(), best.begin(), best.end());
    }
  }
  return widths;
}

// Narrow and wide only, as a two-width symbology reads.
std::vector<int> NarrowOrWide(std::vector<int> widths) {
  for (int& w : widths) w = w > 1 ? 3 : 1;
  return widths;
}

// What one run of the driver gives back.
struct DriverOutput {
  int result = -1;
  int binary = 0;
  std::vector<CountEntry> counts;
  std::vector<AmbiguityGroup> groups;
  std::vector<DeblurElement> elements;
  int moduleSize = 0;
};

DriverOutput RunDriver(OneD_Debluring& deblurring, FormatFamily family, BarcodeFormat request) {
  QCR_CodeArea area;
  area.format = BarcodeFormatContainer(family);
  DriverOutput out;
  out.result = deblurring.DeblurAndDecode(&area, out.binary, out.counts, out.groups, out.elements, out.moduleSize,
                                          request, 0, nullptr);
  return out;
}

struct DeblurDriverCase {
  const char* name;
  SymbolRequest request;
  BarcodeFormat format;
  int readingMode;
  double sigma;
};

TEST(BlurredDriver, TurnsBlurredProfilesIntoTheirModuleCounts) {
  constexpr int kPixelsPerModule = 4;
  const SymbolRequest ean{.symbology = BARCODE_EANX, .data = "501234567890"};
  const SymbolRequest code128{.symbology = BARCODE_CODE128, .data = "Blur-128"};
  const DeblurDriverCase kCases[] = {
      {"EAN-13 in one pass", ean, BF_EAN_13 | BF_UPC_A, 0, 2.0},
      {"EAN-13 from its guards", ean, BF_EAN_13 | BF_UPC_A, 3, 2.0},
      {"EAN-13 by level", ean, BF_EAN_13 | BF_UPC_A, 4, 2.0},
      {"Code 128 by level", code128, BF_CODE_128, 4, 2.4},
      {"Code 39 by level", {.symbology = BARCODE_CODE39, .data = "BLUR39"}, BF_CODE_39, 4, 2.4},
      {"ITF in one pass", {.symbology = BARCODE_C25INTER, .data = "12345678"}, BF_ITF, 0, 2.4},
      {"ITF in passes", {.symbology = BARCODE_C25INTER, .data = "12345678"}, BF_ITF, 6, 2.4},
  };
  const std::vector<DirectionHint> forwards = {{.leftEvidence = 30, .rightEvidence = 0, .formats = ~BarcodeFormat{0}}};
  for (const DeblurDriverCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> truth = test::RunWidths(test::EncodeModules(c.request));
    OneD_Debluring deblurring(test::BlurredSymbol(c.request, kPixelsPerModule, c.sigma));
    deblurring.m_hintRecords = &forwards;
    deblurring.PrepareBarRecords(false);
    deblurring.m_readingMode = c.readingMode;
    deblurring.m_targetFormat = c.format;
    const DriverOutput out = RunDriver(deblurring, family::kOneD, BF_ONED);
    ASSERT_EQ(out.result, 0);
    const std::vector<int> read = BestCounts(out.counts, out.groups);
    // Code 39 and ITF are read as two widths from the start.
    const bool twoWidths = c.format == BF_CODE_39 || c.format == BF_ITF;
    EXPECT_EQ(out.binary != 0, twoWidths);
    EXPECT_EQ(twoWidths ? NarrowOrWide(read) : read, twoWidths ? NarrowOrWide(truth) : truth);
    EXPECT_EQ(out.elements.size(), truth.size());
    EXPECT_NEAR(out.moduleSize, kPixelsPerModule, 1);
  }
}

// Without a target format the first pass tells from the counts it has just assigned whether the symbol has two
// widths only. Read with four, the wide elements of a two-width symbol make characters of other symbologies.
TEST(BlurredDriver, FindsTwoWidthsWithoutATargetFormat) {
  struct Case {
    SymbolRequest request;
    bool twoWidths;
  };
  const Case kCases[] = {
      {{.symbology = BARCODE_C25INTER, .data = "12345678"}, true},
      {{.symbology = BARCODE_C25INTER, .data = "9081726354"}, true},
      {{.symbology = BARCODE_CODE128, .data = "Blur-128"}, false},
      {{.symbology = BARCODE_CODE93, .data = "BLUR93"}, false},
  };
  for (const Case& c : kCases) {
    for (const double sigma : {1.2, 2.0}) {
      SCOPED_TRACE(testing::Message() << c.request.data << ", sigma " << sigma);
      const std::vector<int> truth = test::RunWidths(test::EncodeModules(c.request));
      OneD_Debluring deblurring(test::BlurredSymbol(c.request, 4, sigma));
      deblurring.PrepareBarRecords(false);
      deblurring.m_readingMode = 0;
      const DriverOutput out = RunDriver(deblurring, family::kOneD, BF_ONED);
      ASSERT_EQ(out.result, 0);
      EXPECT_EQ(out.binary != 0, c.twoWidths);
      if (c.twoWidths) {
        EXPECT_EQ(NarrowOrWide(BestCounts(out.counts, out.groups)), NarrowOrWide(truth));
      }
    }
  }
}

TEST(BlurredDriver, GivesUpWithoutADirectionForCode93OrWithoutRecords) {
  const SymbolRequest code93{.symbology = BARCODE_CODE93, .data = "BLUR93"};
  OneD_Debluring deblurring(test::BlurredSymbol(code93, 4, 2.4));
  deblurring.PrepareBarRecords(false);
  deblurring.m_targetFormat = BF_CODE_93;
  int binary = 7;
  std::vector<CountEntry> counts{{1, -1}};
  std::vector<AmbiguityGroup> groups(1);
  std::vector<DeblurElement> elements(1);
  int moduleSize = 9;
  EXPECT_EQ(deblurring.DeblurAndDecode(nullptr, binary, counts, groups, elements, moduleSize, BF_ONED, 0, nullptr), -1);
  EXPECT_TRUE(counts.empty() && groups.empty() && elements.empty());
  EXPECT_EQ(moduleSize, 0);
  deblurring.m_targetFormat = BF_NULL;
  deblurring.m_bars.clear();
  EXPECT_EQ(deblurring.DeblurAndDecode(nullptr, binary, counts, groups, elements, moduleSize, BF_ONED, 0, nullptr), -1);
}

// A profile of large modules is read from a halved image; the module size is still the area's.
TEST(BlurredDriver, GivesTheModuleSizeOfTheAreaAfterHalvingTheImage) {
  const SymbolRequest ean{.symbology = BARCODE_EANX, .data = "501234567890"};
  OneD_Debluring deblurring(test::BlurredSymbol(ean, 14, 4.0));
  deblurring.PrepareBarRecords(false);
  ASSERT_FLOAT_EQ(deblurring.m_scale, 0.5f);
  deblurring.m_readingMode = 4;
  deblurring.m_targetFormat = BF_EAN_13 | BF_UPC_A;
  int binary = 0;
  std::vector<CountEntry> counts;
  std::vector<AmbiguityGroup> groups;
  std::vector<DeblurElement> elements;
  int moduleSize = 0;
  ASSERT_EQ(deblurring.DeblurAndDecode(nullptr, binary, counts, groups, elements, moduleSize, BF_ONED, 0, nullptr), 0);
  EXPECT_NEAR(moduleSize, 14, 2);
}

// DataBar Expanded with an odd number of characters ends in a pair without its second character; its modules are
// still counted from the elements, so the module size is the symbol's. The band is cut two modules beyond the
// symbol, as the deep analysis cuts it.
TEST(BlurredDriver, MeasuresTheModuleOfDataBarExpandedFromItsElementCount) {
  constexpr int kPixelsPerModule = 5;
  constexpr int kMarginModules = 2;
  constexpr BarcodeFormat kDataBar = 0x3f800;
  const char* const kData[] = {
      "[01]98898765432106",              // 5 characters, 57 elements
      "[01]98898765432106[10]AB",        // 7 characters, 79 elements
      "[01]98898765432106[3202]012345",  // 8 characters, 87 elements
      "[01]93467905409459[10]OCJ2197",   // 9 characters, 99 elements
  };
  for (const char* data : kData) {
    SCOPED_TRACE(data);
    const SymbolRequest request{.symbology = BARCODE_DBAR_EXP, .data = data, .inputMode = GS1_MODE};
    OneD_Debluring deblurring(test::BlurredSymbol(request, kPixelsPerModule, 3.5, kMarginModules));
    deblurring.PrepareBarRecords(false);
    const DriverOutput out = RunDriver(deblurring, family::kDataBar, kDataBar);
    ASSERT_EQ(out.result, 0);
    ASSERT_EQ(out.elements.size(), test::RunWidths(test::EncodeModules(request)).size());
    EXPECT_EQ(out.moduleSize, kPixelsPerModule);
  }
}

// A DataBar row of fewer than 21 records holds at most one finder and one character (34 modules); the module size
// is taken from that span. Below 10 records there is nothing to measure.
TEST(BlurredDriver, MeasuresTheModuleOfAShortDataBarRowAsOneFinderAndCharacter) {
  constexpr int kPixelsPerModule = 5;
  const std::vector<int> counts = {3, 1, 2, 4, 1, 3, 3, 2, 4, 4, 3, 4};  // 12 elements, 34 modules
  for (const size_t elements : {counts.size(), size_t{8}}) {
    std::vector<int> widths;
    for (size_t k = 0; k < elements; ++k) widths.push_back(counts[k] * kPixelsPerModule);
    OneD_Debluring deblurring(test::BarsImage(widths));
    deblurring.m_bars = test::ElementRecords(widths);
    const DriverOutput out = RunDriver(deblurring, family::kDataBar, 0x3f800);
    if (elements < 9) {
      EXPECT_EQ(out.result, -1);
      continue;
    }
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(out.moduleSize, kPixelsPerModule);
  }
}

TEST(BlurredDriver, ProposesFormatsByElementCount) {
  struct Count {
    int elements;
    std::vector<BarcodeFormat> formats;
  };
  const Count kCounts[] = {{59, {BF_EAN_13 | BF_UPC_A, BF_CODE_39}},
                           {33, {BF_UPC_E}},
                           {27, {BF_ITF}},
                           {43, {BF_CODE_128, BF_CODE_93}},
                           {13, {}}};
  for (const Count& c : kCounts) {
    std::vector<BarcodeFormat> formats;
    GetCandidateFormatsByElementCount(formats, c.elements);
    EXPECT_EQ(formats, c.formats) << c.elements;
  }
}

// A Code 39 area of 29 elements, its start-stop character at both ends (1 3 1 1 3 1 3 1 1, read from the outside
// in at the back). An end scores 100, 90 with a wide outermost element, less 10 for each other element that differs,
// and counts only above 70; a mean above 70 of both ends reads forward. Elements 3 to 5 differ as well in the
// backward pattern, so changing them lowers only the forward scores.
TEST(BlurredDriver, TellsTheDirectionOfCode39FromItsStartAndStop) {
  constexpr int kStartStop[9] = {1, 3, 1, 1, 3, 1, 3, 1, 1};
  struct Case {
    const char* name;
    bool reversed;
    std::vector<int> differing;  // positions from each end, counted from the outside, read otherwise
    int outermost;
    BarcodeFormat format;
    int direction;
  };
  const Case kCases[] = {
      {"forward", false, {}, 1, BF_CODE_39, 1},
      {"reversed", true, {}, 1, BF_CODE_39, -1},
      {"one element off at each end: 90", false, {4}, 1, BF_CODE_39, 1},
      {"a wide outermost element and one off: 80", false, {4}, 3, BF_CODE_39, 1},
      {"three off at each end: 70 counts nothing", false, {3, 4, 5}, 1, BF_CODE_39, 0},
      {"reversed, two off at each end: 80", true, {3, 4}, 1, BF_CODE_39, -1},
      {"not Code 39", false, {}, 1, BF_CODE_93, 0},
  };
  for (const Case& c : kCases) {
    std::vector<int> counts(29, 1);
    for (int j = 0; j < 9; ++j) {
      const bool off = std::find(c.differing.begin(), c.differing.end(), j) != c.differing.end();
      const auto place = [&](int k, int expected) { counts[k] = off ? 4 - expected : expected; };
      place(j, kStartStop[c.reversed ? 8 - j : j]);
      place(28 - j, kStartStop[c.reversed ? j : 8 - j]);
    }
    counts[0] = counts[28] = c.outermost;
    OneD_Debluring deblurring(QVMatrix(2, 10, 255));
    deblurring.m_bars = test::ElementRecords(std::vector<int>(29, 4), 4.0);
    for (int k = 0; k < 29; ++k) deblurring.m_bars[k].assignedCount = counts[k];
    EXPECT_EQ(deblurring.FindCode39Direction(c.format), c.direction) << c.name;
  }
}

// An EAN-13 symbol drawn with modules of 10 pixels up to its centre guard and of `right` pixels after it, as a
// symbol seen at a slant. When the guards differ by more than a tenth, the module size of every element runs along
// the lines through them from the first pass on, and the symbol reads; otherwise one module size serves all.
TEST(BlurredDriver, LetsTheModuleSizeRunAlongTheGuardsOfASlantedEan13) {
  const std::vector<int> truth =
      test::RunWidths(test::EncodeModules({.symbology = BARCODE_EANX, .data = "501234567890"}));
  for (const double right : {10.0, 10.5, 12.0}) {
    SCOPED_TRACE(right);
    std::vector<std::uint8_t> pixels;
    for (size_t k = 0; k < truth.size(); ++k) {
      const long width = std::lround(truth[k] * (k < 30 ? 10.0 : right));
      pixels.insert(pixels.end(), width, k % 2 == 0 ? kInk : 0);
    }
    QVMatrix row(1, static_cast<int>(pixels.size()));
    for (size_t x = 0; x < pixels.size(); ++x) row.at(static_cast<int>(x), 0) = pixels[x];
    OneD_Debluring deblurring(test::BlurredRow(row, 1, 2.0, 120));
    deblurring.PrepareBarRecords(false);
    deblurring.m_readingMode = 0;
    deblurring.m_targetFormat = BF_EAN_13 | BF_UPC_A;
    const DriverOutput out = RunDriver(deblurring, family::kOneD, BF_ONED);
    ASSERT_EQ(out.result, 0);
    EXPECT_EQ(BestCounts(out.counts, out.groups), truth);
    const std::vector<OnedDeblurBar>& bars = deblurring.m_bars;
    if (right == 10.0) {
      EXPECT_DOUBLE_EQ(bars[0].localModuleSize, bars[58].localModuleSize);
    } else {
      EXPECT_LT(bars[0].localModuleSize, bars[29].localModuleSize);
      EXPECT_LT(bars[30].localModuleSize, bars[58].localModuleSize);
    }
  }
}

}  // namespace
}  // namespace quorvex::qcr

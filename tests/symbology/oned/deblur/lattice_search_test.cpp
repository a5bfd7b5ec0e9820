/*
 * Checks the lattice search on blurred EAN rows, on input it must refuse and on a hand-drawn
 * profile. ExtractEdgeSegments turns the row into segments, the hypotheses, and LatticeSearch
 * judges one of them at a time, writing its verdict into the segment and the coloured elements
 * into m_bars. The driver test goes through DeblurAndDecode instead and reads the counts from the
 * elements it returns. The expected counts are the run widths of the same symbol before blurring.
 */
#include <gtest/gtest.h>

#include <string>

#include "blurred_profiles.h"
#include "symbology/oned/deblur/ambiguity_groups.h"
#include "symbology/oned/deblur/deblur_driver.h"
#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {
namespace {

using test::SymbolRequest;

// Joins the widths without a separator, so {1, 1, 1, 3} becomes 1113. Two lists can be told apart
// this way as long as their widths have one digit, which holds for EAN, whose elements are one to
// four modules wide.
std::string Digits(const std::vector<int>& widths) {
  std::string out;
  for (int w : widths) out += std::to_string(w);
  return out;
}

// The module counts of the first hypothesis that the lattice colours into digits, or none.
std::string LatticeCounts(OneD_Debluring& deblurring, std::vector<LatticeSegment>& segments) {
  deblurring.m_preparationMode = 4;
  deblurring.ExtractEdgeSegments(segments);
  for (LatticeSegment& segment : segments) {
    // A search that gives up leaves m_bars as it found it, so without this the bars of an earlier
    // hypothesis would remain.
    deblurring.m_bars.clear();
    deblurring.LatticeSearch(deblurring.m_moduleRecords, deblurring.m_latticeWork, deblurring.m_latticeBars, segment);
    if (segment.verdict != 1 || deblurring.m_bars.empty()) continue;
    std::vector<int> counts;
    for (const OnedDeblurBar& e : deblurring.m_bars) counts.push_back(e.assignedCount);
    return Digits(counts);
  }
  return {};
}

struct LatticeSearchCase {
  const char* name;
  SymbolRequest request;
  BarcodeFormat format;
  int pixelsPerModule;
  double sigma;
};

// Blurred until the narrow elements beside wide ones have no turning point of their own.
const LatticeSearchCase kLatticeSearchCases[] = {
    {"EAN-13", {.symbology = BARCODE_EANX, .data = "501234567890"}, BF_EAN_13, 4, 3.0},
    {"UPC-A as EAN-13", {.symbology = BARCODE_EANX, .data = "012345678905"}, BF_EAN_13, 4, 3.0},
    {"EAN-8", {.symbology = BARCODE_EANX, .data = "1234567"}, BF_EAN_8, 4, 3.0},
};

TEST(LatticeSearch, FindsTheSymbolAndColoursItsModulesIntoItsDigits) {
  for (const LatticeSearchCase& c : kLatticeSearchCases) {
    SCOPED_TRACE(c.name);
    const std::vector<int> truth = test::RunWidths(test::EncodeModules(c.request));
    OneD_Debluring deblurring(test::BlurredSymbol(c.request, c.pixelsPerModule, c.sigma));
    std::vector<LatticeSegment> segments;
    const std::string counts = LatticeCounts(deblurring, segments);
    // LatticeCounts fills the segments, so it has to run first, and front() on an empty list would
    // be undefined. The format is checked on the first segment, while the counts may come from a
    // later one.
    ASSERT_FALSE(segments.empty());
    EXPECT_EQ(segments.front().format, c.format);
    EXPECT_EQ(counts, Digits(truth));
  }
}

TEST(LatticeSearch, DrivesTheCountsOfReadingModeSevenFromTheLattice) {
  const LatticeSearchCase& c = kLatticeSearchCases[0];
  const std::vector<int> truth = test::RunWidths(test::EncodeModules(c.request));
  OneD_Debluring deblurring(test::BlurredSymbol(c.request, c.pixelsPerModule, c.sigma));
  std::vector<LatticeSegment> segments;
  deblurring.m_preparationMode = 4;
  deblurring.ExtractEdgeSegments(segments);
  std::string read;
  for (LatticeSegment& segment : segments) {
    deblurring.m_readingMode = 7;
    deblurring.m_targetFormat = segment.format;
    int binary = 0;
    int moduleSize = 0;
    std::vector<CountEntry> counts;
    std::vector<AmbiguityGroup> groups;
    std::vector<DeblurElement> elements;
    const int status =
        deblurring.DeblurAndDecode(nullptr, binary, counts, groups, elements, moduleSize, segment.format, 0, &segment);
    if (segment.verdict == -1) {
      // A hypothesis the lattice gave up on yields nothing, whatever an earlier one left behind.
      EXPECT_EQ(status, -1);
      continue;
    }
    // A hypothesis that fails here is no test failure. The loop tries the next, and if none
    // succeeds, read stays empty and the last comparison fails.
    if (status != 0 || segment.verdict != 1) continue;
    EXPECT_EQ(elements.size(), truth.size());
    EXPECT_EQ(moduleSize, c.pixelsPerModule);
    std::vector<int> widths;
    for (const DeblurElement& e : elements) widths.push_back(e.count);
    read = Digits(widths);
    break;
  }
  EXPECT_EQ(read, Digits(truth));
}

TEST(LatticeSearch, GivesUpOnTooFewElementsAndFlatProfiles) {
  QVMatrix flat(8, 400, 200);
  OneD_Debluring deblurring(flat);
  std::vector<LatticeSegment> segments;
  deblurring.ExtractEdgeSegments(segments);
  EXPECT_TRUE(segments.empty());

  LatticeSegment segment(0, 5);
  // The segment covers records 0 to 5. The three elements in m_bars are markers that must survive
  // when the search gives up.
  deblurring.m_latticeBars.assign(9, OnedDeblurBar{});
  deblurring.m_bars.assign(3, OnedDeblurBar{});
  deblurring.LatticeSearch(deblurring.m_moduleRecords, deblurring.m_latticeWork, deblurring.m_latticeBars, segment);
  EXPECT_EQ(segment.verdict, -1);
  EXPECT_EQ(deblurring.m_bars.size(), 3u);
  // The grid has 95 entries, the module count of an EAN-13, even after giving up, so its size does
  // not tell whether a grid was laid.
  EXPECT_EQ(deblurring.m_moduleRecords.size(), 95u);
}

// A hand-drawn EAN-13 profile of light level 160 with dark samples only at the centres of the end guards' bar
// modules (pitch 2 from sample 100), and lattice records that take no module: the search measures the guards from
// the module centres and then gives up on the dark ratio, before anything else touches what it measured.
TEST(LatticeSearch, LaysTheGridFromTheEndsAndMeasuresTheGuardContrast) {
  struct Case {
    const char* name;
    int closingSpaceLevel;  // at the centre of module 93
    int records;
    bool strong;
  };
  const Case kCases[] = {{"contrast 100 at both ends", 160, 12, true},
                         {"99 at the closing end", 159, 12, false},
                         {"nine records: no grid", 160, 9, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The matrix holds the inverse of the light level: 160 is stored as 95 and a dark 60 as 195.
    QVMatrix row(4, 400, 255 - 160);
    for (int module : {0, 2, 92, 94})
      for (int y = 0; y < 4; ++y) row.at(101 + 2 * module, y) = 255 - 60;
    // Module 93 has its centre at sample 101 + 186 = 287, between the bars 92 and 94. Against
    // their level of 60 it gives 160 - 60 = 100, just enough, or 159 - 60 = 99, too little.
    for (int y = 0; y < 4; ++y) row.at(101 + 2 * 93, y) = static_cast<uint8_t>(255 - c.closingSpaceLevel);
    OneD_Debluring deblurring(row);
    deblurring.ComputeProjection();
    deblurring.m_latticeBars.assign(c.records, OnedDeblurBar{});
    for (OnedDeblurBar& bar : deblurring.m_latticeBars) bar.latticeEligible = false;
    deblurring.m_bars.assign(3, OnedDeblurBar{});
    LatticeSegment segment(0, c.records - 1);
    segment.startPixel = 100;
    // The end is inclusive: samples 100 to 289 are 190, or 95 modules of 2.
    segment.endPixel = 289;
    segment.startModule = 0;
    segment.endModule = 95;
    segment.kind = 1;
    deblurring.LatticeSearch(deblurring.m_moduleRecords, deblurring.m_latticeWork, deblurring.m_latticeBars, segment);
    const ModuleGrid& modules = deblurring.m_moduleRecords;
    ASSERT_EQ(modules.size(), 95u);
    EXPECT_EQ(segment.verdict, -1);
    EXPECT_EQ(deblurring.m_bars.size(), 3u);
    if (c.records < 10) {
      EXPECT_EQ(modules[0].firstPixel, -1);
      continue;
    }
    EXPECT_EQ(std::make_pair(modules[0].firstPixel, modules[0].lastPixel), std::make_pair(100, 102));
    EXPECT_EQ(std::make_pair(modules[94].firstPixel, modules[94].lastPixel), std::make_pair(288, 290));
    EXPECT_EQ(deblurring.m_strongGuards, c.strong);
  }
}

}  // namespace
}  // namespace quorvex::qcr

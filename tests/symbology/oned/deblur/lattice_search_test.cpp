#include <gtest/gtest.h>

#include <string>

#include "blurred_profiles.h"
#include "symbology/oned/deblur/ambiguity_groups.h"
#include "symbology/oned/deblur/deblur_driver.h"
#include "symbology/oned/deblur/deblurring.h"

namespace quorvex::qcr {
namespace {

using test::SymbolRequest;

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
  deblurring.m_latticeBars.assign(9, OnedDeblurBar{});
  deblurring.m_bars.assign(3, OnedDeblurBar{});
  deblurring.LatticeSearch(deblurring.m_moduleRecords, deblurring.m_latticeWork, deblurring.m_latticeBars, segment);
  EXPECT_EQ(segment.verdict, -1);
  EXPECT_EQ(deblurring.m_bars.size(), 3u);
  EXPECT_EQ(deblurring.m_moduleRecords.size(), 95u);
}

}  // namespace
}  // namespace quorvex::qcr

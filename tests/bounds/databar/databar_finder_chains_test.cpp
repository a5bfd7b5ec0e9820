#include "bounds/databar/databar_finder_chains.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <vector>

#include "bounds/databar/databar_scan_frame.h"
#include "quorvex/barcode_format.h"
#include "support/code_areas.h"

namespace quorvex::qcr {
namespace {

using FinderModules = std::array<int, 5>;
constexpr FinderModules kOmniFinder0 = {3, 8, 2, 1, 1}, kOmniFinder1 = {3, 5, 5, 1, 1};

// Runs of three pixels, ink first, with an omnidirectional finder (a module of three pixels) starting at run `finder`,
// across 20 rows. On rows 4 to 7 and 12 to 15 the finder's third element is a pixel wider when `unevenMiddle`; the
// last run takes up the difference.
QVMatrix DrawFinderAmongRuns(int runCount, int finder, const FinderModules& modules, bool unevenMiddle) {
  constexpr int kPixels = 3, kRows = 20;
  const int finderModules = std::accumulate(modules.begin(), modules.end(), 0);
  const int width = (runCount - 5 + finderModules) * kPixels + (unevenMiddle ? 1 : 0);
  QVMatrix image(kRows, width);
  for (int y = 0; y < kRows; ++y) {
    for (int i = 0, x = 0; i < runCount; ++i) {
      int run = i >= finder && i < finder + 5 ? modules[i - finder] * kPixels : kPixels;
      if (unevenMiddle && i == finder + 2 && (y / 4) % 2 == 1) ++run;
      if (i == runCount - 1) run = width - x;
      if (i % 2 == 0) image.Fill({x, y, run, 1}, kInk);
      x += run;
    }
  }
  return image;
}

// A line of 21 to 29 runs is one row of a stacked symbol, whose finder has a character of eight runs on either side;
// elsewhere an omnidirectional finder may start anywhere. The same finder on every line makes one chain, also when
// the widest element of finder 1, whose two middle elements are equally wide, changes from line to line.
TEST(DataBarFinderChains, FollowAFinderDownTheLinesWhereItCanStand) {
  constexpr struct {
    int runs, finder;
    bool found;
    FinderModules modules = kOmniFinder0;
    int value = 0;
    bool unevenMiddle = false;
  } kCases[] = {{25, 0, false},
                {25, 7, false},
                {25, 8, true},
                {25, 13, true},
                {25, 14, false},
                {31, 0, true},
                {20, 0, true},
                {20, 15, true},
                {20, 6, true, kOmniFinder1, 1, false},
                {20, 6, true, kOmniFinder1, 1, true}};
  for (const auto& [runCount, finder, found, modules, value, unevenMiddle] : kCases) {
    SCOPED_TRACE(testing::Message() << finder << " of " << runCount << ", value " << value << ", uneven "
                                    << unevenMiddle);
    const QVMatrix image = DrawFinderAmongRuns(runCount, finder, modules, unevenMiddle);
    const DataBarProber prober(image, false);
    std::vector<DataBarProbeLineSet> sets;
    for (int y = 2; y < 20; y += 4) sets.emplace_back(prober.Probe({0, y}, {image.GetCols() - 1, y}));
    const auto chains = ChainFinderCandidates(sets, ProbeLineKind::Base, -1);
    const auto omni = std::ranges::find_if(
        chains, [](const DataBarFinderChain& chain) { return chain.front().kind == DataBarKind::Omnidirectional; });
    ASSERT_EQ(omni != chains.end(), found);
    if (!found) continue;
    ASSERT_EQ(omni->size(), sets.size());
    EXPECT_EQ(omni->front().runs.front().index, finder);
    EXPECT_EQ(omni->front().match.value, value);
    const ChainSimilarity similarity = CheckChainSimilarity(*omni);
    EXPECT_EQ(similarity.counted, 5);
    EXPECT_NEAR(similarity.meanModule, 3, 0.1);
  }
}

// Five lines at 0.1 .. 0.9 of the height while the module is unknown; with a module, one line every eight modules.
// Both finders of a row are found on all of them.
TEST(DataBarScanFrame, LaysALineEveryEightModulesAndFindsBothFindersOnThem) {
  constexpr int kModule = 3;
  const test::Picture picture = test::DrawSymbol({BARCODE_DBAR_OMN, "2001234567890"}, kModule);
  const QCR_CodeArea area = test::UprightArea(picture, family::kDataBar, kModule);
  const QVMatrix image = test::Binary(picture);
  const QV_Quad quad(area.GetVertices());
  // The picture's frame is 98 pixels high: eight lines for a module of 1.5, five for one of 1 or less.
  constexpr struct {
    float module;
    int firstLine, lastLine;
  } kCases[] = {{-1, 10, 88}, {0.5f, 10, 88}, {1, 10, 88}, {1.5f, 6, 92}};
  for (const auto& [module, firstLine, lastLine] : kCases) {
    SCOPED_TRACE(module);
    DataBarScanFrame frame(DataBarProber(image, false), quad, module);
    DataBarFinderHits hits;
    ASSERT_TRUE(frame.SearchFinders(hits));
    ASSERT_EQ(hits.size(), 2u);
    for (const DataBarFinderHit& hit : hits) {
      EXPECT_EQ(hit.kind, DataBarKind::Omnidirectional);
      EXPECT_GT(hit.score, 60);
      EXPECT_NEAR(hit.moduleSize, kModule, 0.1);
      EXPECT_EQ(hit.minRowOffset, firstLine);
      EXPECT_EQ(hit.maxRowOffset, lastLine);
    }
    EXPECT_TRUE(hits[0].endPosition < hits[1].startPosition || hits[1].endPosition < hits[0].startPosition);
  }
}

}  // namespace
}  // namespace quorvex::qcr

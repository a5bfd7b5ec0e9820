#include <gmock/gmock.h>

#include <cmath>
#include <limits>
#include <vector>

#include "rectify/qr_module_splitter.h"
#include "support/matrix_codes.h"

namespace quorvex::qcr {

// Reaches the anchoring of boundaries to a finder line and the finder records of a splitter over a blank image.
struct QRModuleSplitterProbe {
  explicit QRModuleSplitterProbe(QVMatrix image = QVMatrix(60, 60, 255), QVRef<QCR_CodeArea> area = {})
      : splitter(image, area ? area : MakeRef<QCR_CodeArea>(image.GetCols(), image.GetRows()), nullptr, nullptr, 6.0f) {
  }

  void Anchor(EdgeList& list, const codec::qrcode::FinderLineRecord& line, int offset, int tolerance) const {
    splitter.AnchorToFinderLine(list, line, offset, true, tolerance);
  }
  const std::array<CodeAreaFinderPattern, 4>& WriteFinderRecords(int modules, int modulePixels) {
    splitter.m_nColumns = modules;
    splitter.m_nModulePixels = modulePixels;
    ModuleCentres centres(modules, std::vector<QVPointF>(modules));
    for (int r = 0; r < modules; ++r) {
      for (int c = 0; c < modules; ++c) centres[r][c] = {10.0f * c, 10.0f * r};
    }
    splitter.WriteFinderRecords(centres);
    return splitter.m_codeArea->qr.finders;
  }
  // Lays out a split of n modules whose rows have the column boundaries `xs` and whose columns have the row
  // boundaries `ys`, each module bounded by the entries of its own index.
  BoundaryIndices LayOut(int n, int modulePixels, const std::vector<std::vector<int>>& xs,
                         const std::vector<std::vector<int>>& ys) {
    splitter.m_nColumns = splitter.m_nRows = n;
    splitter.m_nModulePixels = modulePixels;
    splitter.m_nMaxX = splitter.m_image.GetCols() - 1;
    splitter.m_nMaxY = splitter.m_image.GetRows() - 1;
    for (int axis = 0; axis < 2; ++axis) {
      splitter.m_edgeLists[axis].clear();
      for (const std::vector<int>& positions : axis == 0 ? xs : ys) {
        EdgeList& list = splitter.m_edgeLists[axis].emplace_back();
        for (const int pos : positions) list.push_back({.pos = pos});
      }
    }
    BoundaryIndices boundaries(n, std::vector<QVPoint>(n));
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) boundaries[r][c] = {c, r};
    }
    return boundaries;
  }
  QVMatrix FillMargin(const BoundaryIndices& boundaries) const {
    const int side = (splitter.m_nColumns + 2) * splitter.m_nModulePixels;
    QVMatrix output(side, side, 0);
    splitter.FillMargin(output, boundaries);
    return output;
  }
  const QuadPoints& SetSplitCorners(const BoundaryIndices& boundaries) {
    splitter.SetSplitCorners(boundaries);
    return splitter.GetResultCorners();
  }
  void InitGrid() { splitter.InitGrid(); }
  // Puts `first` before the candidates found.
  void PutFirst(QRCandidate first) { splitter.m_candidates.insert(splitter.m_candidates.begin(), std::move(first)); }
  bool DecodeSampledModules(int scale) { return splitter.DecodeSampledModules(scale); }

  // The names (confidences) of the candidates in the order that the split takes them.
  std::vector<int> PreferredOrder(std::vector<QRCandidate> candidates) {
    splitter.m_candidates = std::move(candidates);
    splitter.PreferCandidate();
    std::vector<int> names;
    for (const QRCandidate& c : splitter.m_candidates) names.push_back(c.confidence);
    return names;
  }

  QRModuleSplitter splitter;
};

namespace {

using testing::ElementsAreArray;

EdgeList Entries(std::initializer_list<int> positions) {
  EdgeList list;
  for (const int pos : positions) list.push_back({.pos = pos, .crossPos = 50, .mark = 1});
  return list;
}

std::vector<int> Positions(const EdgeList& list) {
  std::vector<int> positions;
  for (const EdgeCandidate& e : list) positions.push_back(e.pos);
  return positions;
}

// A row through the bottom-left finder pattern of a 25-module symbol, whose outer ring gave the boundaries 0 and 7
// (offset 18) and whose inner rings gave nothing: the nine boundaries found between them give way to the six that
// the pattern has there, evenly spaced.
TEST(QRSplitterAnchors, RespacesTheBoundariesBetweenTheRingEdgesOfAFinderLine) {
  QRModuleSplitterProbe probe;
  const int offset = 25 - 7;
  codec::qrcode::FinderLineRecord line{.moduleLine = 2, .rings = {{{101, 50}, {169, 50}}, {{-1, 50}, {0, 50}}}};
  // 100 is nearer 101 than 103 is; 172 is farther from 169 than 170.
  EdgeList list = Entries({90, 100, 103, 110, 118, 125, 131, 140, 147, 155, 163, 170, 172, 180});
  probe.Anchor(list, line, offset, 3);
  EXPECT_THAT(Positions(list), ElementsAreArray({90, 100, 110, 120, 130, 140, 150, 160, 170, 172, 180}));
  EXPECT_EQ(list[1].mark, EdgeCandidate::kObserved);
  EXPECT_EQ(list[1].link, offset);
  EXPECT_EQ(list[8].link, offset + 7);
  EXPECT_EQ(list[2].mark, -1);  // a new entry

  // An edge as far from the ring as the tolerance is no anchor: nothing moves.
  EdgeList farther = Entries({90, 98, 110, 172, 180});
  probe.Anchor(farther, line, offset, 3);
  EXPECT_THAT(Positions(farther), ElementsAreArray({90, 98, 110, 172, 180}));

  // Two edges as near the ring as each other: the later one is the anchor.
  EdgeList tied = Entries({90, 99, 103, 110, 140, 170, 180});
  probe.Anchor(tied, line, offset, 3);
  EXPECT_THAT(Positions(tied), ElementsAreArray({90, 99, 103, 113, 122, 132, 141, 151, 160, 170, 180}));
}

// The records of the three finder patterns lie three modules in from their corners; the fourth corner has none.
TEST(QRSplitterAnchors, PutsTheFinderRecordsOnTheCentresOfTheThreePatterns) {
  QRModuleSplitterProbe probe;
  const auto& finders = probe.WriteFinderRecords(25, 7);
  EXPECT_EQ(finders[0].centre, QVPointF(30, 30));
  EXPECT_EQ(finders[1].centre, QVPointF(210, 30));
  EXPECT_EQ(finders[2].centre, QVPointF(-1, -1));
  EXPECT_EQ(finders[3].centre, QVPointF(30, 210));
  for (const CodeAreaFinderPattern& finder : finders) EXPECT_EQ(finder.moduleSize, 7.0f);
}

// Each margin cell of the module image shows the image just outside the symbol beside it: above the top row, below
// the bottom row, left of the first column, right of the last, and at the four corners diagonally out. The image is
// cut into nine regions of distinct grey, the symbol spanning the middle one from 12 to 30 pixels each way. The first
// row and the first column lack their last boundary, which then lies a module beyond the one before it.
TEST(QRSplitterAnchors, FillsTheMarginFromJustOutsideTheSymbol) {
  constexpr int kLow = 12, kHigh = 30;
  const auto region = [&](int v) { return v < kLow ? 0 : v < kHigh ? 1 : 2; };
  QVMatrix image(60, 60, 0);
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) image.at(x, y) = static_cast<uint8_t>(20 + 25 * (3 * region(y) + region(x)));
  }
  QRModuleSplitterProbe probe(image);
  const std::vector<int> full{12, 18, 24, 30}, shortened{12, 18, 24};
  const int n = 3, L = 6;
  const BoundaryIndices boundaries = probe.LayOut(n, L, {shortened, full, full}, {shortened, full, full});
  const QVMatrix output = probe.FillMargin(boundaries);
  for (int row = 0; row < n + 2; ++row) {
    for (int column = 0; column < n + 2; ++column) {
      SCOPED_TRACE(testing::Message() << "cell " << row << ", " << column);
      const int value = output.at(column * L + L / 2, row * L + L / 2);
      const bool margin = row == 0 || row == n + 1 || column == 0 || column == n + 1;
      if (!margin) {
        EXPECT_EQ(value, 0) << "a module cell is not the margin's";
        continue;
      }
      const auto side = [&](int k) { return k == 0 ? 0 : k == n + 1 ? 2 : 1; };
      EXPECT_EQ(value, 20 + 25 * (3 * side(row) + side(column)));
    }
  }
}

// The corners lie on the outer boundaries; where a list lacks its last one, a module beyond the one before it, but
// inside the image.
TEST(QRSplitterAnchors, PutsTheSplitCornersOnTheOuterBoundaries) {
  const std::vector<int> full{12, 18, 24, 30}, shortened{12, 18, 24};
  const struct {
    const char* name;
    int imageSide;
    std::vector<int> last;
    QuadPoints corners;
  } kCases[] = {
      {"complete lists", 40, full, {QVPoint{12, 12}, {30, 12}, {30, 30}, {12, 30}}},
      {"last boundaries missing", 40, shortened, {QVPoint{12, 12}, {30, 12}, {30, 30}, {12, 30}}},
      {"beyond the image", 28, shortened, {QVPoint{12, 12}, {27, 12}, {27, 27}, {12, 27}}},
  };
  for (const auto& [name, imageSide, last, corners] : kCases) {
    SCOPED_TRACE(name);
    QRModuleSplitterProbe probe(QVMatrix(imageSide, imageSide, 255));
    const BoundaryIndices boundaries = probe.LayOut(3, 6, {last, full, last}, {last, full, last});
    EXPECT_THAT(probe.SetSplitCorners(boundaries), ElementsAreArray(corners));
  }
}

// When the first candidate does not decode, the reading and all that describes it come from the second.
TEST(QRSplitterAnchors, ReadsTheSecondCandidateWhenTheFirstDoesNotDecode) {
  constexpr int kModule = 6, kScale = 2;
  const quorvex::test::SymbolRequest request{.symbology = BARCODE_QRCODE, .data = "SECOND", .option1 = 2, .option2 = 2};
  quorvex::test::Picture picture = quorvex::test::DrawSymbol(request, kModule, 4);
  // Printed at a contrast of a hundred grey levels, the sampling is not fully trusted.
  for (int y = 0; y < picture.gray.GetRows(); ++y) {
    for (int x = 0; x < picture.gray.GetCols(); ++x) {
      picture.gray.at(x, y) = static_cast<uint8_t>(70 + picture.gray.at(x, y) * 100 / 255);
    }
  }
  QRModuleSplitterProbe probe(picture.gray, quorvex::test::AreaOf(picture, kModule));
  probe.InitGrid();
  ASSERT_FALSE(probe.splitter.GetCandidates().empty());
  // A candidate whose modules are all light decodes to nothing.
  QRCandidate undecodable = probe.splitter.GetCandidates().front();
  undecodable.transform = Matrix3::Translation(-1000, -1000) * *undecodable.transform;
  undecodable.grid.reset();
  probe.PutFirst(undecodable);
  ASSERT_TRUE(probe.DecodeSampledModules(kScale));

  const QRCandidate& second = probe.splitter.GetCandidates()[1];
  const codec::Result& result = *probe.splitter.GetResult();
  EXPECT_EQ(result.text, "SECOND");
  EXPECT_EQ(result.moduleMatrix, second.bits);
  EXPECT_EQ(result.moduleSize, static_cast<int>(second.moduleSize / kScale));
  EXPECT_EQ(result.width, second.width / kScale);
  EXPECT_EQ(result.qrDetails.rows, 25);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(result.points[i].x, second.points[i].x);
    EXPECT_EQ(probe.splitter.GetResultCorners()[i].x / kScale, static_cast<int>(second.points[i].x));
  }
  // Level M, 44 codewords, none corrected: the second's sampling confidence, weighed against the level's 80.
  const int s = second.confidence;
  ASSERT_LT(s, 100);
  EXPECT_EQ(result.confidence, static_cast<int>((1 - 0.6857143f) * s + 0.5f) + 55);
}

// Candidate `name` of `modules` modules sampled at six pixels a module, whose grid cells measure `cellSize`; without
// cells when that is not a number.
QRCandidate Candidate(int name, int modules, float cellSize) {
  QRCandidate candidate;
  candidate.confidence = name;
  candidate.dimensionX = modules;
  candidate.moduleSize = 6;
  candidate.attachments.emplace();
  if (!std::isnan(cellSize)) candidate.attachments->cellModuleSizes = {{cellSize, cellSize}};
  return candidate;
}

// The first candidate gives way to the first one of another module count whose grid agrees better with its module
// size; with one module count throughout, to the second whenever the first has a grid at all.
TEST(QRSplitterAnchors, TakesFirstTheCandidateWhoseGridAgreesWithItsModuleSize) {
  const float none = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<QRCandidate> candidates;
    std::vector<int> order;
  } kCases[] = {
      {"one count, the first agrees exactly",
       {Candidate(1, 25, 6), Candidate(2, 25, 9), Candidate(3, 25, 9)},
       {2, 1, 3}},
      {"one count, the first has no grid", {Candidate(1, 25, none), Candidate(2, 25, 6)}, {1, 2}},
      {"the other count agrees better", {Candidate(1, 25, 7), Candidate(2, 25, 6), Candidate(3, 29, 6.5f)}, {3, 2, 1}},
      {"the other count agrees worse", {Candidate(1, 25, 6.5f), Candidate(2, 29, 8)}, {1, 2}},
      {"both agree as well", {Candidate(1, 25, 7), Candidate(2, 29, 5)}, {1, 2}},
      {"the other has no grid", {Candidate(1, 25, 9), Candidate(2, 29, none)}, {1, 2}},
      {"the first has no grid", {Candidate(1, 25, none), Candidate(2, 29, 6)}, {1, 2}},
      {"one candidate", {Candidate(1, 25, 9)}, {1}},
  };
  QRModuleSplitterProbe probe;
  for (const auto& [name, candidates, order] : kCases) {
    SCOPED_TRACE(name);
    EXPECT_THAT(probe.PreferredOrder(candidates), ElementsAreArray(order));
  }
}

}  // namespace
}  // namespace quorvex::qcr

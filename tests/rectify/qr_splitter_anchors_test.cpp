#include <gmock/gmock.h>

#include <vector>

#include "rectify/qr_module_splitter.h"

namespace quorvex::qcr {

// Reaches the anchoring of boundaries to a finder line and the finder records of a splitter over a blank image.
struct QRModuleSplitterProbe {
  QRModuleSplitterProbe() : splitter(QVMatrix(60, 60, 255), MakeRef<QCR_CodeArea>(60, 60), nullptr, nullptr, 6.0f) {}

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

}  // namespace
}  // namespace quorvex::qcr

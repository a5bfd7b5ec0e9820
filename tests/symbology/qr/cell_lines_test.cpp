/*
 * Checks how the first and last module lines of a cell are chosen from the peaks found in a band,
 * and how a set of lines is laid out evenly. Each line case pairs peaks with an expected line and
 * an expected change to the module count. One helper builds the axis and another runs the chooser
 * on it, for rows and for columns. The two directions agree for the first line but can differ for
 * the last, so the last-line cases carry separate column results.
 */
#include <gtest/gtest.h>

#include <vector>

#include "symbology/qr/qr_cell_lines.h"

namespace quorvex::qcr {
namespace {

// Module size 10: half a module is 5 pixels, the border tolerance 5 and the inner one 7.
constexpr float kModule = 10;
// A peak filled into a gap rather than found.
constexpr int kFilled = 0;
constexpr int kFound = 9;

enum class Side { Inner, Border };
enum class Known { No, Yes };

struct LineCase {
  const char* name;
  Side side;
  Known known;
  std::vector<Transition> peaks;  // positions from the band's start at 10
  int line;
  // Relative to the count passed in; negative when the chooser takes modules away.
  int countChange;
};

// Serves both directions despite its name. Inner cells get an innerFirst of 54, only 4 pixels past
// the expected line, so a peak at offset 45 (pixel 55) already lies beyond it.
CellLineAxis RowAxis(Side side, Known known, bool columns) {
  const bool border = side == Side::Border;
  return {.atFirstBorder = border,
          .atLastBorder = border,
          .before = 40,
          .after = 310,
          .expectedFirst = 50,
          .expectedLast = 300,
          .firstLineKnown = known == Known::Yes,
          .lastLineKnown = known == Known::Yes,
          .innerFirst = border ? 80.0f : 54.0f,
          .outerLast = 300.0f,
          .moduleSize = kModule,
          .axis = columns ? GridAxis::Columns : GridAxis::Rows};
}

void ExpectLine(int (*choose)(const CellBandPeaks&, const CellLineAxis&, int&), const LineCase& c, bool columns) {
  SCOPED_TRACE(testing::Message() << c.name << (columns ? ", columns" : ", rows"));
  // The chooser changes the count through a reference, so each run needs a fresh one.
  int count = 10;
  EXPECT_EQ(choose({c.peaks, 10}, RowAxis(c.side, c.known, columns), count), c.line);
  EXPECT_EQ(count - 10, c.countChange);
}

TEST(CellLines, TakeTheFirstPeakUnlessItLiesTooFarBelowTheExpectedLine) {
  // Whether the line is known decides the fallback at a border: offset 45 is pixel 55, which gives
  // 45 when unknown and the expected 50 when known.
  const LineCase kCases[] = {
      {"inner peak on the expected line", Side::Inner, Known::No, {{40, kFound}}, 50, 0},
      {"inner peak 0.7 modules below: half a module above", Side::Inner, Known::No, {{47, kFound}}, 45, 0},
      {"inner peak past the junction centres: half a module above", Side::Inner, Known::No, {{45, kFound}}, 45, 0},
      {"inner peaks short of the junction centres add modules",
       Side::Inner,
       Known::No,
       {{20, kFound}, {30, kFound}, {35, kFound}, {41, kFound}, {42, kFound}, {60, kFound}},
       40,
       2},
      {"border skips filled peaks", Side::Border, Known::No, {{35, kFilled}, {42, kFound}}, 52, 0},
      {"border peak before the band's start", Side::Border, Known::No, {{28, kFound}, {37, kFound}}, 47, 0},
      {"border peak half a module below, line unknown", Side::Border, Known::No, {{45, kFound}}, 45, 0},
      {"border peak half a module below, line known", Side::Border, Known::Yes, {{45, kFound}}, 50, 0},
      {"border without a peak: the band's start", Side::Border, Known::No, {{25, kFound}}, 40, 0},
  };
  for (const LineCase& c : kCases) {
    for (const bool columns : {false, true}) ExpectLine(ChooseFirstCellLine, c, columns);
  }
}

TEST(CellLines, TakeTheLastPeakUnlessItLiesTooFarAboveTheExpectedLine) {
  struct LastCase {
    LineCase rows;
    int columnLine;
    int columnCountChange;
  };
  // Offset 284 is pixel 294, 6 above the expected 300 and so beyond the border tolerance of 5: the
  // answer is 305 or, if the line is known, 300. Offset 301 is pixel 311, past the band's end at
  // 310, and is passed over.
  const LastCase kCases[] = {
      // Exactly the inner tolerance above: rows keep the line, columns move it half a module up.
      {{"inner peak 0.7 modules above", Side::Inner, Known::No, {{283, kFound}}, 293, -1}, 295, -1},
      {{"inner peak further above", Side::Inner, Known::No, {{282, kFound}}, 295, -1}, 295, -1},
      // At the junction centres' level: rows lose a module, columns do not.
      {{"inner peak at the junction centres", Side::Inner, Known::No, {{290, kFound}}, 300, -1}, 300, 0},
      {{"inner peak past the band's end", Side::Inner, Known::No, {{291, kFound}, {301, kFound}}, 301, 0}, 301, 0},
      {{"border skips filled peaks", Side::Border, Known::No, {{287, kFound}, {295, kFilled}}, 297, -1}, 297, -1},
      {{"border peak 2 pixels short of the centres", Side::Border, Known::No, {{288, kFound}}, 298, -1}, 298, 0},
      {{"border peak too far above, line unknown", Side::Border, Known::No, {{284, kFound}}, 305, 0}, 305, 0},
      {{"border peak too far above, line known", Side::Border, Known::Yes, {{284, kFound}}, 300, 0}, 300, 0},
      {{"border without a peak: the band's end", Side::Border, Known::No, {{301, kFound}}, 310, 0}, 310, 0},
  };
  for (const LastCase& c : kCases) {
    ExpectLine(ChooseLastCellLine, c.rows, false);
    LineCase columns = c.rows;
    columns.line = c.columnLine;
    columns.countChange = c.columnCountChange;
    ExpectLine(ChooseLastCellLine, columns, true);
  }
}

TEST(CellLines, AreRefilledEvenlyToOnePastTheLastLine) {
  std::vector<int> lines = {7};
  // Four modules over pixels 0 to 9 are 2.5 pixels each; 2.5 and 7.5 round up to 3 and 8, and the
  // old 7 is dropped.
  ASSERT_TRUE(RefillCellLinesEvenly(lines, 0, 9, 4));
  EXPECT_EQ(lines, (std::vector<int>{0, 3, 5, 8, 10}));
  // Fewer pixels than modules cannot be refilled.
  EXPECT_FALSE(RefillCellLinesEvenly(lines, 0, 2, 4));
  // A refusal also empties the vector, so the lines of the previous call don't survive it.
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace quorvex::qcr

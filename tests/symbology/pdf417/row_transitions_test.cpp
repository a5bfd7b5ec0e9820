#include "symbology/pdf417/row_transitions.h"

#include <gtest/gtest.h>

#include "symbology/pdf417/row_peaks.h"
#include "symbology/pdf417/row_table.h"

namespace quorvex::qcr {
namespace {

TEST(PDF417RowTransitions, FindsPeaksInTheMiddleAndAtARisingEnd) {
  const std::vector<float> single{0, 0, 0, 1, 9, 30, 9, 1, 0, 0, 0, 0};
  EXPECT_EQ(FindProfilePeaks(single, 9, 1), (std::vector<int>{6}));
  const std::vector<float> rising{0, 0, 2, 4, 8, 12, 16, 20, 24, 28};
  EXPECT_EQ(FindProfilePeaks(rising, 9, 1).size(), 1u);
}

TEST(PDF417RowTransitions, EstimatesThePitchFromEnoughGaps) {
  // 15 gaps of 9 and 10: too few unless the first and last gap differ by at most 1.
  PeakLists even{{0, 9, 19, 28, 38, 47, 57, 66, 76, 85, 95, 104, 114, 123, 133, 142}};
  int pitch = 0;
  ASSERT_TRUE(EstimateRowPitch(even, pitch));
  EXPECT_TRUE(pitch == 9 || pitch == 10);
  PeakLists uneven{{0, 9, 19, 28, 38, 47, 57, 66, 76, 85, 95, 104, 114, 123, 133, 145}};
  EXPECT_FALSE(EstimateRowPitch(uneven, pitch));
  // Split peaks below half the median do not pull the pitch down.
  PeakLists split{{0, 2, 10, 12, 20, 22, 30, 32, 40, 42, 50, 52, 60, 62, 70, 72, 80, 82, 90, 92, 100},
                  {0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88}};
  ASSERT_TRUE(EstimateRowPitch(split, pitch));
  EXPECT_EQ(pitch, 8);
}

TEST(PDF417RowTransitions, MergesPeaksCloserThanHalfThePitch) {
  PeakLists peaks{{10, 13, 20, 30}};
  MergeClosePeaks(peaks, 8);
  EXPECT_EQ(peaks[0], (std::vector<int>{11, 20, 30}));
}

TEST(PDF417RowTransitions, SmoothsTriangularlyWithTruncatingSums) {
  struct Case {
    std::vector<float> input;
    int radius;
    std::vector<float> expected;
  };
  const Case kCases[] = {
      {{10, 10, 10, 10, 10, 10}, 2, {34, 34, 34, 34, 34, 34}},
      {{10, 10, 10, 10, 10}, 4, {34, 34, 34, 34, 34}},  // the radius is cut to fit
      {{0.9f, 0.9f, 0.9f, 0.9f}, 1, {0, 0, 0, 0}},      // products below 1 are lost one by one
      {{0, 10, 20, 30}, 1, {10, 20, 40, 50}},           // mirrored ends, the end sample not repeated
      {{3, 4}, 2, {3, 4}},
      {{3, 4, 5}, 0, {3, 4, 5}},
  };
  for (const Case& c : kCases) {
    std::vector<float> output(c.input.size());
    SmoothProfileTriangular(c.input, output, c.radius);
    EXPECT_EQ(output, c.expected) << c.radius;
  }
}

TEST(PDF417RowPeaks, TrimsTheMeanRowHeightOfFiveColumnsOrMore) {
  const auto columns = [](std::vector<int> heights) {
    ColumnRows rows;
    for (int h : heights) rows.push_back({0, h});
    return rows;
  };
  EXPECT_FLOAT_EQ(MeanRowHeight(columns({10, 10, 11, 11, 12, 12, 40}), 2), 11.2f);
  EXPECT_FLOAT_EQ(MeanRowHeight(columns({10, 10, 10, 30}), 2), 15.0f);
  // One boundary row has no height, which fails every minimum.
  EXPECT_EQ(MeanRowHeight(columns({10}), 1), 0.0f);
}

TEST(PDF417RowPeaks, SetsThePeakThresholdByTheSpreadOfTheProfile) {
  // Ten values: the spread runs from the second to the tenth of them sorted.
  const struct {
    float spread;
    float threshold;
  } kCases[] = {{0.05f, 3.0f}, {5, 6.0f}, {10, 9.0f}, {15, 12.0f}, {20, 16.0f}, {25, 18.5f}, {30, 22}, {40, 27}};
  for (const auto& c : kCases) {
    Profile profile(10, 7.0f);
    profile[4] += c.spread;
    EXPECT_FLOAT_EQ(PeakThreshold(profile), c.threshold) << c.spread;
  }
  // 1200 values: every third is sampled, 400 of them, and the spread runs from the 21st to the 381st.
  Profile tall(1200, 1000.0f);
  for (size_t i = 0; i < tall.size(); i += 3) tall[i] = static_cast<float>(i / 3);
  EXPECT_FLOAT_EQ(PeakThreshold(tall), 0.6f * (360 - 20) + 15);
}

TEST(PDF417RowPeaks, NeedsASpreadAboveFiftyForContrast) {
  QVMatrix image(1, 10, 100);
  for (int x = 5; x < 10; ++x) image.at(x, 0) = 150;
  int end = 20;
  EXPECT_FALSE(RowHasContrast(image, 0, 0, end));  // exactly 50
  EXPECT_EQ(end, 9);                               // cut to the image
  image.at(9, 0) = 151;
  for (int x = 5; x < 10; ++x) image.at(x, 0) = 151;
  end = 10;
  EXPECT_TRUE(RowHasContrast(image, 0, 0, end));
  end = 1;
  EXPECT_FALSE(RowHasContrast(image, 0, 0, end));  // one pixel
}

// A symbol touching the top: its edge line runs along y = 10 over one band of 68 pixels, the row pitch is 10. The
// edge row goes in front of a band's peaks when the first peak lies 0.5 to 1.5 pitches below it and the edge row,
// or the row half a module (2 pixels) below it, shows bars.
TEST(PDF417RowPeaks, PutsBackATopRowWhoseEdgeShowsBarsAboutAPitchAboveTheFirstPeak) {
  const struct {
    const char* name;
    int barsRow;  // -1 for none
    std::vector<int> peaks;
    std::vector<int> expected;
  } kCases[] = {
      {"1.2 pitches", 10, {22, 32}, {10, 22, 32}}, {"bars half a module below the edge", 12, {22, 32}, {10, 22, 32}},
      {"no bars", -1, {22, 32}, {22, 32}},         {"0.4 pitches", 10, {14, 24}, {14, 24}},
      {"1.6 pitches", 10, {26, 36}, {26, 36}},     {"no peaks", 10, {}, {}},
  };
  for (const auto& c : kCases) {
    QVMatrix image(40, 68, 200);
    if (c.barsRow >= 0) {
      for (int x = 0; x < 68; ++x) image.at(x, c.barsRow) = x / 4 % 2 ? 20 : 230;
    }
    PeakLists peaks{c.peaks};
    const QuadPointsF corners{QVPointF{0, 10}, QVPointF{68, 10}, QVPointF{68, 39}, QVPointF{0, 39}};
    RecoverBorderRows(image, corners, std::vector<int>{0, 68}, peaks, 10, true, false);
    EXPECT_EQ(peaks[0], c.expected) << c.name;
  }
}

TEST(PDF417RowPeaks, GivesUpWhenEveryPeakLiesAboveTheWindows) {
  QVMatrix image(100, 40, 255);
  const PeakLists peaks{{5, 10}, {5, 10}, {6, 11}};
  RowWalk walk{.pitch = 5, .maxRows = 10, .startRows = {40}};
  ColumnRows rows;
  EXPECT_FALSE(AssignRowBoundaries(image, peaks, walk, rows));
}

TEST(PDF417RowPeaks, AssignsAgreeingPeaksRowByRow) {
  QVMatrix image(100, 40, 255);
  const PeakLists peaks{{10, 20, 30, 40}, {10, 20, 31, 40}, {11, 21, 30, 41}, {10, 20, 30, 40}};
  RowWalk walk{.pitch = 10, .maxRows = 4, .startRows = {10}, .bothSidesFound = true};
  ColumnRows rows;
  ASSERT_TRUE(AssignRowBoundaries(image, peaks, walk, rows));
  EXPECT_EQ(walk.maxRows, 4);
  EXPECT_EQ(rows[1], (std::vector<int>{10, 20, 31, 40}));
  EXPECT_EQ(rows[2], (std::vector<int>{11, 21, 30, 41}));
}

// The walk's tolerances, windows and ends, a case each: pitch 20 gives a tolerance of 3 and windows of 11 on each
// side of their centre.
TEST(PDF417RowPeaks, WalksTheRowsWithinItsTolerancesAndWindows) {
  struct Case {
    const char* what;
    PeakLists peaks;
    int maxRows;
    int start;
    ColumnRows rows;
    int rowsFound;
  };
  const Case cases[] = {
      {"picks 3 apart agree", {{50}, {53}, {56}}, 1, 50, {{50}, {53}, {56}}, 1},
      {"picks 4 apart do not", {{50}, {54}, {58}}, 1, 50, {{-1}, {-1}, {-1}}, 1},
      {"a pick at the window's high end is none", {{61}, {60}, {60}, {60}}, 1, 50, {{60}, {60}, {60}, {60}}, 1},
      {"one below it is", {{60}, {60}, {60}}, 1, 50, {{60}, {60}, {60}}, 1},
      {"a pick near the column two to the left is taken", {{50}, {52}, {54}, {50}}, 1, 50, {{50}, {52}, {54}, {50}}, 1},
      {"a column without peaks takes its neighbour's",
       {{}, {50, 70}, {51, 71}, {50, 70}},
       2,
       50,
       {{50, 70}, {50, 70}, {51, 71}, {50, 70}},
       2},
      // Five columns, no side seen: three without a pick end the rows from row 2 of 8 on.
      {"rows run out at half the rows less two",
       {{10, 30, 50, 70, 90}, {10, 30, 70, 90}, {10, 30, 70, 90}, {10, 30, 70, 90}, {10, 30, 70, 90}},
       8,
       10,
       {{10, 30}, {10, 30}, {10, 30}, {10, 30}, {10, 30}},
       2},
      // Row 1 enters nothing: its picks 60, 62, 65, 75, 77 less the extremes move the window to 89, where row 2 is.
      {"a window without entries follows the middle picks",
       {{50, 60, 90}, {50, 65, 90}, {50, 75, 90}, {50, 77, 90}, {50, 62, 90}},
       3,
       50,
       {{50, 70, 90}, {50, 70, 90}, {50, 70, 90}, {50, 70, 90}, {50, 70, 90}},
       3},
      // The same walk: the window at trunc((67.3 + 70 + 1) x 0.5 + 20) = 89 has its low end at 78, so the third
      // column's peak there is passed over and row 2 is entered at 91, not extended from row 0 by the pitch.
      {"a peak at the low end of a window without entries is none",
       {{50, 60, 91}, {50, 65, 91}, {50, 75, 78, 91}, {50, 77, 91}, {50, 62, 91}},
       3,
       50,
       {{50, 70, 91}, {50, 70, 91}, {50, 70, 91}, {50, 70, 91}, {50, 70, 91}},
       3},
      // Row 1's picks 67, 67, 73, 67 form no triple; the first two continue their columns, and then fewer than three
      // picks are left, so the third column's 73 is not entered though it continues its column too: it takes its
      // left neighbour's 67, and the last column, next to nothing entered, goes on by the pitch.
      {"fewer than three picks left end the row",
       {{50, 67}, {50, 67}, {50, 73}, {50, 67}},
       2,
       50,
       {{50, 67}, {50, 67}, {50, 67}, {50, 70}},
       2},
      // Three picks are too few to follow: the window moves on by the pitch to 90 and reaches the row at 100.
      {"a window with three picks moves by the pitch",
       {{50, 60, 100}, {50, 65, 100}, {50, 77, 100}, {50, 100}, {50, 100}},
       3,
       50,
       {{50, 75, 100}, {50, 75, 100}, {50, 75, 100}, {50, 75, 100}, {50, 75, 100}},
       3},
  };
  QVMatrix image(100, 40, 255);
  for (const Case& c : cases) {
    RowWalk walk{.pitch = 20, .maxRows = c.maxRows, .startRows = {c.start}};
    ColumnRows rows;
    ASSERT_TRUE(AssignRowBoundaries(image, c.peaks, walk, rows)) << c.what;
    EXPECT_EQ(walk.maxRows, c.rowsFound) << c.what;
    for (std::vector<int>& column : rows) column.resize(walk.maxRows);
    EXPECT_EQ(rows, c.rows) << c.what;
  }
}

// Every agreeing neighbour is entered, also one that a triple entered already, and then counts twice in the mean
// that places the next window: 95, 92, 89, 89 and 86 put it at 110 (lo 99), not at 111 (lo 100). The first column's
// peak at 100 is then its pick, which agrees with no neighbour and continues nothing, so the column takes its
// neighbour's boundary instead of its own later peak at 115.
TEST(PDF417RowPeaks, WeighsANeighbourTwiceWhenATripleEnteredItAlready) {
  QVMatrix image(100, 40, 255);
  const PeakLists peaks{{95, 100, 115}, {92, 112}, {89, 109}, {86, 106}};
  RowWalk walk{.pitch = 20, .maxRows = 2, .startRows = {92}};
  ColumnRows rows;
  ASSERT_TRUE(AssignRowBoundaries(image, peaks, walk, rows));
  EXPECT_EQ(rows, (ColumnRows{{95, 112}, {92, 112}, {89, 109}, {86, 106}}));
}

// Eight codeword columns of twelve rows, six pixels high, of random bars; each column starts `drop` / 8 pixels below
// the one on its left.
struct SkewedGrid {
  static constexpr int kColumns = 8, kWidth = 68, kPitch = 6, kRows = 12, kTop = 20, kLeft = 10;
  QVMatrix image;
  std::vector<int> boundaries;
  QuadPointsF corners;

  explicit SkewedGrid(int drop) : image(kTop * 2 + kRows * kPitch + drop, kLeft * 2 + kColumns * kWidth, 255) {
    unsigned seed = 7;
    for (int c = 0; c <= kColumns; ++c) boundaries.push_back(kLeft + c * kWidth);
    for (int c = 0; c < kColumns; ++c) {
      for (int x = boundaries[c]; x < boundaries[c + 1];) {
        seed = seed * 1103515245u + 12345u;
        const int run = 2 + static_cast<int>((seed >> 16) % 6);
        for (int r = 0; r < kRows; ++r) {
          seed = seed * 1103515245u + 12345u;
          const std::uint8_t grey = (seed >> 8) & 1 ? 0 : 255;
          for (int y = Top(c, drop) + r * kPitch; y < Top(c, drop) + (r + 1) * kPitch; ++y) {
            for (int k = x; k < std::min(x + run, boundaries[c + 1]); ++k) image.ptr(y)[k] = grey;
          }
        }
        x += run;
      }
    }
    const float right = static_cast<float>(boundaries.back());
    const float bottom = kTop + kRows * kPitch;
    corners = {QVPointF{kLeft, kTop}, QVPointF{right, static_cast<float>(kTop + drop)},
               QVPointF{right, bottom + static_cast<float>(drop)}, QVPointF{kLeft, bottom}};
  }
  static int Top(int column, int drop) { return kTop + column * drop / kColumns; }
};

// A symbol this wide and high is walked in two groups of columns, each from the top edge above its middle, so that a
// slanted top edge does not make one group start a row late.
TEST(PDF417RowPeaks, WalksTheRowsOfASlantedWideSymbolFromTheTopOfEachColumnGroup) {
  for (const int drop : {0, 6, 10}) {
    const SkewedGrid grid(drop);
    const std::optional<PeakGrid> found =
        FindRowsByPeaks(grid.image, grid.corners, 1.0f, false, grid.boundaries, true, {});
    ASSERT_TRUE(found) << drop;
    ASSERT_EQ(found->table.Rows(), SkewedGrid::kRows + 1) << drop;
    EXPECT_FLOAT_EQ(found->rowHeight, SkewedGrid::kPitch) << drop;
    for (int c = 0; c < SkewedGrid::kColumns; ++c) {
      const int top = SkewedGrid::Top(c, drop);
      EXPECT_NEAR(found->table.at(0, c).y, top, 1) << drop << " " << c;
      EXPECT_NEAR(found->table.at(SkewedGrid::kRows, c).y, top + SkewedGrid::kRows * SkewedGrid::kPitch, 1)
          << drop << " " << c;
    }
  }
}

// A decode that has been told to stop completes no row table: a MicroPDF417 asks before every column of the fill, the
// first one included, and before every inner row of the last regularisation, where a PDF417 asks before every second
// column only. So one column completes for a PDF417, and for a MicroPDF417 neither a table of one row (no inner row)
// nor one of twelve.
TEST(PDF417RowTable, AMicroPDF417AsksWhetherToStopBeforeEveryColumnAndInnerRow) {
  const SkewedGrid grid(0);
  const std::atomic<bool> stopped = true;
  const codec::pdf417::StopCondition stop{.stopFlag = &stopped};
  const std::vector<int> firstColumn(grid.boundaries.begin(), grid.boundaries.begin() + 2);
  const float top = SkewedGrid::kTop + SkewedGrid::kPitch / 2.0f;
  const ColumnEndGuess guess{top, top + (SkewedGrid::kRows - 1) * SkewedGrid::kPitch, SkewedGrid::kPitch};
  for (const int rows : {1, SkewedGrid::kRows}) {
    for (const bool micro : {false, true}) {
      RowTable table(rows + 1, 1);
      EXPECT_EQ(CompleteRowTable(grid.image, firstColumn, table, guess, 1, stop, micro), !micro) << rows << micro;
    }
  }
}

}  // namespace
}  // namespace quorvex::qcr

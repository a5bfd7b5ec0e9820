#include "symbology/aztec/deblurrer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "codemodel/code_area.h"
#include "quorvex/barcode_format.h"
#include "settings/format_specification.h"
#include "support/deblurring.h"
#include "support/reading.h"
#include "support/symbols.h"
#include "symbology/aztec/symbol_format.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::DrawModules;
using quorvex::test::EncodeModules;
using quorvex::test::Picture;
using quorvex::test::Read;
using quorvex::test::Readings;
using quorvex::test::SymbolRequest;
using quorvex::test::TextsOf;
using ::testing::ElementsAre;

// zint numbers the compact sizes from 1 and the full-range ones from 5.
SymbolRequest Aztec(const std::string& text, int size) { return {BARCODE_AZTEC, text, -1, size}; }

// The modules turned clockwise by quarter turns, after a mirror at the main diagonal when asked.
QVMatrix Posed(const QVMatrix& modules, int quarterTurns, bool mirrored) {
  const int n = modules.GetRows();
  QVMatrix posed(n, n);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      int sx = mirrored ? y : x, sy = mirrored ? x : y;
      for (int turn = 0; turn < quarterTurns; ++turn) std::tie(sx, sy) = std::pair{sy, n - 1 - sx};
      posed.at(x, y) = modules.at(sx, sy);
    }
  }
  return posed;
}

TEST(AztecDeblurrer, HalfSizeReachesTheSymbolsEdge) {
  for (const bool fullRange : {false, true}) {
    for (int layers = 1; layers <= (fullRange ? 32 : 4); ++layers) {
      const codec::aztec::SymbolFormat format{.compact = !fullRange, .layers = layers};
      EXPECT_EQ(2 * AztecHalfSize(layers, fullRange) + 1, format.dimension()) << layers << fullRange;
      // As wide as the symbols an encoder draws: 131 modules at 27 layers, so a half size of 65.
      const int side = EncodeModules(Aztec("A", fullRange ? 4 + layers : layers)).GetRows();
      EXPECT_EQ(2 * AztecHalfSize(layers, fullRange) + 1, side) << layers << fullRange;
    }
  }
}

// The reach counts the layers twice, the core's half and a reference-grid line every 16 modules; a symbol up to 33
// modules (full range) or 21 (compact) is straightened from its ring in one go.
TEST(AztecDeblurrer, ReachGrowsWithTheLayers) {
  struct Case {
    int layers;
    bool fullRange;
    float radius;
    bool small;
  };
  for (const Case c : {Case{1, false, 9.5f, true},
                       {2, false, 11.5f, true},
                       {3, false, 13.5f, false},
                       {4, true, 17.5f, true},
                       {5, true, 20.5f, false},
                       {12, true, 34.5f, false},
                       {13, true, 37.5f, false},
                       {20, true, 51.5f, false},
                       {21, true, 54.5f, false},
                       {28, true, 68.5f, false},
                       {29, true, 71.5f, false},
                       {32, true, 77.5f, false}}) {
    const AztecReach reach = AztecReachOf(c.layers, c.fullRange);
    EXPECT_FLOAT_EQ(reach.radius, c.radius) << c.layers << c.fullRange;
    EXPECT_EQ(reach.small, c.small) << c.layers << c.fullRange;
  }
}

// The centre module is the one whose lines hold the centre, found outwards from the middle line; a centre outside
// the lines or on the middle line itself has none.
TEST(AztecDeblurrer, CentreModuleIsTheOneHoldingTheCentre) {
  const std::vector<int> lines = {0, 10, 20, 30, 40, 50};  // middle line 30
  for (const auto& [value, module] : {std::pair{0, std::optional<int>{0}},
                                      {9, 0},
                                      {10, 1},
                                      {29, 2},
                                      {30, std::nullopt},
                                      {31, 3},
                                      {49, 4},
                                      {50, std::nullopt},
                                      {-1, std::nullopt}}) {
    EXPECT_EQ(AztecModuleHolding(lines, value), module) << value;
  }
}

// The core window holds the centre module and `half` modules either side: 2 half + 2 lines, or one fewer when the
// lines end at the core's edge and the caller allows it.
TEST(AztecDeblurrer, CoreWindowMayEndOnTheCoresEdge) {
  std::vector<int> lines(19);  // a core of 18 modules whose centre module is 9 from its end
  for (int i = 0; i < 19; ++i) lines[i] = 10 * i;
  EXPECT_EQ(AztecCoreLines(lines, 9, 9, false), std::nullopt);
  const std::optional<std::vector<int>> clamped = AztecCoreLines(lines, 9, 9, true);
  ASSERT_TRUE(clamped);
  EXPECT_EQ(*clamped, lines);
  lines.push_back(190);
  const std::optional<std::vector<int>> whole = AztecCoreLines(lines, 9, 9, true);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->size(), 20u);
  EXPECT_EQ(whole->back(), 190);
  EXPECT_EQ(AztecCoreLines(lines, 8, 9, true), std::nullopt);  // starts before the first line
  EXPECT_EQ(AztecCoreLines(lines, 7, 7, false)->front(), 0);
}

// Each of the eight poses of a symbol is told apart by its orientation marks, and marking the patterns of the pose
// gives every fixed module its true colour.
TEST(AztecDeblurrer, OrientationMarksTellEveryPose) {
  const QVMatrix image;
  for (const auto& [size, fullRange] : {std::pair{2, false}, {9, true}}) {
    const QVMatrix upright = EncodeModules(Aztec("POSE", size));
    std::vector<AztecOrientation> found;
    for (const bool mirrored : {false, true}) {
      for (int turns = 0; turns < 4; ++turns) {
        SCOPED_TRACE(testing::Message() << size << " " << turns << " " << mirrored);
        const QVMatrix modules = Posed(upright, turns, mirrored);
        const int n = modules.GetRows();
        ImageModuleInfo grid(image, n, n);
        for (int r = 0; r < n; ++r) {
          for (int c = 0; c < n; ++c) grid.SetValue(r, c, modules.at(c, r) == kInk ? 40 : 210);
        }
        const AztecOrientationMarks marks = GetAztecOrientationMarkPositions(n, fullRange);
        const AztecOrientation orientation = DetectAztecOrientation(grid, marks);
        found.push_back(orientation);
        grid.MarkAztecPatterns(fullRange, marks, orientation.quarterTurns, orientation.mirrored);
        int marked = 0;
        for (int r = 0; r < n; ++r) {
          for (int c = 0; c < n; ++c) {
            if (grid.Color(r, c).status == ModuleColorStatus::Undecided) continue;
            ++marked;
            EXPECT_EQ(grid.IsDark(r, c), modules.at(c, r) == kInk) << r << "," << c;
          }
        }
        EXPECT_GE(marked, fullRange ? 81 + 88 + 12 : 81 + 12);
      }
    }
    for (size_t i = 0; i < found.size(); ++i) {
      for (size_t j = i + 1; j < found.size(); ++j) EXPECT_NE(found[i], found[j]) << i << " " << j;
    }
  }
}

// Marks that tell nothing apart (a flat grey core) leave the first pose: upright and not mirrored.
TEST(AztecDeblurrer, FlatMarksGiveTheFirstPose) {
  const QVMatrix image;
  for (const auto& [n, fullRange] : {std::pair{15, false}, {19, true}}) {
    ImageModuleInfo grid(image, n, n);
    for (int r = 0; r < n; ++r) {
      for (int c = 0; c < n; ++c) grid.SetValue(r, c, 128);
    }
    EXPECT_EQ(DetectAztecOrientation(grid, GetAztecOrientationMarkPositions(n, fullRange)), AztecOrientation{});
  }
}

// A Gaussian blur of `sigma` pixels.
QVMatrix GaussianBlurred(const QVMatrix& image, double sigma) {
  const int radius = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> weights;
  for (int i = -radius; i <= radius; ++i) weights.push_back(std::exp(-i * i / (2 * sigma * sigma)));
  double total = 0;
  for (double w : weights) total += w;
  const int rows = image.GetRows(), cols = image.GetCols();
  auto pass = [&](const QVMatrix& from, bool horizontal) {
    QVMatrix to(rows, cols);
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < cols; ++x) {
        double sum = 0;
        for (int i = -radius; i <= radius; ++i) {
          const int sx = horizontal ? std::clamp(x + i, 0, cols - 1) : x;
          const int sy = horizontal ? y : std::clamp(y + i, 0, rows - 1);
          sum += weights[i + radius] * from.at(sx, sy);
        }
        to.at(x, y) = static_cast<uint8_t>(std::lround(sum / total));
      }
    }
    return to;
  };
  return pass(pass(image, true), false);
}

// The fresh sampling that rates a read follows the symbol's mirroring, so that a mirrored symbol is not rated on
// modules compared across its diagonal.
TEST(AztecDeblurrer, RatesAMirroredSymbolAsThePlainOne) {
  const std::string deepAnalysis = R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_DEEP_ANALYSIS"}]})";
  for (const auto& [size, module, blur] : {std::tuple{3, 5, 0.55}, {3, 6, 0.55}, {9, 6, 0.6}}) {
    SCOPED_TRACE(size);
    std::array<int, 2> confidences{};
    for (const bool mirrored : {false, true}) {
      const Picture upright = DrawSymbol(Aztec("Blurred 2026", size), module);
      Picture picture = mirrored ? Mirrored(upright) : upright;
      picture.gray = GaussianBlurred(picture.gray, blur * module);
      const Readings readings = Read(picture.gray, {.decodingStages = deepAnalysis});
      ASSERT_THAT(TextsOf(readings), ElementsAre("Blurred 2026"));
      confidences[mirrored] = readings[0].confidence;
    }
    EXPECT_NEAR(confidences[1], confidences[0], 2);
  }
}

TEST(AztecDeblurrer, ReadsSymbolsThatBinarisationCannotSeparate) {
  const std::string deepAnalysis = R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_DEEP_ANALYSIS"}]})";
  // The default modes but the deep analysis.
  const std::string binarising =
      R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": "DM_BASED_ON_LOC_BIN"},)"
      R"({"Mode": "DM_THRESHOLD_BINARIZATION"}, {"Mode": "DM_DIRECT_BINARIZATION"}, {"Mode": "DM_SMOOTHING"},)"
      R"({"Mode": "DM_GRAY_EQUALIZATION"}, {"Mode": "DM_MORPHING"}]})";
  const std::string kText = "Blurred 2026";
  struct Case {
    int size;
    int module;
    double blur;  // in modules
    bool mirrored;
    int quarterTurns = -1;  // of the modules mirrored at their diagonal, when not drawn and mirrored left to right
  };
  // Compact with three layers, full range with three and five. A left-to-right mirror reads at orientation 0, the
  // diagonal one at 0 too, turned three times at 2.
  for (const Case c : {Case{3, 6, 0.6, false},
                       {3, 5, 0.55, true},
                       {7, 5, 0.6, true},
                       {9, 6, 0.6, true},
                       {3, 5, 0.55, true, 0},
                       {3, 5, 0.55, true, 3}}) {
    SCOPED_TRACE(testing::Message() << c.size << (c.mirrored ? " mirrored" : "") << " " << c.quarterTurns);
    const Picture upright = DrawSymbol(Aztec(kText, c.size), c.module);
    Picture picture =
        c.quarterTurns >= 0
            ? DrawModules(Posed(EncodeModules(Aztec(kText, c.size)), c.quarterTurns, c.mirrored), c.module)
        : c.mirrored ? Mirrored(upright)
                     : upright;
    picture.gray = GaussianBlurred(picture.gray, c.blur * c.module);
    EXPECT_THAT(TextsOf(Read(picture.gray, {.decodingStages = binarising})), ElementsAre());
    const Readings readings = Read(picture.gray, {.decodingStages = deepAnalysis});
    ASSERT_THAT(TextsOf(readings), ElementsAre(kText));
    // The read is rated on the grey contrast of a fresh sampling, which the blur narrows: below the 95 and more that
    // thresholded agreements at the module centres gave.
    EXPECT_LE(readings[0].confidence, 92);
  }
}

// Bullseye corners that span no height leave the bullseye nothing to refine: the symbol is then straightened by the
// common rectification of the image it was prepared on, enlarged when its modules are small.
TEST(AztecDeblurrer, ReadsByTheCommonRectificationWhenTheBullseyeGivesNothing) {
  for (const int module : {6, 3}) {
    SCOPED_TRACE(module);
    const Picture picture = DrawSymbol(Aztec("Blurred 2026", 3), module);
    QCR_CodeArea area(picture.gray.GetCols(), picture.gray.GetRows());
    area.SetVertices(picture.corners);
    area.moduleSize = static_cast<float>(module);
    // A line through the centre, as long as the 9 modules of a compact bullseye's box.
    const int cx = picture.gray.GetCols() / 2, cy = picture.gray.GetRows() / 2;
    const int half = (9 * 2 * module - 2) / 4;
    area.aztec.corners = {QVPoint{cx - half, cy}, {cx + half, cy}, {cx + half, cy + 1}, {cx - half, cy + 1}};
    area.aztec.kind = AztecCoreKind::Compact;
    const QVRef<codec::Result> read = test::DeblurWholePicture(DeblurAztecArea, picture.gray, area, DecodeHints{});
    ASSERT_TRUE(read);
    EXPECT_EQ(read->text, "Blurred 2026");
    // The corners come back onto the picture, from the symbol's top left on.
    ASSERT_EQ(read->points.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(read->points[i].x, picture.corners[i].x, 2 * module) << i;
      EXPECT_NEAR(read->points[i].y, picture.corners[i].y, 2 * module) << i;
    }
  }
}

// From the bullseye of a blurred symbol, at 4 pixels a module (the picture is enlarged twofold) and at 5 (the
// straightened symbol is enlarged twofold), with 3 layers (refined again at its edges) and 2 (straightened in one go
// from the ring, and blurred less): a mirrored symbol
// reads only where the format specification lets mirrored symbols through, and the result gives the module size on
// the picture and an angle of one degree whatever the pose.
TEST(AztecDeblurrer, ReadsFromTheBullseyeAsTheMirrorModeAllows) {
  for (const auto& [module, layers, sigmaModules] :
       {std::tuple{4, 3, 0.55}, std::tuple{5, 3, 0.55}, std::tuple{4, 2, 0.3}, std::tuple{5, 2, 0.3}}) {
    const Picture upright = DrawSymbol(Aztec("Blurred 2026", layers), module);
    struct Case {
      bool mirrored;
      std::optional<MirrorMode> mode;  // none: no format specification
      bool reads;
    };
    for (const Case c : {Case{true, std::nullopt, true},
                         {true, MM_BOTH, true},
                         {true, MM_MIRROR, true},
                         {true, MM_NORMAL, false},
                         {false, MM_MIRROR, false},
                         {false, MM_NORMAL, true}}) {
      SCOPED_TRACE(testing::Message() << module << " px, " << layers << " layers " << c.mirrored << " "
                                      << (c.mode ? int(*c.mode) : -1));
      Picture picture = c.mirrored ? Mirrored(upright) : upright;
      picture.gray = GaussianBlurred(picture.gray, sigmaModules * module);
      QCR_CodeArea area(picture.gray.GetCols(), picture.gray.GetRows());
      area.SetVertices(picture.corners);
      area.moduleSize = module;
      // A compact bullseye's box spans 9 modules round the centre module.
      const int centre = (12 + (11 + 4 * layers) / 2) * module + module / 2, half = 9 * module / 2;
      area.aztec.corners = {QVPoint{centre - half, centre - half},
                            {centre + half, centre - half},
                            {centre + half, centre + half},
                            {centre - half, centre + half}};
      area.aztec.kind = AztecCoreKind::Compact;
      QCR_BarcodeFormatSpecification specification;
      if (c.mode) specification.mirrorMode = *c.mode;
      const DecodeHints hints{.formatSpecification = c.mode ? &specification : nullptr};
      const QVRef<codec::Result> read = test::DeblurWholePicture(DeblurAztecArea, picture.gray, area, hints);
      ASSERT_EQ(static_cast<bool>(read), c.reads);
      if (!read) continue;
      EXPECT_EQ(read->text, "Blurred 2026");
      EXPECT_EQ(read->mirrored, c.mirrored);
      EXPECT_EQ(read->moduleSize, module);
      EXPECT_EQ(read->angle, 1);
      // Back through the enlargement, the crops and the warps onto the symbol's corners on the picture.
      ASSERT_EQ(read->points.size(), 4u);
      for (const codec::ResultPoint& point : read->points) {
        EXPECT_TRUE(std::ranges::any_of(picture.corners,
                                        [&](QVPoint corner) {
                                          return std::abs(point.x - corner.x) <= 2 * module &&
                                                 std::abs(point.y - corner.y) <= 2 * module;
                                        }))
            << point.x << "," << point.y;
      }
    }
  }
}

}  // namespace
}  // namespace quorvex::qcr

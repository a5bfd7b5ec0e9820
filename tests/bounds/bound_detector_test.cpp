#include "bounds/bound_detector.h"

#include <gtest/gtest.h>

#include <regex>
#include <utility>

#include "bounds/area_measures.h"
#include "bounds/classify/bound_verdict.h"
#include "bounds/databar/databar_bounds.h"
#include "bounds/edge_search/large_step_round.h"
#include "platform/imaging/debug_image.h"
#include "quorvex/barcode_format.h"
#include "quorvex/status.h"
#include "settings/registration.h"
#include "support/function_log.h"
#include "support/matrix_codes.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

using quorvex::test::AreaOf;
using quorvex::test::Binary;
using quorvex::test::DrawSymbol;
using quorvex::test::Picture;
using quorvex::test::SymbolRequest;

constexpr int kBoundDetectorModule = 5;
const std::string kText = "Forty characters or so, in a square symbol";
const SymbolRequest kLinear{.symbology = BARCODE_CODE128, .data = "Bounds 128", .height = 30};
constexpr FormatFamily kBarFamilies = family::kOneD | family::kPdf417 | family::kDataBar;

QCR_CodeArea AreaOn(const QVMatrix& image, const QuadPoints& vertices, FormatFamily families) {
  QCR_CodeArea area(image.GetCols(), image.GetRows());
  area.SetVertices(vertices);
  area.format.Add(families);
  return area;
}

bool Detect(QCR_CodeArea& area, const QVMatrix& image, BoundOutcome* outcome = nullptr) {
  CodeAreaBdInfo input(area);
  CodeAreaBoundDetector detector(input, image, {.formatIds = BF_DEFAULT});
  const bool good = detector.DetectBound();
  if (outcome) *outcome = detector.Outcome();
  return good;
}

// How far a corner lies from the two sides of the outline that meet there, at the worst. The area may start at
// every `cornerStep`th corner.
float DistanceFromOutline(const QV_Quad& area, const QV_Quad& outline, int cornerStep) {
  float best = 1e9f;
  for (int first = 0; first < 4; first += cornerStep) {
    float worst = 0;
    for (int i = 0; i < 4; ++i) {
      for (const QVPoint end : area.GetEdge(i).GetVertices()) {
        worst = std::max(worst, outline.GetEdge(first + i).CalcAbsDistanceToPoint(end));
      }
    }
    best = std::min(best, worst);
  }
  return best;
}

TEST(BoundDetector, FindsFamilyOutlineAndStartCornerFromTwoModulesOff) {
  struct Case {
    SymbolRequest request;
    FormatFamily family;
    int cornerStep;  // only decoding tells which way a linear or an Aztec symbol reads
    int tolerance = kBoundDetectorModule;
  };
  const Case kCases[] = {
      {kLinear, family::kOneD, 2},
      // With only a few rows, cuts across them are now and then alike enough to pass for cuts across bars.
      {{BARCODE_PDF417, kText + kText}, family::kPdf417, 4},
      {{BARCODE_QRCODE, kText}, family::kQr, 4},
      {{.symbology = BARCODE_DATAMATRIX, .data = kText, .option3 = DM_SQUARE}, family::kDataMatrix, 4},
      {{BARCODE_AZTEC, "104806B7919" + kText + kText}, family::kAztec, 1},
      // Its outer ring is data: where that is sparse, as here, an edge leans in to the next ring.
      {{BARCODE_AZTEC, kText + kText}, family::kAztec, 1, 2 * kBoundDetectorModule}};
  int openOutcomes = 0;
  for (const Case& c : kCases) {
    // As from a locator: bars of some kind, if linear in a known direction, or a matrix code with a known module size.
    const bool barred = c.family & family::kBarred;
    int turns = 0;
    for (const int angle : {0, 17, 45, 90, 152, 238, 300}) {
      const Picture picture = Turned(DrawSymbol(c.request, kBoundDetectorModule), angle);
      const QVMatrix image = Binary(picture);
      ++turns;
      for (const int modulesOff : {-2, 2}) {
        QCR_CodeArea area = AreaOn(image, picture.corners, barred ? kBarFamilies : c.family);
        if (!barred) area.moduleSize = kBoundDetectorModule;
        area.ExpandQuad(modulesOff * kBoundDetectorModule);
        area.ReorderVertices(c.family == family::kOneD ? 2 * turns : turns);
        SCOPED_TRACE(area.ToString());
        BoundOutcome outcome = BoundOutcome::NotStarted;
        EXPECT_TRUE(Detect(area, image, &outcome));
        // Four good bounds need no probe line; otherwise a probe may find an edge still open.
        const bool allGood = std::ranges::all_of(area.edgeBounds, &EdgeBound::good);
        if (allGood) {
          EXPECT_EQ(outcome, BoundOutcome::AllEdgesGood);
        }
        EXPECT_NE(outcome, BoundOutcome::Broken);
        openOutcomes += outcome == BoundOutcome::EdgeOpen;
        // A weak likeness to DataBar is left to the decoders.
        EXPECT_EQ(area.format.families & ~family::kDataBar, c.family);
        EXPECT_LE(DistanceFromOutline(area, QV_Quad(picture.corners), c.cornerStep), c.tolerance) << area.ToString();
        EXPECT_EQ(area.angle, area.GetOrientationAngle());
        for (int edge = 0; edge < 4; ++edge) EXPECT_EQ(area.edgeConfirmed[edge], area.edgeBounds[edge].good) << edge;
      }
    }
  }
  EXPECT_GT(openOutcomes, 0);
}

// Edges set one by one on an upright area: the top edge (10, 10)-(50, 10), the bottom one from `bottom` back to
// `bottomEnd`, the sides at x = 50 and x = 10.
TEST(BoundDetector, KeepsOppositeEdgesThreePixelsApartAndEveryEdgeFivePixelsLong) {
  struct Case {
    QVPoint topEnd, bottomStart, bottomEnd;
    bool sound;
  };
  const Case kCases[] = {
      {{50, 10}, {50, 13}, {10, 13}, true},  {{50, 10}, {50, 12}, {10, 13}, false},
      {{50, 10}, {50, 13}, {10, 12}, false}, {{50, 10}, {50, 8}, {10, 8}, false},
      {{13, 14}, {50, 40}, {10, 40}, true},  {{13, 13}, {50, 40}, {10, 40}, false},
      {{14, 12}, {50, 40}, {10, 40}, false},  // 4.47 pixels, the longest edge below 5 between whole pixels
  };
  for (const Case& c : kCases) {
    QCR_CodeArea area(100, 100);
    area.SetVertices({QVPoint(10, 10), QVPoint(50, 10), QVPoint(50, 40), QVPoint(10, 40)});
    const CodeAreaBdInfo input(area);
    area.SetEdge(0, {{10, 10}, c.topEnd});
    area.SetEdge(1, {{50, 0}, {50, 45}});
    area.SetEdge(2, {c.bottomStart, c.bottomEnd});
    area.SetEdge(3, {{10, 45}, {10, 0}});
    EXPECT_EQ(CheckBoundSeparation(input), c.sound)
        << c.topEnd.x << "," << c.topEnd.y << " " << c.bottomStart.y << "/" << c.bottomEnd.y;
  }
}

// A linear symbol taken for a matrix code: the rounds run to their end, the verdict is bad and clears the families,
// and the open edges are still probed.
TEST(BoundDetector, ClearsTheFamiliesOfAnAreaJudgedBad) {
  const Picture picture = DrawSymbol(kLinear, kBoundDetectorModule);
  const QVMatrix image = Binary(picture);
  for (const FormatFamily families : {family::kQr, family::kDataMatrix, family::kAztec, family::kPdf417}) {
    QCR_CodeArea area = AreaOn(image, picture.corners, families);
    area.moduleSize = kBoundDetectorModule;
    const int angle = area.angle;
    BoundOutcome outcome = BoundOutcome::NotStarted;
    EXPECT_FALSE(Detect(area, image, &outcome)) << families;
    EXPECT_EQ(area.format.families, family::kNone) << families;
    EXPECT_NE(outcome, BoundOutcome::Broken) << families;
    EXPECT_EQ(area.angle, angle) << families;
  }
}

TEST(BoundDetector, GrowsAFewBarsIntoTheWholeSymbol) {
  const std::pair<SymbolRequest, FormatFamily> kCases[] = {{kLinear, family::kOneD},
                                                           {{BARCODE_PDF417, kText}, family::kPdf417}};
  for (const auto& [request, expected] : kCases) {
    for (const int angle : {0, 33, 200}) {
      const Picture picture = Turned(DrawSymbol(request, kBoundDetectorModule), angle);
      const QVMatrix image = Binary(picture);
      const QV_Quad outline(picture.corners);
      QCR_CodeArea area = AreaOn(image, RelativeRectangle(outline, {0, 0.2f}, {0.3f, 0.8f}), kBarFamilies);
      area.localizationMode = LM_LINES;
      area.barDirection = BarDirection::AlongEdges1And3;
      EXPECT_TRUE(Detect(area, image));
      EXPECT_TRUE(area.format.Has(expected)) << area.ToString();
      EXPECT_LE(DistanceFromOutline(area, outline, 4), kBoundDetectorModule) << area.ToString();
    }
  }
}

TEST(BoundDetector, PrintedTextGetsNoFamily) {
  const char* const kLines[] = {"Handle with care, keep dry", "Deliver to: 12 Mill Lane, Hill",
                                "Invoice 0816 of 11 April, paid", "Minimum fill 1 litre until full",
                                "Store below 25 degrees only"};
  QVMatrix page = QVMatrix::Uninitialized(300, 600, 3);
  page.Fill(page.Bounds(), 0);
  int baseline = 50;
  for (const char* line : kLines) QVDraw::DrawText(page, line, {60, baseline += 32}, 1.0, {255, 255, 255});
  Picture picture{QVMatrix(page.GetRows(), page.GetCols())};
  for (int y = 0; y < page.GetRows(); ++y) {
    for (int x = 0; x < page.GetCols(); ++x) picture.gray.at(x, y) = page.ptr(y)[3 * x] ? 0 : 255;
  }

  for (const QVPoint corner : {QVPoint(200, 210), QVPoint(480, 210), QVPoint(480, 115)}) {
    picture.corners = {{{60, 60}, {corner.x, 60}, corner, {60, corner.y}}};
    for (const int angle : {0, 30}) {
      const Picture turned = Turned(picture, angle);
      const QVMatrix image = Binary(turned);
      for (const FormatFamily families : {kBarFamilies, family::kQr, family::kDataMatrix, family::kAztec}) {
        QCR_CodeArea area = AreaOn(image, turned.corners, families);
        BoundOutcome outcome = BoundOutcome::NotStarted;
        EXPECT_FALSE(Detect(area, image, &outcome)) << area.ToString();
        // Text breaks the outline in a round.
        EXPECT_EQ(outcome, BoundOutcome::Broken);
      }
    }
  }
}

// An area that has no family the formats allow, or that is concave from the start, is given up before any round:
// it stays as it was and the outcome says that detection never started, which callers read to keep their own.
TEST(BoundDetector, GivesUpAtOnceOnNoAllowedFamilyOrAConcaveStart) {
  const Picture picture = DrawSymbol(kLinear, kBoundDetectorModule);
  const QVMatrix image = Binary(picture);
  const QuadPoints concave = {
      {picture.corners[0], picture.corners[1], picture.corners[0] + QVPoint(10, 10), picture.corners[3]}};
  const struct {
    FormatFamily families;
    uint64_t formatIds;
    LocalizationMode mode;
    bool convex;
  } kCases[] = {
      {family::kMaxiCode, BF_MAXICODE, LM_STATISTICS, true},  // no classifier names MaxiCode
      {family::kQr, BF_DATAMATRIX, LM_LINES, true},
      {family::kOneD, BF_DEFAULT, LM_LINES, false},
  };
  for (const auto& c : kCases) {
    QCR_CodeArea area = AreaOn(image, c.convex ? picture.corners : concave, c.families);
    area.localizationMode = c.mode;
    const auto vertices = area.GetVertices();
    CodeAreaBdInfo input(area);
    CodeAreaBoundDetector detector(input, image, {.formatIds = c.formatIds});
    EXPECT_FALSE(detector.DetectBound()) << c.families;
    EXPECT_EQ(detector.Outcome(), BoundOutcome::NotStarted) << c.families;
    EXPECT_EQ(area.GetVertices(), vertices) << c.families;
  }
}

// The end of a detection is logged only when its rounds ran through to the verdict: not when it gives up at once,
// nor when a round breaks the outline.
TEST(BoundDetector, LogsItsEndOnlyAfterTheVerdict) {
  const Picture picture = DrawSymbol(kLinear, kBoundDetectorModule);
  const QVMatrix image = Binary(picture);
  QVMatrix blank(image.GetRows(), image.GetCols());
  const struct {
    const QVMatrix* image;
    uint64_t formatIds;
    std::vector<std::string> lines;
  } kCases[] = {{&image, BF_DEFAULT, {"DetectBound start", "DetectBound end"}},
                {&image, BF_MAXICODE, {"DetectBound start"}},
                {&blank, BF_DEFAULT, {"DetectBound start"}}};
  for (const auto& c : kCases) {
    QCR_CodeArea area = AreaOn(*c.image, picture.corners, kBarFamilies);
    area.localizationMode = LM_STATISTICS;
    CodeAreaBdInfo input(area);
    CodeAreaBoundDetector detector(input, *c.image, {.formatIds = c.formatIds});
    EXPECT_EQ(test::FunctionLogLines("DetectBound", [&] { detector.DetectBound(); }), c.lines);
    if (c.lines.size() == 1 && c.formatIds == BF_DEFAULT) EXPECT_EQ(detector.Outcome(), BoundOutcome::Broken);
  }
  // At level 5 the area is logged as it comes in and once more after the verdict.
  for (const std::string prefix : {"DetectBound Start codeArea ", "before judgeGood codeArea "}) {
    QCR_CodeArea area = AreaOn(image, picture.corners, kBarFamilies);
    CodeAreaBdInfo input(area);
    CodeAreaBoundDetector detector(input, image, {.formatIds = BF_DEFAULT});
    EXPECT_EQ(test::FunctionLogLines(
                  prefix, [&] { detector.DetectBound(); }, 5)
                  .size(),
              1u)
        << prefix;
  }
}

// The second round takes large steps only where no feature of the format adjusted the area: a linear area has no such
// feature, while a MaxiCode area needs none.
TEST(BoundDetector, TakesLargeStepsOnlyWhereNoFormatFeatureAdjustedTheArea) {
  const Picture picture = DrawSymbol(kLinear, kBoundDetectorModule);
  const QVMatrix image = Binary(picture);
  const struct {
    FormatFamily families;
    uint64_t formatIds;
    bool largeSteps;
  } kCases[] = {{family::kOneD, BF_DEFAULT, true}, {family::kMaxiCode, BF_MAXICODE, false}};
  for (const auto& c : kCases) {
    QCR_CodeArea area = AreaOn(image, picture.corners, c.families);
    area.localizationMode = LM_LINES;
    area.moduleSize = kBoundDetectorModule;
    CodeAreaBdInfo input(area);
    CodeAreaBoundDetector detector(input, image, {.formatIds = c.formatIds});
    const auto lines = test::FunctionLogLines(
        "AdjustBoundsByLargeStep", [&] { detector.DetectBound(); }, 5);
    EXPECT_NE(detector.Outcome(), BoundOutcome::Broken) << c.families;
    EXPECT_EQ(!lines.empty(), c.largeSteps) << c.families;
  }
}

// Each iteration of the large steps tells its number and the area before it is classified, and each adjustment of
// edges the edges it left, as start and end point of each.
TEST(BoundDetector, LogsEachLargeStepIterationAndTheEdgesItAdjusted) {
  const Picture picture = DrawSymbol(kLinear, kBoundDetectorModule);
  const QVMatrix image = Binary(picture);
  QCR_CodeArea area = AreaOn(image, picture.corners, family::kOneD);
  area.localizationMode = LM_LINES;
  area.moduleSize = kBoundDetectorModule;
  CodeAreaBdInfo input(area);
  CodeAreaBoundDetector detector(input, image, {.formatIds = BF_DEFAULT});
  std::vector<std::string> iterations, adjusted;
  for (const std::string& line : test::FunctionLogLines(
           "", [&] { detector.DetectBound(); }, 9)) {
    if (line.starts_with("iter ")) iterations.push_back(line);
    if (line.starts_with("After initiativeAdjustIds")) adjusted.push_back(line);
  }
  ASSERT_FALSE(iterations.empty());
  for (size_t i = 0; i < iterations.size(); ++i) {
    EXPECT_TRUE(iterations[i].starts_with("iter " + std::to_string(i) + ", before ClassifyBarcodeFormat codeArea "))
        << iterations[i];
  }
  ASSERT_FALSE(adjusted.empty());
  const std::regex edges(R"(After initiativeAdjustIds (\(-?\d+_-?\d+,-?\d+_-?\d+\)){4})");
  for (const std::string& line : adjusted) EXPECT_TRUE(std::regex_match(line, edges)) << line;
}

// The iterations of the large steps, counted by their log lines. A linear symbol offered as PDF417 alone classifies
// as nothing: each such iteration brings PDF417 back for another try, and the third ends the round without a family.
// The middle third of a PDF417 symbol, which shows neither of its patterns, grows in two iterations into one that
// does.
TEST(BoundDetector, EndsTheLargeStepsOnTheThirdIterationWithoutAFamily) {
  const SymbolRequest kStacked{.symbology = BARCODE_PDF417, .data = "Bounds of a stacked symbol, long enough"};
  const struct {
    FormatFamily families;
    FormatFamily familiesAfter;
    int iterations;
    SymbolRequest symbol;
    bool middleThird;
    const char* what;
  } kCases[] = {
      {family::kPdf417, family::kNone, 3, kLinear, false, "linear as PDF417"},
      {family::kOneD | family::kPdf417, family::kPdf417, 2, kStacked, true, "middle of a PDF417"},
  };
  for (const auto& c : kCases) {
    const Picture picture = DrawSymbol(c.symbol, 3);
    const QVMatrix image = Binary(picture);
    QuadPoints vertices = picture.corners;
    if (c.middleThird) {
      const int third = (vertices[1].x - vertices[0].x) / 3;
      for (const int i : {0, 3}) vertices[i].x += third;
      for (const int i : {1, 2}) vertices[i].x -= third;
    }
    QCR_CodeArea area = AreaOn(image, vertices, c.families);
    area.localizationMode = LM_LINES;
    CodeAreaBdInfo input(area);
    CodeAreaBoundDetector detector(input, image, {.formatIds = BF_DEFAULT});
    int iterations = 0;
    for (const std::string& line : test::FunctionLogLines(
             "", [&] { detector.DetectBound(); }, 5)) {
      iterations += line.starts_with("iter ") ? 1 : 0;
    }
    EXPECT_EQ(iterations, c.iterations) << c.what;
    EXPECT_EQ(area.format.families, c.familiesAfter) << c.what;
  }
}

// A large-step iteration that leaves one edge more than 20 times as long as the one opposite gives up on the area
// before classifying it: here edge 0 is 300 pixels long, edge 2 14 (about 21 times shorter) or 20 (15 times), on
// blank paper, where no edge moves.
TEST(BoundDetector, ALargeStepGivesUpOnAnAreaTwentyTimesLongerOnOneSideThanOnTheOther) {
  const QVMatrix image(100, 400);
  for (const auto& [bottomLength, classified] : {std::pair(14, false), std::pair(20, true)}) {
    const int left = 170 - bottomLength / 2;
    QCR_CodeArea area = AreaOn(image, {{{20, 20}, {320, 20}, {left + bottomLength, 80}, {left, 80}}}, family::kOneD);
    area.localizationMode = LM_LINES;
    CodeAreaBdInfo input(area);
    CodeAreaBoundDetector detector(input, image, {.formatIds = BF_DEFAULT});
    const auto lines = test::FunctionLogLines(
        "ClassifyBarcodeFormat", [&] { AdjustBoundsByLargeStep(detector); }, 5);
    EXPECT_EQ(!lines.empty(), classified) << bottomLength;
    if (!classified) EXPECT_EQ(area.format.families, family::kNone);
  }
}

TEST(BoundDetector, AllowsTheFamiliesOfTheFormats) {
  EXPECT_EQ(FamiliesForBoundDetection(BF_GS1_COMPOSITE, false), family::kBarred);
  EXPECT_EQ(FamiliesForBoundDetection(BF_GS1_COMPOSITE | BF_MAXICODE, true), kBarFamilies);
  EXPECT_EQ(FamiliesForBoundDetection(BF_GS1_DATABAR_LIMITED, false), family::kOneD | family::kDataBar);
  EXPECT_EQ(FamiliesForBoundDetection(BF_PHARMACODE_TWO_TRACK | BF_POSTALCODE, false), family::kNone);
  // Each format that bound detection knows names its family; patch code, the add-ons and DotCode name none, and
  // statistics never give MicroPDF417 or MaxiCode.
  const struct {
    uint64_t formatIds;
    bool foundByStatistics;
    FormatFamily families;
  } kCases[] = {{BF_TELEPEN_NUMERIC | BF_MATRIX_25, true, family::kOneD},
                {BF_CODE_32 | BF_MSI_CODE, false, family::kOneD},
                {BF_MICRO_QR | BF_AZTEC, true, family::kMicroQr | family::kAztec},
                {BF_QR_CODE | BF_DATAMATRIX | BF_PDF417, true, family::kQr | family::kDataMatrix | family::kPdf417},
                {BF_GS1_DATABAR_EXPANDED, true, family::kDataBar},
                {BF_MICRO_PDF417 | BF_MAXICODE, false, family::kMicroPdf417 | family::kMaxiCode},
                {BF_MICRO_PDF417 | BF_MAXICODE, true, family::kNone},
                {BF_PATCHCODE | BF_TWO_DIGIT_ADD_ON | BF_FIVE_DIGIT_ADD_ON | BF_DOTCODE, false, family::kNone}};
  for (const auto& c : kCases) {
    EXPECT_EQ(FamiliesForBoundDetection(c.formatIds, c.foundByStatistics), c.families) << std::hex << c.formatIds;
  }
}

TEST(BoundVerdict, SettlesOnOneFamilyOrAnAcceptedPair) {
  using namespace family;
  for (const FormatFamily settled :
       {kOneD, kPdf417, kOneD | kPdf417, kDataMatrix, kQr, kDataMatrix | kQr, kAztec, kDataBar, kOneD | kDataBar,
        kMaxiCode, kMicroPdf417, kOneD | kMicroPdf417, kMicroQr, kAnyQr, kPostal, kDotCode}) {
    EXPECT_TRUE(IsSettledFamily(settled)) << settled;
  }
  for (const FormatFamily unsettled : {kNone, kUniformStripes, kOneD | kUniformStripes, kPdf417 | kDataBar, kBarred,
                                       kDataMatrix | kAztec, kQr | kAztec}) {
    EXPECT_FALSE(IsSettledFamily(unsettled)) << unsettled;
  }
}

TEST(BoundDetector, NarrowsBarredFamiliesToPdf417WhereItsPatternWasSeen) {
  using namespace family;
  const struct {
    FormatFamily families;
    bool startPattern, stopPattern;
    FormatFamily expected;
  } kCases[] = {
      {kPdf417 | kDataBar, true, false, kPdf417},
      {kPdf417 | kMicroPdf417 | kUniformStripes, false, true, kPdf417},
      {kPdf417 | kDataBar, false, false, kPdf417 | kDataBar},                           // no pattern seen
      {kOneD | kPdf417, true, true, kOneD | kPdf417},                                   // a settled pair
      {kPdf417 | kQr, true, false, kPdf417 | kQr},                                      // not barred alone
      {kOneD | kDataBar | kMicroPdf417, true, false, kOneD | kDataBar | kMicroPdf417},  // no PDF417
  };
  for (const auto& c : kCases) {
    QCR_CodeArea area = AreaOn({}, {{{0, 0}, {100, 0}, {100, 40}, {0, 40}}}, c.families);
    area.pdf417.startPatternFound = c.startPattern;
    area.pdf417.stopPatternFound = c.stopPattern;
    NarrowToPdf417WhereItsPatternWasSeen(area);
    EXPECT_EQ(area.format.families, c.expected) << c.families;
  }
}

// With a classification image and the way from it to the binary image, the area is classified where it lies in the
// classification image and comes back to where it was: here the binary image holds the symbol 40 pixels to the right
// and 30 down.
TEST(BoundDetector, ClassifiesInTheClassificationImageAndMapsTheAreaBack) {
  const Picture picture = DrawSymbol({BARCODE_DATAMATRIX, kText}, kBoundDetectorModule);
  const QVMatrix symbol = Binary(picture);
  QVMatrix image(symbol.GetRows() + 60, symbol.GetCols() + 80);
  image.Paste(symbol, {40, 30});
  const auto area = AreaOf(picture, kBoundDetectorModule);
  area->SetVertices(Matrix3::Translation(40, 30).Map(area->GetVertices()));
  area->format.Add(family::kDataMatrix);
  const QuadPoints vertices = area->GetVertices();
  CodeAreaBdInfo input(*area);
  CodeAreaBoundDetector detector(
      input, image,
      {.formatIds = BF_DEFAULT, .classificationImage = &symbol, .transform = Matrix3::Translation(40, 30)});
  detector.ClassifyBarcodeFormat();
  EXPECT_TRUE(area->format.IsConfirmed(family::kDataMatrix));
  EXPECT_EQ(area->GetVertices(), vertices);
}

// Classifying the same families on the same corners again gives what the first classification gave, confirmations
// and confidences too, without classifying again.
TEST(BoundDetector, RepeatsAClassificationOfTheSameFamiliesAndCorners) {
  const Picture picture = DrawSymbol({BARCODE_DATAMATRIX, kText}, kBoundDetectorModule);
  const QVMatrix image = Binary(picture);
  const auto area = AreaOf(picture, kBoundDetectorModule);
  area->format.Add(family::kDataMatrix | family::kQr);
  const FormatFamily before = area->format.families;
  CodeAreaBdInfo input(*area);
  CodeAreaBoundDetector detector(input, image, {.formatIds = BF_DEFAULT});
  detector.ClassifyBarcodeFormat();
  const BarcodeFormatContainer classified = area->format;
  ASSERT_NE(classified.confirmed, 0u);
  area->format = BarcodeFormatContainer(before);
  detector.ClassifyBarcodeFormat();
  EXPECT_EQ(area->format.families, classified.families);
  EXPECT_EQ(area->format.confirmed, classified.confirmed);
  EXPECT_EQ(area->format.confidences, classified.confidences);
  // The same families on other corners, here a corner of the picture's margin, are classified afresh.
  area->SetVertices({{{1, 1}, {8, 1}, {8, 8}, {1, 8}}});
  area->format = BarcodeFormatContainer(before);
  detector.ClassifyBarcodeFormat();
  EXPECT_FALSE(area->format.families == classified.families && area->format.confirmed == classified.confirmed);
}

TEST(BoundVerdict, TellsQrFromMicroQrByTheSizeOfTheFinder) {
  // With modules of two pixels. The edges of the largest Micro QR symbol may lie just outside its 34 pixels.
  const std::pair<int, FormatFamily> kCases[] = {{14, family::kNone},    {15, family::kNone},    {16, family::kMicroQr},
                                                 {21, family::kMicroQr}, {35, family::kMicroQr}, {37, family::kMicroQr},
                                                 {38, family::kQr},      {41, family::kQr}};
  for (const auto& [side, expected] : kCases) {
    QCR_CodeArea area = AreaOn({}, {{{0, 0}, {side, 0}, {side, side}, {0, side}}}, family::kAnyQr);
    area.qr.finders[1].score = 90;
    area.qr.finders[1].corners = {{{side - 13, 0}, {side, 0}, {side, 13}, {side - 13, 13}}};
    CodeAreaBdInfo input(area);
    EXPECT_EQ(JudgeBoundedArea(input, BF_DEFAULT, nullptr), expected != family::kNone);
    EXPECT_EQ(area.format.families, expected);
    EXPECT_EQ(area.qr.finders[0].IsPresent(), expected == family::kMicroQr);
    // One finder alone confirms Micro QR.
    EXPECT_EQ(area.format.IsConfirmed(family::kMicroQr), expected == family::kMicroQr) << side;
  }
  // Two finders of that size still make Micro QR, but confirm nothing.
  QCR_CodeArea area = AreaOn({}, {{{0, 0}, {21, 0}, {21, 21}, {0, 21}}}, family::kAnyQr);
  for (const int i : {0, 1}) {
    area.qr.finders[i].score = 90;
    area.qr.finders[i].corners = {{{8, 0}, {21, 0}, {21, 13}, {8, 13}}};
  }
  CodeAreaBdInfo input(area);
  EXPECT_TRUE(JudgeBoundedArea(input, BF_DEFAULT, nullptr));
  EXPECT_EQ(area.format.families, family::kMicroQr);
  EXPECT_FALSE(area.format.IsConfirmed(family::kMicroQr));
}

// An area whose short sides are below 0.6 of its long ones is no QR symbol of either kind; at 0.6, with no finder
// seen, it stays QR.
TEST(BoundVerdict, QrAreasAreAtLeastSixTenthsAsHighAsWide) {
  for (const auto& [height, expected] : {std::pair(59, family::kNone), std::pair(60, family::kQr)}) {
    QCR_CodeArea area = AreaOn({}, {{{0, 0}, {100, 0}, {100, height}, {0, height}}}, family::kAnyQr);
    CodeAreaBdInfo input(area);
    EXPECT_EQ(JudgeBoundedArea(input, BF_DEFAULT, nullptr), expected != family::kNone) << height;
    EXPECT_EQ(area.format.families, expected) << height;
  }
}

// A 100 x 100 outline with a timing side (edge 0) and a solid one (edge 2). Found by lines, its timing modules must be
// about as deep as the solid side (0.3 to 3 times, or within 3 pixels), and edge 2 may not have moved off its course by
// more than a fifth of its length; found by statistics, neither is asked. Either way a timing side must be seen.
TEST(BoundVerdict, DataMatrixTimingMatchesItsSolidSideAndIsSeen) {
  struct Case {
    SideType timing;
    float timingDepth, solidDepth;
    LocalizationMode mode;
    int shift;  // of edge 2, outward
    bool good;
    FormatFamily families;
  };
  const Case kCases[] = {
      {SideType::Timing, 4, 10, LM_LINES, 0, true, family::kDataMatrix},
      {SideType::Timing, 2, 10, LM_LINES, 0, false, family::kNone},
      {SideType::Timing, 2.5f, 10, LM_LINES, 0, false, family::kNone},
      {SideType::Timing, 3.5f, 10, LM_LINES, 0, true, family::kDataMatrix},
      {SideType::Timing, 1, 4, LM_LINES, 0, true, family::kDataMatrix},  // 0.25 of it, but 3 pixels apart
      {SideType::Timing, 1, 5, LM_LINES, 0, false, family::kNone},
      {SideType::Timing, 29, 10, LM_LINES, 0, true, family::kDataMatrix},
      {SideType::Timing, 31, 10, LM_LINES, 0, false, family::kNone},
      {SideType::IrregularTiming, 4, 10, LM_LINES, 0, false, family::kDataMatrix},
      {SideType::Timing, 1, 10, LM_STATISTICS, 0, true, family::kDataMatrix},
      {SideType::Solid, 1, 10, LM_STATISTICS, 0, false, family::kDataMatrix},
      {SideType::Timing, 4, 10, LM_LINES, 19, true, family::kDataMatrix},
      {SideType::Timing, 4, 10, LM_LINES, 21, false, family::kDataMatrix},
      {SideType::Timing, 4, 10, LM_STATISTICS, 21, true, family::kDataMatrix},
  };
  for (const Case& c : kCases) {
    QCR_CodeArea area(400, 400);
    area.SetVertices({QVPoint(50, 50), QVPoint(150, 50), QVPoint(150, 150), QVPoint(50, 150)});
    area.format.Add(family::kDataMatrix);
    area.format.SetConfidence(family::kDataMatrix, 80);
    area.localizationMode = c.mode;
    area.moduleSize = 5;
    area.dataMatrix.sides[0] = {.type = c.timing, .thickness = c.timingDepth};
    area.dataMatrix.sides[2] = {.type = SideType::Solid, .thickness = c.solidDepth};
    CodeAreaBdInfo input(area);
    QV_LineSegmentEnhanced edge = area.GetEdge(2);
    edge.Translate({0, c.shift});
    area.SetEdge(2, edge);
    const std::string label = std::to_string(c.timingDepth) + " on " + std::to_string(c.solidDepth) + ", shift " +
                              std::to_string(c.shift) + ", mode " + std::to_string(static_cast<int>(c.mode));
    EXPECT_EQ(JudgeBoundedArea(input, BF_DEFAULT, nullptr), c.good) << label;
    EXPECT_EQ(area.format.families, c.families) << label;
  }
}

TEST(BoundVerdict, DataMatrixNeedsRoomForItsModulesAndEdgesThatKeptTheirCourse) {
  // An outline `width` x `height` found by lines, timing along edge 0; edge 3 is then turned about its middle.
  struct Case {
    int width;
    int height;
    float moduleSize;
    double turn;  // degrees
    bool good;
    FormatFamily families;
  };
  const Case kCases[] = {
      {100, 100, 14.0f, 0, true, family::kDataMatrix},  // square: up to 0.14 of the shortest edge
      {100, 100, 14.1f, 0, false, family::kNone},
      {200, 100, 25.0f, 0, true, family::kDataMatrix},  // oblong: up to 0.25
      {200, 100, 25.1f, 0, false, family::kNone},
      {40, 200, 2.0f, 0, true, family::kDataMatrix},   // five times as high as wide
      {34, 200, 2.0f, 0, true, family::kDataMatrix},   // 5.9 times
      {32, 200, 2.0f, 0, false, family::kDataMatrix},  // more than six times
      {200, 200, 5.0f, 25, true, family::kDataMatrix},
      {200, 200, 5.0f, -25, true, family::kDataMatrix},
      {200, 200, 5.0f, 26, false, family::kDataMatrix},
  };
  for (const Case& c : kCases) {
    QCR_CodeArea area(400, 400);
    area.SetVertices(
        {QVPoint(50, 50), QVPoint(50 + c.width, 50), QVPoint(50 + c.width, 50 + c.height), QVPoint(50, 50 + c.height)});
    area.format.Add(family::kDataMatrix);
    area.format.SetConfidence(family::kDataMatrix, 80);
    area.localizationMode = LM_LINES;
    area.moduleSize = c.moduleSize;
    area.dataMatrix.sides[0].type = SideType::Timing;
    CodeAreaBdInfo input(area);
    QV_LineSegmentEnhanced edge = area.GetEdge(3);
    edge.Rotate(Alignment::Middle, c.turn);
    area.SetEdge(3, edge);
    EXPECT_EQ(JudgeBoundedArea(input, BF_DEFAULT, nullptr), c.good) << c.width << " " << c.moduleSize << " " << c.turn;
    EXPECT_EQ(area.format.families, c.families) << c.width << " " << c.moduleSize << " " << c.turn;
  }
}

TEST(BoundInput, RenumbersEachFinderPatternWithItsTimingLines) {
  QCR_CodeArea area = AreaOn({}, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, family::kQr);
  area.qr.finders[1].score = 90;
  area.qr.finders[1].centre = {90, 10};
  area.qr.timingLines[1][1] = {.start = {86, 14}, .end = {14, 14}, .score = 80};
  CodeAreaBdInfo input(area);
  input.RestartAtCorner(1);
  EXPECT_EQ(area.GetVertex(0), QVPoint(100, 0));
  EXPECT_EQ(area.qr.finders[0].score, 90);
  EXPECT_EQ(area.qr.timingLines[0][1].start, QVPoint(86, 14));
  EXPECT_FALSE(area.qr.timingLines[1][1].IsPresent());
}

TEST(BoundInput, NamesTheFlatterEdgeAtTheHighestCornerTheTop) {
  using enum ImageSide;
  struct Case {
    QuadPoints vertices;
    std::array<ImageSide, 4> sides;
  };
  const Case kCases[] = {
      {{{{10, 10}, {50, 10}, {50, 50}, {10, 50}}}, {Top, Right, Bottom, Left}},
      {{{{50, 50}, {10, 50}, {10, 10}, {50, 10}}}, {Bottom, Left, Top, Right}},  // vertex 2 is the highest
      {{{{30, 10}, {60, 20}, {40, 70}, {10, 60}}}, {Top, Right, Bottom, Left}},  // edge 0 is the flatter one
      {{{{30, 10}, {40, 60}, {10, 70}, {0, 20}}}, {Right, Bottom, Left, Top}},   // edge 3 is the flatter one
      {{{{30, 10}, {50, 30}, {30, 50}, {10, 30}}}, {Top, Right, Bottom, Left}},  // both as steep: edge 0
      // The next vertex lies straight below the highest one, here on it: the edge before is the top.
      {{{{10, 10}, {10, 10}, {50, 50}, {0, 50}}}, {Right, Bottom, Left, Top}},
  };
  for (const Case& c : kCases) {
    QCR_CodeArea area = AreaOn({}, c.vertices, family::kDataMatrix);
    const CodeAreaBdInfo input(area);
    for (int edge = 0; edge < 4; ++edge) EXPECT_EQ(input.Side(edge), c.sides[edge]) << c.vertices[0].x << " " << edge;
  }
}

TEST(BoundInput, StartsAnAreaAtTheCornerItsFamilyExpects) {
  QCR_CodeArea qr = AreaOn({}, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, family::kQr);
  for (const int corner : {0, 2, 3}) qr.qr.finders[corner].score = 90;  // none at corner 1
  QCR_CodeArea unconfirmed = qr;
  qr.format.SetConfirmed(family::kQr, true);
  CodeAreaBdInfo(qr).SetCodeAreaOrientation();
  EXPECT_EQ(qr.GetVertex(0), QVPoint(0, 100));
  CodeAreaBdInfo(unconfirmed).SetCodeAreaOrientation();
  EXPECT_EQ(unconfirmed.GetVertex(0), QVPoint(0, 0));  // only a QR family beyond doubt is turned

  QCR_CodeArea pdf417 = AreaOn({}, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, family::kPdf417);
  pdf417.barDirection = BarDirection::AlongEdges0And2;
  pdf417.pdf417.reversed = true;
  CodeAreaBdInfo(pdf417).SetCodeAreaOrientation();
  EXPECT_EQ(pdf417.GetVertex(0), QVPoint(0, 100));
  EXPECT_EQ(pdf417.barDirection, BarDirection::AlongEdges1And3);
  EXPECT_FALSE(pdf417.pdf417.reversed);

  QCR_CodeArea dataMatrix = AreaOn({}, {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}}, family::kDataMatrix);
  dataMatrix.dataMatrix.sides[0].type = SideType::Solid;
  dataMatrix.dataMatrix.sides[1].type = SideType::Solid;
  dataMatrix.dataMatrix.sides[2].type = SideType::Timing;
  dataMatrix.dataMatrix.sides[3].type = SideType::Timing;
  CodeAreaBdInfo(dataMatrix).SetCodeAreaOrientation();
  EXPECT_EQ(dataMatrix.GetVertex(0), QVPoint(100, 100));  // the solid sides become edges 2 and 3
  // The per-edge records turn with the vertices.
  EXPECT_EQ(dataMatrix.dataMatrix.sides[2].type, SideType::Solid);
  EXPECT_EQ(dataMatrix.dataMatrix.sides[3].type, SideType::Solid);
  EXPECT_EQ(dataMatrix.dataMatrix.sides[0].type, SideType::Timing);
}

TEST(AreaMeasures, TakesTheModuleAcrossTheCodeFromTheRunsOfThreeCuts) {
  // Rows of ink and paper from the top edge down, the last run left open: each of the three cuts from edge 0 to edge
  // 2 (at x = 35, 50 and 65) sees the closed runs once. A block beside the first cut, 10 rows below the rows, adds one
  // run there, or two when it ends above the bottom edge. Up to ten runs give their mean (none for an area found by
  // statistics); more give the one at 0.6 of them, plus one.
  const struct {
    std::vector<int> heights;
    int blockHeight;  // 0 for none
    bool byStatistics;
    float moduleSize;
    int longestRun;
  } kCases[] = {
      {{2, 4, 6}, 0, false, 4.0f, 6},   {{2, 4, 6, 8, 10}, 0, false, 9.0f, 10},
      {{2, 4, 6}, 30, false, 4.6f, 10},  // ten runs
      {{2, 4, 6}, 4, false, 7.0f, 10},   // eleven: the eighth of them, 6, plus one
      {{2, 4, 6}, 0, true, 0.0f, 6},    {{2, 4, 6, 8, 10}, 0, true, 9.0f, 10},
  };
  for (const auto& c : kCases) {
    QVMatrix image(100, 100);
    int y = 10;
    for (size_t i = 0; i < c.heights.size(); ++i) {
      if (i % 2 == 0) image.Fill({0, y, 100, c.heights[i]}, kInk);
      y += c.heights[i];
    }
    if (c.blockHeight > 0) image.Fill({30, y + 10, 10, c.blockHeight}, kInk);
    QCR_CodeArea area = AreaOn(image, {{{20, 10}, {80, 10}, {80, y + 20}, {20, y + 20}}}, family::kOneD);
    if (c.byStatistics) area.localizationMode = LM_STATISTICS;
    const SimilarModuleSize measured = CalcSimilar1DModuleSize(area, image, 0);
    EXPECT_FLOAT_EQ(measured.moduleSize, c.moduleSize) << c.heights.size() << " " << c.blockHeight;
    EXPECT_EQ(measured.longestRun, c.longestRun) << c.heights.size() << " " << c.blockHeight;
  }

  // An opposite edge wholly below the image: both its ends move along it onto the bottom row, to x = -46, and each
  // cut is walked until it leaves the image. Two cuts run mostly downward and see 2, 4 and 6; the third runs mostly
  // sideways and sees 16 pixels in all.
  QVMatrix image(100, 100);
  image.Fill({0, 10, 100, 2}, kInk);
  image.Fill({0, 16, 100, 6}, kInk);
  const QCR_CodeArea area = AreaOn(image, {{{20, 10}, {80, 10}, {80, 120}, {20, 110}}}, family::kOneD);
  EXPECT_FLOAT_EQ(CalcSimilar1DModuleSize(area, image, 0).moduleSize, 40.0f / 9);

  // Bars that end before the third cut: the first two cuts see seven closed runs of 2 each, the third none. Fourteen
  // runs give the one at 0.6 of them, plus one, unless the area was found by statistics: a cut without a run then
  // leaves it without a module size.
  QVMatrix shortBars(100, 100);
  for (int y = 10; y < 26; y += 4) shortBars.Fill({0, y, 60, 2}, kInk);
  for (const auto& [byStatistics, moduleSize] : {std::pair{false, 3.0f}, std::pair{true, 0.0f}}) {
    QCR_CodeArea cut = AreaOn(shortBars, {{{20, 10}, {80, 10}, {80, 60}, {20, 60}}}, family::kOneD);
    if (byStatistics) cut.localizationMode = LM_STATISTICS;
    EXPECT_FLOAT_EQ(CalcSimilar1DModuleSize(cut, shortBars, 0).moduleSize, moduleSize) << byStatistics;
  }
}

// Finders between x = 40 and the case's x in an area 200 wide with module 2: edge 3 (x = 0) keeps its nearest finder
// end 40 pixels off, edge 1 (x = 200) gets the farthest one. Fewer than 14 modules is too close; beyond that the
// edge is in place up to 24 modules, and too far past them, where the side is known to be whole.
TEST(AreaMeasures, PlacesADataBarSideEdgeByItsDistanceFromTheFinders) {
  using enum DataBarSideStatus;
  const struct {
    int farthestX;
    bool complete;
    DataBarSide edge1;
  } kCases[] = {
      {180, true, {TooClose, 20}},  {173, true, {TooClose, 27}}, {172, true, {InPlace, 28}},
      {152, true, {InPlace, 48}},   {151, true, {TooFar, 49}},   {140, false, {Unknown, 60}},
      {210, true, {TooClose, -10}},  // beyond the edge
  };
  for (const auto& c : kCases) {
    QCR_CodeArea area = AreaOn({}, {{{0, 0}, {200, 0}, {200, 100}, {0, 100}}}, family::kDataBar);
    area.moduleSize = 2;
    area.dataBar.completeTowardEdge = {false, c.complete, false, true};
    area.scanRows.rows.resize(1);
    area.scanRows.rows[0].segments = {{.start = {40, 50}, .end = {60, 50}},
                                      {.start = {90, 50}, .end = {c.farthestX, 50}}};
    const std::array<DataBarSide, 2> sides = MeasureDataBarSideDistances(area);
    EXPECT_EQ(sides[0].status, c.edge1.status) << c.farthestX;
    EXPECT_EQ(sides[0].distance, c.edge1.distance) << c.farthestX;
    EXPECT_EQ(sides[1].status, InPlace) << c.farthestX;
    EXPECT_EQ(sides[1].distance, 40) << c.farthestX;
  }
}

// A DataBar area whose finders lie closer to edge 1 than 14 modules loses its family when it has several finder rows
// and an odd number of them, or an odd number of finders on its first row; an even layout and a single row are not
// measured.
TEST(BoundVerdict, ADataBarAreaCutShortOfItsFindersIsNoDataBarWhenItsRowsAreOdd) {
  const struct {
    size_t rows;
    int findersOnFirstRow;
    bool kept;
  } kCases[] = {{1, 2, true}, {2, 2, true}, {3, 2, false}, {2, 3, false}, {4, 2, true}};
  for (const auto& c : kCases) {
    QCR_CodeArea area = AreaOn({}, {{{0, 0}, {200, 0}, {200, 100}, {0, 100}}}, family::kDataBar);
    area.moduleSize = 2;
    area.dataBar.completeTowardEdge = {false, true, false, true};
    area.scanRows.rows.resize(c.rows);
    for (ScanRowInfo& row : area.scanRows.rows) {
      row.segments = {{.start = {40, 50}, .end = {60, 50}}, {.start = {90, 50}, .end = {180, 50}}};
    }
    if (c.findersOnFirstRow == 3) area.scanRows.rows[0].segments.push_back({.start = {70, 50}, .end = {80, 50}});
    CodeAreaBdInfo input(area);
    EXPECT_EQ(JudgeBoundedArea(input, BF_DEFAULT, nullptr), c.kept) << c.rows << " " << c.findersOnFirstRow;
    EXPECT_EQ(area.format.families, c.kept ? family::kDataBar : family::kNone) << c.rows << " " << c.findersOnFirstRow;
  }
}

TEST(BoundVerdict, FewRunsAreALinearCodeOnlyWherePharmacodeOrAnAddOnIsRead) {
  const std::string addOnFile = R"({"PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"]}],
      "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
      "BarcodeReaderTaskSettingOptions": [{"Name": "read", "BarcodeFormatSpecificationNameArray": ["plain", "add-ons"]}],
      "BarcodeFormatSpecificationOptions": [{"Name": "plain", "BarcodeFormatIds": ["BF_CODE_128"]},
                                            {"Name": "add-ons", "BarcodeFormatIds": ["BF_UPC_E"], "EnableAddOnCode": 1}]})";
  QV_QPWParameter parameters;
  ASSERT_EQ(parameters.InitParameterFromString(addOnFile), kOk);
  ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
  const auto task = parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
  ASSERT_TRUE(task);
  const QCR_BarcodeReaderTaskSetting* addOns = &*task;

  // Add-ons lower the minimum from 15 runs to 10 only where a symbol that carries them is read.
  const struct {
    uint64_t formats;
    const QCR_BarcodeReaderTaskSetting* task;
    int runCount;
    bool linear;
  } kCases[] = {
      {BF_CODE_128, nullptr, 14, false},
      {BF_CODE_128, nullptr, 15, true},
      {BF_EAN_13, nullptr, 12, false},
      {BF_PHARMACODE_ONE_TRACK, nullptr, 2, true},
      {BF_PHARMACODE_ONE_TRACK, nullptr, 1, false},
      {BF_EAN_13, addOns, 10, true},
      {BF_EAN_13, addOns, 9, false},
      {BF_CODE_128, addOns, 12, false},
  };
  for (const auto& c : kCases) {
    QCR_CodeArea area(0, 0);
    area.format.Add(family::kOneD);
    area.oneD.runCount = c.runCount;
    CodeAreaBdInfo input(area);
    EXPECT_EQ(JudgeBoundedArea(input, c.formats, c.task), c.linear) << c.formats << " " << c.runCount;
  }
}

TEST(BoundVerdict, KeepsALinearCodeWithPdf417ButNotWithDataMatrix) {
  const struct {
    FormatFamily families;
    bool good;
  } kCases[] = {{family::kOneD | family::kPdf417, true}, {family::kOneD | family::kDataMatrix, false}};
  for (const auto& c : kCases) {
    QCR_CodeArea area = AreaOn({}, {{{0, 0}, {200, 0}, {200, 60}, {0, 60}}}, c.families);
    area.oneD.runCount = 40;
    area.pdf417.startPatternFound = true;
    CodeAreaBdInfo input(area);
    EXPECT_EQ(JudgeBoundedArea(input, BF_DEFAULT, nullptr), c.good) << c.families;
    EXPECT_EQ(area.format.families, c.families);
  }
}

// A PDF417 area must be three codewords wide between its corners, whatever length its edges along the rows have been
// given on their own.
TEST(BoundVerdict, Pdf417WidthIsMeasuredBetweenTheCorners) {
  const struct {
    int cornerWidth;
    int edgeLength;
    bool pdf417;
  } kCases[] = {{120, 90, true}, {102, 90, true}, {101, 130, false}, {90, 130, false}};
  for (const auto& c : kCases) {
    QCR_CodeArea area = AreaOn({}, {{{0, 0}, {c.cornerWidth, 0}, {c.cornerWidth, 80}, {0, 80}}}, family::kPdf417);
    area.pdf417.minCodewordWidth = 30;
    area.pdf417.maxCodewordWidth = 38;  // three codewords take 102 pixels
    area.SetEdge(0, {{0, 0}, {c.edgeLength, 0}});
    area.SetEdge(2, {{c.edgeLength, 80}, {0, 80}});
    CodeAreaBdInfo input(area);
    EXPECT_EQ(JudgeBoundedArea(input, BF_DEFAULT, nullptr), c.pdf417) << c.cornerWidth << " " << c.edgeLength;
  }
}

// A PDF417 area must also be eight modules high, its height taken as the truncated mean of its side edges.
TEST(BoundVerdict, Pdf417HeightIsAtLeastEightModules) {
  const struct {
    int leftHeight;
    int rightHeight;
    float moduleSize;
    bool pdf417;
  } kCases[] = {
      {80, 80, 10, true}, {80, 80, 10.1f, false}, {80, 81, 10.05f, false}, {79, 80, 10, false}, {40, 40, 0, true}};
  for (const auto& c : kCases) {
    QCR_CodeArea area = AreaOn({}, {{{0, 0}, {200, 0}, {200, c.rightHeight}, {0, c.leftHeight}}}, family::kPdf417);
    area.pdf417.minCodewordWidth = area.pdf417.maxCodewordWidth = 34;
    area.moduleSize = c.moduleSize;
    CodeAreaBdInfo input(area);
    EXPECT_EQ(JudgeBoundedArea(input, BF_DEFAULT, nullptr), c.pdf417)
        << c.leftHeight << " " << c.rightHeight << " " << c.moduleSize;
  }
}

// An area that reaches a symbol's width beyond the symbol on the left: edges 0 and 2, which run along the bars, are
// cut to the stretch that carries them, and the sides, beyond which there is no ink, are kept.
TEST(DataBarBounds, CutTheEdgesAlongTheBarsToTheInkedStretch) {
  constexpr int kModule = 3;
  const Picture picture = test::DrawSymbol({.symbology = BARCODE_DBAR_OMN, .data = "2001234567890"}, kModule, 120);
  const QVMatrix image = Binary(picture);
  const QuadPoints& symbol = picture.corners;
  const int width = symbol[1].x - symbol[0].x;
  QCR_CodeArea area = AreaOn(
      image,
      {QVPoint(symbol[0].x - width, symbol[0].y), symbol[1], symbol[2], QVPoint(symbol[3].x - width, symbol[3].y)},
      family::kDataBar);
  area.moduleSize = kModule;
  const QuadEdges before = area.GetEdges();
  const std::array<bool, 4> cut = StretchBdForBetterAdjust_DataBar(area, image);
  EXPECT_EQ(cut, (std::array{true, false, true, false}));
  EXPECT_NEAR(area.GetEdge(0).Start().x, symbol[0].x, 2 * kModule);
  EXPECT_NEAR(area.GetEdge(0).End().x, symbol[1].x, 2 * kModule);
  EXPECT_NEAR(area.GetEdge(2).Start().x, symbol[2].x, 2 * kModule);
  EXPECT_NEAR(area.GetEdge(2).End().x, symbol[3].x, 2 * kModule);
  for (const int side : {1, 3}) EXPECT_EQ(area.GetEdge(side).GetVertices(), before[side].GetVertices()) << side;
}

// Bars 8 pixels apart from x = `firstBar` on, y = 40 to 99, in an area from x = 8 to 400. Each edge along the bars is
// halved towards the ink while both halves span 15 modules: a cut keeps the half that carries the ink, trimmed to
// where the ink begins in it, and the next round halves the dropped half again and may take back an inked quarter.
// The sides see only paper beyond them and stay.
TEST(DataBarBounds, HalveTheEdgesAlongTheBarsTowardsTheInk) {
  struct Case {
    const char* what;
    int barWidth;
    int firstBar;
    float moduleSize;
    int start;  // of edge 0 after the cuts; edge 2 is its mirror
    int end;
  };
  const Case kCases[] = {
      // The first cut keeps [204, 400] (ink from 208), the second takes back [106, 204] (ink from 120).
      {"two cuts", 4, 120, 2, 120, 395},
      // Halves of 98 pixels are shorter than 15 modules of 7: the first cut alone.
      {"large modules", 4, 120, 7, 208, 395},
      // A quarter inked beside an almost blank half: only the blank rule cuts.
      {"sparse bars", 2, 200, 2, 208, 393},
  };
  for (const Case& c : kCases) {
    QVMatrix image(140, 420);
    for (int x = c.firstBar; x < 400; x += 8) image.Fill({x, 40, c.barWidth, 60}, kInk);
    QCR_CodeArea area =
        AreaOn(image, {QVPoint(8, 40), QVPoint(400, 40), QVPoint(400, 100), QVPoint(8, 100)}, family::kDataBar);
    area.moduleSize = c.moduleSize;
    const QuadEdges before = area.GetEdges();
    EXPECT_EQ(StretchBdForBetterAdjust_DataBar(area, image), (std::array{true, false, true, false})) << c.what;
    // Each cut edge ends on the first pixel of paper past the ink it runs to.
    EXPECT_EQ(area.GetEdge(0).GetVertices(), (std::array{QVPoint(c.start, 40), QVPoint(c.end + 1, 40)})) << c.what;
    EXPECT_EQ(area.GetEdge(2).GetVertices(), (std::array{QVPoint(c.end, 100), QVPoint(c.start - 1, 100)})) << c.what;
    for (const int side : {1, 3}) EXPECT_EQ(area.GetEdge(side).GetVertices(), before[side].GetVertices()) << side;
  }
}

// Along the bars a sparsely inked half beside a densely inked one is cut off only when its ink lies to one side: at
// least three quarters of it in one of its halves. Here the left half holds bars of 1 pixel in 8, then of 2 in 8, a
// third against two thirds of its ink, and the right half bars of 4 in 8: no edge is cut.
TEST(DataBarBounds, ASparseHalfIsCutAlongTheBarsOnlyWhenItsInkLiesToOneSide) {
  QVMatrix image(140, 420);
  for (int x = 8; x < 400; x += 8) image.Fill({x, 40, x < 106 ? 1 : x < 204 ? 2 : 4, 60}, kInk);
  QCR_CodeArea area =
      AreaOn(image, {QVPoint(8, 40), QVPoint(400, 40), QVPoint(400, 100), QVPoint(8, 100)}, family::kDataBar);
  area.moduleSize = 2;
  const QuadEdges before = area.GetEdges();
  EXPECT_EQ(StretchBdForBetterAdjust_DataBar(area, image), (std::array{false, false, false, false}));
  for (int edge = 0; edge < 4; ++edge) EXPECT_EQ(area.GetEdge(edge).GetVertices(), before[edge].GetVertices()) << edge;
}

// Bars 8 pixels apart over the outer quarter and the right half of an area from x = 8 to 400. The first round finds the
// left half of edge 0 thinly inked and cuts it off; the next one halves that dropped half and finds its inner quarter
// empty, but an edge is cut at one end only, so the cut stays as it was. Edge 2 is the mirror.
TEST(DataBarBounds, CutsAnEdgeAtOneEndOnly) {
  QVMatrix image(140, 420);
  for (int x = 16; x < 100; x += 8) image.Fill({x, 40, 4, 60}, kInk);
  for (int x = 208; x < 400; x += 8) image.Fill({x, 40, 4, 60}, kInk);
  QCR_CodeArea area =
      AreaOn(image, {QVPoint(8, 40), QVPoint(400, 40), QVPoint(400, 100), QVPoint(8, 100)}, family::kDataBar);
  area.moduleSize = 2;
  EXPECT_EQ(StretchBdForBetterAdjust_DataBar(area, image), (std::array{true, false, true, false}));
  EXPECT_EQ(area.GetEdge(0).GetVertices(), (std::array{QVPoint(208, 40), QVPoint(396, 40)}));
  EXPECT_EQ(area.GetEdge(2).GetVertices(), (std::array{QVPoint(395, 100), QVPoint(207, 100)}));
}

// Bars of 30 rows run on beyond the right side of an area twice their height. The right side, probed outward, is cut to
// its inked upper half; the left one is not probed (a mark beyond its lower half would keep that half) but shortened
// alike, and the bottom edge meets no ink at all.
TEST(DataBarBounds, ASideCutShortensTheOppositeSideAlike) {
  QVMatrix image(140, 470);
  for (int x = 120; x < 460; x += 8) image.Fill({x, 40, 4, 30}, kInk);
  image.Fill({20, 75, 15, 25}, kInk);
  QCR_CodeArea area =
      AreaOn(image, {QVPoint(40, 40), QVPoint(400, 40), QVPoint(400, 100), QVPoint(40, 100)}, family::kDataBar);
  area.moduleSize = 2;
  const QuadEdges before = area.GetEdges();
  EXPECT_EQ(StretchBdForBetterAdjust_DataBar(area, image), (std::array{true, true, false, true}));
  EXPECT_EQ(area.GetEdge(0).GetVertices(), (std::array{QVPoint(130, 40), QVPoint(400, 40)}));
  EXPECT_EQ(area.GetEdge(1).GetVertices(), (std::array{QVPoint(400, 40), QVPoint(400, 70)}));
  EXPECT_EQ(area.GetEdge(2).GetVertices(), before[2].GetVertices());
  EXPECT_EQ(area.GetEdge(3).GetVertices(), (std::array{QVPoint(40, 70), QVPoint(40, 40)}));
}

// The right side of a 60-pixel-high area has bars beyond its upper half only, from 32 pixels out. Probes that leave a
// side reach 15 modules out, so they miss those bars at 2 pixels a module; and a side is probed only while its halves
// are 5 modules long, which 30-pixel halves are up to 6 pixels a module. When the right side is cut, to its upper
// half, the left one is shortened alike; otherwise both sides stay.
TEST(DataBarBounds, ASideIsCutByProbesThatReachFifteenModulesOutWhileItsHalvesSpanFive) {
  QVMatrix image(140, 520);
  for (int x = 120; x < 400; x += 8) image.Fill({x, 40, 4, 60}, kInk);
  for (int x = 432; x < 490; x += 8) image.Fill({x, 40, 4, 30}, kInk);
  const struct {
    float moduleSize;
    bool cut;
  } kCases[] = {{5.9f, true}, {6.1f, false}, {2.0f, false}};
  for (const auto& c : kCases) {
    QCR_CodeArea area =
        AreaOn(image, {QVPoint(40, 40), QVPoint(400, 40), QVPoint(400, 100), QVPoint(40, 100)}, family::kDataBar);
    area.moduleSize = c.moduleSize;
    const QuadEdges before = area.GetEdges();
    const std::array<bool, 4> cut = StretchBdForBetterAdjust_DataBar(area, image);
    EXPECT_EQ(std::pair(cut[1], cut[3]), std::pair(c.cut, c.cut)) << c.moduleSize;
    const QuadEdges expected{before[0], QV_LineSegmentEnhanced({400, 40}, {400, 70}), before[2],
                             QV_LineSegmentEnhanced({40, 70}, {40, 40})};
    for (const int side : {1, 3}) {
      EXPECT_EQ(area.GetEdge(side).GetVertices(), (c.cut ? expected : before)[side].GetVertices())
          << c.moduleSize << " " << side;
    }
  }
}

// Edge 0 of an area from x = 8 to 400 runs along bars 4 pixels wide, 8 apart, over its right half, which gives it a
// share of ink of about 0.5. Probed along the edge, its left half is cut off when it is unevenly inked and its share
// stays below 0.3: bars over its inner quarter only, 4 wide, give it about 0.26, and 5 wide about 0.32. Bars 2 wide
// over the whole of it give 0.25, but evenly, and it stays too. Below 0.05 of ink, 1 pixel in 25, a half is cut however
// evenly it is inked; 1 in 16 is more than that.
TEST(DataBarBounds, AnUnevenlyInkedHalfIsCutBelowThreeTenthsOfInk) {
  struct Bars {
    int first, width;  // x of the first bar of the left half, and the width of its bars
    bool cut;
    int spacing = 8;
  };
  for (const Bars& c : {Bars{106, 4, true}, {106, 5, false}, {8, 2, false}, {8, 1, false, 16}, Bars{8, 1, true, 25}}) {
    QVMatrix image(140, 420);
    for (int x = c.first; x < 204; x += c.spacing) image.Fill({x, 40, c.width, 60}, kInk);
    for (int x = 208; x < 400; x += 8) image.Fill({x, 40, 4, 60}, kInk);
    QCR_CodeArea area =
        AreaOn(image, {QVPoint(8, 40), QVPoint(400, 40), QVPoint(400, 100), QVPoint(8, 100)}, family::kDataBar);
    area.moduleSize = 2;
    const std::array<bool, 4> flags = StretchBdForBetterAdjust_DataBar(area, image);
    EXPECT_EQ(std::pair(flags[0], flags[2]), std::pair(c.cut, c.cut)) << c.first << " " << c.width << " " << c.spacing;
  }
}

// The left side is shortened as the right one was cut, by 30 pixels at its lower end, only while more than the larger
// of 3 pixels and a tenth of its length, truncated, is left of it: 34 pixels leave 4 beside 3, 33 leave 3 beside 3.
TEST(DataBarBounds, ASideIsShortenedAlikeOnlyWhileEnoughOfItIsLeft) {
  QVMatrix image(140, 470);
  for (int x = 120; x < 460; x += 8) image.Fill({x, 40, 4, 30}, kInk);
  for (const auto& [leftLength, shortened] : {std::pair(34, true), {33, false}}) {
    const QVPoint lowerLeft(40, 40 + leftLength);
    QCR_CodeArea area =
        AreaOn(image, {QVPoint(40, 40), QVPoint(400, 40), QVPoint(400, 100), lowerLeft}, family::kDataBar);
    area.moduleSize = 2;
    const std::array<bool, 4> flags = StretchBdForBetterAdjust_DataBar(area, image);
    ASSERT_TRUE(flags[1]) << leftLength;
    EXPECT_EQ(area.GetEdge(1).GetVertices(), (std::array{QVPoint(400, 40), QVPoint(400, 70)})) << leftLength;
    EXPECT_EQ(flags[3], shortened) << leftLength;
    const QVPoint start = shortened ? QVPoint(40, 40 + leftLength - 30) : lowerLeft;
    EXPECT_EQ(area.GetEdge(3).GetVertices(), (std::array{start, QVPoint(40, 40)})) << leftLength;
  }
}

}  // namespace
}  // namespace quorvex::qcr

#include "decode/ctc_decoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <tuple>

#include "codemodel/code_area.h"
#include "decode/unit_results.h"
#include "platform/params/parameter_object.h"
#include "settings/format_specification.h"
#include "settings/mode_settings.h"
#include "support/function_log.h"
#include "support/reading.h"
#include "support/symbols.h"
#include "support/temporary_directory.h"

namespace quorvex::qcr {
namespace {

const std::vector<std::string> kWidthLabels = {"1", "2", "3", "4"};

// One time step's probabilities for the blank and four widths.
using Step = std::array<float, 5>;
constexpr Step kCtcDecodingBlank{0.9f, 0.1f, 0, 0, 0};
constexpr Step kOne{0.1f, 0.8f, 0.1f, 0, 0};
constexpr Step kTwo{0, 0.3f, 0.7f, 0, 0};

std::vector<CtcSymbol> Decode(std::vector<Step> steps, int maxSteps = 0) {
  std::vector<float> values;
  for (const Step& step : steps) values.insert(values.end(), step.begin(), step.end());
  CtcElements elements;
  GreedyDecodeCTC(kWidthLabels, elements, {values, static_cast<int>(steps.size()), 5}, maxSteps);
  return elements.symbols;
}

std::string Widths(const std::vector<CtcSymbol>& symbols) {
  std::string text;
  for (const CtcSymbol& symbol : symbols) text += symbol.ch1;
  return text;
}

TEST(CtcDecoding, GreedyDecodingSplitsElementsAtBlanksAndChanges) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    const char* widths;
  };
  const Case kCases[] = {
      {"only blanks", {kCtcDecodingBlank, kCtcDecodingBlank}, ""},
      {"a class held over steps", {kOne, kOne, kTwo}, "12"},
      {"a blank between equal classes", {kOne, kCtcDecodingBlank, kOne}, "11"},
      {"a class without a label", {kOne, {0, 0, 0, 0, 0.9f}, kOne}, "141"},
      {"a tie keeps the lower class", {{0.1f, 0.45f, 0.45f, 0, 0}}, "1"},
  };
  for (const Case& test : kCases) EXPECT_EQ(Widths(Decode(test.steps)), test.widths) << test.name;

  // Four labels, a fifth class beyond them: it separates like the blank.
  std::vector<float> values = {0, 0.9f, 0, 0, 0, 0, 0, 0, 0, 0, 0.1f, 0.9f, 0, 0, 0, 0, 0, 0};
  CtcElements elements;
  GreedyDecodeCTC(std::span(kWidthLabels).first(3), elements, {values, 3, 6}, 0);
  EXPECT_EQ(Widths(elements.symbols), "1");
  // The first class past the labels already separates: the same width on either side of it gives two elements.
  std::vector<float> justPast = {0, 0.9f, 0, 0, 0, 0, 0, 0, 0, 0, 0.9f, 0, 0, 0.9f, 0, 0, 0, 0};
  CtcElements split;
  GreedyDecodeCTC(std::span(kWidthLabels).first(3), split, {justPast, 3, 6}, 0);
  EXPECT_EQ(Widths(split.symbols), "11");
  EXPECT_EQ(Widths(Decode({kOne, kCtcDecodingBlank, kTwo}, 2)), "1");
  // A limit of one step reads one row; below one, all of them.
  EXPECT_EQ(Widths(Decode({kOne, kCtcDecodingBlank, kTwo}, 1)), "1");
  EXPECT_EQ(Widths(Decode({kOne, kCtcDecodingBlank, kTwo}, -1)), "12");
}

TEST(CtcDecoding, AnElementKeepsItsBestConfidencesAndSecondChoice) {
  const std::vector<CtcSymbol> symbols = Decode({{0.05f, 0.8f, 0.15f, 0, 0}, {0.05f, 0.9f, 0, 0.05f, 0}});
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_FLOAT_EQ(symbols[0].conf1, 9.0f);
  EXPECT_EQ(symbols[0].ch2, '2');  // 1.5 beats the later 0.5 of the blank
  EXPECT_FLOAT_EQ(symbols[0].conf2, 1.5f);
  EXPECT_EQ(Decode({{0.3f, 0.7f, 0, 0, 0}})[0].ch2, '0');  // a blank second choice
  // A weaker later step keeps the best confidence, and its stronger second choice replaces the first one's.
  const std::vector<CtcSymbol> later = Decode({{0.05f, 0.9f, 0.05f, 0, 0}, {0.05f, 0.8f, 0, 0.15f, 0}});
  ASSERT_EQ(later.size(), 1u);
  EXPECT_FLOAT_EQ(later[0].conf1, 9.0f);
  EXPECT_EQ(later[0].ch2, '3');
  EXPECT_FLOAT_EQ(later[0].conf2, 1.5f);
  // An equal second choice of a later step does not replace the earlier one.
  EXPECT_EQ(Decode({{0.05f, 0.8f, 0.15f, 0, 0}, {0.05f, 0.8f, 0, 0.15f, 0}})[0].ch2, '2');
  // Within one step, of two classes equally likely after the best the earlier one is the second choice.
  EXPECT_EQ(Decode({{0.1f, 0.5f, 0.2f, 0.2f, 0}})[0].ch2, '2');
}

// A finished reading takes the area's corners, turned by half for a reversed one, and a whole module of at least 1.
TEST(CtcDecoding, AFinishedReadingTakesTheCornersOfItsArea) {
  QCR_CodeArea area(400, 100);
  area.SetVertices({{{10, 20}, {330, 22}, {332, 80}, {12, 78}}});
  const struct {
    bool reversed;
    float moduleSize;
    QVPoint first;
    int module;
  } kCases[] = {{false, 2.7f, {10, 20}, 2}, {true, 2.7f, {332, 80}, 2}, {false, 0.4f, {10, 20}, 1}};
  for (const auto& [reversed, moduleSize, first, module] : kCases) {
    SCOPED_TRACE(reversed);
    area.moduleSize = moduleSize;
    codec::Result result;
    result.reversed = reversed;
    FinishCtcResult(result, 87.9f, area);
    EXPECT_EQ(result.confidence, 87);
    ASSERT_EQ(result.points.size(), 4u);
    EXPECT_EQ(result.points[0], codec::ResultPoint(first));
    EXPECT_EQ(result.moduleSize, module);
  }
}

// Every model path is framed by the function's own start and end lines at level 1, also when it reads nothing; the
// EAN path adds its own line at level 9, and the Code 128 path its name.
TEST(CtcDecoding, DecodingByAModelWritesItsFunctionLogLines) {
  const std::string kName = "DecodeBarcodeByCTC";
  const std::vector<std::string> framed{kName + " start", kName + " end"};
  const struct {
    uint64_t modelFormats;
    int level;
    std::vector<std::string> lines;
  } kCases[] = {{0, 0, {}},
                {0, 1, framed},
                {BF_CODE_128, 1, framed},
                {BF_CODE_39, 1, framed},
                {0, 9, {kName + " start", kName, kName + " end"}}};
  QCR_CodeArea area(100, 40);
  area.SetVertices({{{0, 0}, {99, 0}, {99, 39}, {0, 39}}});
  for (const auto& [modelFormats, level, lines] : kCases) {
    OnedResult result;
    EXPECT_EQ(
        test::FunctionLogLines(
            kName,
            [&] { result = DecodeBarcodeByCTC({.modelFormats = modelFormats}, QVMatrix(40, 100, 255), area, {}); },
            level),
        lines)
        << std::hex << modelFormats << " at level " << std::dec << level;
    EXPECT_FALSE(result);
  }
  const std::string kCode128Name = "DecodeCode128ByCTC";
  for (const int level : {8, 9}) {
    const auto run = [&] { DecodeBarcodeByCTC({.modelFormats = BF_CODE_128}, QVMatrix(40, 100, 255), area, {}); };
    EXPECT_EQ(test::FunctionLogLines(kCode128Name, run, level),
              level == 9 ? std::vector<std::string>{kCode128Name} : std::vector<std::string>{})
        << "at level " << level;
  }
}

TEST(CtcDecoding, InterleavingEndsWithABar) {
  const auto symbols = [](const char* widths) {
    std::vector<CtcSymbol> list;
    for (const char* c = widths; *c; ++c) list.push_back({*c, 1.0f, '0', 0});
    return list;
  };
  const auto interleave = [&](const char* bars, const char* spaces) {
    return InterleaveBarsAndSpaces(symbols(bars), symbols(spaces)).widths;
  };
  EXPECT_EQ(interleave("123", "456"), (std::vector<int>{1, 4, 2, 5, 3}));
  EXPECT_EQ(interleave("1234", "567"), (std::vector<int>{1, 5, 2, 6, 3, 7, 4}));
  EXPECT_TRUE(interleave("", "12").empty());
  // One pair, or more spaces than bars: the last space has no bar after it.
  EXPECT_EQ(interleave("1", "2"), (std::vector<int>{1}));
  EXPECT_EQ(interleave("12", "345"), (std::vector<int>{1, 3, 2}));
}

// The widths of a model are read forwards first and, when that reads nothing, from their other end.
TEST(CtcDecoding, WidthsAreReadInEitherDirection) {
  const std::vector<int> widths = test::WidthsOf(BARCODE_CODE128, "Ctc-128");
  for (const bool reversed : {false, true}) {
    std::vector<int> read = widths;
    if (reversed) std::ranges::reverse(read);
    DecodeHints hints;
    hints.formats = BF_CODE_128;
    const OnedResult result = DecodeCtcWidths(read, hints);
    ASSERT_TRUE(result) << reversed;
    EXPECT_EQ(result->text, "Ctc-128");
    EXPECT_EQ(result->reversed, reversed);
  }
}

TEST(CtcDecoding, SoftmaxTurnsScoresIntoProbabilities) {
  std::vector<float> values = {0, 0, 1000, 1000, 2, 0};
  SoftmaxRowsInPlace({values, 3, 2});
  EXPECT_FLOAT_EQ(values[0], 0.5f);
  EXPECT_FLOAT_EQ(values[3], 0.5f);  // large scores do not overflow
  EXPECT_NEAR(values[4], 0.8808f, 1e-4);
}

// Bar i starts at step 4i and space i at 4i + 2, 30 bars and 29 spaces in all; a head hesitates between its blank
// and the narrowest width at the steps given.
struct EanCountCase {
  const char* name;
  std::vector<int> droppedBars, droppedSpaces;
  std::vector<std::pair<int, float>> addedBars, addedSpaces;  // a start step and its confidence
  std::vector<int> hesitantBarSteps, hesitantSpaceSteps;
  std::vector<int> barSteps, spaceSteps;   // afterwards, from step 16 to 28
  std::vector<float> insertedConfidences;  // of an added element: its own, its blank's
};

CtcElements EanElements(int first, int count, const std::vector<int>& dropped,
                        const std::vector<std::pair<int, float>>& added) {
  std::vector<std::pair<int, float>> steps = added;
  for (int i = 0; i < count; ++i) {
    if (std::ranges::find(dropped, i) == dropped.end()) steps.emplace_back(first + 4 * i, 9.0f);
  }
  std::ranges::sort(steps);
  CtcElements elements;
  for (const auto& [step, confidence] : steps) {
    elements.symbols.push_back({'1', confidence, '2', 1.0f});
    elements.startSteps.push_back(step);
  }
  return elements;
}

std::vector<int> StepsBetween(const CtcElements& elements, int from, int to) {
  std::vector<int> steps;
  for (const int step : elements.startSteps) {
    if (step >= from && step <= to) steps.push_back(step);
  }
  return steps;
}

TEST(CtcDecoding, AnEanReadingGetsItsThirtyBarsAndTwentyNineSpaces) {
  const EanCountCase kCases[] = {
      // The first of two equally hesitant steps takes the missing bar.
      {"missing bar", {5}, {}, {}, {}, {18, 20}, {}, {16, 18, 24, 28}, {18, 22, 26}, {4.5f, 9.0f}},
      {"missing space", {}, {5}, {}, {}, {}, {22}, {16, 20, 24, 28}, {18, 22, 26}, {4.5f, 9.0f}},
      // Of a doubled pair the one the model is less sure of goes.
      {"extra space", {}, {}, {}, {{19, 5.0f}}, {}, {}, {16, 20, 24, 28}, {18, 22, 26}, {}},
      {"extra bar", {}, {}, {{21, 5.0f}}, {}, {}, {}, {16, 20, 24, 28}, {18, 22, 26}, {}},
      // Of a pair the model is equally sure of, the first goes.
      {"extra space as sure as its neighbour", {}, {}, {}, {{19, 9.0f}}, {}, {}, {16, 20, 24, 28}, {19, 22, 26}, {}},
      {"extra bar as sure as its neighbour", {}, {}, {{21, 9.0f}}, {}, {}, {}, {16, 21, 24, 28}, {18, 22, 26}, {}},
      // With both lists short the counts are left alone.
      {"bar and space missing", {5}, {28}, {}, {}, {18}, {}, {16, 24, 28}, {18, 22, 26}, {}},
      // Two bars a step apart leave no room for a space, and with all 30 bars there none is dropped either.
      {"two bars a step apart", {6}, {20}, {{21, 9.0f}}, {}, {}, {}, {16, 20, 21, 28}, {18, 22, 26}, {}},
  };
  for (const EanCountCase& c : kCases) {
    constexpr int kSteps = 120, kClasses = 5;
    std::vector<float> barValues, spaceValues;
    for (int t = 0; t < kSteps; ++t) {
      const auto row = [&](const std::vector<int>& hesitant) {
        return std::ranges::find(hesitant, t) != hesitant.end() ? Step{0.5f, 0.45f, 0.05f, 0, 0} : kCtcDecodingBlank;
      };
      const Step bar = row(c.hesitantBarSteps), space = row(c.hesitantSpaceSteps);
      barValues.insert(barValues.end(), bar.begin(), bar.end());
      spaceValues.insert(spaceValues.end(), space.begin(), space.end());
    }
    CtcElements bars = EanElements(0, 30, c.droppedBars, c.addedBars);
    CtcElements spaces = EanElements(2, 29, c.droppedSpaces, c.addedSpaces);
    RepairEanElementCounts(bars, spaces, {barValues, kSteps, kClasses}, {spaceValues, kSteps, kClasses});
    EXPECT_EQ(StepsBetween(bars, 16, 28), c.barSteps) << c.name;
    EXPECT_EQ(StepsBetween(spaces, 16, 28), c.spaceSteps) << c.name;
    if (c.insertedConfidences.empty()) continue;
    const CtcElements& grown = c.droppedBars.empty() ? spaces : bars;
    const CtcSymbol& inserted = grown.symbols[5];
    EXPECT_EQ(inserted.ch1, '1') << c.name;
    EXPECT_FLOAT_EQ(inserted.conf1, c.insertedConfidences[0]) << c.name;
    EXPECT_EQ(inserted.ch2, '0') << c.name;
    EXPECT_FLOAT_EQ(inserted.conf2, c.insertedConfidences[1]) << c.name;
  }
}

struct ModelRun {
  QV_QPWParameter parameters;
  DeblurModeSetting setting{DM_NEURAL_NETWORK};
};

// The wrappers of a template that names the folder of test models, for the formats.
std::unique_ptr<ModelRun> LoadModels(uint64_t formats) {
  auto run = std::make_unique<ModelRun>();
  const std::string folder = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";
  const int status = run->parameters.InitParameterFromString(R"({"GlobalParameter": {"ModelFolder": ")" + folder +
                                                             R"("}, "PixweaveTemplates": [{"Name": "Default"}]})");
  EXPECT_EQ(status, 0) << run->parameters.GetErrorString();
  run->setting.BindModels(&run->parameters, formats);
  return run;
}

TEST(CtcDecoding, AnEanModelReadsItsSymbol) {
  const auto run = LoadModels(BF_EAN_13);
  ASSERT_EQ(run->setting.GetCTCModelWrappers().size(), 1u);
  const QCR_CTCModelWrapper& wrapper = *run->setting.GetCTCModelWrappers()[0];
  QCR_CodeArea area(400, 100);
  area.SetVertices({{{10, 20}, {330, 20}, {330, 80}, {10, 80}}});
  area.moduleSize = 0.5f;
  // Crops narrower than the model's training are checked against its confidences, wider ones are not.
  for (int columns : {200, 320}) {
    const OnedResult result =
        DecodeBarcodeByCTC({.modelFormats = wrapper.GetBarcodeFormats()}, QVMatrix(60, columns, 255), area, &wrapper);
    ASSERT_TRUE(result) << columns;
    EXPECT_EQ(result->text, "5901234123457");
    EXPECT_EQ(result->format, BF_EAN_13);
    EXPECT_EQ(result->confidence, 99);
    EXPECT_EQ(result->points[0], codec::ResultPoint(QVPoint{10, 20}));
    EXPECT_EQ(result->moduleSize, 1);
  }
  EXPECT_FALSE(DecodeEanUpcByCTC({}, QVMatrix(60, 200, 255), area, nullptr));
}

// An EAN-13 reading is held against the model's own view: confident elements must agree, and few digits be weak. A
// digit is weak when three of its four elements are below 9.
TEST(CtcDecoding, AnEanReadingMustAgreeWithTheModel) {
  constexpr int kEanElements = 59;
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> read;           // element, decoded width where it differs from the model's 2
    std::vector<std::pair<int, float>> confidences;  // element, confidence where it is not 9.5
    bool reversed;
    bool agrees;
  };
  const Case kCases[] = {
      {"all alike", {}, {}, false, true},
      {"a sure element differs", {{10, 1}}, {}, false, false},
      {"a fairly sure element differs", {{10, 1}}, {{10, 8}}, false, true},
      {"two fairly sure elements differ", {{10, 1}, {40, 1}}, {{10, 8}, {40, 8}}, false, false},
      {"unsure elements differ", {{10, 1}, {40, 1}, {41, 4}}, {{10, 7}, {40, 7}, {41, 7}}, false, true},
      {"read 3 where the model saw 2", {{10, 3}}, {}, false, true},
      {"a guard element outside the compared span", {{1, 1}, {57, 1}}, {}, false, true},
      {"one weak digit", {}, {{3, 8}, {4, 8}, {5, 8}}, false, true},
      {"two weak digits", {}, {{3, 8}, {4, 8}, {5, 8}, {32, 8}, {33, 8}, {34, 8}}, false, false},
      {"two digits each with two unsure elements", {}, {{3, 8}, {4, 8}, {32, 8}, {33, 8}}, false, true},
      {"two digits of elements just sure", {}, {{3, 9}, {4, 9}, {5, 9}, {32, 9}, {33, 9}, {34, 9}}, false, true},
      {"reversed: compared with the mirrored element", {{10, 1}}, {{10, 5}}, true, false},
      {"forward: the same element is unsure", {{10, 1}}, {{10, 5}}, false, true},
  };
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    CtcElementSequence sequence{std::vector<int>(kEanElements, 2), std::vector<float>(kEanElements, 9.5f)};
    for (const auto& [k, confidence] : test.confidences) sequence.confidences[k] = confidence;
    codec::Result result;
    result.reversed = test.reversed;
    result.elementWidths.assign(kEanElements, 2);
    for (const auto& [k, width] : test.read) result.elementWidths[k] = width;
    EXPECT_EQ(EanReadingAgreesWithModel(result, sequence), test.agrees);
  }
}

// The score of an EAN-13 reading: half its weakest and half its mean element, when enough elements are sure.
TEST(CtcDecoding, AnEanReadingIsScoredByItsWeakestAndMeanElements) {
  const auto confidences = [](std::vector<std::pair<int, float>> low) {
    std::vector<float> values(59, 10.0f);
    for (const auto& [count, value] : low) std::fill_n(values.begin(), count, value);
    return values;
  };
  const struct {
    const char* name;
    std::vector<float> confidences;
    float scale;
    std::optional<float> score;
  } kCases[] = {
      {"all sure", confidences({}), 1.0f, 100.0f},
      {"one element unseen", confidences({{1, 0.0f}}), 1.0f, 10 * 0.5f * (580.0f / 59)},
      {"two elements unseen", confidences({{2, 0.0f}}), 1.0f, std::nullopt},
      {"two elements unseen in a wide image", confidences({{2, 0.0f}}), 0.8f, 10 * 0.5f * (570.0f / 59)},
      {"twenty-one weak elements", confidences({{21, 5.9f}}), 0.8f, std::nullopt},
      {"twenty weak elements", confidences({{20, 5.9f}}), 0.8f, 10 * (0.5f * 5.9f + 0.5f * (118.0f + 390) / 59)},
  };
  for (const auto& [name, values, scale, score] : kCases) {
    SCOPED_TRACE(name);
    const std::optional<float> scored = ScoreEanConfidences(values, scale);
    ASSERT_EQ(scored.has_value(), score.has_value());
    if (score) {
      EXPECT_NEAR(*scored, *score, 1e-3);
    }
  }
}

TEST(CtcDecoding, Code128AndCode39ModelsReadTheirSymbols) {
  struct Case {
    uint64_t modelFormats;
    uint64_t areaFormats;
    const char* text;
    uint64_t format;
    int confidence;
  };
  // The blank image measures one-pixel modules, which cost Code 39 half its score and Code 128 nothing.
  const Case kCases[] = {
      {BF_CODE_128, BF_CODE_128, "QV-128", BF_CODE_128, 99},
      {BF_CODE_39, BF_CODE_39, "QV39", BF_CODE_39_EXTENDED, 49},  // both are asked for, extended first
      {BF_CODE_39, BF_ITF, nullptr, 0, 0},                        // the area can't be Code 39
  };
  for (const Case& test : kCases) {
    const auto run = LoadModels(test.modelFormats);
    ASSERT_EQ(run->setting.GetCTCModelWrappers().size(), 1u);
    const QCR_CTCModelWrapper& wrapper = *run->setting.GetCTCModelWrappers()[0];
    QCR_CodeArea area(500, 100);
    area.SetVertices({{{10, 20}, {410, 20}, {410, 80}, {10, 80}}});
    const OnedResult result =
        DecodeBarcodeByCTC({.modelFormats = wrapper.GetBarcodeFormats(), .areaFormats = test.areaFormats},
                           QVMatrix(60, 400, 255), area, &wrapper);
    if (!test.text) {
      EXPECT_FALSE(result);
      continue;
    }
    ASSERT_TRUE(result) << test.text;
    EXPECT_EQ(result->text, test.text);
    EXPECT_EQ(result->format, test.format);
    EXPECT_EQ(result->confidence, test.confidence);
  }
}

// The area's bars are measured, whether or not the area holds a module size of its own; where there are none the
// models see one-pixel modules, which cost Code 39 readings half their score.
TEST(CtcDecoding, TheModuleSizeIsMeasuredFromTheAreasBars) {
  const auto run = LoadModels(BF_CODE_39);
  ASSERT_EQ(run->setting.GetCTCModelWrappers().size(), 1u);
  const QCR_CTCModelWrapper& wrapper = *run->setting.GetCTCModelWrappers()[0];
  const test::Picture drawn = test::DrawSymbol({.symbology = BARCODE_CODE39, .data = "QV39"}, 4);
  struct Case {
    QVMatrix image;
    float areaModule;
    int confidence;
  };
  // A low band: the model is fed at its own height, and a tall image would leave it too few columns to read.
  const QVMatrix band = drawn.gray.Crop({0, drawn.gray.GetRows() / 2 - 30, drawn.gray.GetCols(), 60});
  const QVMatrix blank(60, 400, 255);
  // Two pixels would cost nothing: the blank area's own size is not taken.
  const Case kCases[] = {{band, -1.0f, 99}, {blank, -1.0f, 49}, {blank, 2.0f, 49}};
  for (const Case& test : kCases) {
    QCR_CodeArea area(test.image.GetCols(), test.image.GetRows());
    area.moduleSize = test.areaModule;
    area.SetVertices({{{0, 0},
                       {test.image.GetCols() - 1, 0},
                       {test.image.GetCols() - 1, test.image.GetRows() - 1},
                       {0, test.image.GetRows() - 1}}});
    const OnedResult result = DecodeBarcodeByCTC(
        {.modelFormats = wrapper.GetBarcodeFormats(), .areaFormats = BF_CODE_39}, test.image, area, &wrapper);
    ASSERT_TRUE(result) << test.image.GetCols();
    EXPECT_EQ(result->text, "QV39");
    EXPECT_EQ(result->confidence, test.confidence) << test.image.GetCols() << ", area module " << test.areaModule;
  }
}

// The models see a module as 2.2 pixels across, whatever the area measured: a clamped estimate of one pixel stretches
// the image by 2.2, a known four-pixel module shrinks it to 55%; colour becomes grey and the rows stay.
TEST(CtcDecoding, TheImageIsScaledAcrossToTwoPointTwoPixelsAModule) {
  // Channels, module size, columns scaled to.
  const std::tuple<int, float, int> kCases[] = {{1, 1.0f, 440}, {1, 4.0f, 110}, {3, 2.2f, 200}};
  for (const auto& [channels, moduleSize, columns] : kCases) {
    QVMatrix image = QVMatrix::Uninitialized(30, 200, channels);
    image.Fill(image.Bounds(), 255);
    const QVMatrix scaled = ScaleImageForCtc(image, moduleSize);
    EXPECT_EQ(scaled.GetCols(), columns) << moduleSize;
    EXPECT_EQ(scaled.GetRows(), 30) << moduleSize;
    EXPECT_EQ(scaled.GetChannels(), 1) << moduleSize;
  }
}

// The bars are measured in a strip through the middle of the image: 30 rows of an image of 100 (rows 35 to 64), 256
// of one of 2000 (872 to 1127); an image of 20 rows is measured whole, while one of 21 loses its first and last rows.
// Bars of 4 pixels seen anywhere in the strip give a module of 4; outside it they are not seen, and the module is 1.
TEST(CtcDecoding, TheModuleSizeIsMeasuredInAStripThroughTheMiddle) {
  const struct {
    int rows;
    std::vector<std::pair<int, int>> barRows;  // first row, row count
    float moduleSize;
  } kCases[] = {
      {100, {{35, 2}, {63, 2}}, 4},       {100, {{0, 35}, {65, 35}}, 1}, {2000, {{872, 20}, {1108, 20}}, 4},
      {2000, {{0, 872}, {1128, 872}}, 1}, {20, {{0, 1}, {19, 1}}, 4},    {21, {{0, 1}, {20, 1}}, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, bars in " << testing::PrintToString(c.barRows));
    QVMatrix image(c.rows, 400, 255);
    for (int x = 40; x < 360; x += 8) {
      for (const auto& [first, count] : c.barRows) image.Fill({x, first, 4, count}, 0);
    }
    EXPECT_FLOAT_EQ(MeasureCtcModuleSize(image, CtcModuleEstimate::Ordinary), c.moduleSize);
  }
}

TEST(CtcDecoding, ScoresOfLinearReadingsFollowTheWeakestElement) {
  EXPECT_EQ(ScoreLinearCtcResult({10.0f, 9.0f}, 0, BF_CODE_128, {}), 82.5f);
  EXPECT_EQ(ScoreLinearCtcResult({4.28f}, 0, BF_CODE_128, {}), 0.0f);
  EXPECT_EQ(ScoreLinearCtcResult({10.0f}, 25, BF_CODE_39, {}), 75.0f);
  QCR_BarcodeFormatSpecification strict;
  strict.barcodeFormatIds = BF_CODE_128;
  strict.minResultConfidence = 90;
  QCR_BarcodeFormatSpecification lenient;  // the first specification of a format binds it
  lenient.barcodeFormatIds = BF_CODE_128 | BF_CODE_39;
  lenient.minResultConfidence = 0;
  const QCR_BarcodeFormatSpecification* specifications[] = {&strict, &lenient};
  EXPECT_FALSE(ScoreLinearCtcResult({10.0f, 9.0f}, 0, BF_CODE_128, specifications));
  EXPECT_TRUE(ScoreLinearCtcResult({10.0f, 9.0f}, 0, BF_CODE_39, specifications));
}

// Four Code 128 symbols and a closing bar; each element's record holds its width as the first choice and no second.
struct Code128Fixture {
  CtcElementSequence sequence;
  CtcElements bars;
  CtcElements spaces;

  explicit Code128Fixture(const std::vector<int>& widths) {
    for (size_t i = 0; i < widths.size(); ++i) {
      sequence.widths.push_back(widths[i]);
      sequence.confidences.push_back(9.0f);
      (i % 2 == 0 ? bars : spaces).symbols.push_back({static_cast<char>('0' + widths[i]), 9.0f, '0', 0.0f});
    }
  }
  CtcSymbol& Record(int element) { return element % 2 == 0 ? bars.symbols[element / 2] : spaces.symbols[element / 2]; }
};

// A symbol that reads a module too wide mends the element whose second choice gives a pattern and whose two choices lie
// closest (their gap truncated to whole tenths; the first of a tie); the first and last symbols stay as read.
TEST(CtcDecoding, Code128SymbolsAreMendedByTheirClosestSecondChoice) {
  const std::vector<int> kRead = {2, 1, 1, 2, 1, 4, 3, 1, 2, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 3, 3, 1, 1, 1, 2};
  struct Case {
    const char* name;
    int firstGroup;           // the symbol whose elements 0 and 2 are offered a width one module less
    float costs[2];           // first minus second choice of those two elements
    std::vector<int> mended;  // the widths of that symbol afterwards; empty: nothing changes
    size_t widths = 25;
  };
  const Case kCases[] = {
      {"the first element is closer", 6, {2.5f, 4.0f}, {2, 1, 2, 2, 2, 2}},
      {"a tie of whole tenths keeps the first", 6, {4.9f, 4.0f}, {2, 1, 2, 2, 2, 2}},
      {"the third element is closer", 6, {5.0f, 1.0f}, {3, 1, 1, 2, 2, 2}},
      {"the first symbol stays", 0, {2.5f, 4.0f}, {}},
      {"the last symbol stays", 18, {2.5f, 4.0f}, {}},
      {"fewer than 25 widths stay", 6, {2.5f, 4.0f}, {}, 19},
      {"24 widths stay", 6, {2.5f, 4.0f}, {}, 24},
  };
  for (const Case& c : kCases) {
    std::vector<int> read(kRead.begin(), kRead.begin() + static_cast<std::ptrdiff_t>(c.widths));
    read[c.firstGroup] = 3;
    read[c.firstGroup + 1] = 1;
    for (int j = 2; j < 6; ++j) read[c.firstGroup + j] = 2;
    Code128Fixture fixture(read);
    for (int k = 0; k < 2; ++k) {
      CtcSymbol& record = fixture.Record(c.firstGroup + 2 * k);
      record.ch2 = static_cast<char>(record.ch1 - 1);
      record.conf1 = 9.0f;
      record.conf2 = 9.0f - c.costs[k];
    }
    const std::vector<int> before = fixture.sequence.widths;
    EXPECT_EQ(RepairCode128Symbols(fixture.sequence, fixture.bars, fixture.spaces), !c.mended.empty()) << c.name;
    if (c.mended.empty()) {
      EXPECT_EQ(fixture.sequence.widths, before) << c.name;
      continue;
    }
    const auto group = std::span(fixture.sequence.widths).subspan(c.firstGroup, 6);
    EXPECT_EQ(std::vector<int>(group.begin(), group.end()), c.mended) << c.name;
    const int changed = c.mended[0] == 2 ? 0 : 2;
    EXPECT_FLOAT_EQ(fixture.sequence.confidences[c.firstGroup + changed], 9.0f - c.costs[changed / 2]) << c.name;
  }
}

// An EAN-13 reading of all zeros (digit widths 3 2 1 1) whose guards and first digit were read wrong; the first two
// elements of that digit are offered a width one module less, at the given cost (the gap between their two choices).
TEST(CtcDecoding, EanDigitsAreMendedByTheirClosestSecondChoice) {
  std::vector<int> zeros = {1, 1, 1};
  for (int half = 0; half < 2; ++half) {
    for (int digit = 0; digit < 6; ++digit) zeros.insert(zeros.end(), {3, 2, 1, 1});
    const std::vector<int> guard(half == 0 ? 5 : 3, 1);
    zeros.insert(zeros.end(), guard.begin(), guard.end());
  }
  struct Case {
    const char* name;
    std::vector<int> firstDigit;  // the widths read for elements 3 to 6
    std::vector<float> costs;     // first minus second choice of each of those elements offered a module less
    std::vector<int> mended;      // elements 3 to 6 afterwards
    int changed;                  // the element whose confidence becomes its second choice's; -1: none
  };
  const Case kCases[] = {
      {"only the dearer choice makes a digit", {2, 1, 3, 2}, {4.0f, 1.0f}, {1, 1, 3, 2}, 3},
      {"the closer of two that make a digit", {3, 3, 1, 1}, {5.0f, 1.0f}, {3, 2, 1, 1}, 4},
      {"a tie of whole tenths keeps the first", {3, 3, 1, 1}, {1.9f, 1.0f}, {2, 3, 1, 1}, 3},
      {"no second choice makes a digit", {1, 1, 5, 1}, {1.0f, 1.0f}, {1, 1, 5, 1}, -1},
      {"no second choice makes up the difference", {4, 4, 1, 1}, {1.0f, 1.0f}, {4, 4, 1, 1}, -1},
      {"a digit of seven modules is left", {2, 3, 1, 1}, {1.0f, 1.0f}, {2, 3, 1, 1}, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<int> read = zeros;
    std::ranges::copy(c.firstDigit, read.begin() + 3);
    read[0] = read[28] = read[58] = 2;  // guards read too wide
    Code128Fixture fixture(read);
    for (int k = 0; k < 2; ++k) {
      CtcSymbol& record = fixture.Record(3 + k);
      record.ch2 = static_cast<char>(record.ch1 - 1);
      record.conf2 = record.conf1 - c.costs[k];
    }
    EXPECT_EQ(RepairEanDigitGroups(fixture.sequence, fixture.bars, fixture.spaces), c.changed >= 0);
    EXPECT_EQ(std::vector(fixture.sequence.widths.begin() + 3, fixture.sequence.widths.begin() + 7), c.mended);
    EXPECT_EQ(fixture.sequence.widths[0], 1);
    EXPECT_EQ(fixture.sequence.widths[28], 1);
    EXPECT_EQ(fixture.sequence.widths[58], 1);
    for (int k = 3; k < 7; ++k) {
      EXPECT_FLOAT_EQ(fixture.sequence.confidences[k], k == c.changed ? 9.0f - c.costs[k - 3] : 9.0f) << k;
    }
  }
}

// Elements read with the confidence `confidence`, from the widths of a drawn row (one pixel a module).
void AppendElements(const std::vector<int>& widths, float confidence, CtcElements& bars, CtcElements& spaces) {
  for (size_t i = 0; i < widths.size(); ++i) {
    CtcElements& elements = i % 2 == 0 ? bars : spaces;
    elements.symbols.push_back({static_cast<char>('0' + widths[i]), confidence, '0', 0.0f});
    elements.startSteps.push_back(0);
  }
}

// The widths of the middle row of a drawn symbol, bars first, in modules.
std::vector<int> DrawnWidths(const test::Picture& drawn) {
  std::vector<int> widths;
  const int row = drawn.gray.GetRows() / 2;
  int run = 0;
  bool dark = false;
  for (int x = 0; x < drawn.gray.GetCols(); ++x) {
    const bool pixelDark = drawn.gray.at(x, row) < 128;
    if (pixelDark == dark) {
      ++run;
      continue;
    }
    if (run > 0 && (dark || !widths.empty())) widths.push_back(run);
    dark = pixelDark;
    run = 1;
  }
  if (dark) widths.push_back(run);
  return widths;
}

// A Code 39 reading is scored over its own elements: weak elements in front of the symbol, or after it when it is read
// backwards, cost nothing. An ITF minimum does not bind it, and a reading Code 39 may not hold is not made.
TEST(CtcDecoding, ACode39ReadingIsScoredOverItsOwnElements) {
  std::vector<int> symbol = DrawnWidths(test::DrawSymbol({.symbology = BARCODE_CODE39, .data = "QV39"}, 1));
  ASSERT_GT(symbol.size(), 50u);
  const std::vector<int> kWeak = {1, 1};
  QCR_BarcodeFormatSpecification strictItf;
  strictItf.barcodeFormatIds = BF_ITF;
  strictItf.minResultConfidence = 100;
  const QCR_BarcodeFormatSpecification* specifications[] = {&strictItf};
  struct Case {
    const char* name;
    bool backwards;
    uint64_t areaFormats;
    int confidence;  // -1: nothing read
  };
  const Case kCases[] = {
      {"forwards", false, BF_CODE_39 | BF_ITF, 82},
      {"backwards", true, BF_CODE_39 | BF_ITF, 82},
      {"an ITF area", false, BF_ITF, -1},
  };
  for (const Case& c : kCases) {
    CtcElements bars, spaces;
    std::vector<int> read = symbol;
    if (c.backwards) std::ranges::reverse(read);
    AppendElements(kWeak, 5.0f, bars, spaces);
    AppendElements(read, 9.0f, bars, spaces);
    QCR_CodeArea area(400, 60);
    const OnedResult result = ReadCode39ItfElements(specifications, c.areaFormats, bars, spaces, 3.0f, area);
    if (c.confidence < 0) {
      EXPECT_FALSE(result) << c.name;
      continue;
    }
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->text, "QV39") << c.name;
    EXPECT_EQ(result->confidence, c.confidence) << c.name;
  }
}

// Rows `top` to `bottom` (exclusive) of `image` get bars and spaces of `module` pixels, from column `module` on.
void DrawStripes(QVMatrix& image, int top, int bottom, int module) {
  for (int y = top; y < bottom; ++y) {
    for (int x = module; x + module < image.GetCols(); ++x) image.at(x, y) = (x / module) % 2 == 1 ? 0 : 255;
  }
}

// The bars are measured through a strip across the middle of the image; alike bars that the deblurrer sees wider
// than 125 samples (it halves so wide an image) lose half a pixel, others one; the second estimate of Code 128 takes
// four fifths of the narrow elements' width when both estimates agree.
TEST(CtcDecoding, TheModuleSizeOfACtcModelIsMeasuredAcrossTheMiddleOfTheArea) {
  struct Case {
    const char* name;
    int rows, cols, middleModule, outerModule;
    CtcModuleEstimate estimate;
    float moduleSize;
  };
  // Drawn bars measure a pixel wider than they are.
  const Case kCases[] = {
      {"bars of 6 across the middle, of 10 above and below", 100, 400, 6, 10, CtcModuleEstimate::Ordinary, 6.0f},
      {"wide alike bars", 40, 6760, 260, 260, CtcModuleEstimate::Ordinary, 261.5f},
      // Ten such bars are not enough to take them as alike.
      {"ten wide alike bars", 40, 5720, 260, 260, CtcModuleEstimate::Ordinary, 261.0f},
      {"the second estimate agrees", 100, 400, 5, 5, CtcModuleEstimate::Alternative, 4.0f},
  };
  for (const Case& c : kCases) {
    QVMatrix image(c.rows, c.cols, 255);
    constexpr int kBand = 30;
    DrawStripes(image, 0, c.rows, c.outerModule);
    DrawStripes(image, (c.rows - kBand) / 2, (c.rows + kBand) / 2, c.middleModule);
    EXPECT_FLOAT_EQ(MeasureCtcModuleSize(image, c.estimate), c.moduleSize) << c.name;
  }
}

// A restored area twice the size of the source lies in it at half its coordinates and module; a corner that lands on
// the source's width is outside.
// Module sizes that the models were not trained on cost points, from 0.7 pixels up to 2 (Code 39, ITF) or 1 (Code 128);
// just past those bounds, where the formula would turn negative, nothing is taken.
TEST(CtcDecoding, ModuleSizesFarFromTheTrainingCostPoints) {
  const struct {
    float moduleSize;
    bool code128;
    float penalty;
  } kCases[] = {{0.7f, false, 0},  {0.75f, false, 62}, {1.5f, false, 25}, {2.0f, false, 0},
                {2.05f, false, 0}, {3.0f, false, 0},   {0.7f, true, 0},   {0.8f, true, 20},
                {0.95f, true, 5},  {1.0f, true, 0},    {1.05f, true, 0},  {1.5f, true, 0}};
  for (const auto& [moduleSize, code128, penalty] : kCases) {
    EXPECT_FLOAT_EQ(CtcModuleSizePenalty(moduleSize, code128), penalty) << moduleSize << (code128 ? " Code 128" : "");
  }
}

// A model reads one row of its heads for every two columns and one more, up to 320 rows; a Code 128 model that reports
// no width is read whole (0), while Code 39 and ITF keep the formula, whose result below 1 reads every row too.
TEST(CtcDecoding, TheRowsReadFollowTheWidthTheModelSaw) {
  const struct {
    int scaledWidth;
    bool code128;
    int limit;
  } kCases[] = {{1, true, 1},     {2, true, 2},  {5, true, 3},     {637, true, 319}, {638, true, 320},
                {900, true, 320}, {0, true, 0},  {-4, true, 0},    {0, false, 1},    {-1, false, 1},
                {-4, false, -1},  {5, false, 3}, {900, false, 320}};
  for (const auto& [scaledWidth, code128, limit] : kCases) {
    EXPECT_EQ(CtcStepLimit(scaledWidth, code128), limit) << scaledWidth << (code128 ? " Code 128" : "");
  }
}

TEST(CtcDecoding, ARestoredAreaIsReadWhereItLiesInTheSourceImage) {
  const QVMatrix source(50, 100);
  const struct {
    int right;
    bool inside;
  } kCases[] = {{198, true}, {200, false}};
  for (const auto& c : kCases) {
    QCR_CodeArea area(220, 100);
    area.SetVertices({{{20, 10}, {c.right, 10}, {c.right, 80}, {20, 80}}});
    area.moduleSize = 4;
    const QVRef<QCR_CodeArea> mapped = MapOntoSourceImage(area, source, Matrix3::Scaling(0.5, 0.5));
    ASSERT_EQ(static_cast<bool>(mapped), c.inside) << c.right;
    if (!mapped) continue;
    EXPECT_EQ(mapped->GetVertices(), (QuadPoints{{{10, 5}, {99, 5}, {99, 40}, {10, 40}}}));
    EXPECT_FLOAT_EQ(mapped->moduleSize, 2);
    EXPECT_EQ(mapped->imageWidth, 100);
  }
}

// The area goes with the band: it stays on the same columns of the crop, now counted from the band's left border.
TEST(CtcDecoding, ACropIsCutToTheBandOfItsBarsOnlyWhenTheyLieWellInside) {
  QVMatrix crop(40, 300);
  for (int x = 0; x < 300; ++x) crop.at(x, 0) = static_cast<uint8_t>(x);
  const struct {
    int x0, x1;
    int first, width;  // of the band; 0 for the crop as it is
  } kCases[] = {{12, 200, 8, 196}, {200, 12, 8, 196}, {120, 120, 0, 0}, {10, 290, 0, 0},
                {11, 290, 7, 287}, {10, 289, 6, 287}, {2, 150, 0, 154}, {150, 298, 146, 154}};
  for (const auto& c : kCases) {
    QCR_CodeArea area(300, 40);
    area.SetVertices({{{c.x0, 3}, {c.x1, 3}, {c.x1, 30}, {c.x0, 30}}});
    const QVMatrix band = TrimToBand(crop, area);
    EXPECT_EQ(band.GetRows(), 40) << c.x0 << " " << c.x1;
    EXPECT_EQ(band.GetCols(), c.width ? c.width : 300) << c.x0 << " " << c.x1;
    if (c.width) {
      EXPECT_EQ(band.at(0, 0), c.first) << c.x0 << " " << c.x1;
    }
    EXPECT_EQ(area.GetVertices(),
              (QuadPoints{{{c.x0 - c.first, 3}, {c.x1 - c.first, 3}, {c.x1 - c.first, 30}, {c.x0 - c.first, 30}}}))
        << c.x0 << " " << c.x1;
  }
}

TEST(CtcDecoding, AReversedReadingStartsAtTheFarCorner) {
  const QuadPoints nearFirst{{{0, 0}, {100, 0}, {100, 20}, {0, 20}}};
  const QuadPoints farFirst{{{100, 20}, {0, 20}, {0, 0}, {100, 0}}};
  const QuadPoints turned{{{0, 0}, {100, 0}, {100, 20}, {0, 20}}};
  // Corners 0 and 2 equally far from the origin: corner 0 counts as the near one.
  const QuadPoints tied{{{0, 20}, {0, 0}, {20, 0}, {20, 20}}};
  const struct {
    const QuadPoints& corners;
    bool reversed;
    int start;
  } kCases[] = {{farFirst, true, 0},   {farFirst, false, 2}, {nearFirst, true, 2},
                {nearFirst, false, 0}, {tied, true, 2},      {tied, false, 0}};
  for (const auto& c : kCases) {
    const QuadPoints& p = c.corners;
    const int s = c.start;
    EXPECT_EQ(ReadingCorners(p, c.reversed), (QuadPoints{p[s], p[s + 1], p[(s + 2) % 4], p[(s + 3) % 4]}))
        << c.reversed << " " << p[0].x;
  }
  EXPECT_EQ(ReadingCorners(turned, true)[0], (QVPoint{100, 20}));
}

TEST(CtcDecoding, AnEanReadingWithALeadingZeroIsReportedAsUpcAWhenThatIsAsked) {
  const struct {
    uint64_t format, formats;
    std::string text;
    uint64_t reported;
    std::string reportedText, bytes;
  } kCases[] = {
      {BF_EAN_13, BF_EAN_13 | BF_UPC_A, "0123456789012-34", BF_UPC_A, "123456789012-34", "12345678901234"},
      {BF_EAN_13, BF_UPC_A, "0123456789012", BF_UPC_A, "123456789012", "123456789012"},
      {BF_EAN_13, BF_EAN_13, "0123456789012", BF_EAN_13, "0123456789012", ""},
      {BF_EAN_13, BF_EAN_13 | BF_UPC_A, "5901234123457", BF_EAN_13, "5901234123457", ""},
      {BF_EAN_13 | BF_TWO_DIGIT_ADD_ON, BF_UPC_A, "0123456789012-34", BF_EAN_13 | BF_TWO_DIGIT_ADD_ON,
       "0123456789012-34", ""},
  };
  for (const auto& c : kCases) {
    codec::Result result;
    result.format = c.format;
    result.text = c.text;
    PreferUpcA(result, c.formats);
    EXPECT_EQ(result.format, c.reported) << c.text;
    EXPECT_EQ(result.text, c.reportedText) << c.text;
    EXPECT_EQ(std::string(result.rawBytes.begin(), result.rawBytes.end()), c.bytes) << c.text;
  }
}

// The test model spells one symbol whatever it sees, so reading another one shows that the model read it.
TEST(CtcDecoding, TheNeuralModeReadsWithTheModelsOfTheTemplate) {
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_EANX_CHK, .data = "4006381333931"}, 3);
  const std::string folder = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";
  const auto templateFor = [&](const char* models, const std::string& modelFolder, const std::string& formats,
                               const std::string& modesBefore) {
    std::string json = test::MakeTemplate(
        {.task = R"("BarcodeFormatIds": [)" + formats + "]",
         .decodingStages = std::string(R"({"Stage": "DecodeBarcodes", "DeblurModes": [)") + modesBefore +
                           R"({"Mode": "DM_NEURAL_NETWORK", )" + R"("ModelNameArray": [)" + models + "]}]}"});
    return json.insert(1, R"("GlobalParameter": {"ModelFolder": ")" + modelFolder + R"("}, )");
  };
  const auto read = [&](const char* models, const std::string& modelFolder, const QVMatrix* image = nullptr,
                        const std::string& formats = R"("BF_EAN_13")", const std::string& modesBefore = "") {
    CBarcodeReader reader;
    EXPECT_EQ(test::LoadTemplate(reader, templateFor(models, modelFolder, formats, modesBefore)), 0);
    EXPECT_EQ(test::Decode(reader, image ? *image : picture.gray), 0);
    return test::FetchReadings(reader);
  };
  const test::Readings readings = read(R"("EAN13Decoder")", folder);
  ASSERT_EQ(test::TextsOf(readings), std::vector<std::string>{"5901234123457"});
  EXPECT_EQ(readings[0].format, BF_EAN_13);
  EXPECT_EQ(readings[0].confidence, 99);
  // The box lies on the bars, from their top left clockwise; the guard bars reach below the others.
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(readings[0].points[i].x, picture.corners[i].x, 2) << i;
    EXPECT_NEAR(readings[0].points[i].y, picture.corners[i].y, i < 2 ? 2 : 20) << i;
  }
  // A name with no model leaves the other roads.
  EXPECT_EQ(test::TextsOf(read(R"("Code128Decoder")", folder)), std::vector<std::string>{"4006381333931"});

  // The format scan scores the drawn symbol 99: a model is tried where the score reaches its threshold.
  const auto modelFolder = [&](const test::TemporaryDirectory& models, const char* formats, int threshold) {
    std::filesystem::copy_file(folder + "/EAN13Decoder.onnx", models.Path("EAN13Decoder.onnx"));
    models.Write("EAN13Decoder.json", std::string(R"({"Kind": "CTC", "BarcodeFormatIds": [)") + formats + "], " +
                                          R"("InputWidth": 256, "InputHeight": 32, "Channels": 1, )"
                                          R"("FormatConfidenceThreshold": )" +
                                          std::to_string(threshold) + "}");
    return models.Path("");
  };
  const struct {
    int threshold;
    const char* text;
  } kThresholds[] = {{99, "5901234123457"}, {100, "4006381333931"}};
  for (const auto& [threshold, text] : kThresholds) {
    const test::TemporaryDirectory models;
    EXPECT_EQ(test::TextsOf(read(R"("EAN13Decoder")", modelFolder(models, R"("BF_EAN_13", "BF_UPC_A")", threshold))),
              std::vector<std::string>{text})
        << threshold;
  }

  // A matrix code is no work for the models, even for one that names its format and takes any score: with no other mode
  // to read it, nothing is read.
  const test::Picture matrix = test::DrawSymbol({.symbology = BARCODE_DATAMATRIX, .data = "matrix"}, 4);
  const test::TemporaryDirectory models;
  EXPECT_EQ(test::TextsOf(read(R"("EAN13Decoder")", modelFolder(models, R"("BF_EAN_13", "BF_DATAMATRIX")", 0),
                               &matrix.gray, R"("BF_EAN_13", "BF_DATAMATRIX")")),
            std::vector<std::string>{});

  // A symbol that the binarising mode fails on: the scan still finds EAN-13 likely there, but once that mode has
  // judged the formats of the area the neural mode measures nothing itself, so its models see scores of 0.
  test::Picture damaged = picture;
  for (int y = 0; y < damaged.gray.GetRows(); ++y) {
    for (int x = 60; x < 75; ++x) damaged.gray.at(x, y) = 255;
  }
  const struct {
    const char* modesBefore;
    int threshold;
    std::vector<std::string> texts;
  } kJudged[] = {{"", 50, {"5901234123457"}},
                 {R"({"Mode": "DM_DIRECT_BINARIZATION"}, )", 1, {}},
                 {R"({"Mode": "DM_DIRECT_BINARIZATION"}, )", 0, {"5901234123457"}}};
  for (const auto& c : kJudged) {
    const test::TemporaryDirectory models;
    EXPECT_EQ(test::TextsOf(read(R"("EAN13Decoder")", modelFolder(models, R"("BF_EAN_13", "BF_UPC_A")", c.threshold),
                                 &damaged.gray, R"("BF_EAN_13")", c.modesBefore)),
              c.texts)
        << c.modesBefore << c.threshold;
  }
}

}  // namespace
}  // namespace quorvex::qcr

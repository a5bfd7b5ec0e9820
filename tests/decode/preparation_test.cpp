#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <filesystem>
#include <numbers>

#include "decode/area_scaling.h"
#include "decode/bar_painting.h"
#include "decode/bar_repair.h"
#include "decode/bin_images.h"
#include "decode/format_check.h"
#include "decode/mode_image.h"
#include "decode/standard_image.h"
#include "platform/core/log.h"
#include "platform/imaging/image_process.h"
#include "quorvex/status.h"
#include "settings/registration.h"
#include "support/function_log.h"
#include "support/symbols.h"
#include "support/temporary_directory.h"
#include "symbology/oned/oned_formats.h"

namespace quorvex::qcr {
namespace {

using testing::ElementsAre;

WorkImage MakeWork(const test::Picture& picture, FormatFamily families, float moduleSize) {
  const auto area = MakeRef<QCR_CodeArea>(picture.gray.GetCols(), picture.gray.GetRows());
  area->SetVertices(picture.corners);
  area->UpdateAngle();
  area->format = BarcodeFormatContainer(families);
  area->moduleSize = moduleSize;
  return {picture.gray, area, {}};
}

const test::Picture kPreparationBlank{QVMatrix(300, 400, 255), {{{10, 10}, {310, 10}, {310, 110}, {10, 110}}}};

TEST(AreaScaling, BringsModulesToTheFamilysSize) {
  const struct {
    FormatFamily families;
    float moduleSize;
    BarcodeScaleModeSetting setting;
    double scale;
  } cases[] = {
      {family::kOneD, 1.5f, {}, 4 / 1.5},
      {family::kOneD, 2, {}, 1},
      {family::kOneD, 11, {}, 6.0 / 11},
      {family::kQr, 3.25f, {}, 4 / 3.25},
      {family::kQr, 3.5f, {}, 1},
      {family::kDotCode, 5, {}, 8.0 / 5},
      {family::kDotCode, 9, {}, 1},  // its only pair serves small modules
      {family::kPdf417, 1.9f, {}, 4 / 1.9},
      {family::kPdf417, 1.99f, {}, 1},
      {family::kQr, 5, {BSM_AUTO, 6, 8}, 1.6},  // the setting's sizes stand before the family's
      {family::kQr, -1, {}, 1},
      {family::kQr, 0.01f, {}, 1},  // beyond the pixel limit
      {family::kMaxiCode, 1, {}, 1},
      {family::kQr, 2, {BSM_SKIP}, 1},
      {family::kQr, 5, {BSM_LINEAR_INTERPOLATION, 6, 8}, 1.6},
      {family::kQr, 5, {BSM_LINEAR_INTERPOLATION, 6, 8, 10}, 1.6},  // the angle threshold alone refuses nothing
      {family::kQr, 5, {BSM_NEAREST_NEIGHBOUR_INTERPOLATION, 6, 8, 90}, 1.6},
      {family::kQr, 1.5f, {BSM_LINEAR_INTERPOLATION}, 4},
      {family::kQr, 1, {BSM_LINEAR_INTERPOLATION}, 4},
      {family::kQr, 27, {BSM_LINEAR_INTERPOLATION}, 1.0 / 6},
  };
  for (const auto& [families, moduleSize, setting, scale] : cases) {
    WorkImage work = MakeWork(kPreparationBlank, families, moduleSize);
    ScaleCodeAreaImage(work, setting, ScalePurpose::Any, 40);
    EXPECT_NEAR(work.scale, scale, 1e-6) << moduleSize;
    EXPECT_LT(work.fromSection.Map(kPreparationBlank.corners[2]).DistanceTo(work.area->GetVertex(2)), 3) << moduleSize;
  }

  // The module size reaches the target exactly, not a float's step below it, so that a kernel of whole modules fits.
  for (const auto& [families, moduleSize] : {std::pair{family::kQr, 3.4f}, {family::kOneD, 1.7f}}) {
    WorkImage work = MakeWork(kPreparationBlank, families, moduleSize);
    ScaleCodeAreaImage(work, {}, ScalePurpose::Any, 40);
    EXPECT_EQ(work.area->moduleSize, 4.0f) << moduleSize;
  }

  // Bars of huge modules in a strip no taller than one: the strip keeps its height, and so must the area over it,
  // or a reading there maps back to a box a few pixels wide.
  const test::Picture strip{QVMatrix(63, 1285, 255), {{{0, 0}, {1284, 0}, {1284, 62}, {0, 62}}}};
  WorkImage work = MakeWork(strip, family::kOneD, 112);
  ScaleCodeAreaImage(work, {}, ScalePurpose::Any, 40);
  ASSERT_EQ(work.image.GetRows(), 63);
  ASSERT_LT(work.image.GetCols(), 100);
  for (int corner = 0; corner < 4; ++corner) {
    EXPECT_LT(work.fromSection.Map(strip.corners[corner]).DistanceTo(work.area->GetVertex(corner)), 2) << corner;
  }
}

// The dot grid is searched from the centres of the dots: they and the sizes measured of them follow the image.
TEST(AreaScaling, MovesTheDotsOfADotCodeAreaWithTheImage) {
  WorkImage work = MakeWork(kPreparationBlank, family::kDotCode, 5);
  CodeAreaRefineInfo& marks = work.area->refine;
  marks.zoneId = 0;
  marks.markPoints = {{20, 30}, {105, 64}};
  marks.markWidth = marks.markHeight = 4;
  marks.pitchA = marks.pitchB = 5;
  ScaleCodeAreaImage(work, {}, ScalePurpose::Any, 40);
  ASSERT_DOUBLE_EQ(work.scale, 1.6);
  EXPECT_THAT(marks.markPoints, ElementsAre(QVPoint(32, 48), QVPoint(168, 102)));
  EXPECT_EQ(marks.markWidth, 6);
  EXPECT_EQ(marks.pitchA, 8);
  // Mapped back, the sizes are those that were measured.
  const QVRef<QCR_CodeArea> back = work.area->CreateTransformed(Matrix3::Scaling(1 / 1.6, 1 / 1.6));
  EXPECT_EQ(back->refine.markWidth, 4);
  EXPECT_EQ(back->refine.pitchA, 5);
}

TEST(AreaScaling, ShrinkOnlyNeverEnlargesAndPicksNearestPixels) {
  // One-pixel columns of black and white: any blending while shrinking leaves grey.
  test::Picture columns{QVMatrix(160, 320, 255), kPreparationBlank.corners};
  for (int x = 0; x < 320; x += 2) columns.gray.Fill({x, 0, 1, 160}, 0);
  const auto scaled = [&columns](float moduleSize, ScalePurpose purpose) {
    WorkImage work = MakeWork(columns, family::kQr, moduleSize);
    ScaleCodeAreaImage(work, {}, purpose);
    return work;
  };
  EXPECT_DOUBLE_EQ(scaled(2.5f, ScalePurpose::ShrinkOnly).scale, 1);
  EXPECT_DOUBLE_EQ(scaled(2.5f, ScalePurpose::Any).scale, 1.6);
  const WorkImage shrunk = scaled(24, ScalePurpose::ShrinkOnly);
  ASSERT_DOUBLE_EQ(shrunk.scale, 0.25);
  ASSERT_EQ(shrunk.image.GetCols(), 80);
  for (int x = 0; x < shrunk.image.GetCols(); ++x) {
    const uint8_t value = shrunk.image.at(x, 20);
    EXPECT_TRUE(value == 0 || value == 255) << x << ": " << int{value};
  }
}

// An even factor, or one over it, that takes the current size at least as far as the desired one, 32 at most.
TEST(AreaScaling, ChoosesEvenFactorsUpToThirtyTwo) {
  // The desired size is 100 throughout: the current size, and the factor.
  const std::pair<float, double> kFactors[] = {{450, 1.0 / 6}, {30, 4}, {100, 1}, {-1, 2},         {200, 0.5},
                                               {201, 0.25},    {50, 2}, {3, 32},  {1e4f, 1.0 / 32}};
  for (const auto& [current, factor] : kFactors) {
    EXPECT_DOUBLE_EQ(ChooseEvenScaleFactor(100, current), factor) << current;
  }
}

// A scaled image of more pixels than the limit, in millions, is not made; one of just as many is.
TEST(AreaScaling, KeepsWithinThePixelLimit) {
  const struct {
    int rows, cols, limit;
    double scale;
  } cases[] = {{3000, 4000, 40, 1}, {500, 500, 1, 2}, {500, 501, 1, 1}, {500, 501, 0, 2}};
  for (const auto& [rows, cols, limit, scale] : cases) {
    WorkImage work = MakeWork({QVMatrix(rows, cols, 255), kPreparationBlank.corners}, family::kQr, 2);
    ScaleCodeAreaImage(work, {}, ScalePurpose::Any, limit);
    EXPECT_DOUBLE_EQ(work.scale, scale) << cols << " x " << rows << ", limit " << limit;
  }
}

// Morphing widens the ink of a binary image by a kernel of half the module size, 3 at least; a grey image is not
// morphed.
TEST(ModeImages, MorphBinaryImagesByHalfTheModuleSize) {
  QVMatrix binary(60, 80, kPaper);
  binary.Fill({40, 0, 2, 60}, kInk);
  binary.SetBinary(true);
  const test::Picture picture{binary, {{{10, 10}, {70, 10}, {70, 50}, {10, 50}}}};
  for (const auto& [moduleSize, kernel] : {std::pair{4.0f, 3}, {9.9f, 4}, {12.9f, 6}}) {
    WorkImage work = MakeWork(picture, family::kOneD, moduleSize);
    ASSERT_TRUE(PrepareFilteredBinaryImage(DM_MORPHING, {}, work)) << moduleSize;
    int ink = 0;
    for (int x = 0; x < work.image.GetCols(); ++x) ink += work.image.at(x, 30) == kInk;
    EXPECT_EQ(ink, 2 + kernel - 1) << moduleSize;
  }
  QVMatrix gray = binary.Clone();
  gray.SetBinary(false);
  WorkImage work = MakeWork({gray, picture.corners}, family::kOneD, 4);
  EXPECT_FALSE(PrepareFilteredBinaryImage(DM_MORPHING, {}, work));
}

// Smoothing blurs the area of a linear symbol, and of another one only when it spans fewer than 200 modules.
TEST(ModeImages, SmoothOnlyAreasOfFewModulesUnlessLinear) {
  QVMatrix gray(300, 300, 255);
  gray.Fill({100, 100, 40, 40}, 0);
  const test::Picture picture{gray, {{{10, 10}, {260, 10}, {260, 260}, {10, 260}}}};
  const struct {
    FormatFamily families;
    float moduleSize;
    bool smoothed;
  } kCases[] = {{family::kQr, 1, false},
                {family::kQr, 1.25f, false},  // 200 modules along the longest edge
                {family::kQr, 2, true},
                {family::kOneD, 1, true},
                {family::kQr, 0, false}};
  for (const auto& [families, moduleSize, smoothed] : kCases) {
    WorkImage work = MakeWork(picture, families, moduleSize);
    EXPECT_EQ(PrepareFilteredBinaryImage(DM_SMOOTHING, {}, work), smoothed) << families << " " << moduleSize;
    if (smoothed) {
      EXPECT_NE(work.image.at(100, 120), 0);
    }
  }
}

// A localisation image whose rows near the top show the bars of the middle row with clearly more ink has wide bars
// hollowed out in the middle: it is not used.
// Rows that have lost a bar are no hollowed copies of the middle row, whatever their ink.
TEST(ModeImages, RefuseALocalizationImageWithHollowedBars) {
  const struct {
    int topWidth;
    int topBars;
    bool used;
  } kCases[] = {{9, 5, true}, {10, 5, false}, {12, 4, true}};
  for (const auto& [topWidth, topBars, used] : kCases) {
    QVMatrix binary(100, 200, kPaper);
    for (int x = 20, bar = 0; x < 180; x += 32, ++bar) {
      binary.Fill({x, 0, 6, 100}, kInk);
      binary.Fill({x, 0, topWidth, 25}, bar < topBars ? kInk : kPaper);
    }
    const test::Picture picture{binary, {{{0, 0}, {199, 0}, {199, 99}, {0, 99}}}};
    WorkImage work = MakeWork(picture, family::kOneD, 3);
    EXPECT_EQ(PrepareFilteredBinaryImage(DM_BASED_ON_LOC_BIN, {}, work), used) << topWidth;
  }
}

// On the localisation's binary image a postal area takes the orientation of its corners in the cut-out, where other
// areas keep the angle they had.
TEST(ModeImages, TurnAPostalAreaToTheOrientationOfItsLocalizationCutOut) {
  for (const FormatFamily families : {family::kPostal, family::kDataMatrix}) {
    QVMatrix binary(100, 200, kPaper);
    binary.Fill({40, 30, 120, 40}, kInk);
    WorkImage work = MakeWork({binary, {{{20, 20}, {180, 20}, {180, 80}, {20, 80}}}}, families, 4);
    work.area->angle = 90;
    ASSERT_TRUE(PrepareFilteredBinaryImage(DM_BASED_ON_LOC_BIN, {}, work));
    const int orientation = work.area->GetOrientationAngle();
    ASSERT_NE(orientation, 90);
    EXPECT_EQ(work.area->angle, families == family::kPostal ? orientation : 90);
  }
}

bool HaveSamePixels(const QVMatrix& a, const QVMatrix& b) {
  if (a.GetRows() != b.GetRows() || a.GetCols() != b.GetCols()) return false;
  for (int y = 0; y < a.GetRows(); ++y) {
    for (int x = 0; x < a.GetCols(); ++x) {
      if (a.at(x, y) != b.at(x, y)) return false;
    }
  }
  return true;
}

// Sharpening takes a kernel of the module size, truncated, and of at least three pixels.
TEST(ModeImages, SharpenWithAKernelOfTheModuleSize) {
  QVMatrix gray(120, 160, 200);
  for (int x = 20; x < 140; x += 14) gray.Fill({x, 0, 5, 120}, 40);
  const test::Picture picture{gray, {{{10, 10}, {150, 10}, {150, 110}, {10, 110}}}};
  const std::pair<float, int> kCases[] = {{1.0f, 3}, {2.7f, 3}, {5.9f, 5}};
  for (const auto& [moduleSize, kernel] : kCases) {
    WorkImage work = MakeWork(picture, family::kOneD, moduleSize);
    ASSERT_TRUE(PrepareFilteredBinaryImage(DM_SHARPENING, {}, work)) << moduleSize;
    EXPECT_TRUE(HaveSamePixels(work.image, QVBlur::Sharpen(gray, kernel, kernel))) << moduleSize;
  }
  EXPECT_FALSE(HaveSamePixels(QVBlur::Sharpen(gray, 3, 3), QVBlur::Sharpen(gray, 5, 5)));
}

// At log level 5 the smoothed and the sharpened images, and the upright image of a matrix area for its deblurrer, are
// written under the names that log readers look for, numbered in the order in which they were written.
TEST(ModeImages, WriteTheirImagesToTheLog) {
  const test::TemporaryDirectory directory;
  const std::string logs = directory.Path("logs");
  QVLog::InitLog(directory.Write("log.ini", "Level = 5\nMode=3\nDirectory=" + logs + "\n"));
  QVMatrix gray(120, 160, 200);
  gray.Fill({40, 0, 10, 120}, 40);
  const test::Picture picture{gray, {{{10, 10}, {150, 10}, {150, 110}, {10, 110}}}};
  for (DeblurMode mode : {DM_SMOOTHING, DM_SHARPENING}) {
    WorkImage work = MakeWork(picture, family::kOneD, 3);
    ASSERT_TRUE(PrepareFilteredBinaryImage(mode, {}, work)) << static_cast<int>(mode);
  }
  WorkImage matrix = MakeWork(picture, family::kQr, 3);
  ASSERT_TRUE(PrepareFilteredBinaryImage(DM_DEEP_ANALYSIS, {}, matrix));
  QVLog::SetLevel(0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(logs)) {
    if (entry.path().extension() == ".png") names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  ASSERT_THAT(names,
              ElementsAre(testing::StartsWith("[]CodeAreaPreProImg_Deblur_"),
                          testing::StartsWith("[]Decode_SharppenImg_"), testing::StartsWith("[]Decode_SmoothImg_")));
  const auto number = [](const std::string& name) {
    const size_t end = name.rfind(".png");
    const size_t start = name.rfind('_', end) + 1;
    return std::stoi(name.substr(start, end - start));
  };
  const int smoothed = number(names[2]);
  EXPECT_EQ(number(names[1]), smoothed + 1);
  EXPECT_EQ(number(names[0]), smoothed + 2);
}

// Only pixels inside the area's bounding box are looked at; a box outside the image holds none that is grey.
TEST(ModeImages, TellABinaryAreaImage) {
  QVMatrix image(100, 100, 255);
  image.Fill({40, 40, 20, 20}, 0);
  const auto quad = [](int left, int top) {
    return QV_Quad(QuadPoints{{{left, top}, {left + 30, top}, {left + 30, top + 30}, {left, top + 30}}});
  };
  EXPECT_TRUE(IsAreaImageBinary(image, quad(35, 35)));
  image.at(50, 50) = 128;
  EXPECT_FALSE(IsAreaImageBinary(image, quad(35, 35)));
  EXPECT_TRUE(IsAreaImageBinary(image, quad(60, 60)));
  EXPECT_TRUE(IsAreaImageBinary(image, quad(200, 200)));

  // The box's last row and last column, those of the lower right vertex, are not looked at.
  const std::pair<QVPoint, bool> kGreyPixels[] = {
      {{64, 64}, false}, {{50, 65}, true}, {{65, 50}, true}, {{35, 35}, false}, {{34, 50}, true}};
  for (const auto& [grey, binary] : kGreyPixels) {
    QVMatrix plain(100, 100, 255);
    plain.at(grey.x, grey.y) = 128;
    EXPECT_EQ(IsAreaImageBinary(plain, quad(35, 35)), binary) << grey.x << ", " << grey.y;
  }
}

// A black-and-white area is equalised like a grey one: the mode has its image to read.
TEST(EqualizedGrayImage, EqualizesABlackAndWhiteAreaToo) {
  QVMatrix binary(300, 400, kInk);
  binary.Fill({100, 0, 40, 300}, kPaper);
  WorkImage work = MakeWork({binary, kPreparationBlank.corners}, family::kQr, 2);
  ASSERT_TRUE(IsAreaImageBinary(binary, *work.area));
  ASSERT_TRUE(PrepareFilteredBinaryImage(DM_GRAY_EQUALIZATION, {}, work));
  EXPECT_FALSE(work.image.empty());
}

// Levels below 10 and above 245 saturate to black and white; those between spread over the whole range, here the
// one level left taking the middle.
TEST(EqualizedGrayImage, SaturatesTheLevelsBeyondTenAndTwoHundredFortyFive) {
  QVMatrix gray(300, 400, 128);
  gray.Fill({0, 0, 100, 300}, 5);
  gray.Fill({300, 0, 100, 300}, 250);
  WorkImage work = MakeWork({gray, kPreparationBlank.corners}, family::kQr, 4);
  ASSERT_TRUE(PrepareFilteredBinaryImage(DM_GRAY_EQUALIZATION, {}, work));
  EXPECT_EQ(work.image.at(50, 150), 0);
  EXPECT_EQ(work.image.at(200, 150), 128);
  EXPECT_EQ(work.image.at(350, 150), 255);
}

TEST(EqualizedGrayImage, EnlargesFineBarsThatNoStageHasScaled) {
  const struct {
    FormatFamily families;
    float moduleSize;
    double earlierScale;
    double scale;
    int areaWidth = 300;
  } cases[] = {
      {family::kOneD, 2, 1, 3},          // 300 pixels are 150 modules
      {family::kPostal, 4, 1, 1.5},      // 75 modules
      {family::kOneD, 5, 1, 1},          // modules large enough
      {family::kOneD, 2, 1.2, 1.2},      // already scaled
      {family::kOneD, 1, 1, 1},          // 300 modules
      {family::kOneD, 1.5f, 1, 1, 299},  // 300 pixels are 200 modules, too many
      {family::kOneD, 3, 1, 1, 59},      // 20 modules, too few
      {family::kOneD, 3, 1, 2, 62},      // 21 modules
      {family::kQr, 2, 1, 1},
  };
  for (const auto& [families, moduleSize, earlierScale, scale, areaWidth] : cases) {
    const int right = 10 + areaWidth;
    const QuadPoints corners{{{10, 10}, {right, 10}, {right, 110}, {10, 110}}};
    WorkImage work = MakeWork({QVMatrix(300, 400, 128), corners}, families, moduleSize);
    work.scale = earlierScale;
    ASSERT_TRUE(PrepareFilteredBinaryImage(DM_GRAY_EQUALIZATION, {}, work)) << moduleSize;
    EXPECT_DOUBLE_EQ(work.scale, scale) << families << " " << moduleSize;
    EXPECT_EQ(work.image.GetCols(), MathUtils::trunc(400 * scale / earlierScale)) << families << " " << moduleSize;
  }
}

TEST(DeblurGrayImage, SquaresNearlySquareDataMatrixAreas) {
  const struct {
    FormatFamily families;
    int height;
    int outWidth;
    int outHeight;
    int width = 100;
  } cases[] = {
      {family::kDataMatrix, 105, 105, 105},       // 100 x 105 is within a tenth of square
      {family::kDataMatrix, 120, 100, 120},       // rectangular symbols keep their shape
      {family::kDataMatrix, 100, 90, 100, 90},    // nine tenths exactly is not within
      {family::kDataMatrix, 100, 112, 100, 112},  // nor is a width of 1.12 heights
      {family::kOneD, 90, 100, 90},               // a linear area keeps its image and corners
      {family::kQr, 120, 120, 120},
  };
  for (const auto& [families, height, outWidth, outHeight, width] : cases) {
    const QuadPoints corners{{{50, 40}, {50 + width, 40}, {50 + width, 40 + height}, {50, 40 + height}}};
    WorkImage work = MakeWork({QVMatrix(300, 400, 255), corners}, families, 4);
    ASSERT_TRUE(PrepareFilteredBinaryImage(DM_DEEP_ANALYSIS, {}, work)) << families;
    EXPECT_EQ(work.area->GetVertex(1).x - work.area->GetVertex(0).x, outWidth) << families << " " << height;
    EXPECT_EQ(work.area->GetVertex(3).y - work.area->GetVertex(0).y, outHeight) << families << " " << height;
  }

  // The preparation's start and end are logged at level 5.
  WorkImage work = MakeWork({QVMatrix(300, 400, 255), kPreparationBlank.corners}, family::kQr, 4);
  EXPECT_EQ(test::FunctionLogLines(
                "PrepareDeblurGrayImg", [&] { PrepareFilteredBinaryImage(DM_DEEP_ANALYSIS, {}, work); }, 5),
            (std::vector<std::string>{"PrepareDeblurGrayImg start", "PrepareDeblurGrayImg end"}));
}

// A task whose format specifications are the given ones, in their order.
QVRef<QCR_BarcodeReaderTaskSetting> ZoneTask(QV_QPWParameter& parameters,
                                             std::initializer_list<std::string> specifications) {
  std::string names;
  std::string options;
  int index = 0;
  for (const std::string& specification : specifications) {
    const std::string name = "\"zone" + std::to_string(index) + "\"";
    names += (index > 0 ? ", " : "") + name;
    options += (index > 0 ? ", " : "") + ("{\"Name\": " + name + ", " + specification + "}");
    ++index;
  }
  const std::string json = R"({"PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"]}],
      "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
      "BarcodeReaderTaskSettingOptions": [{"Name": "read", "BarcodeFormatSpecificationNameArray": [)" +
                           names + R"(]}], "BarcodeFormatSpecificationOptions": [)" + options + "]}";
  if (parameters.InitParameterFromString(json.c_str()) != kOk) return {};
  if (InitBarcodeReaderParameters(&parameters, "*") != kOk) return {};
  return parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
}

QVRef<QCR_BarcodeReaderTaskSetting> ZoneTask(QV_QPWParameter& parameters, const std::string& specification) {
  return ZoneTask(parameters, {specification});
}

// An area of several families takes the formats of the one that comes last in the order one-dimensional, QR,
// DataMatrix, PDF417, Aztec, DataBar, MaxiCode, MicroPDF417, Micro QR, postal, DotCode.
TEST(FamilyFormats, ComeFromTheLastFamilyOfTheArea) {
  using namespace family;
  const std::pair<FormatFamily, uint64_t> kCases[] = {
      {kNone, BF_NULL},
      {kOneD, BF_ONED},
      {kOneD | kQr, BF_QR_CODE},
      {kQr | kDataMatrix, BF_DATAMATRIX},
      {kPdf417 | kAztec | kDataBar, BF_GS1_DATABAR},
      {kMicroQr | kPostal, BF_POSTALCODE | BF_PHARMACODE_TWO_TRACK},
      {kPostal | kDotCode, BF_DOTCODE},
  };
  for (const auto& [families, formats] : kCases) {
    EXPECT_EQ(GetFamilyFormats(BarcodeFormatContainer(families)), formats) << families;
  }
}

// Two bar profiles are alike when more than 70 % of the first one's rows agree with the other's (90 % on a postal
// area): in their run count, and on a linear area also in a bar length less than two modules (truncated) apart.
TEST(BarProfiles, AreAlikeWhenEnoughRowsAgree) {
  QCR_CodeArea linear;
  linear.format = BarcodeFormatContainer(family::kOneD);
  linear.moduleSize = 2.6f;  // two modules: 5 pixels
  QCR_CodeArea postal;
  postal.format = BarcodeFormatContainer(family::kPostal);
  using Profile = std::vector<ScanRowStatistics>;
  // The first `agreeing` rows agree with the reference's rows of 20 runs and 100 pixels of bars.
  const auto rows = [](int agreeing, ScanRowStatistics other, size_t count = 10) {
    Profile profile(count, {20, 100});
    std::fill(profile.begin() + agreeing, profile.end(), other);
    return profile;
  };
  const Profile reference(20, {20, 100});
  struct Case {
    Profile first;
    const QCR_CodeArea* area;
    bool alike;
  };
  const Case kCases[] = {
      {rows(8, {21, 100}), &linear, true},       // 8 of 10 is above 70 %
      {rows(7, {21, 100}), &linear, false},      // 7 is not above it
      {rows(15, {21, 100}, 20), &linear, true},  // 15 of 20 is
      {rows(10, {}), &linear, true},
      {rows(0, {20, 104}), &linear, true},   // 4 pixels apart is within two modules
      {rows(0, {20, 105}), &linear, false},  // 5 is not
      {rows(0, {20, 300}), &postal, true},   // a postal area compares run counts only
      {rows(9, {21, 100}), &postal, false},  // and wants more than 90 %
      {{}, &linear, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(AreBarProfilesAlike(c.first, reference, *c.area), c.alike) << c.first.size();
  }
  EXPECT_FALSE(AreBarProfilesAlike(reference, {}, linear));
}

TEST(ZoneScreens, KeepZonesNearTheImageAndInTheirRatio) {
  QV_QPWParameter plain;
  QV_QPWParameter strict;
  const QVRef<QCR_BarcodeReaderTaskSetting> plainTask = ZoneTask(plain, R"("BarcodeFormatIds": ["BF_CODE_128"])");
  const QVRef<QCR_BarcodeReaderTaskSetting> strictTask =
      // Covering every format, it leaves no default specification after it to replace its ranges.
      ZoneTask(strict, R"("BarcodeFormatIds": ["BF_ALL"], "BarcodeZoneMinDistanceToImageBorders": 5,
          "BarcodeZoneWidthToHeightRatioRangeArray": [{"Min": 300, "Max": 1000}],
          "BarcodeZoneBarCountRangeArray": [{"Min": 10, "Max": 40}, {"Min": 50, "Max": 60}])");
  ASSERT_TRUE(plainTask && strictTask);
  const auto zone = [](int left, int top, int width, int height) {
    const auto area = MakeRef<QCR_CodeArea>(1000, 800);
    area->SetVertices({{{left, top}, {left + width, top}, {left + width, top + height}, {left, top + height}}});
    area->format = BarcodeFormatContainer(family::kOneD);
    return area;
  };
  // Without a distance of its own a zone may stick out by a tenth of the larger side.
  EXPECT_TRUE(CheckZoneInsideImageBorders(*zone(-100, 10, 1200, 50), *plainTask, 1000, 800));
  EXPECT_FALSE(CheckZoneInsideImageBorders(*zone(-101, 10, 200, 50), *plainTask, 1000, 800));
  EXPECT_FALSE(CheckZoneInsideImageBorders(*zone(10, 10, 1091, 50), *plainTask, 1000, 800));
  EXPECT_TRUE(CheckZoneInsideImageBorders(*zone(5, 5, 990, 790), *strictTask, 1000, 800));
  EXPECT_FALSE(CheckZoneInsideImageBorders(*zone(4, 10, 200, 50), *strictTask, 1000, 800));
  EXPECT_FALSE(CheckZoneInsideImageBorders(*zone(10, 10, 200, 786), *strictTask, 1000, 800));

  const ZoneRatioCheck anyRatio = CheckZoneRatioBySpecification(*zone(10, 10, 100, 50), *plainTask);
  EXPECT_TRUE(anyRatio.passed);
  EXPECT_EQ(anyRatio.minBarCount, 0);
  // The bar counts come from the first range.
  const ZoneRatioCheck wide = CheckZoneRatioBySpecification(*zone(10, 10, 200, 50), *strictTask);
  EXPECT_TRUE(wide.passed);
  EXPECT_EQ(wide.minBarCount, 10);
  EXPECT_EQ(wide.maxBarCount, 40);
  EXPECT_TRUE(CheckZoneRatioBySpecification(*zone(10, 10, 150, 50), *strictTask).passed);
  EXPECT_FALSE(CheckZoneRatioBySpecification(*zone(10, 10, 100, 50), *strictTask).passed);
  EXPECT_FALSE(CheckZoneRatioBySpecification(*zone(10, 10, 50, 200), *strictTask).passed);

  // Of several linear specifications the last decides the ratio, and the last that has bar counts gives them.
  QV_QPWParameter layered;
  const QVRef<QCR_BarcodeReaderTaskSetting> layeredTask = ZoneTask(layered, {R"("BarcodeFormatIds": ["BF_CODE_128"],
                            "BarcodeZoneWidthToHeightRatioRangeArray": [{"Min": 300, "Max": 1000}],
                            "BarcodeZoneBarCountRangeArray": [{"Min": 10, "Max": 40}])",
                                                                             R"("BarcodeFormatIds": ["BF_ALL"],
                            "BarcodeZoneWidthToHeightRatioRangeArray": [{"Min": 100, "Max": 250}])"});
  ASSERT_TRUE(layeredTask);
  const ZoneRatioCheck layeredCheck = CheckZoneRatioBySpecification(*zone(10, 10, 100, 50), *layeredTask);
  EXPECT_TRUE(layeredCheck.passed);
  EXPECT_EQ(layeredCheck.minBarCount, 10);
  EXPECT_EQ(layeredCheck.maxBarCount, 40);
  EXPECT_FALSE(CheckZoneRatioBySpecification(*zone(10, 10, 200, 50), *layeredTask).passed);

  // Matrix 2 of 5, whose id lies beyond the low word, is a linear specification too.
  QV_QPWParameter matrix;
  const QVRef<QCR_BarcodeReaderTaskSetting> matrixTask = ZoneTask(matrix, {R"("BarcodeFormatIds": ["BF_ALL"],
                            "BarcodeZoneWidthToHeightRatioRangeArray": [{"Min": 300, "Max": 1000}])",
                                                                           R"("BarcodeFormatIds": ["BF_MATRIX_25"],
                            "BarcodeZoneWidthToHeightRatioRangeArray": [{"Min": 100, "Max": 250}])"});
  ASSERT_TRUE(matrixTask);
  EXPECT_TRUE(CheckZoneRatioBySpecification(*zone(10, 10, 100, 50), *matrixTask).passed);
  EXPECT_FALSE(CheckZoneRatioBySpecification(*zone(10, 10, 200, 50), *matrixTask).passed);
}

// An area keeps the formats whose size and angle ranges it may fit: a size may miss its range by a tenth of itself, or
// five modules if that is more, and an angle by three degrees; a range that reaches 359 degrees, or has no maximum,
// runs to 360. An area of bars may also lie the other way round.
TEST(SizeRanges, LetAnAreaMissItsRangesByTheLocatorsTolerance) {
  const struct {
    FormatFamily families;
    int width;
    int angle;
    std::vector<QV_RangeSetting> widths;
    std::vector<QV_RangeSetting> angles;
    bool kept;
  } kCases[] = {
      {family::kOneD, 180, 0, {{200, 300}}, {}, false},
      {family::kOneD, 182, 0, {{200, 300}}, {}, true},
      {family::kOneD, 333, 0, {{200, 300}}, {}, true},
      {family::kOneD, 334, 0, {{200, 300}}, {}, false},
      {family::kOneD, 94, 0, {{120, 200}}, {}, false},  // five modules of 5 pixels
      {family::kOneD, 95, 0, {{120, 200}}, {}, true},
      {family::kOneD, 500, 0, {{200, 300}, {400, 450}}, {}, true},  // 50 pixels to spare
      {family::kOneD, 240, 5, {}, {{0, 2}}, true},
      {family::kOneD, 240, 6, {}, {{0, 2}}, false},
      {family::kOneD, 240, 355, {}, {{358, 359}}, true},
      {family::kOneD, 240, 354, {}, {{358, 359}}, false},
      {family::kOneD, 240, 178, {}, {{358, 359}}, true},  // upside down
      {family::kQr, 240, 178, {}, {{358, 359}}, false},
      {family::kQr, 240, 359, {}, {{357, 357}}, true},
      {family::kQr, 240, 300, {}, {{10, -1}}, true},
      {family::kQr, 240, 6, {}, {{10, -1}}, false},
      {family::kQr, 240, 300, {}, {{10, INT_MAX}}, true},
  };
  for (const auto& [families, width, angle, widths, angles, kept] : kCases) {
    SCOPED_TRACE(testing::Message() << "width " << width << ", angle " << angle);
    QCR_CodeArea area(1000, 1000);
    area.SetVertices({{{100, 100}, {100 + width, 100}, {100 + width, 160}, {100, 160}}});
    area.format = BarcodeFormatContainer(families);
    area.angle = angle;
    area.moduleSize = width < 100 ? 5 : 3;
    QCR_BarcodeFormatSpecification specification;
    specification.barcodeFormatIds = BF_CODE_128 | BF_QR_CODE;
    specification.widthRanges = widths;
    specification.angleRanges = angles;
    const std::array specifications{&specification};
    const uint64_t wanted = families == family::kQr ? BF_QR_CODE : BF_CODE_128;
    EXPECT_EQ(SelectFormatsBySizeRanges(specifications, area, wanted), kept ? wanted : BF_NULL);
  }
}

// A width-to-height ratio range is taken as it stands, without the tolerance of the sizes.
TEST(SizeRanges, KeepAnAreaInsideItsRatioRange) {
  QCR_CodeArea area(1000, 1000);
  area.SetVertices({{{100, 100}, {340, 100}, {340, 160}, {100, 160}}});  // 240 x 60
  area.format = BarcodeFormatContainer(family::kOneD);
  area.angle = 0;
  area.moduleSize = 3;
  const std::pair<std::vector<QV_RangeSetting>, bool> kCases[] = {
      {{}, true}, {{{300, 500}}, true}, {{{400, 400}}, true}, {{{410, 600}}, false}, {{{100, 390}}, false}};
  for (const auto& [ratios, kept] : kCases) {
    QCR_BarcodeFormatSpecification specification;
    specification.barcodeFormatIds = BF_CODE_128;
    ASSERT_EQ(specification.SetWidthToHeightRatioRanges(ratios), kOk);
    const std::array specifications{&specification};
    EXPECT_EQ(SelectFormatsBySizeRanges(specifications, area, BF_CODE_128), kept ? BF_CODE_128 : BF_NULL)
        << (ratios.empty() ? 0 : ratios.front().GetMinValue());
  }
}

// Only the specifications that speak for the area's family may refuse it: a pharmacode one when a pharmacode is asked
// for, but not a Telepen one for a linear area, nor a KIX one for a postal area.
TEST(SizeRanges, LetOnlyTheSpecificationsOfTheFamilyRefuseAnArea) {
  const struct {
    FormatFamily families;
    uint64_t format;
    bool kept;
  } kCases[] = {{family::kOneD, BF_CODE_128, false},
                {family::kOneD, BF_PHARMACODE_ONE_TRACK, false},
                {family::kOneD, BF_TELEPEN, true},
                {family::kPostal, BF_POSTNET, false},
                {family::kPostal, BF_KIX, true},
                {family::kQr, BF_QR_CODE, false},
                {family::kOneD | family::kDataBar, BF_GS1_DATABAR_EXPANDED, false}};
  for (const auto& [families, format, kept] : kCases) {
    QCR_CodeArea area(1000, 1000);
    area.SetVertices({{{100, 100}, {400, 100}, {400, 160}, {100, 160}}});
    area.format = BarcodeFormatContainer(families);
    area.angle = 0;
    area.moduleSize = 3;
    QCR_BarcodeFormatSpecification specification;
    specification.barcodeFormatIds = format;
    specification.widthRanges = {{1000, 2000}};
    const std::array specifications{&specification};
    EXPECT_EQ(SelectFormatsBySizeRanges(specifications, area, format), kept ? format : BF_NULL) << format;
  }
}

// Of several families the formats of one stand for the area: DotCode before postal, postal before Micro QR, then Micro
// PDF417, MaxiCode, DataBar, Aztec, PDF417, DataMatrix, QR and the plain linear ones.
TEST(SizeRanges, TakeTheFormatsOfTheFamilyThatLeads) {
  using namespace family;
  const struct {
    FormatFamily families;
    uint64_t formats;
  } kCases[] = {{kPostal | kDotCode, BF_DOTCODE},
                {kPostal | kMicroQr, BF_POSTALCODE | BF_PHARMACODE_TWO_TRACK},
                {kOneD | kDataBar, BF_GS1_DATABAR},
                {kPdf417 | kDataMatrix, BF_PDF417},
                {kDataMatrix | kQr, BF_DATAMATRIX},
                {kOneD | kQr, BF_QR_CODE},
                {kOneD, BF_ONED},
                {kNone, BF_NULL}};
  for (const auto& [families, formats] : kCases) {
    EXPECT_EQ(GetFamilyFormats(BarcodeFormatContainer(families)), formats) << families;
  }
}

// A composite symbol is looked for as its linear and its stacked part; a request for one form of Code 39 does not
// bring in the other.
TEST(SizeRanges, ReadACompositeAsItsTwoParts) {
  QCR_CodeArea area(1000, 1000);
  area.SetVertices({{{100, 100}, {400, 100}, {400, 160}, {100, 160}}});
  area.format = BarcodeFormatContainer(family::kOneD | family::kDataBar);
  const uint64_t composite = BF_GS1_COMPOSITE | BF_CODE_39_EXTENDED;
  const uint64_t selected = SelectFormatsBySizeRanges({}, area, composite);
  EXPECT_EQ(selected & kCode39Pair, BF_CODE_39_EXTENDED);
  EXPECT_EQ(selected & (BF_CODE_128 | BF_EAN_13 | BF_GS1_DATABAR_LIMITED),
            BF_CODE_128 | BF_EAN_13 | BF_GS1_DATABAR_LIMITED);
  EXPECT_EQ(selected & (BF_GS1_DATABAR_TRUNCATED | BF_GS1_DATABAR_STACKED), BF_NULL);
  EXPECT_EQ(SelectFormatsBySizeRanges({}, area, BF_GS1_COMPOSITE) & kCode39Pair, kCode39Pair);
}

TEST(BinValues, ThresholdRegionFollowsTheCornersAndTheImage) {
  // Dark bars on light paper in the middle of the image; corner 0 given at the bottom turns the pairs over.
  QVMatrix gray(200, 300, 220);
  for (int x = 60; x < 240; x += 20) gray.Fill({x, 40, 10, 120}, 30);
  const struct {
    QuadPoints corners;
    int firstRow, lastRow, outerFirstRow, outerLastRow;
  } cases[] = {
      {{{{50, 40}, {250, 50}, {250, 150}, {50, 160}}}, 50, 150, 40, 160},
      {{{{250, 150}, {50, 160}, {50, 40}, {250, 50}}}, 50, 150, 40, 160},
      {{{{50, -20}, {250, -30}, {250, 400}, {50, 210}}}, 0, 199, 0, 199},
      {{{{50, -40}, {250, -40}, {250, -10}, {50, -10}}}, 0, 199, 0, 199},  // an end above the image
      {{{{50, 210}, {250, 210}, {250, 260}, {50, 260}}}, 0, 199, 0, 199},  // a start below the image
  };
  for (const auto& [corners, firstRow, lastRow, outerFirstRow, outerLastRow] : cases) {
    const ThresholdRegion region = CollectThresholdCandidates(gray, QV_Quad(corners));
    EXPECT_EQ(region.firstRow, firstRow) << firstRow;
    EXPECT_EQ(region.lastRow, lastRow) << firstRow;
    EXPECT_EQ(region.outerFirstRow, outerFirstRow) << firstRow;
    EXPECT_EQ(region.outerLastRow, outerLastRow) << firstRow;
    ASSERT_FALSE(region.levels.thresholds.empty());
    EXPECT_GT(region.levels.thresholds.front(), 30) << firstRow;
    EXPECT_LT(region.levels.thresholds.front(), 220) << firstRow;
  }
  // Corner 0 level with corner 3 does not lie above it, so the pairs are turned over as well.
  const ThresholdRegion level =
      CollectThresholdCandidates(gray, QV_Quad(QuadPoints{{{250, 40}, {250, 150}, {50, 160}, {50, 40}}}));
  EXPECT_EQ((std::array{level.firstRow, level.lastRow, level.outerFirstRow, level.outerLastRow}),
            (std::array{160, 40, 40, 150}));
}

// The grey levels are sampled on every sixteenth of the region's rows, from one such step below its first row to short
// of one step above its last: bars on rows 18 to 22 of rows 0 to 160 are seen, bars only on the first ten or the last
// ten rows are not, and the region then has one grey level.
TEST(BinValues, ThresholdLevelsAreSampledOnSixteenthsOfTheRegionsRows) {
  const struct {
    int top, height;
    bool seen;
  } kCases[] = {{18, 5, true}, {0, 10, false}, {150, 11, false}, {140, 11, true}};
  for (const auto& [top, height, seen] : kCases) {
    QVMatrix gray(200, 300, 220);
    for (int x = 60; x < 240; x += 20) gray.Fill({x, top, 10, height}, 30);
    const ThresholdRegion region =
        CollectThresholdCandidates(gray, QV_Quad(QuadPoints{{{50, 0}, {250, 0}, {250, 160}, {50, 160}}}));
    EXPECT_EQ(region.levels.darkLevel != region.levels.brightLevel, seen) << top;
  }
}

TEST(StandardImage, StandsTheAreaUprightAndKeepsTheWayBack) {
  const QuadPoints turned{{{100, 20}, {260, 140}, {200, 220}, {40, 100}}};
  const QuadPoints tapered{{{60, 40}, {250, 70}, {240, 200}, {50, 250}}};
  for (FormatFamily families : {family::kOneD, family::kPdf417, family::kQr, family::kAztec}) {
    for (const QuadPoints& corners : {turned, tapered}) {
      WorkImage work = MakeWork({kPreparationBlank.gray, corners}, families, 4);
      ASSERT_TRUE(ReCropStdImg(work));
      for (int i = 0; i < 4; ++i) {
        EXPECT_LE(MathUtils::AngleDistance(work.area->GetEdge(i).GetAngle(), 90 * i, 360), 1) << families;
        EXPECT_LT(work.fromSection.Inverted().Map(work.area->GetVertex(i)).DistanceTo(corners[i]), 3) << families;
      }
    }
  }
  WorkImage outside =
      MakeWork({kPreparationBlank.gray, {{{900, 900}, {990, 900}, {990, 990}, {900, 990}}}}, family::kQr, 4);
  EXPECT_FALSE(ReCropStdImg(outside));
}

// Only a distorted area that can stand as a square, or a barred or Aztec one, is deskewed; the others are cut out
// as they lie.
TEST(StandardImage, DeskewsOnlyDistortedAreasThatSuitIt) {
  const QuadPoints tapered{{{60, 40}, {250, 70}, {240, 200}, {50, 250}}};
  const QuadPoints flatTapered{{{40, 40}, {300, 60}, {300, 150}, {40, 170}}};    // sides 521 and 220
  const QuadPoints justTwiceAsLong{{{40, 40}, {170, 40}, {140, 80}, {70, 80}}};  // sides 200 and 100
  using Sides = std::array<SideType, 4>;
  constexpr SideType S = SideType::Solid, T = SideType::Timing;
  const struct {
    const char* name;
    FormatFamily families;
    const QuadPoints& corners;
    Sides sides;
    bool composite;
    bool deskewed;
  } kCases[] = {
      {"QR", family::kQr, tapered, {}, false, true},
      {"QR twice as long as high", family::kQr, flatTapered, {}, false, false},
      {"QR just twice as long as high", family::kQr, justTwiceAsLong, {}, false, true},
      {"linear twice as long as high", family::kOneD, flatTapered, {}, false, true},
      {"DataMatrix with two solid and two timing sides", family::kDataMatrix, tapered, {S, S, T, T}, false, true},
      {"DataMatrix with one solid side", family::kDataMatrix, tapered, {S, T, T, T}, false, false},
      {"QR or DataMatrix", family::kQr | family::kDataMatrix, tapered, {S, S, T, T}, false, true},
      {"QR or linear", family::kQr | family::kOneD, flatTapered, {}, false, false},
      {"DotCode", family::kDotCode, tapered, {}, false, false},
      {"MicroPDF417", family::kMicroPdf417, tapered, {}, false, true},
      {"MicroPDF417 composite component", family::kMicroPdf417, tapered, {}, true, false}};
  for (const auto& [name, families, corners, sides, composite, deskewed] : kCases) {
    SCOPED_TRACE(name);
    WorkImage work = MakeWork({kPreparationBlank.gray, corners}, families, 4);
    for (int i = 0; i < 4; ++i) work.area->dataMatrix.sides[i].type = sides[i];
    work.area->pdf417.compositeComponent = composite;
    ASSERT_TRUE(work.area->IsDistorted());
    ASSERT_TRUE(ReCropStdImg(work));
    int skew = 0;
    for (int angle : work.area->GetInteriorAngles()) skew = std::max(skew, std::abs(angle - 90));
    EXPECT_EQ(skew <= 1, deskewed) << skew;
    for (int i = 0; deskewed && i < 4; ++i) {
      EXPECT_LT(work.fromSection.Inverted().Map(work.area->GetVertex(i)).DistanceTo(corners[i]), 3) << i;
    }
  }
}

// A turned crop fills what lies beyond the picture white for postal areas and black for the others.
TEST(StandardImage, PadsPostalCropsWithWhite) {
  const QVMatrix gray(300, 400, 60);
  for (const auto& [families, fill] : {std::pair{family::kPostal, 255}, std::pair{family::kOneD, 0}}) {
    WorkImage work = MakeWork({gray, {{{2, 2}, {300, 60}, {290, 110}, {0, 52}}}}, families, 4);
    ASSERT_TRUE(ReCropStdImg(work));
    bool black = false, white = false;
    for (int y = 0; y < work.image.GetRows(); ++y) {
      for (int x = 0; x < work.image.GetCols(); ++x) {
        black = black || work.image.at(x, y) == 0;
        white = white || work.image.at(x, y) == 255;
      }
    }
    EXPECT_EQ(white, fill == 255) << families;
    EXPECT_EQ(black, fill == 0) << families;
  }
}

// A linear area that lies upside down in the picture is turned the right way up when it is deskewed.
TEST(StandardImage, TurnsAnUpsideDownLinearAreaUpright) {
  QVMatrix gray(300, 400, 255);
  gray.Fill(QVRect{75, 55, 40, 40}, 0);  // near the area's corner at the top left of the picture
  const QuadPoints upsideDown{{{240, 200}, {50, 250}, {60, 40}, {250, 70}}};
  WorkImage work = MakeWork({gray, upsideDown}, family::kOneD, 4);
  ASSERT_TRUE(work.area->IsDistorted());
  ASSERT_TRUE(ReCropStdImg(work));
  // An eighth of the way along the diagonal from the first corner lies in the mark.
  const QVPoint first = work.area->GetVertex(0);
  const QVPoint near = first + (work.area->GetVertex(2) - first) / 8;
  EXPECT_LT(work.image.at(near.x, near.y), 128);

  // Upside down means a first corner right of and below the centre, both strictly: one straight below the centre
  // (150, 132) keeps its place as the first corner.
  const QuadPoints belowCentre{{{150, 200}, {40, 150}, {155, 40}, {255, 140}}};
  WorkImage kept = MakeWork({gray, belowCentre}, family::kOneD, 4);
  ASSERT_TRUE(kept.area->IsDistorted());
  ASSERT_TRUE(ReCropStdImg(kept));
  EXPECT_LT(kept.fromSection.Map(belowCentre[0]).DistanceTo(kept.area->GetVertex(0)), 3);
}

// A light-on-dark composite component has its linear component above it: the cut-out is whitened above the area.
TEST(StandardImage, WhitensWhatLiesAboveAnInvertedCompositeComponent) {
  const QVMatrix gray(300, 400, 60);
  for (const bool inverted : {false, true}) {
    WorkImage work = MakeWork({gray, {{{100, 100}, {300, 100}, {300, 200}, {100, 200}}}}, family::kPdf417, 4);
    work.area->pdf417.compositeInverted = inverted;
    ASSERT_TRUE(ReCropStdImg(work));
    const QVPoint inside = work.area->CalcCentralPoint();
    EXPECT_EQ(work.image.at(inside.x, 1), inverted ? 255 : 60);
    // The top edge's own row is whitened with what lies above it.
    EXPECT_EQ(work.image.at(inside.x, work.area->GetVertex(0).y), inverted ? 255 : 60);
    EXPECT_EQ(work.image.at(inside.x, inside.y), 60);
  }
}

// The finder patterns of a deskewed QR area follow it, and their module size is a seventh of their mean side there.
TEST(StandardImage, MeasuresTheFinderPatternsOfADeskewedQrArea) {
  WorkImage work = MakeWork({kPreparationBlank.gray, {{{60, 40}, {250, 70}, {240, 200}, {50, 250}}}}, family::kQr, 4);
  CodeAreaFinderPattern& finder = work.area->qr.finders[0];
  finder = {.moduleSize = 5, .centre = {85, 72}, .corners = {{{68, 55}, {103, 60}, {100, 90}, {66, 88}}}, .score = 80};
  const std::array<QVPoint, 4> before = finder.corners;
  ASSERT_TRUE(ReCropStdImg(work));
  const CodeAreaFinderPattern& moved = work.area->qr.finders[0];
  float sides = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_LT(work.fromSection.Map(before[i]).DistanceTo(moved.corners[i]), 2) << i;
    sides += static_cast<float>(moved.corners[i].DistanceTo(moved.corners[(i + 1) % 4]));
  }
  EXPECT_NEAR(moved.moduleSize, sides / 4 / 7, 0.01);
}

TEST(BinValues, BlockSizesFollowTheImageAndTheModules) {
  const auto exponents = [](int side, FormatFamily families, float moduleSize) {
    return CollectBlockSizeExponents(400, side, *MakeWork(kPreparationBlank, families, moduleSize).area);
  };
  EXPECT_THAT(exponents(2, family::kOneD, 2), ElementsAre());
  EXPECT_THAT(exponents(300, family::kQr, -1), ElementsAre(3, 2, 4, 7));
  EXPECT_THAT(exponents(200, family::kQr, -1), ElementsAre(3, 2, 4, 7));
  EXPECT_THAT(exponents(100, family::kQr, -1), ElementsAre(2, 3, 4, 6));
  EXPECT_THAT(exponents(8, family::kOneD, 2), ElementsAre(2, 4, 5, 6));
  // Linear or DataBar, stacked or not, is binarised as bars; with the uniform-stripes mark it is not.
  for (const bool stacked : {false, true}) {
    WorkImage work = MakeWork(kPreparationBlank, family::kOneD | family::kDataBar, 2);
    work.area->scanRows.stacked = stacked;
    EXPECT_THAT(CollectBlockSizeExponents(400, 8, *work.area), ElementsAre(2, 4, 5, 6)) << stacked;
  }
  EXPECT_THAT(exponents(8, family::kOneD | family::kDataBar | family::kUniformStripes, 2), ElementsAre(3));
  EXPECT_THAT(exponents(300, family::kQr, 5), ElementsAre(3, 4, 5, 6));
  // 50 modules across make runs of 6 pixels, as near 4 as 8: the block stays at 8.
  EXPECT_THAT(exponents(300, family::kQr, 2), ElementsAre(3, 2, 4, 5));
  // 95 modules across: runs of 11 modules for QR Code (12 to 177 modules), of 15 for the other matrix codes (8 to 144).
  const test::Picture square{QVMatrix(400, 400, 255), {{{10, 10}, {390, 10}, {390, 390}, {10, 390}}}};
  EXPECT_THAT(CollectBlockSizeExponents(400, 400, *MakeWork(square, family::kQr, 4).area), ElementsAre(5, 4, 3, 6));
  EXPECT_THAT(CollectBlockSizeExponents(400, 400, *MakeWork(square, family::kDataMatrix, 4).area),
              ElementsAre(6, 5, 4, 3));
  // 85 modules across a matrix code other than QR Code: runs of trunc(77 x 21.25 / 136) = 12 modules, 48 pixels,
  // which is as near 32 as 64, so the block stays at 64; one module fewer at either end of the 8 to 144 range would
  // give runs of 11 modules and a block of 32.
  const test::Picture smaller{QVMatrix(400, 400, 255), {{{10, 10}, {350, 10}, {350, 350}, {10, 350}}}};
  EXPECT_THAT(CollectBlockSizeExponents(400, 400, *MakeWork(smaller, family::kDataMatrix, 4).area),
              ElementsAre(6, 5, 4, 3));
  // One-pixel modules: 5,000 across give runs of trunc(4988 x 1250 / 165) = 37787 modules, and the block follows them;
  // 20,000 across would give runs of more than 99,999 modules, and the list stays as the image made it.
  const auto spanning = [](int side) {
    const test::Picture huge{QVMatrix(400, 400, 255), {{{0, 0}, {side, 0}, {side, side}, {0, side}}}};
    return CollectBlockSizeExponents(400, 400, *MakeWork(huge, family::kQr, 1).area);
  };
  EXPECT_THAT(spanning(5000), ElementsAre(15, 14, 13, 12));
  EXPECT_THAT(spanning(20000), ElementsAre(3, 2, 4, 8));
}

TEST(UnitImages, DropAnImageWhoseBarsRepeatAnEarlierOne) {
  constexpr int kModule = 3;
  const test::Picture picture = test::DrawSymbol({BARCODE_CODE128, "Unit images 42"}, kModule);
  const WorkImage work = MakeWork(picture, family::kOneD, kModule);
  BinImages bins(DM_DIRECT_BINARIZATION, picture.gray, *work.area);
  const QVMatrix first = bins.GetUnitBinaryImage(3);
  ASSERT_FALSE(first.empty());
  // A clean symbol binarises alike with any block size: the second image would decode the same picture.
  EXPECT_TRUE(bins.GetUnitBinaryImage(5).empty());
  EXPECT_FALSE(bins.GetUnitBinaryImage(3).empty());
}

// Two profiles are alike when more than 70 % of the first one's rows agree (90 % of a postal area's probe lines): the
// same count of runs and, in a linear area, bars less than two modules longer or shorter; postal lines have no length.
TEST(UnitImages, BarProfilesAreAlikeWhenMoreThanTheirShareOfRowsAgree) {
  QCR_CodeArea area;
  area.moduleSize = 2.6f;  // lengths must differ by less than 5 pixels
  const auto profile = [](int rows, int differentRuns, int lengthChange) {
    std::vector<ScanRowStatistics> rowsOf(rows, {.runCount = 30, .barLength = 100});
    for (int i = 0; i < differentRuns; ++i) rowsOf[i].runCount = 31;
    for (ScanRowStatistics& row : rowsOf) row.barLength += lengthChange;
    return rowsOf;
  };
  const auto reference = profile(10, 0, 0);
  const struct {
    FormatFamily family;
    std::vector<ScanRowStatistics> other;
    bool alike;
  } kCases[] = {
      {family::kOneD, profile(10, 2, 0), true},
      {family::kOneD, profile(10, 3, 0), false},
      {family::kOneD, profile(10, 0, 4), true},
      {family::kOneD, profile(10, 0, -5), false},
      {family::kOneD, profile(8, 0, 0), true},
      {family::kOneD, profile(7, 0, 0), false},
      {family::kOneD, {}, false},
      {family::kPostal, profile(10, 0, 50), true},
      {family::kPostal, profile(10, 1, 0), false},
      {family::kOneD | family::kPostal, profile(10, 1, 0), false},
  };
  for (const auto& c : kCases) {
    area.format = BarcodeFormatContainer(c.family);
    EXPECT_EQ(AreBarProfilesAlike(reference, c.other, area), c.alike) << &c - kCases;
  }
  area.format = BarcodeFormatContainer(family::kOneD);
  EXPECT_FALSE(AreBarProfilesAlike({}, reference, area));
}

// Only the modes that binarise their grey image make unit images; the others have none to give, whatever bin is
// asked for.
TEST(UnitImages, AreMadeOnlyByTheBinarisingModes) {
  constexpr int kModule = 3;
  const test::Picture picture = test::DrawSymbol({BARCODE_CODE128, "Unit images 42"}, kModule);
  const WorkImage work = MakeWork(picture, family::kOneD, kModule);
  for (const DeblurMode mode : {DM_DIRECT_BINARIZATION, DM_GRAY_EQUALIZATION, DM_SMOOTHING, DM_MORPHING, DM_SHARPENING,
                                DM_SHARPENING_SMOOTHING}) {
    EXPECT_FALSE(BinImages(mode, picture.gray, *work.area).GetUnitBinaryImage(3).empty()) << static_cast<int>(mode);
  }
  for (const DeblurMode mode : {DM_DEEP_ANALYSIS, DM_NEURAL_NETWORK}) {
    EXPECT_TRUE(BinImages(mode, picture.gray, *work.area).GetUnitBinaryImage(3).empty()) << static_cast<int>(mode);
  }
  EXPECT_TRUE(BinImages(DM_DIRECT_BINARIZATION, QVMatrix(), *work.area).GetUnitBinaryImage(3).empty());
}

// A mode's image that is binary already is taken at a fixed level, whatever its blocks hold: a bar of grey 120 is no
// bar there, where blocks of a grey image would take it for one.
TEST(UnitImages, AnImageMarkedBinaryIsTakenAtAFixedLevel) {
  QVMatrix gray(60, 120, 255);
  gray.Fill({20, 0, 10, 60}, 0);
  gray.Fill({70, 0, 10, 60}, 120);
  const test::Picture picture{gray, {{{5, 5}, {115, 5}, {115, 55}, {5, 55}}}};
  const WorkImage work = MakeWork(picture, family::kOneD, 5);
  for (const bool binary : {false, true}) {
    gray.SetBinary(binary);
    const QVMatrix unit = BinImages(DM_DIRECT_BINARIZATION, gray, *work.area).GetUnitBinaryImage(3);
    ASSERT_FALSE(unit.empty()) << binary;
    EXPECT_EQ(unit.at(25, 30), 255) << binary;
    EXPECT_EQ(unit.at(75, 30), binary ? 0 : 255) << binary;
  }
}

// An image counts as a repeat only when more than 70 % of its scan rows have the bars of an earlier one. Faint bars
// over the lower half are seen by small blocks only: the large blocks repeat the upper rows alone and are kept.
TEST(UnitImages, KeepAnImageThatRepeatsOnlyPartOfAnEarlierOnesRows) {
  constexpr int kModule = 3;
  test::Picture picture = test::DrawSymbol({BARCODE_CODE128, "Unit images 42"}, kModule);
  QVMatrix& gray = picture.gray;
  for (int y = gray.GetRows() / 2; y < gray.GetRows(); ++y) {
    for (int x = 0; x < gray.GetCols(); ++x) gray.at(x, y) = static_cast<uint8_t>(200 + gray.at(x, y) * 40 / 255);
  }
  const WorkImage work = MakeWork(picture, family::kOneD, kModule);
  BinImages bins(DM_DIRECT_BINARIZATION, gray, *work.area);
  ASSERT_FALSE(bins.GetUnitBinaryImage(2).empty());
  EXPECT_FALSE(bins.GetUnitBinaryImage(6).empty());
}

// Faint bars over the lowest three tenths only: the large blocks still repeat more than 70 % of the small blocks' scan
// rows, so their image is dropped.
TEST(UnitImages, DropAnImageThatRepeatsMostOfAnEarlierOnesRows) {
  constexpr int kModule = 3;
  test::Picture picture = test::DrawSymbol({BARCODE_CODE128, "Unit images 42"}, kModule);
  QVMatrix& gray = picture.gray;
  for (int y = gray.GetRows() * 7 / 10; y < gray.GetRows(); ++y) {
    for (int x = 0; x < gray.GetCols(); ++x) gray.at(x, y) = static_cast<uint8_t>(200 + gray.at(x, y) * 40 / 255);
  }
  const WorkImage work = MakeWork(picture, family::kOneD, kModule);
  BinImages bins(DM_DIRECT_BINARIZATION, gray, *work.area);
  ASSERT_FALSE(bins.GetUnitBinaryImage(2).empty());
  EXPECT_TRUE(bins.GetUnitBinaryImage(6).empty());
}

// Bars of a dark core and grey rims. The threshold above the best one takes the rims into the bars, and half a module
// of erosion thins them again; the one below leaves the rims out as the best one does, and once widened it repeats
// the best image's bars and is dropped. A region of one grey level has no bars to threshold.
TEST(UnitImages, ThresholdsAboveAndBelowTheBestAreMorphedTowardsIt) {
  constexpr int kModule = 4;
  QVMatrix gray(100, 160, 240);
  for (int x : {20, 50, 80, 110}) {
    gray.Fill({x, 0, 12, 100}, 128);
    gray.Fill({x + 2, 0, 8, 100}, 10);
  }
  const WorkImage work = MakeWork({gray, {{{5, 5}, {155, 5}, {155, 95}, {5, 95}}}}, family::kOneD, kModule);
  BinImages bins(DM_THRESHOLD_BINARIZATION, gray, *work.area);
  ASSERT_THAT(bins.GetBinValues(), ElementsAre(125, 171, 79));
  EXPECT_THAT(test::RunWidths(bins.GetUnitBinaryImage(125), 50), ElementsAre(8, 22, 8, 22, 8, 22, 8));
  EXPECT_THAT(test::RunWidths(bins.GetUnitBinaryImage(171), 50), ElementsAre(11, 19, 11, 19, 11, 19, 11));
  EXPECT_TRUE(bins.GetUnitBinaryImage(79).empty());
  // Half a module of 5 pixels rounds up to 3, a pixel more of erosion. Asked for first, the image has no earlier one
  // to repeat.
  const WorkImage wider = MakeWork({gray, {{{5, 5}, {155, 5}, {155, 95}, {5, 95}}}}, family::kOneD, 5);
  EXPECT_THAT(test::RunWidths(BinImages(DM_THRESHOLD_BINARIZATION, gray, *wider.area).GetUnitBinaryImage(171), 50),
              ElementsAre(10, 20, 10, 20, 10, 20, 10));

  const QVMatrix flat(100, 160, 240);
  BinImages flatBins(DM_THRESHOLD_BINARIZATION, flat, *work.area);
  ASSERT_THAT(flatBins.GetBinValues(), ElementsAre(240));
  EXPECT_TRUE(flatBins.GetUnitBinaryImage(240).empty());
}

// Upright stripes of the given widths in modules and grey values.
QVMatrix Stripes(std::initializer_list<std::pair<int, uint8_t>> stripes, int moduleSize) {
  QVMatrix image(100, 40 * moduleSize, 240);
  int x = 6 * moduleSize;
  for (const auto& [modules, grey] : stripes) {
    image.Fill({x, 0, modules * moduleSize, 100}, grey);
    x += modules * moduleSize;
  }
  return image;
}

// The whole height of the stripes, with ink at 10 and paper at 240.
const ThresholdRegion kStripeRegion{
    0, 99, 0, 99, {.darkLevel = 60, .brightLevel = 190, .brightPeak = 240, .darkPeak = 10, .thresholds = {125}}};

// Upright stripes of the given widths in pixels and grey values, from column 24 of an image 160 wide.
QVMatrix PixelStripes(std::initializer_list<std::pair<int, int>> stripes) {
  QVMatrix image(100, 160, 240);
  int x = 24;
  for (const auto& [width, grey] : stripes) {
    image.Fill({x, 0, width, 100}, static_cast<uint8_t>(grey));
    x += width;
  }
  return image;
}

TEST(BarRepair, RestoresFaintBarsAndFilledSpaces) {
  constexpr int kModule = 4;
  // A thin bar that is lighter than the threshold, and a thin space that is darker.
  const QVMatrix gray =
      Stripes({{3, 10}, {3, 240}, {1, 160}, {3, 240}, {2, 10}, {1, 100}, {2, 10}, {2, 240}, {2, 10}}, kModule);
  const ThresholdRegion region{
      0, 99, 0, 99, {.darkLevel = 60, .brightLevel = 190, .brightPeak = 240, .darkPeak = 10, .thresholds = {125}}};
  QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(gray, 125);
  ASSERT_TRUE(CheckThresholdImageBars(gray, binary, kModule, region));
  for (int y : {0, 50, 99}) EXPECT_THAT(test::RunWidths(binary, y), ElementsAre(12, 12, 4, 12, 8, 4, 8, 8, 8)) << y;
}

// Two bars that the unit image runs together, in the blurred rim that the bright-level image adds on either side: the
// space between them is painted again, and the rim, less than 1.65 modules wide, is left as it is.
TEST(BarRepair, SeparatesFusedBarsWithinTheirBlurredRim) {
  constexpr int kModule = 4;
  const QVMatrix gray = Stripes({{1, 150}, {2, 10}, {1, 100}, {2, 10}, {1, 150}}, kModule);
  const ThresholdRegion region{
      0, 99, 0, 99, {.darkLevel = 60, .brightLevel = 190, .brightPeak = 240, .darkPeak = 10, .thresholds = {125}}};
  QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(gray, 125);
  ASSERT_THAT(test::RunWidths(binary, 50), ElementsAre(20));
  ASSERT_TRUE(CheckThresholdImageBars(gray, binary, kModule, region));
  for (int y : {0, 50, 99}) EXPECT_THAT(test::RunWidths(binary, y), ElementsAre(8, 4, 8)) << y;
}

// The rim of fused bars is painted over as runs of its own from 1.65 modules on: 6 pixels of module 4 stay as they are,
// 7 become a bar and a space on either side.
TEST(BarRepair, PaintsOverTheRimOfFusedBarsFrom1Point65ModulesOn) {
  constexpr int kModule = 4;
  const struct {
    int rim;
    int firstDark;
    std::vector<int> widths;  // of the middle row after the repair, from its first dark run on
  } kCases[] = {{6, 30, {8, 4, 8}}, {7, 24, {3, 4, 8, 4, 8, 3, 3}}};
  for (const auto& [rim, firstDark, widths] : kCases) {
    SCOPED_TRACE(rim);
    const QVMatrix gray = PixelStripes({{rim, 150}, {8, 10}, {4, 100}, {8, 10}, {rim, 150}});
    QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(gray, 125);
    ASSERT_TRUE(CheckThresholdImageBars(gray, binary, kModule, kStripeRegion));
    const uint8_t* row = binary.ptr(50);
    EXPECT_EQ(std::find(row, row + binary.GetCols(), kInk) - row, firstDark);
    EXPECT_EQ(test::RunWidths(binary, 50), widths);
  }
}

// A wide bar of the bright-level image that the unit image shows as two bars: the gap between them is repainted as
// modules when its grey, measured on every row between the bars, stands well apart from both ink and paper. Here
// every eighth row of the gap is paper and all the others are mid grey.
TEST(BarRepair, RepaintsAMidGreyGapWithinAWideBarMeasuredOnEveryRow) {
  constexpr int kModule = 4;
  QVMatrix gray = Stripes({{2, 10}, {4, 128}, {2, 10}}, kModule);
  for (int y = 0; y < gray.GetRows(); y += 8) gray.Fill({8 * kModule, y, 4 * kModule, 1}, 240);
  const ThresholdRegion region{
      0, 99, 0, 99, {.darkLevel = 60, .brightLevel = 190, .brightPeak = 240, .darkPeak = 10, .thresholds = {125}}};
  QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(gray, 125);
  ASSERT_THAT(test::RunWidths(binary, 49), ElementsAre(8, 16, 8));
  ASSERT_TRUE(CheckThresholdImageBars(gray, binary, kModule, region));
  EXPECT_THAT(test::RunWidths(binary, 49), ElementsAre(8, 3, 3, 3, 3, 4, 8));
}

// Every bar that is restored counts its runs; an image that needed 32 of them is given up. A region of fewer than 11
// rows is left as it is.
TEST(BarRepair, GivesUpAnImageThatNeededThirtyTwoRuns) {
  constexpr int kModule = 4;
  const auto faintBars = [](int count) {
    QVMatrix gray(100, (12 + 4 * count) * kModule, 240);
    for (int i = 0; i < count; ++i) gray.Fill({(6 + 4 * i) * kModule, 0, kModule, 100}, 160);
    return gray;
  };
  const ThresholdRegion region{
      0, 99, 0, 99, {.darkLevel = 60, .brightLevel = 190, .brightPeak = 240, .darkPeak = 10, .thresholds = {125}}};
  for (const int count : {31, 32}) {
    const QVMatrix gray = faintBars(count);
    QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(gray, 125);
    EXPECT_EQ(CheckThresholdImageBars(gray, binary, kModule, region), count == 31) << count;
    std::vector<int> restored;
    for (int i = 0; i < count; ++i) restored.insert(restored.end(), {3 * kModule, kModule});
    restored.erase(restored.begin());
    if (count == 31) {
      EXPECT_EQ(test::RunWidths(binary, 50), restored);
    }
  }
  const QVMatrix gray = faintBars(3);
  for (const auto& [last, repaired] : {std::pair{10, false}, std::pair{11, true}}) {
    QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(gray, 125);
    ThresholdRegion low = region;
    low.lastRow = last;
    EXPECT_TRUE(CheckThresholdImageBars(gray, binary, kModule, low));
    EXPECT_EQ(test::RunWidths(binary, 5).size(), repaired ? 5u : 0u) << last;
  }
}

// A faint bar is restored along its slant, but only one that stands within 19 degrees of upright.
TEST(BarRepair, RestoresOnlyBarsNearUpright) {
  constexpr int kModule = 4;
  const ThresholdRegion region{
      0, 99, 0, 99, {.darkLevel = 60, .brightLevel = 190, .brightPeak = 240, .darkPeak = 10, .thresholds = {125}}};
  for (const auto& [lean, restored] : {std::pair{0.0, true}, std::pair{15.0, true}, std::pair{25.0, false}}) {
    QVMatrix gray(100, 60 * kModule, 240);
    const double shift = std::tan(lean * std::numbers::pi / 180);
    for (int y = 0; y < 100; ++y) {
      const int x = 25 * kModule + MathUtils::round((y - 50) * shift);
      gray.Fill({x - 10 * kModule, y, 2 * kModule, 1}, 10);
      gray.Fill({x, y, kModule, 1}, 160);
      gray.Fill({x + 10 * kModule, y, 2 * kModule, 1}, 10);
    }
    QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(gray, 125);
    ASSERT_TRUE(CheckThresholdImageBars(gray, binary, kModule, region));
    EXPECT_EQ(test::RunWidths(binary, 50).size(), restored ? 5u : 3u) << lean;
  }
}

// A faint bar is looked at only when the bright-level image shows it between 0.6 modules (2 pixels at the least) and
// two pixels more than a module wide, or at least 2.4 modules wide: of module 4, bars of 2 to 6 pixels and of 10 are
// restored, those of a pixel, of 7 and of 9 are not.
TEST(BarRepair, RestoresFaintBarsOnlyOfTheWidthsOfABar) {
  constexpr int kModule = 4;
  const ThresholdRegion region{
      0, 99, 0, 99, {.darkLevel = 60, .brightLevel = 190, .brightPeak = 240, .darkPeak = 10, .thresholds = {125}}};
  // Runs on the middle row afterwards: 3 with the faint bar left out, 5 with it restored as one bar. A run that long
  // is taken for fused bars; with nothing darker within it, it is repainted just inside its ends, as a bar, a space
  // and a bar.
  for (const auto& [width, runs] : {std::pair{1, 3u}, {2, 5u}, {6, 5u}, {7, 3u}, {9, 3u}, {10, 7u}}) {
    QVMatrix gray(100, 60 * kModule, 240);
    gray.Fill({15 * kModule, 0, 2 * kModule, 100}, 10);
    gray.Fill({25 * kModule, 0, width, 100}, 160);
    gray.Fill({35 * kModule, 0, 2 * kModule, 100}, 10);
    QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(gray, 125);
    ASSERT_TRUE(CheckThresholdImageBars(gray, binary, kModule, region));
    EXPECT_EQ(test::RunWidths(binary, 50).size(), runs) << width;
  }
}

// Of a module over 6 pixels, a dark run of at most a quarter module beside a faint bar counts as the ragged edge of a
// wide bar when more than 0.8 of the half module that begins a quarter module past it is dark: the faint bar is then
// restored. With 3 of those 4 pixels dark the run counts as a bar of its own, and the faint bar is taken as shown.
TEST(BarRepair, TakesADarkSliverBesideAWideBarForItsEdge) {
  constexpr int kModule = 8;
  for (const auto& [gap, restored] : {std::pair{2, true}, {3, false}}) {
    SCOPED_TRACE(gap);
    const QVMatrix gray = PixelStripes({{16, 240}, {8, 160}, {2, 240}, {2, 10}, {gap, 240}, {18 - gap, 10}});
    const QVMatrix before = QV_ImageProcess::BinarizeImageByThresholdValue(gray, 125);
    QVMatrix binary = before.Clone();
    ASSERT_TRUE(CheckThresholdImageBars(gray, binary, kModule, kStripeRegion));
    EXPECT_EQ(test::RunWidths(binary, 50) != test::RunWidths(before, 50), restored);
    EXPECT_EQ(binary.IsInk({41, 50}), restored);  // the faint bar spans columns 40 to 47
  }
}

// How a wide run of the bright-level image is judged, on stripes of module 4 that begin six modules in (or at `first`).
// A run that the dark-level image shows as one wide bar, or that the unit image shows as one bar narrower than 2.6
// modules, is sound; fused bars are parted where the dark-level image parts them; a gap within a wide bar is repainted
// only when it is a grey far from both ink and paper; a faint bar is restored only a module or more from the border.
TEST(BarRepair, JudgesEachWideRunByTheLevelsAndTheUnitImage) {
  constexpr int kModule = 4;
  const struct {
    const char* what;
    std::vector<std::pair<int, uint8_t>> stripes;
    int first;
    std::vector<int> widths;  // of the middle row after the repair, from its first dark run on
  } kCases[] = {
      {"one dark bar in a rim", {{1, 150}, {5, 10}, {1, 130}, {1, 120}, {1, 150}}, 24, {20, 4, 4}},
      {"one narrow bar in a rim", {{1, 150}, {1, 10}, {1, 100}, {1, 150}}, 24, {8}},
      {"a mid-grey gap", {{2, 10}, {4, 128}, {2, 10}}, 24, {8, 3, 3, 3, 3, 4, 8}},
      {"a light grey gap", {{2, 10}, {4, 185}, {2, 10}}, 24, {8, 16, 8}},
      {"a grey 61 below the paper", {{2, 10}, {4, 179}, {2, 10}}, 24, {8, 3, 3, 3, 3, 4, 8}},
      {"a grey 60 below the paper", {{2, 10}, {4, 180}, {2, 10}}, 24, {8, 16, 8}},
      {"a faint bar by the border", {{1, 160}, {3, 240}, {2, 10}}, 3, {8}},
      {"a faint bar a module in", {{1, 160}, {3, 240}, {2, 10}}, 4, {4, 12, 8}},
  };
  const ThresholdRegion region{
      0, 99, 0, 99, {.darkLevel = 60, .brightLevel = 190, .brightPeak = 240, .darkPeak = 10, .thresholds = {125}}};
  for (const auto& [what, stripes, first, widths] : kCases) {
    QVMatrix gray(100, 40 * kModule, 240);
    int x = first;
    for (const auto& [modules, grey] : stripes) {
      gray.Fill({x, 0, modules * kModule, 100}, grey);
      x += modules * kModule;
    }
    QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(gray, 125);
    ASSERT_TRUE(CheckThresholdImageBars(gray, binary, kModule, region));
    EXPECT_EQ(test::RunWidths(binary, 50), widths) << what;
  }
}

// A wide run is taken for bars partly split only when all but a tenth of the band's rows show the same number of bars
// in the unit image; then a light grey gap between its two dark bars is left. A speck before the run on one of the 11
// rows still leaves them agreeing; on two it does not, and the run is parted as fused bars, where the dark-level image
// parts it.
TEST(BarRepair, TakesAWideRunForPartlySplitBarsOnlyWhereNearlyAllRowsAgree) {
  constexpr int kModule = 4;
  const ThresholdRegion region{
      0, 99, 0, 99, {.darkLevel = 60, .brightLevel = 190, .brightPeak = 240, .darkPeak = 10, .thresholds = {125}}};
  const struct {
    std::vector<int> speckRows;
    std::vector<int> widths;  // of the middle row after the repair, from its first dark run on
  } kCases[] = {{{8}, {8, 16, 8}}, {{8, 16}, {8, 3, 3, 3, 3, 4, 8}}};
  for (const auto& [speckRows, widths] : kCases) {
    QVMatrix gray(100, 40 * kModule, 240);
    gray.Fill({24, 0, 8, 100}, 10);
    gray.Fill({32, 0, 16, 100}, 185);
    gray.Fill({48, 0, 8, 100}, 10);
    QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(gray, 125);
    for (const int y : speckRows) binary.at(21, y) = kInk;
    ASSERT_TRUE(CheckThresholdImageBars(gray, binary, kModule, region));
    EXPECT_EQ(test::RunWidths(binary, 50), widths) << speckRows.size();
  }
}

// A mid-grey gap between two bars of the unit image is repainted only from 2.5 modules wide: of module 4, a gap of 9
// pixels stays as it is and one of 10 becomes a space, a bar and a space.
TEST(BarRepair, PartsAMidGreyGapOnlyFrom2Point5ModulesWide) {
  constexpr int kModule = 4;
  const struct {
    int gap;
    std::vector<int> widths;  // of the middle row after the repair, from its first dark run on
  } kCases[] = {{9, {8, 9, 8}}, {10, {8, 3, 3, 4, 8}}};
  for (const auto& [gap, widths] : kCases) {
    const QVMatrix gray = PixelStripes({{8, 10}, {gap, 128}, {8, 10}});
    QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(gray, 125);
    ASSERT_TRUE(CheckThresholdImageBars(gray, binary, kModule, kStripeRegion));
    EXPECT_EQ(test::RunWidths(binary, 50), widths) << gap;
  }
}

// Ink at 10, a grey of 100 about it at the dark level, and a middle peak in the histogram: fine bars of module 3.
const ThresholdRegion kFineBarRegion{0,
                                     99,
                                     0,
                                     99,
                                     {.darkLevel = 110,
                                      .brightLevel = 190,
                                      .brightPeak = 240,
                                      .darkPeak = 10,
                                      .hasMiddlePeak = true,
                                      .thresholds = {60}}};

// Fine bars that the unit image shows too thin take the width that the dark-level image shows them with: half a module
// more on either side of the thin bar.
TEST(BarRepair, WidensFineBarsToTheirDarkLevelWidth) {
  constexpr int kModule = 3;
  QVMatrix gray(100, 40 * kModule, 240);
  std::vector<int> starts;
  for (int x = 6 * kModule; x < 30 * kModule; x += 4 * kModule) {
    gray.Fill({x, 0, kModule, 100}, 100);
    gray.Fill({x + 1, 0, 1, 100}, 10);
    starts.push_back(x);
  }
  const ThresholdRegion& region = kFineBarRegion;
  QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(gray, 60);
  ASSERT_TRUE(CheckThresholdImageBars(gray, binary, kModule, region));
  for (const int start : starts) {
    for (int x = start - 1; x <= start + kModule; ++x) {
      const bool inBar = x >= start && x < start + kModule;
      EXPECT_EQ(binary.at(x, 50), inBar ? kInk : kPaper) << x;
    }
  }
  // Only modules below 4 pixels are fine enough to widen.
  const std::vector<int> thin = test::RunWidths(QV_ImageProcess::BinarizeImageByThresholdValue(gray, 60), 50);
  for (const auto& [moduleSize, widened] : {std::pair{3.99f, true}, std::pair{4.0f, false}}) {
    QVMatrix bars = QV_ImageProcess::BinarizeImageByThresholdValue(gray, 60);
    ASSERT_TRUE(CheckThresholdImageBars(gray, bars, moduleSize, region));
    EXPECT_EQ(test::RunWidths(bars, 50) != thin, widened) << moduleSize;
  }
}

// A fine bar is widened only when at least 0.85 of the band's rows show it as one bar: of the 11 rows of the band, a
// speck beside the bar on one row still leaves it widened, on two it does not.
TEST(BarRepair, WidensAFineBarOnlyWhereNearlyEveryRowShowsItAlone) {
  constexpr int kModule = 3;
  QVMatrix gray(100, 40 * kModule, 240);
  const struct {
    int start;
    std::vector<int> speckRows;
    bool widened;
  } kBars[] = {{18, {8}, true}, {42, {8, 16}, false}};
  for (const auto& bar : kBars) {
    gray.Fill({bar.start, 0, kModule, 100}, 100);
    gray.Fill({bar.start + 1, 0, 1, 100}, 10);
  }
  QVMatrix binary = QV_ImageProcess::BinarizeImageByThresholdValue(gray, 60);
  for (const auto& bar : kBars) {
    for (const int y : bar.speckRows) binary.at(bar.start - 2, y) = kInk;
  }
  const ThresholdRegion& region = kFineBarRegion;
  ASSERT_TRUE(CheckThresholdImageBars(gray, binary, kModule, region));
  for (const auto& bar : kBars) {
    for (int x = bar.start; x < bar.start + kModule; ++x) {
      EXPECT_EQ(binary.at(x, 50), bar.widened || x == bar.start + 1 ? kInk : kPaper) << bar.start << " " << x;
    }
  }
}

// Between two edges the runs are about a module wide, as many as fit, odd when the colours inside both edges agree and
// even when they differ; a run less than a module wide takes a pixel more when half a module is left over. What the
// runs leave over or take too much is shared by both sides, or, by an edge near the left border, all taken there.
TEST(BarRepair, PaintsAsManyRunsAsFitBetweenTwoEdges) {
  const struct {
    int module;
    int left;      // first column of the dark run inside the left edge
    int right;     // the column past it
    int darkFrom;  // a dark run from here to the border beyond the right edge, 0 for none
    int runs;
    std::vector<int> widths;  // of the middle row after painting, from its first dark run on
  } kCases[] = {
      {4, 60, 69, 0, 3, {3, 3, 3}},     // 2.25 modules of the same colour at both ends: 3 runs
      {4, 60, 71, 0, 3, {4, 4, 4}},     // 2.75 modules: runs of 3 plus one, a pixel too many
      {4, 20, 33, 0, 3, {5, 4, 4}},     // by the left border the pixel left over goes left
      {5, 60, 66, 73, 2, {6, 7, 127}},  // 2.6 modules of different colours: 2 runs
  };
  for (const auto& [module, left, right, darkFrom, runs, widths] : kCases) {
    SCOPED_TRACE(testing::Message() << "runs from " << left << " to " << right);
    QVMatrix binary(100, 200, kPaper);
    binary.Fill({left, 0, right - left, 100}, kInk);
    if (darkFrom > 0) binary.Fill({darkFrom, 0, 200 - darkFrom, 100}, kInk);
    const ThresholdRegion region{0, 99, 0, 99, {}};
    const int rightEdge = darkFrom > 0 ? darkFrom : right;
    EXPECT_EQ(RepaintEdgePair(binary, BarEdge({left, 0}, QVPoint{left, 99}),
                              BarEdge({rightEdge, 0}, QVPoint{rightEdge, 99}), region, {.module = module}),
              runs);
    EXPECT_EQ(test::RunWidths(binary, 50), widths);
  }
  // In an image 32 wide an eighth of the width is no more than a module, so only the module marks the border: a left
  // edge a module in still counts as at the border and takes the pixel left over, whereas one pixel further in it
  // would share it. Paper lies beyond both edges: 2.5 modules give 3 runs of 3.
  {
    QVMatrix narrow(100, 32, kPaper);
    narrow.Fill({4, 0, 10, 100}, kInk);
    EXPECT_EQ(RepaintEdgePair(narrow, BarEdge({4, 0}, QVPoint{4, 99}), BarEdge({14, 0}, QVPoint{14, 99}),
                              ThresholdRegion{0, 99, 0, 99, {}}, {.module = 4}),
              3);
    EXPECT_EQ(test::RunWidths(narrow, 50), (std::vector<int>{4, 3, 3}));
    // A right edge whose last column is a module and a pixel from the border keeps the runs where the left edge puts
    // them: 2.75 modules take runs of 4, a pixel too many, and none of it is moved to the left.
    QVMatrix right(100, 32, kPaper);
    right.Fill({17, 0, 11, 100}, kInk);
    EXPECT_EQ(RepaintEdgePair(right, BarEdge({17, 0}, QVPoint{17, 99}), BarEdge({28, 0}, QVPoint{28, 99}),
                              ThresholdRegion{0, 99, 0, 99, {}}, {.module = 4}),
              3);
    const uint8_t* row = right.ptr(50);
    EXPECT_EQ(std::find(row, row + 32, kInk) - row, 17);
    EXPECT_EQ(test::RunWidths(right, 50), (std::vector<int>{4, 4, 4}));
  }
  // Edges laid beyond both borders enclose more than the image: no run there could be painted, and none is counted.
  QVMatrix binary(100, 200, kPaper);
  EXPECT_EQ(RepaintEdgePair(binary, BarEdge({-10, 0}, QVPoint{-10, 99}), BarEdge({210, 0}, QVPoint{210, 99}),
                            ThresholdRegion{0, 99, 0, 99, {}}, {.module = 4}),
            0);
}

// A bar that the image has lost is painted back as one run of its own width, in the middle between the edges, when the
// colours inside both edges agree, and as two runs that share the span when they differ, however far apart the edges.
TEST(BarRepair, PaintsALostBarAsOneRunOrTwoWhateverTheSpan) {
  const struct {
    int right;     // the right edge; the left one is at column 60
    int darkFrom;  // a dark run from here to the border, 0 for none
    int runs;
    int firstDark;            // on the middle row after painting
    std::vector<int> widths;  // of the middle row after painting, from its first dark run on
  } kCases[] = {
      {80, 0, 1, 69, {3}},             // paper about both edges: one bar of the lost bar's width, in the middle
      {100, 0, 1, 79, {3}},            // twice as far apart: still one bar, again in the middle
      {80, 80, 2, 60, {10, 10, 120}},  // dark beyond the right edge: a bar and a space of half the span each
  };
  for (const auto& [right, darkFrom, runs, firstDark, widths] : kCases) {
    SCOPED_TRACE(testing::Message() << "edges at 60 and " << right);
    QVMatrix binary(100, 200, kPaper);
    if (darkFrom > 0) binary.Fill({darkFrom, 0, 200 - darkFrom, 100}, kInk);
    EXPECT_EQ(RepaintEdgePair(binary, BarEdge({60, 0}, QVPoint{60, 99}), BarEdge({right, 0}, QVPoint{right, 99}),
                              ThresholdRegion{0, 99, 0, 99, {}}, {.module = 4, .lostBar = 3}),
              runs);
    const uint8_t* row = binary.ptr(50);
    EXPECT_EQ(std::find(row, row + 200, kInk) - row, firstDark);
    EXPECT_EQ(test::RunWidths(binary, 50), widths);
  }
}

// An edge that lies within a wide bar, where paper should begin, is slid inward until it meets paper: while it finds
// no paper at all it looks on for up to twice a module, not only the module's share it starts with. Here the left edge
// lies 5 pixels inside a bar of ink, and the bar beyond the right edge reaches the border: the 12 columns between take
// three runs of a module, paper first and last.
TEST(BarRepair, SlidesAnEdgeOutOfAWideBarToThePaperBeyondIt) {
  QVMatrix binary(100, 200, kPaper);
  binary.Fill({40, 0, 15, 100}, kInk);
  binary.Fill({67, 0, 133, 100}, kInk);
  EXPECT_EQ(RepaintEdgePair(binary, BarEdge({50, 0}, QVPoint{50, 99}), BarEdge({67, 0}, QVPoint{67, 99}),
                            ThresholdRegion{0, 99, 0, 99, {}}, {.module = 4}),
            3);
  EXPECT_EQ(test::RunWidths(binary, 50), (std::vector<int>{15, 4, 4, 4, 133}));
}

// Which colour lies inside an edge is read from the changes of colour beside it; when fewer than half of its samples
// find one within half a module, the band just outside the edge decides. Here 2 rows in 5 show paper at the left edge
// with ink a pixel to its right, and the others ink on both sides: the dark band outside makes the first run paper,
// like the last one, so the 40 columns take an odd number of runs.
TEST(BarRepair, ABandBesideTheEdgeDecidesWhenFewSamplesFindAChange) {
  QVMatrix binary(100, 200, kPaper);
  for (int y = 0; y < 100; ++y) {
    binary.Fill({50, y, 14, 1}, kInk);
    if (y % 5 < 2) binary.Fill({59, y, 2, 1}, kPaper);
  }
  binary.Fill({100, 0, 100, 100}, kInk);
  EXPECT_EQ(RepaintEdgePair(binary, BarEdge({60, 0}, QVPoint{60, 99}), BarEdge({100, 0}, QVPoint{100, 99}),
                            ThresholdRegion{0, 99, 0, 99, {}}, {.module = 4}),
            11);
}

// A change of colour counts for an edge up to half a module and a pixel to its left. Here the left edge lies in ink
// with paper only 3 pixels to its left, a module of 4 away: that change says that ink lies inside the edge, as at the
// right edge, so the 10 columns take an odd number of runs. Were it out of reach, the dark band beyond the one light
// column would make the inside paper, and the runs even.
TEST(BarRepair, AnEdgeFindsAChangeOfColourHalfAModuleAndAPixelAway) {
  QVMatrix binary(100, 200, kPaper);
  binary.Fill({40, 0, 17, 100}, kInk);
  binary.Fill({58, 0, 12, 100}, kInk);
  EXPECT_EQ(RepaintEdgePair(binary, BarEdge({60, 0}, QVPoint{60, 99}), BarEdge({70, 0}, QVPoint{70, 99}),
                            ThresholdRegion{0, 99, 0, 99, {}}, {.module = 4}),
            3);
}

// Bars that the unit image shows thinner than a module keep that width between edges that paper lies inside, and the
// spaces share the rest, rounded; between edges that ink lies inside every run is as wide as the span allows.
TEST(BarRepair, PaintsThinBarsWithTheirOwnWidthOnlyBetweenSpaces) {
  const struct {
    int inkTo;  // ink up to here, then paper, then ink from the right edge on; 0 for ink only between the edges
    int left;   // the edges
    int right;
    int runs;
    std::vector<int> widths;  // of the middle row after painting, from its first dark run on
  } kCases[] = {
      {60, 60, 82, 5, {20, 8, 1, 7, 1, 7, 116}},  // 22 columns: 5 runs, bars of 1 and spaces of 20 / 3 rounded up
      {0, 60, 69, 3, {3, 3, 3}},                  // ink inside both edges: three runs of a third of the span
  };
  for (const auto& [inkTo, left, right, runs, widths] : kCases) {
    SCOPED_TRACE(testing::Message() << "edges at " << left << " and " << right);
    QVMatrix binary(100, 200, kPaper);
    if (inkTo > 0) {
      binary.Fill({40, 0, inkTo - 40, 100}, kInk);
      binary.Fill({right, 0, 200 - right, 100}, kInk);
    } else {
      binary.Fill({left, 0, right - left, 100}, kInk);
    }
    EXPECT_EQ(RepaintEdgePair(binary, BarEdge({left, 0}, QVPoint{left, 99}), BarEdge({right, 0}, QVPoint{right, 99}),
                              ThresholdRegion{0, 99, 0, 99, {}}, {.module = 4, .thinBar = 1}),
              runs);
    EXPECT_EQ(test::RunWidths(binary, 50), widths);
  }
}

// The band that decides for a right edge begins a pixel nearer to it than a module: here the edge lies three pixels
// inside the end of a wide bar, so its band holds three columns of ink and one of paper, and the space inside the edge
// must end in paper. Six runs of a module are painted, the last of them paper, and the pixels that they take too many
// are shared out, which leaves the bar's last column beyond them.
TEST(BarRepair, TheBandBesideARightEdgeBeginsAPixelNearerThanAModule) {
  QVMatrix binary(100, 200, kPaper);
  binary.Fill({60, 0, 23, 100}, kInk);
  EXPECT_EQ(RepaintEdgePair(binary, BarEdge({60, 0}, QVPoint{60, 99}), BarEdge({80, 0}, QVPoint{80, 99}),
                            ThresholdRegion{0, 99, 0, 99, {}}, {.module = 4}),
            6);
  EXPECT_EQ(test::RunWidths(binary, 50), (std::vector<int>{4, 4, 4, 4, 4, 4, 1}));
}

// The edge of a bar is looked for a module right of it on rows above and below; where those rows are dark from there
// to the left border, the border column stands for the edge, and the slant is still found.
TEST(BarRepair, FollowsABarEdgeOnRowsThatAreDarkToTheBorder) {
  constexpr int kModule = 4;
  QVMatrix binary(100, 60, kPaper);
  binary.Fill({0, 0, 3, 100}, kInk);
  for (const int y : {25, 33, 41, 57, 65, 73}) binary.Fill({0, y, 11, 1}, kInk);
  const ThresholdRegion region{0, 99, 0, 99, {}};
  const std::optional<BarSite> site = FindUprightSite(binary, region, {0, 3, true}, kModule);
  ASSERT_TRUE(site);
  EXPECT_EQ(site->angle, 90);
}

// An edge is fitted only when more than 0.7 of the angles between pairs of its points lie within 10 degrees of their
// median. Four rows give six pairs: a start that strays by 4 columns on the last row leaves four of them close, too
// few, and only the end of the run gives an edge; one that strays by a column leaves all six close.
TEST(BarRepair, FitsAnEdgeOnlyWhereMostPairsOfItsPointsAgree) {
  const struct {
    int lastStart;
    size_t edges;
  } kCases[] = {{24, 1}, {21, 2}};
  for (const auto& [lastStart, edges] : kCases) {
    std::vector<BandRow> band;
    for (const int y : {10, 20, 30, 40}) {
      const int start = y == 40 ? lastStart : 20;
      band.push_back({y, {{0, start, false}, {start, 30, true}, {30, 40, false}}});
    }
    const std::optional<std::vector<BarEdge>> fitted = FitRunEdgeSegments(QVMatrix(60, 80, kPaper), band, 90);
    ASSERT_TRUE(fitted) << lastStart;
    EXPECT_EQ(fitted->size(), edges) << lastStart;
    EXPECT_EQ(ColumnOnRow(fitted->back(), 25), 30) << lastStart;
  }
}

// An upright edge is kept for a bar whose angle lies less than 10 degrees from it, on either side.
TEST(BarRepair, KeepsOnlyEdgesWithinTenDegreesOfTheBarAngle) {
  const struct {
    int barAngle;
    size_t edges;
  } kCases[] = {{80, 0}, {81, 2}, {99, 2}, {100, 0}};
  std::vector<BandRow> band;
  for (const int y : {10, 20, 30, 40}) band.push_back({y, {{0, 20, false}, {20, 30, true}, {30, 40, false}}});
  for (const auto& [barAngle, edges] : kCases) {
    const std::optional<std::vector<BarEdge>> fitted = FitRunEdgeSegments(QVMatrix(60, 80, kPaper), band, barAngle);
    ASSERT_TRUE(fitted) << barAngle;
    EXPECT_EQ(fitted->size(), edges) << barAngle;
  }
}

// An edge whose points give no line keeps its place among the edges, so that those after it keep their partners. Here
// the start of the first run strays to the left border on one row that the band lists three times: the stray copies
// are all that the angle's pruning leaves of that edge, and one place is no line.
TEST(BarRepair, KeepsThePlaceOfAnEdgeThatGivesNoLine) {
  const auto row = [](int y, int firstStart) {
    return BandRow{y,
                   {{0, firstStart, false}, {firstStart, 30, true}, {30, 40, false}, {40, 50, true}, {50, 60, false}}};
  };
  std::vector<BandRow> band;
  for (const int y : {10, 20, 30, 40, 50}) band.push_back(row(y, 20));
  for (int copy = 0; copy < 3; ++copy) band.push_back(row(35, 1));
  const QVMatrix binary(60, 80, kPaper);
  const std::optional<std::vector<BarEdge>> edges = FitRunEdgeSegments(binary, band, 90);
  ASSERT_TRUE(edges);
  ASSERT_EQ(edges->size(), 4u);
  EXPECT_TRUE(IsUnfitted((*edges)[0]));
  for (size_t i = 1; i < 4; ++i) {
    EXPECT_FALSE(IsUnfitted((*edges)[i])) << i;
    EXPECT_EQ(ColumnOnRow((*edges)[i], 25), 20 + 10 * static_cast<int>(i)) << i;
  }
}

}  // namespace
}  // namespace quorvex::qcr

#include <gtest/gtest.h>

#include "codemodel/code_area.h"
#include "decode/barcode_image_stages.h"
#include "platform/imaging/matrix.h"
#include "platform/pipeline/phase_cache.h"
#include "support/function_log.h"
#include "support/symbols.h"

namespace quorvex::qcr {
namespace {

// The image stages of one located barcode on a picture, made straight from their processors.
struct ImageStages {
  ImageStages(const test::Picture& picture, const QCR_CodeArea& area, int imageDimension = 0,
              BarcodeComplementMode complement = BCM_SKIP)
      : source(MakeRef<QVSourceImageObject>(picture.gray, &pool, 0)),
        located(MakeRef<LocalizedBarcodeObject>(area, BF_ALL, source->GetImageInfo(),
                                                GrayscaleTransformationMode::Original)) {
    located->SetSourceImageObject(source);
    const auto colour = MakeRef<DP_ColourImage>(source, source->GetImageInfo());
    const auto unscaled = MakeRef<DP_ColourImageAfterScaling>(colour, 1.0);
    const auto converted = MakeRef<DP_ColourConvertImage>(unscaled, QV_ColourConversionModeSetting{});
    gray = MakeRef<DP_GrayTransformImage>(converted, GrayscaleTransformationMode::Original);
    resisted = MakeRef<DP_DeformationResistedBarcodeImage>(gray, located, imageDimension,
                                                           DeformationResistingModeSetting{}, nullptr);
    complemented = MakeRef<DP_ComplementedBarcodeImage>(resisted, BarcodeComplementModeSetting{complement});
    scaled = MakeRef<DP_ScaleBarcodeImage>(complemented, BarcodeScaleModeSetting{});
  }

  QVDataManagerPool pool;
  QVRef<QVSourceImageObject> source;
  QVRef<LocalizedBarcodeObject> located;
  QVRef<DP_GrayTransformImage> gray;
  QVRef<DP_DeformationResistedBarcodeImage> resisted;
  QVRef<DP_ComplementedBarcodeImage> complemented;
  QVRef<DP_ScaleBarcodeImage> scaled;
};

// The whole linear symbol of a picture, as localisation hands it on.
QCR_CodeArea LinearArea(const test::Picture& picture, float moduleSize) {
  QCR_CodeArea linear(picture.gray.GetCols(), picture.gray.GetRows());
  linear.SetVertices(picture.corners);
  linear.format = BarcodeFormatContainer(family::kOneD);
  linear.moduleSize = moduleSize;
  linear.codeImage = picture.gray.Clone();  // localisation binarises into an image of its own
  return linear;
}

// A linear symbol with thin bars, which the scale stage enlarges once it has been cut out.
TEST(ImageStages, AreasThatAreReadAsTheyWereFoundAreNeitherCutOutNorEnlarged) {
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "STAGES"}, 1, 20);
  const int rows = picture.gray.GetRows(), columns = picture.gray.GetCols();
  const QCR_CodeArea linear = LinearArea(picture, 1.0f);
  QCR_CodeArea scanned = linear, restored = linear, marked = linear;
  scanned.scanRuns = {{4, 2, 2, 2}};
  restored.deblurredArea = true;
  QCR_CodeArea restoredStacked = restored;
  restoredStacked.format = BarcodeFormatContainer(family::kPdf417);
  marked.markBinaryImage = picture.gray.Clone();
  const struct Case {
    const char* rule;
    const QCR_CodeArea& area;
    bool wholeImage;  // the first stage hands on the whole picture
    bool enlarged;
    FormatFamily located;  // the located barcode's families afterwards
  } kCases[] = {
      {"a located area is cut out and enlarged", linear, false, true, family::kOneD},
      {"scanned rows are read in the image they were scanned in", scanned, true, false, family::kOneD},
      {"a restored linear symbol is read in the whole restored image", restored, true, true, family::kOneD},
      {"any other restored symbol is cut out", restoredStacked, false, true, family::kPdf417},
      {"marks are read in their own images, as no family", marked, true, false, family::kNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rule);
    // A limit far above these images enlarges nothing less; it only has to reach the scale stage.
    constexpr int kMegapixelLimit = 7;
    ImageStages stages(picture, c.area, kMegapixelLimit);
    const QVRef<QCRCodeAreaInfo> scaled = stages.scaled->GetEntityData();
    const QVRef<QCRCodeAreaInfo> resisted = stages.resisted->GetEntity();
    ASSERT_TRUE(scaled && resisted);
    EXPECT_EQ(resisted->m_areaImage.GetRows() == rows && resisted->m_areaImage.GetCols() == columns, c.wholeImage);
    EXPECT_EQ(scaled->m_scale > 1.0, c.enlarged);
    EXPECT_EQ(stages.located->format.families, c.located);
    // The input image goes along for the stages that read the area in it, and is never written to.
    EXPECT_EQ(resisted->m_sourceImage.ptr(0), stages.gray->GetEntity().ptr(0));
    EXPECT_NE(resisted->m_areaImage.ptr(0), stages.gray->GetEntity().ptr(0));
    EXPECT_EQ(resisted->m_locatedArea, &stages.located->Area());
    EXPECT_EQ(scaled->m_imageDimension, kMegapixelLimit);
  }
}

// Computing the completing and the scaling stage is logged at level 5 under each stage's name, the scaling stage's
// being the older "ScaleUp" one.
TEST(ImageStages, ComputingTheCompletingAndScalingStagesIsLogged) {
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "LOGGED"}, 2, 30);
  for (const std::string name :
       {"DP_ComplementedBarcodeImage_CalcEntityData", "DP_ScaleUpBarcodeImage_CalcEntityData"}) {
    SCOPED_TRACE(name);
    ImageStages stages(picture, LinearArea(picture, 2.0f));
    const std::vector<std::string> lines = test::FunctionLogLines(
        name, [&] { EXPECT_TRUE(stages.scaled->GetEntityData()); }, 5);
    EXPECT_EQ(lines, (std::vector<std::string>{name + " start", name + " end"}));
  }
}

// A receiver may place the area before the completing stage has run: the stage then starts from the cut-out, in its
// coordinates.
TEST(ImageStages, ALocationReachesACompletingStageThatHasNotRunYet) {
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "PLACED"}, 2, 30);
  const QCR_CodeArea linear = LinearArea(picture, 2.0f);

  ImageStages early(picture, linear);
  double toOriginal[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  DW_ComplementedBarcodeImage beforeCutOut("complemented", early.complemented);
  EXPECT_EQ(beforeCutOut.SetLocation(CQuadrilateral{}, toOriginal), kNullArgument);

  ImageStages stages(picture, linear);
  const QVRef<QCRCodeAreaInfo>& cutOut = stages.resisted->GetEntityData();
  ASSERT_TRUE(cutOut);
  DW_DeformationResistedBarcodeImage("resisted", stages.resisted)
      .GetTransformMatrix(TMT_LOCAL_TO_ORIGINAL_IMAGE, toOriginal);
  QuadPoints moved = cutOut->m_codeArea->GetVertices();
  for (QVPoint& p : moved) p = {p.x + 3, p.y + 2};
  const CQuadrilateral place = QV_Quad(moved).ConvertToQuadrilateral();
  DW_ComplementedBarcodeImage unit("complemented", stages.complemented);
  EXPECT_EQ(unit.SetLocation(place, nullptr), kNullArgument);
  ASSERT_EQ(unit.SetLocation(place, toOriginal), kOk);
  EXPECT_EQ(unit.GetLocation(), place);
  EXPECT_EQ(stages.complemented->GetEntity()->m_areaImage.ptr(0), cutOut->m_areaImage.ptr(0));
  EXPECT_NE(cutOut->m_codeArea->ConvertToQuadrilateral(), place);
}

// A receiver may hand back a cut-out of its own, with its way to the original, in a one-byte-a-pixel format only.
TEST(ImageStages, ACutOutIsTakenBackOnlyInAOneBytePixelFormat) {
  const test::Picture picture = test::DrawSymbol({.symbology = BARCODE_CODE128, .data = "HANDED"}, 2, 30);
  ImageStages stages(picture, LinearArea(picture, 2.0f));
  DW_DeformationResistedBarcodeImage unit("resisted", stages.resisted);
  ASSERT_TRUE(stages.resisted->GetEntityData());
  const intermediate_results::CDeformationResistedBarcode cutOut = unit.GetDeformationResistedBarcode();
  const CImageData& gray = *cutOut.GetImageData();
  double toOriginal[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

  const struct Case {
    ImagePixelFormat format;
    int status;
  } kCases[] = {{IPF_GRAYSCALE, kOk},
                {IPF_BINARY_8, kOk},
                {IPF_BINARY_8_INVERTED, kOk},
                {IPF_RGB, kUnsupportedPixelFormat},
                {IPF_BINARY, kUnsupportedPixelFormat}};
  for (const auto& [format, status] : kCases) {
    const CImageData image(gray.GetBytesLength(), gray.GetBytes(), gray.GetWidth(), gray.GetHeight(), gray.GetStride(),
                           format);
    EXPECT_EQ(unit.SetDeformationResistedBarcode({&image, nullptr, cutOut.GetLocation(), BF_CODE_128}, toOriginal),
              status)
        << format;
  }
  const CImageData image = gray;
  EXPECT_EQ(unit.SetDeformationResistedBarcode({&image, nullptr, cutOut.GetLocation(), BF_CODE_128}, nullptr),
            kNullArgument);
  EXPECT_EQ(unit.SetDeformationResistedBarcode({nullptr, nullptr, cutOut.GetLocation(), BF_CODE_128}, toOriginal),
            kNullArgument);
}

// Completing runs in its general mode only, and only for an area that is a QR Code alone: here one finder pattern
// confirmed beside a candidate for the next corner, on blank paper, which the completion answers with the timing
// line that it lays between them. An area that may also be a DataMatrix symbol is left as it was.
TEST(ImageStages, OnlyAnAreaOfOneFamilyIsCompletedAndOnlyInTheGeneralMode) {
  constexpr float kModule = 4;
  const test::Picture picture{QVMatrix(160, 160, kPaper), {}};
  QCR_CodeArea qr(160, 160);
  qr.SetVertices({QVPoint{30, 30}, QVPoint{129, 30}, QVPoint{129, 129}, QVPoint{30, 129}});
  qr.moduleSize = kModule;
  qr.codeImage = picture.gray.Clone();
  CodeAreaFinderPattern& confirmed = qr.qr.finders[0];
  confirmed.centre = {44.5f, 44.5f};
  confirmed.corners = {QVPoint{30, 30}, QVPoint{58, 30}, QVPoint{58, 58}, QVPoint{30, 58}};
  confirmed.moduleSize = kModule;
  confirmed.score = 90;
  qr.qr.finders[1] = {.moduleSize = kModule, .centre = {100.5f, 44.5f}, .score = 90, .confidence = 30};
  const struct {
    FormatFamily families;
    BarcodeComplementMode mode;
    bool completed;
  } kCases[] = {{family::kQr, BCM_GENERAL, true},
                {family::kQr, BCM_AUTO, false},
                {family::kQr | family::kDataMatrix, BCM_GENERAL, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.families << " " << static_cast<int>(c.mode));
    QCR_CodeArea area = qr;
    area.format = BarcodeFormatContainer(c.families);
    ImageStages stages(picture, area, 0, c.mode);
    const QVRef<QCRCodeAreaInfo>& entity = stages.complemented->GetEntityData();
    ASSERT_TRUE(entity);
    const CodeAreaFinderLine& line = entity->m_codeArea->qr.timingLines[0][0];
    EXPECT_EQ(line.start != QVPoint(-1, -1), c.completed);
  }
}

}  // namespace
}  // namespace quorvex::qcr

#include <gmock/gmock.h>

#include <cmath>

#include "decode/deformation_image.h"
#include "platform/imaging/image_process.h"
#include "quorvex/status.h"
#include "rectify/qr_module_splitter.h"
#include "rectify/resisting.h"
#include "settings/registration.h"
#include "support/matrix_codes.h"

namespace quorvex::test {
namespace {

using qcr::QRModuleSplitter;

using testing::ElementsAre;

constexpr int kQrModuleSplitterModule = 6;
const std::string kQrModuleSplitterText = "SPLIT QR";
// Version 2, 25 modules, with one alignment pattern.
const SymbolRequest kQrModuleSplitterSymbol{
    .symbology = BARCODE_QRCODE, .data = kQrModuleSplitterText, .option1 = 2, .option2 = 2};

// Too bent for one transform, and the alignment pattern alone does not follow it.
constexpr double kWaveAmplitude = 0.6 * kQrModuleSplitterModule;
constexpr double kWavePeriod = 16 * kQrModuleSplitterModule;

TEST(QRSampler, KeepsTheFinderLinesAndTheGridOfASmallSymbolWhenAskedTo) {
  const Picture flat = DrawSymbol(kQrModuleSplitterSymbol, kQrModuleSplitterModule, 4);
  const QVRef<qcr::QCR_CodeArea> area = AreaOf(flat, kQrModuleSplitterModule);
  const QVMatrix binary = QV_ImageProcess::BinImgWithFillInnerSpace(flat.gray, 5 * kQrModuleSplitterModule,
                                                                    5 * kQrModuleSplitterModule, 10, true);
  const qcr::QCRQRModuleSampler sampler(binary, flat.gray, nullptr, false);

  // The reader's call is unchanged: a version 2 symbol gets no grid.
  const std::vector<qcr::QRCandidate> plain = sampler.DetectCandidates(*area, true);
  ASSERT_FALSE(plain.empty());
  EXPECT_FALSE(plain.front().grid);
  EXPECT_FALSE(plain.front().attachments);

  const std::vector<qcr::QRCandidate> attached = sampler.DetectCandidates(*area, true, true);
  ASSERT_FALSE(attached.empty());
  const qcr::QRCandidate& candidate = attached.front();
  ASSERT_TRUE(candidate.grid && candidate.attachments);
  const auto& attachments = *candidate.attachments;
  EXPECT_EQ(attachments.gridSide, 2);
  ASSERT_EQ(attachments.gridPoints.size(), 4u);
  // The alignment pattern was found, so no point is negated.
  for (const QVPointF p : attachments.gridPoints) EXPECT_GT(p.x, 0);
  ASSERT_EQ(attachments.cellModuleSizes.size(), 1u);
  EXPECT_NEAR(attachments.cellModuleSizes[0].x, kQrModuleSplitterModule, 0.3);
  EXPECT_NEAR(attachments.cellModuleSizes[0].y, kQrModuleSplitterModule, 0.3);
  EXPECT_NEAR(QRModuleSplitter::MeanCellModuleSize(candidate), kQrModuleSplitterModule, 0.3);

  for (int list = 0; list < 6; ++list) {
    SCOPED_TRACE(testing::Message() << "finder line list " << list);
    const int axis = list % 2;
    ASSERT_FALSE(attachments.finderLines[list].empty());
    for (const codec::qrcode::FinderLineRecord& line : attachments.finderLines[list]) {
      EXPECT_GE(line.moduleLine, 1);
      EXPECT_LE(line.moduleLine, 5);
      // A line through the core meets three squares, one beside it two; each ring is a module narrower per side.
      ASSERT_EQ(line.rings.size(), line.moduleLine >= 2 && line.moduleLine <= 4 ? 3u : 2u);
      for (size_t j = 0; j < line.rings.size(); ++j) {
        const int span = line.rings[j].end[axis] - line.rings[j].start[axis] + 1;
        EXPECT_NEAR(span, (7 - 2 * static_cast<int>(j)) * kQrModuleSplitterModule, 2) << "ring " << j;
      }
    }
  }
}

TEST(QRModuleSplitter, MeanCellModuleSizeIsNotANumberWithoutCells) {
  qcr::QRCandidate candidate;
  EXPECT_TRUE(std::isnan(QRModuleSplitter::MeanCellModuleSize(candidate)));
  candidate.attachments.emplace();
  EXPECT_TRUE(std::isnan(QRModuleSplitter::MeanCellModuleSize(candidate)));
  candidate.attachments->cellModuleSizes = {{2, 4}, {4, 6}};
  EXPECT_FLOAT_EQ(QRModuleSplitter::MeanCellModuleSize(candidate), 4);
}

TEST(QRModuleSplitter, RatesASplitResultByItsLevelAndItsContrast) {
  struct Case {
    const char* level;
    int codewords, corrected, score, confidence;
  };
  // A level that no QR symbol spells earns nothing for itself.
  const Case kCases[] = {{"M", 26, 0, 90, 83}, {"L", 3706, 100, 80, 59}, {"H", 100, 0, 100, 100}, {"N", 26, 0, 90, 36}};
  for (const Case& c : kCases) {
    codec::DecoderResult decoded;
    decoded.text = kQrModuleSplitterText;
    decoded.ecLevel = c.level;
    decoded.codewordCount = c.codewords;
    decoded.errorsCorrected = c.corrected;
    const QuadPoints corners{QVPoint{-3, 5}, {97, 5}, {97, 105}, {-3, 105}};
    const QVRef<codec::Result> result =
        QRModuleSplitter::MakeQRSplitResult(decoded, codec::BitMatrix(25, 25), corners, 4, 25, c.score, false);
    EXPECT_EQ(result->confidence, c.confidence) << c.level;
    EXPECT_EQ(result->format, 0x4000000u);
    EXPECT_EQ(result->qrDetails.version, 2);
    EXPECT_EQ(result->qrDetails.rows, 25);
    EXPECT_EQ(result->qrDetails.model, 2);
    EXPECT_EQ(result->points[0].x, 0);
    EXPECT_EQ(result->width, 100);
    EXPECT_EQ(result->height, 100);
  }
}

// A split symbol is described by its size, level, model, structured-append place, mask and codewords.
TEST(QRModuleSplitter, DescribesASplitSymbolByItsLayout) {
  using Level = codec::QRErrorCorrectionLevel;
  const struct {
    const char* level;
    int sequence, parity;
    bool model1;
    Level detailLevel;
    int model, mode, page, totalPages, detailParity;
  } kCases[] = {{"M", 4 << 8, 0, false, Level::M, 2, 4, -1, -1, 0},
                {"Q", 3 << 8 | 0x13, 0x5A, true, Level::Q, 1, 3, 1, 4, 0x5A}};
  const QuadPoints corners{QVPoint{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.level);
    codec::DecoderResult decoded;
    decoded.ecLevel = c.level;
    decoded.codewordCount = 44;
    decoded.structuredAppendSequence = c.sequence;
    decoded.structuredAppendParity = c.parity;
    decoded.qrDataMask = 5;
    decoded.qrCodewords = codec::ByteArray{1, 2, 3};
    const codec::QRCodeDetails details =
        QRModuleSplitter::MakeQRSplitResult(decoded, codec::BitMatrix(25, 25), corners, 4, 25, 90, c.model1)->qrDetails;
    EXPECT_EQ(details.rows, 25);
    EXPECT_EQ(details.columns, 25);
    EXPECT_EQ(details.version, 2);
    EXPECT_EQ(details.errorCorrectionLevel, c.detailLevel);
    EXPECT_EQ(details.model, c.model);
    EXPECT_EQ(details.mode, c.mode);
    EXPECT_EQ(details.page, c.page);
    EXPECT_EQ(details.totalPages, c.totalPages);
    EXPECT_EQ(details.parity, c.detailParity);
    EXPECT_EQ(details.dataMask, 5);
    EXPECT_EQ(details.codewords, (codec::ByteArray{1, 2, 3}));
  }
}

// With the time spent before the split starts, not even the binarisation runs, and nothing is detected.
TEST(QRModuleSplitter, SplitsNothingOnceTheTimeIsSpent) {
  const Picture flat = DrawSymbol(kQrModuleSplitterSymbol, kQrModuleSplitterModule, 6);
  const qcr::DecodeHints hints;
  const QVTimeoutChecker spent(-1);
  for (const QVTimeoutChecker* timeout : {static_cast<const QVTimeoutChecker*>(nullptr), &spent}) {
    SCOPED_TRACE(timeout ? "spent" : "no limit");
    const QVRef<qcr::QCR_CodeArea> area = AreaOf(flat, kQrModuleSplitterModule);
    QRModuleSplitter splitter(flat.gray, area, &hints, timeout, kQrModuleSplitterModule);
    QVMatrix output;
    EXPECT_EQ(splitter.SplitModules(*area, output, 1), !timeout);
    EXPECT_EQ(splitter.GetCandidates().empty(), static_cast<bool>(timeout));
  }
}

TEST(QRModuleSplitter, ASymbolThatSamplesCleanlyIsDecodedBeforeAnySplit) {
  const Picture flat = DrawSymbol(kQrModuleSplitterSymbol, kQrModuleSplitterModule, 6);
  const QVRef<qcr::QCR_CodeArea> area = AreaOf(flat, kQrModuleSplitterModule);
  const qcr::DecodeHints hints;
  QRModuleSplitter splitter(flat.gray, area, &hints, nullptr, kQrModuleSplitterModule);
  QVMatrix output;
  ASSERT_TRUE(splitter.SplitModules(*area, output, 2));
  EXPECT_TRUE(output.empty());
  ASSERT_TRUE(splitter.GetResult());
  EXPECT_EQ(splitter.GetResult()->text, kQrModuleSplitterText);
  EXPECT_EQ(splitter.GetResult()->qrDetails.version, 2);
  // Sizes are given where the corners are, at half the working image.
  EXPECT_EQ(splitter.GetResult()->moduleSize, kQrModuleSplitterModule / 2);
  EXPECT_NEAR(splitter.GetResult()->width, 25 * kQrModuleSplitterModule / 2, 2);
  EXPECT_TRUE(splitter.GetEdges(qcr::ScanAxis::Rows).empty());
}

TEST(QRModuleSplitter, SplitsAWrinkledSymbolAndAnchorsTheFinderLines) {
  const Picture flat = DrawSymbol(kQrModuleSplitterSymbol, kQrModuleSplitterModule, 6);
  const codec::BitMatrix expected = EncodeBits(kQrModuleSplitterSymbol);
  const int modules = expected.getWidth();
  const Picture picture{Waved(flat.gray, kWaveAmplitude, kWavePeriod), flat.corners};
  const QVRef<qcr::QCR_CodeArea> area = AreaOf(picture, kQrModuleSplitterModule);
  const qcr::DecodeHints hints;
  QRModuleSplitter splitter(picture.gray, area, &hints, nullptr, kQrModuleSplitterModule);
  QVMatrix output;
  ASSERT_TRUE(splitter.SplitModules(*area, output, 1));
  ASSERT_FALSE(output.empty()) << "the sampled decode read the symbol";
  EXPECT_EQ(output.GetCols(), (modules + 2) * kQrModuleSplitterModule);
  ASSERT_TRUE(splitter.GetResult());
  EXPECT_EQ(splitter.GetResult()->text, kQrModuleSplitterText);
  EXPECT_EQ(splitter.GetBits(), expected);
  // The centre lines of the patterns hold their six ring edges, anchored to their boundary numbers: the top-left one
  // on row and column 3, the bottom-left one on the row and the top-right one on the column 7 - 3 from the end.
  const int far = modules - 7;
  const struct {
    qcr::ScanAxis axis;
    int line, offset;
  } kCentreLines[] = {{qcr::ScanAxis::Rows, 3, 0},
                      {qcr::ScanAxis::Columns, 3, 0},
                      {qcr::ScanAxis::Rows, far + 3, far},
                      {qcr::ScanAxis::Columns, far + 3, far}};
  for (const auto& [axis, line, offset] : kCentreLines) {
    SCOPED_TRACE(testing::Message() << (axis == qcr::ScanAxis::Rows ? "row " : "column ") << line);
    std::vector<int> links;
    for (const qcr::EdgeCandidate& entry : splitter.GetEdges(axis)[line])
      if (entry.link >= 0) links.push_back(entry.link - offset);
    EXPECT_THAT(links, testing::IsSupersetOf({0, 1, 2, 5, 6, 7}));
  }
}

TEST(QRModuleSplitter, LocalReferenceReplacesTheAreaByItsSplitModuleImage) {
  const Picture flat = DrawSymbol(kQrModuleSplitterSymbol, kQrModuleSplitterModule, 6);
  const QVMatrix waved = Waved(flat.gray, kWaveAmplitude, kWavePeriod);
  EXPECT_THAT(Router().Read(waved).Texts(), testing::IsEmpty());
  ResistedImages resisted;
  EXPECT_THAT(Router(MakeTemplate(Resisting("DRM_LOCAL_REFERENCE")), &resisted).Read(waved).Texts(),
              ElementsAre(kQrModuleSplitterText));
  // Modules of six pixels are split in a working image of twice the size, and come back at six pixels with a quiet
  // zone of one module.
  ASSERT_FALSE(resisted.sizes.empty());
  EXPECT_EQ(resisted.sizes.front(), QVPoint(27 * kQrModuleSplitterModule, 27 * kQrModuleSplitterModule));
}

// Keeps the size of every resisted and every scaled barcode image, in the order they come.
class ResistedAndScaledSizes final : public CAbstractIntermediateResultReceiver {
 public:
  uint64_t GetObservedUnitTypes() const override {
    return IRUT_DEFORMATION_RESISTED_BARCODE_IMAGE | IRUT_SCALED_BARCODE_IMAGE;
  }
  void OnUnitResultReceived(CIntermediateResultUnit* unit, const IntermediateResultExtraInfo* info) override {
    if (info->isSectionLevelResult) return;
    const CImageData* image = nullptr;
    if (const auto* scaled = dynamic_cast<const qcr::intermediate_results::CScaledBarcodeImageUnit*>(unit)) {
      image = scaled->GetImageData();
      if (image) scaledSizes.emplace_back(image->GetWidth(), image->GetHeight());
      return;
    }
    const auto& resisted = dynamic_cast<const qcr::intermediate_results::CDeformationResistedBarcodeImageUnit&>(*unit);
    const qcr::intermediate_results::CDeformationResistedBarcode barcode = resisted.GetDeformationResistedBarcode();
    if (barcode.GetImageData())
      resistedSizes.emplace_back(barcode.GetImageData()->GetWidth(), barcode.GetImageData()->GetHeight());
  }

  std::vector<QVPoint> resistedSizes;
  std::vector<QVPoint> scaledSizes;
};

// A symbol that the splitter has read is reported as the splitter read it, where it lies: its image is not scaled
// (modules of 14 pixels would be brought to 6) and no mode reads it again.
TEST(QRModuleSplitter, ASplitReadingIsReportedAsReadInTheImageItWasPlacedIn) {
  constexpr int kLargeModule = 14;
  const Picture flat = DrawSymbol(kQrModuleSplitterSymbol, kLargeModule, 6);
  const QVMatrix waved = Waved(flat.gray, 0.6 * kLargeModule, 16 * kLargeModule);
  const QVRef<qcr::QCR_CodeArea> area = AreaOf(flat, kLargeModule);
  area->format.families = qcr::family::kQr;
  qcr::WorkImage work{waved, area, Matrix3()};
  QVRef<codec::Result> split;
  ASSERT_TRUE(CalcResistDeformImgInfo(work, {.mode = DRM_LOCAL_REFERENCE}, nullptr, &split));
  ASSERT_TRUE(split);

  ResistedAndScaledSizes sizes;
  const Capture read = Router(MakeTemplate(Resisting("DRM_LOCAL_REFERENCE")), &sizes).Read(waved);
  ASSERT_THAT(read.Texts(), ElementsAre(kQrModuleSplitterText));
  ASSERT_FALSE(sizes.resistedSizes.empty());
  EXPECT_EQ(sizes.scaledSizes, sizes.resistedSizes);
  EXPECT_EQ(read.items.front()->GetConfidence(), split->confidence);
  const CQuadrilateral location = read.items.front()->GetLocation();
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(location.points[i].x, flat.corners[i].x, kLargeModule) << "corner " << i;
    EXPECT_NEAR(location.points[i].y, flat.corners[i].y, kLargeModule) << "corner " << i;
  }
}

// The task's mirror mode reaches the splitter's own decode; without a task both orientations are read.
TEST(QRModuleSplitter, DecodesWithTheMirrorModeOfTheTask) {
  QV_QPWParameter parameters;
  ASSERT_EQ(parameters.InitParameterFromString(R"({"PixweaveTemplates": [{"Name": "T", "TargetROIDefNames": ["image"]}],
      "TargetROIDefOptions": [{"Name": "image", "TaskNames": ["read"]}],
      "BarcodeReaderTaskSettingOptions": [{"Name": "read", "BarcodeFormatSpecificationNameArray": ["normal"]}],
      "BarcodeFormatSpecificationOptions": [{"Name": "normal", "BarcodeFormatIds": ["BF_QR_CODE"],
                                             "MirrorMode": "MM_NORMAL"}]})"),
            kOk);
  ASSERT_EQ(InitBarcodeReaderParameters(&parameters, "*"), kOk);
  const QVRef<QCR_BarcodeReaderTaskSetting> task = parameters.GetParameter<QCR_BarcodeReaderTaskSetting>("read");
  ASSERT_TRUE(task);
  const Picture mirrored = Mirrored(DrawSymbol(kQrModuleSplitterSymbol, kQrModuleSplitterModule, 6));
  for (const QCR_BarcodeReaderTaskSetting* given : {&*task, static_cast<QCR_BarcodeReaderTaskSetting*>(nullptr)}) {
    SCOPED_TRACE(given ? "task" : "no task");
    const QVRef<qcr::QCR_CodeArea> area = AreaOf(mirrored, kQrModuleSplitterModule);
    area->format.families = qcr::family::kQr;
    qcr::WorkImage work{mirrored.gray, area, Matrix3()};
    QVRef<codec::Result> decoded;
    CalcResistDeformImgInfo(work, {.mode = DRM_LOCAL_REFERENCE}, nullptr, &decoded, given);
    EXPECT_EQ(decoded ? decoded->text : "", given ? "" : kQrModuleSplitterText);
  }
}

TEST(QRModuleSplitter, HandsOnWhatItDecodedWithTheResistedImage) {
  const Picture flat = DrawSymbol(kQrModuleSplitterSymbol, kQrModuleSplitterModule, 6);
  for (const bool waved : {false, true}) {
    SCOPED_TRACE(waved ? "split" : "sampled");
    const QVMatrix gray = waved ? Waved(flat.gray, kWaveAmplitude, kWavePeriod) : flat.gray;
    const QVRef<qcr::QCR_CodeArea> area = AreaOf(flat, kQrModuleSplitterModule);
    area->format.families = qcr::family::kQr;
    qcr::WorkImage work{gray, area, Matrix3()};
    QVRef<codec::Result> decoded;
    ASSERT_TRUE(CalcResistDeformImgInfo(work, {.mode = DRM_LOCAL_REFERENCE}, nullptr, &decoded));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->text, kQrModuleSplitterText);
    EXPECT_TRUE(work.area->deformationResisted);
    if (!waved) {
      // Read where it was sampled, the symbol stays in the cut-out, which reaches five modules beyond it.
      constexpr int kMargin = 5 * kQrModuleSplitterModule;
      const QVRect box = work.area->GetBoundingRect();
      EXPECT_NEAR(box.x, kMargin, 1);
      EXPECT_NEAR(box.y, kMargin, 1);
      EXPECT_NEAR(work.image.GetCols(), box.width + 2 * kMargin, 2);
      EXPECT_NEAR(work.image.GetRows(), box.height + 2 * kMargin, 2);
    }
    // Modules of 6 pixels are split at twice the size: the corners found there are halved, and the way from the
    // picture leads its corners onto those of the resisted area.
    for (int i = 0; i < 4; ++i) {
      const QVPointF mapped =
          work.fromSection.Map(QVPointF{static_cast<float>(flat.corners[i].x), static_cast<float>(flat.corners[i].y)});
      EXPECT_NEAR(mapped.x, work.area->GetVertex(i).x, kQrModuleSplitterModule) << "corner " << i;
      EXPECT_NEAR(mapped.y, work.area->GetVertex(i).y, kQrModuleSplitterModule) << "corner " << i;
    }
  }
}

// Only an area of exactly one matrix family is resisted, and only in the modes that resist.
TEST(ResistDeformation, ResistsAreasOfOneMatrixFamilyInTheResistingModes) {
  const Picture flat = DrawSymbol(kQrModuleSplitterSymbol, kQrModuleSplitterModule, 6);
  const struct {
    qcr::FormatFamily families;
    DeformationResistingMode mode;
    bool resisted;
  } kCases[] = {{qcr::family::kQr, DRM_LOCAL_REFERENCE, true},
                {qcr::family::kQr | qcr::family::kDataMatrix, DRM_LOCAL_REFERENCE, false},
                {qcr::family::kQr | qcr::family::kMicroQr, DRM_LOCAL_REFERENCE, false},
                {qcr::family::kQr, DRM_GENERAL, false},
                {qcr::family::kQr, DRM_SKIP, false}};
  for (const auto& [families, mode, resisted] : kCases) {
    SCOPED_TRACE(testing::Message() << families << " mode " << static_cast<int>(mode));
    const QVRef<qcr::QCR_CodeArea> area = AreaOf(flat, kQrModuleSplitterModule);
    area->format.families = families;
    qcr::WorkImage work{flat.gray, area, Matrix3()};
    QVRef<codec::Result> decoded;
    EXPECT_EQ(CalcResistDeformImgInfo(work, {.mode = mode}, nullptr, &decoded), resisted);
    EXPECT_EQ(work.area->deformationResisted, resisted);
    EXPECT_EQ(static_cast<bool>(decoded), resisted);
  }
}

// Small modules are enlarged by a whole factor towards ten pixels; above a double size only while the enlarged
// cut-out stays within 12,000 pixels a side.
TEST(ResistDeformation, EnlargesSmallModulesWithinTheSizeLimit) {
  const struct {
    float moduleSize;
    int columns;
    int rows;
    int factor;
  } kCases[] = {{4, 100, 100, 3},    {4, 4100, 100, 1}, {4, 100, 4001, 1}, {4, 4000, 4000, 3}, {6, 7000, 7000, 2},
                {9.9f, 100, 100, 2}, {1, 100, 100, 10}, {10, 100, 100, 1}, {0, 100, 100, 1},   {-1, 100, 100, 1}};
  for (const auto& [moduleSize, columns, rows, factor] : kCases) {
    SCOPED_TRACE(testing::Message() << moduleSize << " px, " << columns << " x " << rows);
    EXPECT_EQ(qcr::ResistingEnlargement(moduleSize, columns, rows), factor);
  }
}

}  // namespace
}  // namespace quorvex::test

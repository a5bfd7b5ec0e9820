#include <gtest/gtest.h>

#include "decode/dnn_model.h"
#include "platform/params/parameter_object.h"
#include "support/function_log.h"

namespace quorvex::qcr {
namespace {

// The test models of tests/models; their regions are listed in the generator.
struct LocalizationModels {
  QV_QPWParameter parameters;

  LocalizationModels() {
    const std::string folder = std::string(QUORVEX_SOURCE_DIR) + "/tests/models";
    EXPECT_EQ(parameters.InitParameterFromString(R"({"GlobalParameter": {"ModelFolder": ")" + folder +
                                                 R"("}, "PixweaveTemplates": [{"Name": "Default"}]})"),
              0)
        << parameters.GetErrorString();
  }

  QVRef<QCR_LocalizationModelWrapper> Get(const std::string& name) const {
    const QVRef<QV_ModelObject> models[] = {parameters.GetModel(name)};
    const auto wrappers = WrapModels<QCR_LocalizationModelWrapper>(models);
    return wrappers.empty() ? nullptr : wrappers[0];
  }
};

QuadPoints Scaled(const QuadPoints& points, int factor) {
  QuadPoints scaled = points;
  for (QVPoint& p : scaled) p = {p.x * factor, p.y * factor};
  return scaled;
}

// The model sees 320 x 160 pixels; a larger image is mapped back by its factor.
TEST(DnnLocalization, SureRegionsBecomeAreasOfTheImage) {
  const LocalizationModels models;
  const auto model = models.Get("OneDLocalization");
  ASSERT_TRUE(model);
  for (int factor : {1, 2}) {
    CodeAreaList areas;
    QCR_DnnModel_LocatedBarcode(QVMatrix(160 * factor, 320 * factor, 255), *model, areas);
    // The region 40 pixels of the input over the border is dropped, and the one below every threshold never comes.
    ASSERT_EQ(areas.size(), 2u) << factor;

    const QCR_CodeArea& linear = *areas[0];
    EXPECT_EQ(linear.GetVertices(), Scaled({{{56, 50}, {266, 50}, {266, 90}, {56, 90}}}, factor)) << factor;
    EXPECT_EQ(linear.localizationMode, LM_NEURAL_NETWORK);
    EXPECT_EQ(linear.angle, 0);
    EXPECT_NEAR(linear.moduleSize, 2.1f * factor, 1e-4f);
    // The weak QR region inside it adds its family, not an area.
    EXPECT_EQ(linear.format.families, family::kOneD | family::kQr) << factor;
    EXPECT_EQ(linear.format.Confidence(family::kOneD), 90);
    EXPECT_EQ(linear.format.Confidence(family::kQr), 30);

    // Its corners 3 input pixels left of the image are pulled onto the border.
    const QCR_CodeArea& square = *areas[1];
    EXPECT_EQ(square.GetVertices(), Scaled({{{0, 50}, {20, 50}, {20, 70}, {0, 70}}}, 2 * factor)) << factor;
    EXPECT_EQ(square.format.families, family::kDataMatrix);
    EXPECT_NEAR(square.moduleSize, 2.0f * factor, 0.1f);
  }
}

// At the edges: a region exactly at the model's threshold is an area; a linear one standing upright is turned so that
// its first edge is the longer; a weak one at 0.17, above 0.3 of the threshold (the network is asked for no less),
// adds its family, and a weak one of the area's own family leaves its confidence alone; a corner 27 pixels over the
// border (the margin is 28) comes onto it, one 29 pixels over drops its region.
TEST(DnnLocalization, RegionsAtTheThresholdAndTheBorderMargin) {
  const LocalizationModels models;
  const auto model = models.Get("EdgeLocalization");
  ASSERT_TRUE(model);
  CodeAreaList areas;
  QCR_DnnModel_LocatedBarcode(QVMatrix(160, 320, 255), *model, areas);
  ASSERT_EQ(areas.size(), 2u);

  const QCR_CodeArea& upright = *areas[0];
  EXPECT_EQ(upright.GetVertices(), (QuadPoints{{{120, 20}, {120, 100}, {100, 100}, {100, 20}}}));
  EXPECT_EQ(upright.angle, 90);
  EXPECT_NEAR(upright.moduleSize, 0.8f, 1e-4f);
  EXPECT_TRUE(upright.boundsSettled);
  EXPECT_EQ(upright.format.families, family::kOneD | family::kQr);
  EXPECT_EQ(upright.format.Confidence(family::kOneD), 50);
  EXPECT_EQ(upright.format.Confidence(family::kQr), 17);

  EXPECT_EQ(areas[1]->GetVertices(), (QuadPoints{{{0, 120}, {20, 120}, {20, 150}, {0, 150}}}));
}

TEST(DnnLocalization, ALinearAreaIsFoundAgainOrNot) {
  const LocalizationModels models;
  const QVMatrix image(160, 320, 255);
  CodeAreaList areas;
  QCR_DnnModel_LocatedBarcode(image, *models.Get("OneDLocalization"), areas);
  ASSERT_FALSE(areas.empty());
  const QCR_CodeArea& candidate = *areas[0];

  const auto accepts = models.Get("OneDJudgeAccepts");
  const auto rejects = models.Get("OneDJudgeRejects");
  const QCR_DnnModel holder({accepts}, {}, nullptr);
  CodeAreaList found;
  EXPECT_TRUE(holder.FilterCodeArea(image, candidate, &found, accepts.get()));
  ASSERT_EQ(found.size(), 1u);
  // Found in a crop about the candidate, and mapped back into the image around it.
  EXPECT_EQ(found[0]->CalcPointPositionRelation(candidate.CalcCentralPoint()), QuadRelation::Inside);
  EXPECT_EQ(found[0]->imageWidth, 320);
  // The crop reaches a tenth of the candidate's 211 pixels beyond it, from (35, 29), and is 253 by 83 pixels: too small
  // to be scaled down. The model's region (20, 10) to (236, 70) of its 256 by 84 input comes back through both.
  EXPECT_EQ(found[0]->GetVertices(), (QuadPoints{{{54, 38}, {268, 38}, {268, 98}, {54, 98}}}));
  // A DataMatrix module wider than 7 pixels is scaled to 5 first, here by 5 / 8, and the model's region comes back
  // through that factor too; one of 7 pixels is left as it is.
  for (const auto& [module, vertices] : {std::pair{8.0f, QuadPoints{{{54, 38}, {267, 38}, {267, 97}, {54, 97}}}},
                                         std::pair{7.0f, QuadPoints{{{54, 38}, {268, 38}, {268, 98}, {54, 98}}}}}) {
    QCR_CodeArea dataMatrix = candidate;
    dataMatrix.format = BarcodeFormatContainer(family::kDataMatrix);
    dataMatrix.moduleSize = module;
    CodeAreaList aroundDataMatrix;
    EXPECT_TRUE(holder.FilterCodeArea(image, dataMatrix, &aroundDataMatrix, accepts.get()));
    ASSERT_EQ(aroundDataMatrix.size(), 1u);
    EXPECT_EQ(aroundDataMatrix[0]->GetVertices(), vertices) << module;
  }
  EXPECT_FALSE(holder.FilterCodeArea(image, candidate, nullptr, rejects.get()));
  // Without a model given, the holder's model for linear codes judges a linear or DataBar area.
  EXPECT_TRUE(holder.FilterCodeArea(image, candidate));
  EXPECT_TRUE(QCR_DnnModel({rejects}, {}, nullptr).FilterCodeArea(image, *areas[1]));
  QCR_CodeArea dataBar = candidate;
  dataBar.format = BarcodeFormatContainer(family::kDataBar);
  EXPECT_FALSE(QCR_DnnModel({rejects}, {}, nullptr).FilterCodeArea(image, dataBar));
  // A holder with no model keeps every candidate.
  EXPECT_TRUE(QCR_DnnModel({}, {}, nullptr).FilterCodeArea(image, candidate));
  // Each judgement is logged with the candidate and the number of areas the model found around it.
  EXPECT_EQ(test::FunctionLogLines(
                "dnn filter code area", [&] { holder.FilterCodeArea(image, candidate, nullptr, accepts.get()); }, 9),
            (std::vector<std::string>{"dnn filter code area " + candidate.ToString() + ", result 1"}));
}

}  // namespace
}  // namespace quorvex::qcr

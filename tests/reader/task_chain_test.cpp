#include <gtest/gtest.h>

#include "codemodel/located_barcode.h"
#include "reader/barcode_task.h"
#include "settings/task_setting.h"

namespace quorvex::qcr {
namespace {

using enum SectionType;

// Sets a task up on the given sections and tells, per object of the chain, whether it decodes: only a decoding object
// gives a region its work modes.
std::vector<bool> DecodingLinks(const std::vector<SectionType>& types) {
  QCR_BarcodeReaderTaskSetting setting;
  std::vector<QVRef<QV_SectionBase>> sections;
  for (const SectionType type : types) sections.push_back(setting.CreateSection(type));
  setting.SetSections(sections);
  const auto task = MakeRef<QCRImage>();
  EXPECT_EQ(task->InitTaskSetting(&setting, "target", "task"), kOk);
  std::vector<bool> decodes;
  for (const QV_WorkObjectBase* link = task.get(); link; link = link->GetNextWorkObject()) {
    QVRegionObject region;
    decodes.push_back(!link->InitWorkModes(region)->GetNames().empty());
  }
  return decodes;
}

TEST(TaskChain, GivesEveryDecodingSectionAnObjectOfItsOwn) {
  const struct {
    std::vector<SectionType> sections;
    std::vector<bool> decodingLinks;
  } cases[] = {
      {{BarcodeDecoding}, {true}},
      {{BarcodeLocalization}, {false}},
      {{RegionPredetection, BarcodeLocalization, BarcodeDecoding}, {false, true}},
      {{BarcodeLocalization, BarcodeDecoding, BarcodeLocalization, BarcodeDecoding}, {false, true, false, true}},
      {{BarcodeDecoding, BarcodeDecoding}, {true, true}},
      {{BarcodeDecoding, RegionPredetection, BarcodeLocalization}, {true, false}},
  };
  for (const auto& [sections, decodingLinks] : cases) {
    EXPECT_EQ(DecodingLinks(sections), decodingLinks) << sections.size() << " sections";
  }
}

// A decoding section without its decoding stage: it makes no tree, and its object is left with nothing to run.
class BareDecodingSection final : public QV_SectionBase {
 public:
  BareDecodingSection() : QV_SectionBase(BarcodeDecoding, nullptr) {}
  QVRef<QV_ParameterFieldBase> GetReferenceSetting() const override { return MakeRef<BareDecodingSection>(); }
};

TEST(TaskChain, LeavesOutASectionThatMakesNoTree) {
  QCR_BarcodeReaderTaskSetting setting;
  setting.SetSections({setting.CreateSection(BarcodeLocalization), MakeRef<BareDecodingSection>()});
  const auto task = MakeRef<QCRImage>();
  ASSERT_EQ(task->InitTaskSetting(&setting, "target", "task"), kOk);
  const QV_WorkObjectBase* decoder = task->GetNextWorkObject();
  ASSERT_TRUE(decoder);
  QVRegionObject region;
  EXPECT_TRUE(decoder->InitWorkModes(region)->GetNames().empty());
  EXPECT_FALSE(decoder->GetNextWorkObject());
}

// A repeat's work waits behind that of the areas located before it, unless the area has a single attempt.
TEST(TaskChain, RanksARepeatBehindUnlessItHasASingleAttempt) {
  QCR_BarcodeReaderTaskSetting setting;
  const auto task = MakeRef<QCRImage>();
  ASSERT_EQ(task->InitTaskSetting(&setting, "target", "task"), kOk);
  const QV_WorkObjectBase& decoder = *task->GetNextWorkObject();
  const auto startValue = [&decoder](const auto& change) {
    LocalizedBarcodeObject barcode;
    barcode.repeatStatus = RepeatStatus::OnSameImage;
    barcode.repeatCount = 2;
    change(barcode);
    return decoder.InitWorkModes(barcode)->GetStartValue();
  };
  EXPECT_EQ(startValue([](LocalizedBarcodeObject&) {}), 2);
  EXPECT_EQ(startValue([](LocalizedBarcodeObject& barcode) { barcode.decodeAtOnce = true; }), 0);
  EXPECT_EQ(
      startValue([](LocalizedBarcodeObject& barcode) { barcode.neuralVerdict = NeuralVerdict::AcceptedUnconfirmed; }),
      0);
}

}  // namespace
}  // namespace quorvex::qcr

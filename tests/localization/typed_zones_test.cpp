#include <gmock/gmock.h>

#include "support/function_log.h"
#include "support/reading.h"
#include "support/scenes.h"

namespace quorvex::test {
namespace {

using testing::ElementsAre;

// The typed-zone lines of the log of one reading by the statistics mode.
std::vector<std::string> TypedZoneLog(const QVMatrix& image) {
  return FunctionLogLines("DP_TypedBarcodeZones::CalcEntityData()",
                          [&] { Read(image, {.localizationModes = R"({"Mode": "LM_STATISTICS"})"}); });
}

// Only a run that bounds candidate areas logs its end.
TEST(TypedZones, LogTheirEndOnlyWhenThereWereAreasToBound) {
  EXPECT_THAT(TypedZoneLog(QVMatrix(200, 200, 255)), ElementsAre("DP_TypedBarcodeZones::CalcEntityData() start"));
  EXPECT_THAT(TypedZoneLog(QrCode("typed").gray), ElementsAre("DP_TypedBarcodeZones::CalcEntityData() start",
                                                              "DP_TypedBarcodeZones::CalcEntityData() end"));
}

}  // namespace
}  // namespace quorvex::test

// Loading a template file of many templates, which must take time in proportion to their number.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/params/parameter_object.h"

namespace quorvex::bench {
namespace {

void LoadTemplates(benchmark::State& state) {
  std::string json = R"({"PixweaveTemplates": [)";
  for (int i = 0; i < state.range(0); ++i) json += R"({"Name": "T)" + std::to_string(i) + R"("},)";
  json += R"({"Name": "last"}]})";
  for (auto _ : state) {
    QV_QPWParameter parameters;
    benchmark::DoNotOptimize(parameters.InitParameterFromString(json));
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(LoadTemplates)->RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace quorvex::bench

// Whole reads from a pixel buffer. The counter "read" is the number of barcodes found.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>

#include "pictures.h"
#include "support/hostile_pictures.h"
#include "support/reading.h"
#include "support/symbols.h"

namespace quorvex::bench {
namespace {

constexpr int kDefaultTimeout = 10000;

void Read(benchmark::State& state, const QVMatrix& gray, const test::TemplateParts& parts = {}) {
  qcr::CBarcodeReader reader;
  test::LoadTemplate(reader, test::MakeTemplate(parts));
  for (auto _ : state) test::Decode(reader, gray);
  state.counters["read"] = static_cast<double>(test::FetchReadings(reader).size());
}

void Clean(benchmark::State& state, int symbology) { Read(state, CleanPicture(symbology)); }
void Rotated(benchmark::State& state, int symbology) { Read(state, RotatedPicture(symbology)); }
void Camera(benchmark::State& state) { Read(state, CameraPicture()); }
void Sheet(benchmark::State& state) {
  Read(state, SheetPicture(), {.task = R"("ExpectedBarcodesCount": )" + std::to_string(kSymbolsOnSheet)});
}

// The time must grow no faster than the number of pixels.
void Blank(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const QVMatrix page = BlankPage(width, width * 3 / 4);
  Read(state, page);
  state.SetComplexityN(std::int64_t{page.GetCols()} * page.GetRows());
}

// With the part of the image chain that the mode needs, and the decoding of what it finds.
void Localization(benchmark::State& state, const std::string& mode) {
  Read(state, CameraPicture(), {.localizationModes = R"({"Mode": ")" + mode + R"("})"});
}

// On a small picture, so that the decoding section has a large share of the time.
void Decoding(benchmark::State& state, const std::string& mode) {
  Read(state, RotatedPicture(BARCODE_CODE128),
       {.decodingStages = R"({"Stage": "DecodeBarcodes", "DeblurModes": [{"Mode": ")" + mode + R"("}]})"});
}

// None may take longer than the time-out and a fifth of it, or 100 ms, whichever is more.
void Hostile(benchmark::State& state) {
  const test::NamedPicture picture = test::HostilePictures(static_cast<int>(state.range(1)))[state.range(0)];
  state.SetLabel(picture.name);
  Read(state, picture.gray, {.timeout = static_cast<int>(state.range(2))});
}

// "growth" is in bytes of heap, from the hundredth read to the last.
void Memory(benchmark::State& state) {
  constexpr int kWarmUpReads = 100;
  const QVMatrix pictures[] = {RotatedPicture(BARCODE_CODE128), CleanPicture(BARCODE_QRCODE),
                               CleanPicture(BARCODE_PDF417), BlankPage(200, 150)};
  const auto heapInUse = [] { return static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd); };
  qcr::CBarcodeReader reader;
  test::LoadTemplate(reader, test::MakeTemplate());
  double warmHeap = 0;
  int reads = 0;
  for (auto _ : state) {
    test::Decode(reader, pictures[reads % std::size(pictures)]);
    test::FetchReadings(reader);
    if (++reads == kWarmUpReads) warmHeap = heapInUse();
  }
  state.counters["growth"] = heapInUse() - warmHeap;
}

BENCHMARK_CAPTURE(Clean, code128, BARCODE_CODE128);
BENCHMARK_CAPTURE(Clean, qr, BARCODE_QRCODE);
BENCHMARK_CAPTURE(Clean, datamatrix, BARCODE_DATAMATRIX);
BENCHMARK_CAPTURE(Clean, pdf417, BARCODE_PDF417);
BENCHMARK_CAPTURE(Clean, aztec, BARCODE_AZTEC);
BENCHMARK_CAPTURE(Rotated, code128, BARCODE_CODE128);
BENCHMARK_CAPTURE(Rotated, qr, BARCODE_QRCODE);
BENCHMARK(Camera);
BENCHMARK(Sheet);
BENCHMARK(Blank)->RangeMultiplier(2)->Range(512, 2048)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(Localization, connected_blocks, "LM_CONNECTED_BLOCKS");
BENCHMARK_CAPTURE(Localization, scan_directly, "LM_SCAN_DIRECTLY");
BENCHMARK_CAPTURE(Localization, statistics, "LM_STATISTICS");
BENCHMARK_CAPTURE(Localization, lines, "LM_LINES");
BENCHMARK_CAPTURE(Decoding, based_on_loc_bin, "DM_BASED_ON_LOC_BIN");
BENCHMARK_CAPTURE(Decoding, threshold, "DM_THRESHOLD_BINARIZATION");
BENCHMARK_CAPTURE(Decoding, direct, "DM_DIRECT_BINARIZATION");
BENCHMARK_CAPTURE(Decoding, smoothing, "DM_SMOOTHING");
BENCHMARK(Hostile)
    ->ArgNames({"picture", "side", "timeout"})
    ->ArgsProduct({benchmark::CreateDenseRange(0, test::kHostilePictureCount - 1, 1),
                   {2000, 6000},
                   {kDefaultTimeout, 3000, 500}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(Memory)->Iterations(10000);

}  // namespace
}  // namespace quorvex::bench

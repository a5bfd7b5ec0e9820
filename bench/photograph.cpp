// A phone photograph of one QR symbol, read from its JPEG file with every default format on, at 3, 12 and 48
// megapixels. Beside each read, the JPEG library alone decodes the same file to grey: no read of the file can take
// less. "per_reference" is the read's time over that one, and the "ms_" counters say where a read's time goes: the
// file's decoding, each stage of the image chain by its own time, and what lies outside the stages ("ms_other").

// The JPEG library's header needs these first.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <numeric>
#include <vector>

#include "photographs.h"
#include "platform/imaging/image_file.h"
#include "platform/pipeline/stage_clock.h"
#include "support/reading.h"
#include "support/temporary_directory.h"

namespace quorvex::bench {
namespace {

// Stages under this share of a read are summed into "ms_other".
constexpr double kShownStageShare = 0.01;
constexpr int kReferenceRounds = 5;

const std::vector<std::uint8_t>& PhotographFile(int megapixels) {
  static std::map<int, std::vector<std::uint8_t>> files;
  auto [file, isNew] = files.try_emplace(megapixels);
  if (isNew) file->second = EncodeJpeg(PhonePhotograph(megapixels));
  return file->second;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::vector<std::uint8_t> JpegToGrey(const std::vector<std::uint8_t>& file) {
  jpeg_decompress_struct codec{};
  jpeg_error_mgr errors{};
  codec.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&codec);
  jpeg_mem_src(&codec, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&codec, TRUE);
  codec.out_color_space = JCS_GRAYSCALE;
  jpeg_start_decompress(&codec);
  std::vector<std::uint8_t> gray(std::size_t{codec.output_width} * codec.output_height);
  while (codec.output_scanline < codec.output_height) {
    JSAMPROW row = gray.data() + std::size_t{codec.output_scanline} * codec.output_width;
    jpeg_read_scanlines(&codec, &row, 1);
  }
  jpeg_finish_decompress(&codec);
  jpeg_destroy_decompress(&codec);
  return gray;
}

// The quickest of a few rounds, as the least disturbed by other work on the machine.
template <class Work>
double QuickestSeconds(Work work) {
  double quickest = 1e9;
  for (int round = 0; round < kReferenceRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    work();
    quickest = std::min(quickest, Seconds(start));
  }
  return quickest;
}

void DecodeToGrey(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = PhotographFile(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(JpegToGrey(file));
}

void DecodeFile(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = PhotographFile(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    QCRImgIOModuleLoader::DecodeFileBytes(file, [](const ImagePage& page) {
      benchmark::DoNotOptimize(page.image.ptr(0));
      return 0;
    });
  }
}

void ReadPhotograph(benchmark::State& state) {
  const int megapixels = static_cast<int>(state.range(0));
  const std::vector<std::uint8_t>& file = PhotographFile(megapixels);
  const test::TemporaryDirectory directory;
  const std::string path = directory.Path("photograph.jpg");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::ssize(file));
  qcr::CBarcodeReader reader;
  test::LoadTemplate(reader, test::MakeTemplate());

  const double reference = QuickestSeconds([&] { benchmark::DoNotOptimize(JpegToGrey(file)); });
  const double fileDecoding =
      QuickestSeconds([&] { QCRImgIOModuleLoader::DecodeFileBytes(file, [](const ImagePage&) { return 0; }); });
  StageClock::Take();
  StageClock::Enable(true);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    reader.DecodeFile(path.c_str());
    total += Seconds(start);
  }
  StageClock::Enable(false);

  const double reads = static_cast<double>(state.iterations());
  const double perRead = total / reads;
  state.counters["read"] = static_cast<double>(test::FetchReadings(reader).size());
  state.counters["per_reference"] = perRead / reference;
  state.counters["ms_reference"] = 1e3 * reference;
  state.counters["ms_file"] = 1e3 * fileDecoding;
  double other = perRead - fileDecoding;
  for (const auto& [stage, seconds] : StageClock::Take()) {
    if (seconds / reads < kShownStageShare * perRead) continue;
    state.counters["ms_" + stage] = 1e3 * seconds / reads;
    other -= seconds / reads;
  }
  state.counters["ms_other"] = 1e3 * std::max(0.0, other);
  state.SetComplexityN(std::int64_t{megapixels} * 1000000);
}

BENCHMARK(DecodeToGrey)->ArgName("megapixels")->Arg(3)->Arg(12)->Arg(48)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeFile)->ArgName("megapixels")->Arg(3)->Arg(12)->Arg(48)->Unit(benchmark::kMillisecond);
// The time must grow no faster than the number of pixels.
BENCHMARK(ReadPhotograph)
    ->ArgName("megapixels")
    ->Arg(3)
    ->Arg(12)
    ->Arg(48)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
}  // namespace quorvex::bench

// The slow loops of four modes, and the line set of a picture of noise, under a time-out. The counter "overrun_ms" is
// the time taken beyond the time-out; it should stay within a fifth of the time-out.

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>

#include "locators/marks/marks_locator.h"
#include "platform/analysis/line_set.h"
#include "platform/imaging/transform.h"
#include "rectify/qr_resister.h"
#include "support/hostile_pictures.h"
#include "support/reading.h"

namespace quorvex::bench {
namespace {

template <class Work>
void Timed(benchmark::State& state, int timeoutMs, Work work) {
  double overrun = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const QVTimeoutChecker timeout(timeoutMs);
    work(timeout);
    const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    overrun = std::max(overrun, spent.count() - timeoutMs);
  }
  state.counters["overrun_ms"] = overrun;
}

// Squares of six pixels: every square is a mark, and fitting the zone pairs the marks along each edge.
void MarksOnCheckerboard(benchmark::State& state) {
  constexpr int kSide = 1000;
  constexpr int kPeriod = 6;
  const QVMatrix board =
      test::Painted(kSide, kSide, [](int x, int y) { return (x / kPeriod + y / kPeriod) % 2 == 0 ? 0 : 255; });
  Timed(state, static_cast<int>(state.range(0)), [&](const QVTimeoutChecker& timeout) {
    qcr::CodeAreaList areas;
    qcr::LocateByMarksStatistics(board, &timeout, areas, qcr::MarksFamily::DataMatrix, nullptr);
  });
}

// Noise `side` pixels a side with grey levels from `level`, taken for a QR Code of modules of `moduleSize` pixels and
// enlarged four times as the stage does, handed to the resister in `mode`.
template <class Level>
void ResistOnEnlargedNoise(benchmark::State& state, int side, Level level, float moduleSize,
                           DeformationResistingMode mode) {
  constexpr int kEnlargement = 4;
  std::mt19937 random;
  const QVMatrix noise = test::Painted(side, side, [&](int, int) { return level(random); });
  const QVMatrix working = QVTransform::Scale(noise, kEnlargement, kEnlargement);
  qcr::QCR_CodeArea area(side, side);
  area.SetVertices({QVPoint(0, 0), QVPoint(side - 1, 0), QVPoint(side - 1, side - 1), QVPoint(0, side - 1)});
  area.format.Add(qcr::family::kQr);
  area.moduleSize = moduleSize;
  Timed(state, static_cast<int>(state.range(0)), [&](const QVTimeoutChecker& timeout) {
    const qcr::ResistDeformationQRCode resister(working, area, kEnlargement, {.mode = mode}, &timeout,
                                                area.moduleSize * kEnlargement);
    benchmark::DoNotOptimize(resister.Dimension());
  });
}

// Binary noise taken for a QR Code of modules of about three pixels.
void DewrinkleOnNoise(benchmark::State& state) {
  ResistOnEnlargedNoise(
      state, 1000, [](std::mt19937& random) { return random() % 2 * 255; }, 2.75f, DRM_DEWRINKLE);
}

// Grey noise taken for a QR Code of modules of two and a half pixels, enlarged to 8,000 pixels a side: binarising it
// takes longer than the shorter time-out, and the resister starts with all of it left.
void BinarizeEnlargedNoise(benchmark::State& state) {
  ResistOnEnlargedNoise(
      state, 2000, [](std::mt19937& random) { return random() % 256; }, 2.5f, DRM_BROAD_WARP);
}

// Diagonal stripes of twenty pixels: the marks statistics hand their areas to the reading of dotted DataMatrix
// symbols, whose search for module bands refines line after line across every band it finds.
void DpmOnDiagonalStripes(benchmark::State& state) {
  constexpr int kSide = 1000;
  constexpr int kPeriod = 20;
  const QVMatrix stripes =
      test::Painted(kSide, kSide, [](int x, int y) { return (x + y) / kPeriod % 2 == 0 ? 0 : 255; });
  qcr::CBarcodeReader reader;
  test::LoadTemplate(reader,
                     test::MakeTemplate({.task = R"("BarcodeFormatIds": ["BF_DATAMATRIX"], "DPMCodeReadingModes": )"
                                                 R"([{"Mode": "DPMCRM_GENERAL", "BarcodeFormat": "BF_DATAMATRIX"}])",
                                         .localizationModes = R"({"Mode": "LM_STATISTICS_MARKS"})",
                                         .timeout = static_cast<int>(state.range(0))}));
  Timed(state, static_cast<int>(state.range(0)), [&](const QVTimeoutChecker&) { test::Decode(reader, stripes); });
}

// The lines of binarised grey noise enlarged four times, as deformation resisting finds them: nearly a million
// lines, which the line set files by the cells they cross. The contours are traced before the clock starts, and the
// time-out falls a tenth of the way into the filing, which read no clock and ran to its end.
void LinesOfEnlargedNoise(benchmark::State& state) {
  constexpr int kSide = 1500;
  constexpr int kEnlargement = 4;
  using Clock = std::chrono::steady_clock;
  using Milliseconds = std::chrono::duration<double, std::milli>;
  std::mt19937 random;
  const QVMatrix noise = test::Painted(kSide, kSide, [&](int, int) { return static_cast<int>(random() % 256); });
  const QVMatrix enlarged = QVTransform::Scale(noise, kEnlargement, kEnlargement);
  const QVMatrix binary = test::Painted(enlarged.GetCols(), enlarged.GetRows(),
                                        [&](int x, int y) { return enlarged.at(x, y) < 128 ? 0 : 255; });
  QVTimeoutChecker timeout;  // the contour image reads it where it stands, so that each round can set it anew
  const QVContourImg contours(binary, &timeout);

  benchmark::DoNotOptimize(QVImgLineSet(contours).GetLinesVec().size());  // so that the memory is at hand
  const auto setStart = Clock::now();
  const QVImgLineSet whole(contours);
  const auto indexStart = Clock::now();
  const QVSpatialIndexOfLines index(binary.GetRows(), binary.GetCols(), whole.GetLinesVec());
  const Milliseconds filing = Clock::now() - indexStart;
  const Milliseconds finding = indexStart - setStart - filing;
  const int timeoutMs = std::max(1, static_cast<int>(finding.count() + filing.count() / 10));

  double overrun = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    timeout = QVTimeoutChecker(timeoutMs);
    const QVImgLineSet lines(contours);
    benchmark::DoNotOptimize(lines.GetLinesVec().size());
    overrun = std::max(overrun, Milliseconds(Clock::now() - start).count() - timeoutMs);
  }
  state.counters["lines"] = static_cast<double>(whole.GetLinesVec().size());
  state.counters["filing_ms"] = filing.count();
  state.counters["timeout_ms"] = timeoutMs;
  state.counters["overrun_ms"] = overrun;
}

BENCHMARK(MarksOnCheckerboard)->ArgName("timeout")->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DewrinkleOnNoise)->ArgName("timeout")->Arg(1000)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BinarizeEnlargedNoise)->ArgName("timeout")->Arg(50)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(DpmOnDiagonalStripes)->ArgName("timeout")->Arg(300)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LinesOfEnlargedNoise)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex::bench

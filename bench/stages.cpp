// The stages of the image chain, each on the camera picture as the stage before it leaves it.

#include <benchmark/benchmark.h>

#include "pictures.h"
#include "platform/analysis/contour_image.h"
#include "platform/analysis/line_set.h"
#include "platform/analysis/predetect_regions.h"
#include "platform/analysis/text_filter.h"
#include "platform/analysis/texture.h"
#include "platform/imaging/image_file.h"
#include "platform/imaging/image_process.h"
#include "quorvex/barcode_format.h"
#include "support/temporary_directory.h"

namespace quorvex::bench {
namespace {

QVMatrix BinaryPicture() { return QV_ImageProcess::BinarizeImage(CameraPicture()); }

void LoadFile(benchmark::State& state) {
  const test::TemporaryDirectory directory;
  const std::string path = directory.Path("camera.png");
  // Written once before the loop, so encoding the PNG isn't timed. The directory object has to
  // outlive the loop that reads from it.
  QVMatrixWrite(CameraPicture(), path);
  for (auto _ : state) benchmark::DoNotOptimize(ReadQVMatrixFromFile(path));
}

template <class Stage>
void OnImage(benchmark::State& state, const QVMatrix& image, Stage stage) {
  // The image is made by the caller before the loop starts, so only the stage is timed.
  // DoNotOptimize keeps the compiler from dropping a result that nobody uses.
  for (auto _ : state) benchmark::DoNotOptimize(stage(image));
}

// The contours keep what they have computed, so each round starts from fresh ones.
template <class Stage>
void OnContours(benchmark::State& state, Stage stage) {
  const QVMatrix binary = BinaryPicture();
  for (auto _ : state) {
    // Building the contour object and tracing it belong to the preparation, which must not count
    // towards the stage.
    state.PauseTiming();
    QVContourImg contours(binary);
    contours.SetOptionBarcodeFormat(BF_DEFAULT);
    // Called for its effect alone: the contours are traced now, while the clock is stopped, and
    // not on the stage's first access.
    contours.GetContourSet();
    state.ResumeTiming();
    stage(contours);
  }
}

// The colour picture is a temporary that lives until OnImage returns, so one conversion to colour
// serves every round.
void ConvertToGray(benchmark::State& state) { OnImage(state, QVColor::ToColour(CameraPicture()), QVColor::ToGray); }
void Binarize(benchmark::State& state) {
  OnImage(state, CameraPicture(), [](const QVMatrix& gray) { return QV_ImageProcess::BinarizeImage(gray); });
}
void FindTexture(benchmark::State& state) { OnImage(state, BinaryPicture(), DetectTexture); }
void TraceContours(benchmark::State& state) {
  // Each round builds a new object, so tracing is really repeated and its construction is part of
  // the time. Only the count leaves the lambda, as the object itself is gone by then.
  OnImage(state, BinaryPicture(), [](const QVMatrix& binary) { return QVContourImg(binary).GetContourSet().size(); });
}
void ClassifyContours(benchmark::State& state) {
  OnContours(state, [](QVContourImg& contours) { contours.ClassifyContours(); });
}
void EraseText(benchmark::State& state) { OnContours(state, RemoveText); }
void FitLines(benchmark::State& state) {
  // Constructing the line set is the work being measured. OnContours ignores what a stage returns,
  // so the result has to be kept alive here.
  OnContours(state, [](const QVContourImg& contours) { benchmark::DoNotOptimize(QVImgLineSet(contours)); });
}
// Starts from the binary picture and not from contours, so it needs no fresh state per round and
// runs through OnImage.
void FindDenseRegions(benchmark::State& state) { OnImage(state, BinaryPicture(), GetPredetectRegionsOfInterest); }

BENCHMARK(LoadFile);
BENCHMARK(ConvertToGray);
BENCHMARK(Binarize);
BENCHMARK(FindTexture);
BENCHMARK(TraceContours);
BENCHMARK(ClassifyContours);
BENCHMARK(EraseText);
BENCHMARK(FitLines);
BENCHMARK(FindDenseRegions);

}  // namespace
}  // namespace quorvex::bench

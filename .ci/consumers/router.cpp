// A small task router, built against an installed copy: it parses a template, lets the library register its
// parameter classes, asks for a task object for each task, runs it on the grey image of a PNG file and builds the
// results. Prints one text per line.
//
//   router TEMPLATE IMAGE

#include <png.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/pipeline/dependency_graph.h"
#include "platform/pipeline/result_base.h"
#include "platform/pipeline/task_output.h"
#include "platform/pipeline/work_item.h"
#include "quorvex/result_items.h"
#include "quorvex/router_interface.h"
#include "settings/task_setting.h"

namespace {

using namespace quorvex;

// Both PNG steps return an empty matrix on failure, which main turns into kImageReadFailed.
QVMatrix ReadGrey(const char* path) {
  png_image image{};
  // The simplified libpng API refuses a structure whose version isn't set before the first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return {};
  image.format = PNG_FORMAT_GRAY;
  // The deleter must be the array form, because a plain shared_ptr to a byte would release the
  // buffer with delete instead of delete[].
  const std::shared_ptr<std::uint8_t> pixels(new std::uint8_t[PNG_IMAGE_SIZE(image)],
                                             std::default_delete<std::uint8_t[]>());
  // A row stride of 0 means tightly packed rows. At one grey byte per pixel that makes a row
  // image.width bytes long, the step handed to Wrap below.
  if (!png_image_finish_read(&image, nullptr, pixels.get(), 0, nullptr)) return {};
  return QVMatrix::Wrap(pixels, static_cast<int>(image.height), static_cast<int>(image.width), 1, image.width);
}

// A file that can't be opened gives an empty string, not an error, so main passes empty text on to
// InitParameterFromString.
std::string ReadText(const char* path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

int Fail(const char* what, int status) {
  std::fprintf(stderr, "%s: %s (%d)\n", what, QC_GetErrorString(status), status);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: router TEMPLATE IMAGE\n", stderr);
    return 2;
  }
  const auto parameters = MakeRef<QV_QPWParameter>();
  // Stays empty when parsing already failed, and the failure line then names the template path
  // instead.
  char message[256] = "";
  int status = parameters->InitParameterFromString(ReadText(argv[1]));
  if (status == kOk) status = QCR_CreateParameters(parameters.get(), QV_QPWParameter::kEveryTemplate, message, 256);
  if (status != kOk) return Fail(*message ? message : argv[1], status);

  QVDependencyGraph graph(parameters, *FindTemplateSetting(*parameters, ""));
  // Taken by non-const reference because the task object is stored in the graph's own task, where
  // the second loop finds it. Every task is set up before the image is read, so a bad setting ends
  // the run before any task executes.
  for (QVTargetTaskSetting& task : graph.GetTasks()) {
    status = kOk;
    QCR_BarcodeReaderTaskSetting* setting = nullptr;
    QCR_ReadTaskSetting(parameters.get(), &task, &status, &setting);
    task.taskObject = QCR_CreateTaskAlgEntity();
    if (status == kOk) status = task.taskObject->InitTaskSetting(setting, task.targetName, task.taskName);
    if (status != kOk) return Fail(task.taskName.c_str(), status);
  }

  const QVMatrix image = ReadGrey(argv[2]);
  if (image.empty()) return Fail(argv[2], kImageReadFailed);
  QVDataManagerPool pool;
  const QVRef<QVRegionObject> region = graph.CreateRootRegion(image, pool);
  ResultImpBase about;
  about.sourceImageHashId = std::to_string(region->GetSourceImageObject()->GetHashID());
  for (const QVTargetTaskSetting& task : graph.GetTasks()) {
    QVTaskOutput output(region, task.targetName, task.taskName);
    QVSemaphore semaphore;
    QVWorkOutput work(output, *task.taskObject);
    // A failing task doesn't stop the others, and its results are still collected. Statuses of 0,
    // 5 and 0 leave errorCode at 5; with several failures the last one stays.
    if (const int taskStatus = task.taskObject->ExecuteTask(&work, &semaphore)) about.errorCode = taskStatus;
    task.taskObject->DealTaskResults(&output, &semaphore);
    for (const auto& result : output.GetResults()) {
      // A result for which no item is made is skipped.
      if (const QVRef<QPWItemBase> item = QCR_CreateBarcodeResultItem(result.get())) about.items.push_back(item);
    }
  }

  const QVRef<ResultImpBase> results = QCR_CreateDecodedBarcodesResult(&about.items, &about);
  // A cast to a reference throws std::bad_cast on a type mismatch, so there is no null to check.
  const auto& decoded = dynamic_cast<const qcr::CDecodedBarcodesResult&>(*results);
  for (int i = 0; i < decoded.GetItemsCount(); ++i) std::puts(decoded[i]->GetText());
  // Texts found before or after a failed task have been printed by now; the exit status still
  // reports the failure.
  return about.errorCode == kOk ? 0 : Fail(argv[2], about.errorCode);
}

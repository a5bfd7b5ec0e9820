/*
 * Runs the tasks of a template on an image and gathers their barcodes into one result. The
 * constructor parses the template and readies a task object for each target task; the reading
 * methods make a region and hand it to Run, which executes the tasks one after another. Unless
 * scheduling is inline, localisation gets its own thread, while the caller and a helper execute
 * the decoding work taken from the task output.
 */
#include "support/router.h"

#include <atomic>
#include <stdexcept>
#include <thread>

#include "quorvex/router_interface.h"
#include "settings/task_setting.h"

namespace quorvex::test {
namespace {

// Suspend blocks the calling thread on its token until Resume wakes that token from another
// thread.
class BlockingController final : public ThreadSuspensionController {
 public:
  explicit BlockingController(bool waitsForEachArea) : m_waitsForEachArea(waitsForEachArea) {}

  void Suspend(ThreadSuspendToken& token) override { token.Wait(); }
  void Resume(ThreadSuspendToken& token) override { token.Wake(); }
  bool WaitsForEachArea() const override { return m_waitsForEachArea; }

 private:
  bool m_waitsForEachArea;
};

void RunWork(const std::vector<QVWorkOutputAtom>& atoms, QVSemaphore& semaphore) {
  // Both threads draw indices from one counter, so each atom is executed once, by whichever thread
  // is free.
  std::atomic<size_t> next = 0;
  const auto serve = [&] {
    for (size_t i = next++; i < atoms.size(); i = next++)
      atoms[i].output->GetWorkObject().ExecuteTask(atoms[i].output.get(), &semaphore);
  };
  // Joins when it goes out of scope, so RunWork returns only after the last atom is done. It must
  // be declared after next and serve, which it uses.
  const std::jthread helper(serve);
  serve();
}

// Decodes on two threads while localisation runs on a third.
int RunScheduled(QV_CommonTaskObject& task, QVTaskOutput& output, QVSemaphore& semaphore, bool waitsForEachArea,
                 const std::function<void(const QVSourceImageObject&)>& beforeDecoding) {
  const auto runWork = [&](std::vector<QVWorkOutputAtom> atoms) {
    if (beforeDecoding && !atoms.empty()) beforeDecoding(*output.GetRegion()->GetSourceImageObject());
    RunWork(atoms, semaphore);
  };
  BlockingController controller(waitsForEachArea);
  QVWorkOutput work(output, task, &controller);
  // A plain int is enough: the localisation thread writes it, and it is read only after the join.
  int status = kOk;
  std::atomic<bool> isLocating = true;
  std::thread localization([&] {
    status = task.ExecuteTask(&work, &semaphore);
    // Cleared before the semaphore is raised. The other way round, the loop could wake, still see
    // true and block in Consume with nobody left to wake it.
    isLocating = false;
    semaphore.Produce();
  });
  while (isLocating) {
    semaphore.Consume();
    runWork(output.TakeWork());
  }
  localization.join();
  // Picks up what was queued after the loop's last TakeWork.
  runWork(output.TakeWork());
  runWork(output.TakeRemainWork());
  return status;
}

}  // namespace

std::vector<std::string> Capture::Texts() const {
  std::vector<std::string> texts;
  for (const auto* item : items) texts.emplace_back(item->GetText());
  return texts;
}

Router::Router(const std::string& templateJson, CAbstractIntermediateResultReceiver* receiver) {
  const auto parameters = MakeRef<QV_QPWParameter>();
  if (parameters->InitParameterFromString(templateJson) != kOk ||
      QCR_CreateParameters(parameters.get(), QV_QPWParameter::kEveryTemplate, nullptr, 0) != kOk) {
    throw std::runtime_error(parameters->GetErrorString());
  }
  if (receiver) m_receivers.Add(*receiver);

  m_graph.emplace(parameters, *FindTemplateSetting(*parameters, ""));
  for (QVTargetTaskSetting& task : m_graph->GetTasks()) {
    int status = kOk;
    QCR_BarcodeReaderTaskSetting* setting = nullptr;
    QCR_ReadTaskSetting(parameters.get(), &task, &status, &setting);
    task.taskObject = QCR_CreateTaskAlgEntity();
    if (receiver) task.taskObject->SetIntermediateResultReceivers(&m_receivers);
    if (status == kOk) status = task.taskObject->InitTaskSetting(setting, task.targetName, task.taskName);
    if (status != kOk) throw std::runtime_error(QC_GetErrorString(status));
  }
}

Capture Router::Read(const QVMatrix& image, Scheduling scheduling,
                     const std::function<void(const QVSourceImageObject&)>& beforeDecoding) {
  QVDataManagerPool pool;
  return Run(m_graph->CreateRootRegion(image, pool), scheduling, beforeDecoding);
}

Capture Router::ReadPart(const QVMatrix& image, const QVRect& part) {
  QVDataManagerPool pool;
  // The translation takes image coordinates to those of the crop: with a part at (100, 50), the
  // image point (120, 60) becomes (20, 10).
  const auto crop = MakeRef<QVRegionImageInfo>(image.Crop(part), Matrix3::Translation(-part.x, -part.y));
  const auto source = m_graph->CreateRootRegion(image, pool)->GetSourceImageObject();
  return Run(MakeRef<QVRegionObject>(source, crop), Scheduling::Inline);
}

Capture Router::ReadPage(const QVImageData& page) {
  QVDataManagerPool pool;
  return Run(m_graph->CreateRootRegion(page, pool), Scheduling::Inline);
}

Capture Router::Run(const QVRef<QVRegionObject>& region, Scheduling scheduling,
                    const std::function<void(const QVSourceImageObject&)>& beforeDecoding) {
  ResultImpBase about;
  about.sourceImageHashId = std::to_string(region->GetSourceImageObject()->GetHashID());
  for (const QVTargetTaskSetting& task : m_graph->GetTasks()) {
    QVTaskOutput output(region, task.targetName, task.taskName);
    QVSemaphore semaphore;
    QVWorkOutput work(output, *task.taskObject);
    const int status =
        scheduling == Scheduling::Inline
            ? task.taskObject->ExecuteTask(&work, &semaphore)
            : RunScheduled(*task.taskObject, output, semaphore, scheduling == Scheduling::Lockstep, beforeDecoding);
    // A failing task does not stop the others. Its results are still collected, and the last
    // failure is the code reported.
    if (status != kOk) about.errorCode = status;
    task.taskObject->DealTaskResults(&output, &semaphore);
    for (const auto& result : output.GetResults()) {
      const QVRef<QPWItemBase> item = QCR_CreateBarcodeResultItem(result.get());
      if (!item) continue;
      item->taskName = task.taskName;
      about.items.push_back(item);
    }
  }
  Capture capture{QCR_CreateDecodedBarcodesResult(&about.items, &about)};
  // These are bare pointers into the result, so they are valid only while an owner, here or in a
  // copy of the Capture, keeps it alive.
  for (int i = 0; i < capture.Result().GetItemsCount(); ++i) capture.items.push_back(capture.Result()[i]);
  return capture;
}

}  // namespace quorvex::test

#pragma once

#include "localization/code_area_decoder.h"
#include "platform/pipeline/phase_cache.h"
#include "platform/pipeline/result_unit.h"
#include "platform/pipeline/task_output.h"
#include "settings/task_setting.h"

namespace quorvex::test {

// The surroundings of one localisation run: one image, one task, no earlier result, all the time there is.
class NoWork final : public QV_WorkObjectBase {
 public:
  int ExecuteTask(QVWorkOutput*, QVSemaphore*) override { return 0; }
  QVRef<WorkModesStateObject> InitWorkModes(QVRegionObject&) const override { return nullptr; }
};

// One image with the output of its task, no time limit when `timeoutMilliseconds` is 0.
struct ImageTask {
  explicit ImageTask(const QVMatrix& image, int timeoutMilliseconds = 0)
      : source(MakeRef<QVSourceImageObject>(image, &pool, timeoutMilliseconds)),
        task(MakeRef<QVRegionObject>(source, source->GetImageInfo()), "image", "read"),
        work(task, noWork),
        output{work} {}

  QVDataManagerPool pool;
  QVRef<QVSourceImageObject> source;
  QVTaskOutput task;
  NoWork noWork;
  QVWorkOutput work;
  SectionOutputStruct output;
};

class NoSection final : public QVSectionProcessorBase {
 public:
  NoSection(const QV_TaskSettingBase& setting, const QVParameterTree& tree, SectionStopQuery stopQuery = nullptr)
      : QVSectionProcessorBase(setting, QVParameterTreeView(tree, ""), stopQuery) {}
  int ExecuteSection(const QVRef<QVRegionObject>&, QVRef<SectionResultUnitBase>&, SectionOutputStruct&, bool) override {
    return 0;
  }
};

class NoUnit final : public SectionResultUnitBase {
 public:
  using SectionResultUnitBase::SectionResultUnitBase;
  CIntermediateResultUnit* AsUnit() override { return nullptr; }
};

struct LocalizationRun {
  // No time limit when `timeoutMilliseconds` is 0; the section asks `stopQuery` whether to stop, where one is given.
  // With a controller, decoding is offered to a scheduler instead of running inline.
  explicit LocalizationRun(const QVMatrix& image = QVMatrix(400, 400, kPaper), int timeoutMilliseconds = 0,
                           SectionStopQuery stopQuery = nullptr, ThreadSuspensionController* controller = nullptr)
      : source(MakeRef<QVSourceImageObject>(image, &pool, timeoutMilliseconds)),
        region(MakeRef<QVRegionObject>(source, source->GetImageInfo())),
        task(region, "image", "read"),
        work(task, noWork, controller),
        output{work},
        tree("image", "read", SectionType::BarcodeLocalization),
        section(setting, tree, stopQuery),
        unit(MakeRef<NoUnit>("unit", source, source->GetImageInfo())),
        decoder(section, setting, region, output, *SourceImagePhaseCache::GetFromCachePool(*source), *unit) {}

  QVDataManagerPool pool;
  QVRef<QVSourceImageObject> source;
  QVRef<QVRegionObject> region;
  QVTaskOutput task;
  NoWork noWork;
  QVWorkOutput work;
  SectionOutputStruct output;
  QCR_BarcodeReaderTaskSetting setting;
  QVParameterTree tree;
  NoSection section;
  QVRef<NoUnit> unit;
  qcr::QCR_CodeAreaDecoder decoder;
};

}  // namespace quorvex::test

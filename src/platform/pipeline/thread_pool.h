#pragma once

#include <functional>

namespace quorvex {

class ThreadPoolManager {
 public:
  struct Slice {
    int begin = 0;
    int end = 0;  // Exclusive.
  };

  // The share of [0, total) that one of `taskCount` tasks gets. Slices are in order, and only the last ones are empty.
  // The two bounds come back as one record rather than through two out-arguments.
  static Slice GetTaskBeginEndId(int taskIndex, int taskCount, int total);

  // Calls task(0) to task(taskCount - 1), on several threads where it can, and returns when all have run
  // (`ExecuteOpencvParalTasks` in the platform's own name). An exception of a task is thrown again here. The tasks are
  // one callable given their index, not a list of task objects (no `FuncTask` is made): every caller runs the same
  // work over slices.
  static void ExecuteParallelTasks(int taskCount, const std::function<void(int taskIndex)>& task);
};

}  // namespace quorvex

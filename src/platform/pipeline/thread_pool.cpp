/*
 * Spreads the indexed tasks of a call over shared threads and the calling thread. A call queues a
 * batch that lives on its own stack, claims indexes until none is left, and then waits for those
 * still running elsewhere. One mutex guards the queue and the batch counters and is released while
 * a task runs, so a task may itself start a batch.
 */
#include "platform/pipeline/thread_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvex {
namespace {

// The tasks of one call. Guarded by the pool's mutex.
struct Batch {
  const std::function<void(int)>& task;
  int count;
  int started = 0;
  int finished = 0;
  std::exception_ptr failure;
};

// Threads are started when a batch first needs them. The caller works on its own batch too, so a batch ends even
// while every pool thread is busy.
class Pool {
 public:
  ~Pool() {
    {
      std::lock_guard lock(m_mutex);
      m_closing = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads) thread.join();
  }

  void Run(Batch& batch) {
    std::unique_lock lock(m_mutex);
    // With 8 tasks and 4 hardware threads this gives min(7, 4) = 4 helpers beside the caller; a
    // single task, or an unknown thread count of 0, gives none.
    const size_t helpers = std::min<size_t>(batch.count - 1, std::thread::hardware_concurrency());
    while (m_threads.size() < helpers) m_threads.emplace_back([this] { Serve(); });
    // Queued after the threads are started, so that a failed start leaves no pointer to this batch
    // behind.
    m_open.push_back(&batch);
    m_changed.notify_all();
    while (batch.started < batch.count) RunNextTask(batch, lock);
    m_changed.wait(lock, [&batch] { return batch.finished == batch.count; });
  }

 private:
  void Serve() {
    std::unique_lock lock(m_mutex);
    while (true) {
      m_changed.wait(lock, [this] { return m_closing || !m_open.empty(); });
      if (m_closing) return;
      RunNextTask(*m_open.front(), lock);
    }
  }

  void RunNextTask(Batch& batch, std::unique_lock<std::mutex>& lock) {
    const int index = batch.started++;
    // Off the queue with its last claim, so no pool thread claims an index past the end.
    if (batch.started == batch.count) std::erase(m_open, &batch);
    lock.unlock();
    std::exception_ptr failure;
    try {
      batch.task(index);
    } catch (...) {
      failure = std::current_exception();
    }
    lock.lock();
    // The remaining tasks still run; of several failures, the last one recorded is kept.
    if (failure) batch.failure = failure;
    if (++batch.finished == batch.count) m_changed.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<Batch*> m_open;  // Those with tasks that have not started.
  std::vector<std::thread> m_threads;
  bool m_closing = false;
};

}  // namespace

ThreadPoolManager::Slice ThreadPoolManager::GetTaskBeginEndId(int taskIndex, int taskCount, int total) {
  taskCount = std::max(taskCount, 1);
  // The first total % taskCount slices get one more: 10 over 4 tasks begin at 0, 3, 6 and 8.
  const auto beginOf = [&](int index) { return index * (total / taskCount) + std::min(index, total % taskCount); };
  return {beginOf(taskIndex), beginOf(taskIndex + 1)};
}

void ThreadPoolManager::ExecuteParallelTasks(int taskCount, const std::function<void(int)>& task) {
  if (taskCount <= 0) return;
  static Pool pool;
  Batch batch{task, taskCount};
  pool.Run(batch);
  if (batch.failure) std::rethrow_exception(batch.failure);
}

}  // namespace quorvex

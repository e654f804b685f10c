#pragma once

#include <pthread.h>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace vornal::support {

// Threads started on the way and joined together. They get a small stack (they
// make a file's text or wait for the disk): the default 8 MiB stack is mapped
// for every thread and, past the C library's small cache of stacks, unmapped
// again with a flush of every core's address translations, which on a virtual
// machine costs more than the thread. Tasks keep large buffers on the heap.
class HelperThreads {
 public:
  HelperThreads() = default;
  HelperThreads(const HelperThreads&) = delete;
  HelperThreads& operator=(const HelperThreads&) = delete;
  ~HelperThreads() { joinAll(); }

  // Runs task on a new thread; false when no thread could be had (the caller
  // then does the work itself).
  bool start(std::function<void()> task);
  void joinAll();

 private:
  struct Running {
    pthread_t thread;
    std::unique_ptr<std::function<void()>> task;
  };
  std::mutex mutex_;
  std::vector<Running> threads_;
};

}  // namespace vornal::support

/*
 * Starts each task on its own pthread with a 256 KiB stack, keeping the task's function on the
 * heap beside the thread's handle until joinAll joins every thread and frees them; the mutex
 * guards that list.
 */
#include "support/helper_threads.h"

#include <cstddef>
#include <new>
#include <utility>

namespace vornal::support {

namespace {

constexpr std::size_t kHelperStackBytes = std::size_t{256} << 10;

extern "C" void* runHelperTask(void* task) {
  (*static_cast<std::function<void()>*>(task))();
  return nullptr;
}

}  // namespace

bool HelperThreads::start(std::function<void()> task) {
  try {
    auto owned = std::make_unique<std::function<void()>>(std::move(task));
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return false;
    static_cast<void>(::pthread_attr_setstacksize(&attributes, kHelperStackBytes));
    const std::lock_guard lock(mutex_);
    // Reserved before the thread exists, so the push_back below cannot fail while the thread
    // already uses owned.
    threads_.reserve(threads_.size() + 1);
    pthread_t thread{};
    const int error = ::pthread_create(&thread, &attributes, runHelperTask, owned.get());
    ::pthread_attr_destroy(&attributes);
    if (error != 0) return false;
    threads_.push_back({thread, std::move(owned)});
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void HelperThreads::joinAll() {
  const std::lock_guard lock(mutex_);
  for (Running& running : threads_) ::pthread_join(running.thread, nullptr);
  threads_.clear();
}

}  // namespace vornal::support

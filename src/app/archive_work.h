#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include <QString>

class QWidget;

namespace vornal::archive {
class Archive;
}

namespace vornal::app {

// What a job off the window's thread and the window share: how far it is,
// and whether the user asked it to stop.
struct WorkProgress {
  std::atomic<std::int64_t> done{0};
  std::atomic<std::int64_t> total{0};  // 0: unknown
  std::atomic<bool> cancelled{false};

  // The job's connection while it works on it: Cancel interrupts the
  // statement running there (a silent server's included), which then ends
  // with ArchiveCancelled. Attached until the guard goes.
  class Attached {
   public:
    Attached(WorkProgress& progress, archive::Archive& archive);
    ~Attached();
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

   private:
    WorkProgress& progress_;
  };
  // Sets `cancelled` and interrupts the attached connection, if any.
  void cancel();

 private:
  std::mutex mutex_;
  archive::Archive* archive_ = nullptr;
};

enum class WorkEnd {
  Finished,   // the job has ended without Cancel
  Cancelled,  // Cancel was pressed (with OnCancel::WaitForJob: the job has ended)
  Abandoned,  // the wait ended otherwise (the program quits) and the job runs on,
              // cancelled: its result must not be looked at
};

// How Cancel ends the wait.
enum class OnCancel {
  // At once: the job is left to run out on its own and its result is not
  // looked at (reading, where nothing needs undoing).
  Abandon,
  // Once the job has ended: it sees `cancelled` and undoes what it did (a
  // transaction rolled back). Finished when it had got past undoing.
  WaitForJob,
};

// Runs `job` on a thread of its own while the window's thread goes on
// answering: a window-modal progress dialog titled `label` (shown once the
// job takes longer than a moment) with a Cancel button, which Escape presses
// too. Returns once the job has ended, or on Cancel as `onCancel` says. The
// job must keep what it writes in objects it shares (shared_ptr): after an
// abandoning Cancel it outlives this call.
WorkEnd runOffWindowThread(QWidget* parent, const QString& label, OnCancel onCancel,
                           std::function<void(WorkProgress&)> job);

}  // namespace vornal::app

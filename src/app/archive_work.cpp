#include "app/archive_work.h"

#include <memory>
#include <thread>

#include "archive/archive.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

namespace vornal::app {

namespace {

// The window looks in this often: well within the tenth of a second a user
// notices, and next to nothing for the window's thread.
constexpr int kLookEveryMs = 40;
// A job quicker than this shows no dialog at all.
constexpr int kDialogAfterMs = 400;
// The dialog's bar in steps, whatever the job counts.
constexpr int kBarSteps = 1000;

struct Shared {
  WorkProgress progress;
  std::atomic<bool> ended{false};
};

}  // namespace

WorkProgress::Attached::Attached(WorkProgress& progress, archive::Archive& archive) : progress_(progress) {
  const std::lock_guard lock(progress_.mutex_);
  progress_.archive_ = &archive;
  // A Cancel just before the connection was there stops it at once.
  if (progress_.cancelled) archive.interrupt();
}

WorkProgress::Attached::~Attached() {
  const std::lock_guard lock(progress_.mutex_);
  progress_.archive_ = nullptr;
}

void WorkProgress::cancel() {
  const std::lock_guard lock(mutex_);
  cancelled = true;
  if (archive_ != nullptr) archive_->interrupt();
}

WorkEnd runOffWindowThread(QWidget* parent, const QString& label, OnCancel onCancel,
                           std::function<void(WorkProgress&)> job) {
  auto shared = std::make_shared<Shared>();
  std::thread([shared, job = std::move(job)] {
    job(shared->progress);
    shared->ended.store(true, std::memory_order_release);
  }).detach();

  QProgressDialog dialog(label, QStringLiteral("Cancel"), 0, 0, parent);
  dialog.setObjectName(QStringLiteral("ArchiveProgress"));
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(kDialogAfterMs);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);

  // The dialog's own timer shows it only once its value moves, which a job
  // that waits on a silent server never does.
  QTimer::singleShot(kDialogAfterMs, &dialog, [&dialog, shared] {
    if (!shared->ended.load(std::memory_order_acquire)) dialog.show();
  });

  QEventLoop loop;
  bool cancelled = false;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, &loop, [&] {
    if (shared->ended.load(std::memory_order_acquire)) {
      loop.quit();
      return;
    }
    const std::int64_t total = shared->progress.total;
    if (total > 0 && !cancelled) {
      const std::int64_t done = shared->progress.done;
      dialog.setMaximum(kBarSteps);
      dialog.setValue(static_cast<int>(std::min<std::int64_t>(done, total) * kBarSteps / total));
    }
  });
  const auto cancel = [&] {
    if (cancelled) return;
    cancelled = true;
    shared->progress.cancel();
    if (onCancel == OnCancel::Abandon) {
      loop.quit();
      return;
    }
    // The dialog stays until the job has undone its work.
    dialog.setLabelText(label + QStringLiteral(" \u2013 cancelling"));
    dialog.setCancelButton(nullptr);
    dialog.show();
  };
  QObject::connect(&dialog, &QProgressDialog::canceled, &loop, cancel);
  // Escape rejects the dialog without a cancel of its own.
  QObject::connect(&dialog, &QDialog::rejected, &loop, cancel);
  look.start(kLookEveryMs);
  loop.exec();
  look.stop();
  const bool ended = shared->ended.load(std::memory_order_acquire);
  if (cancelled && (ended || onCancel == OnCancel::Abandon)) return WorkEnd::Cancelled;
  if (ended) return WorkEnd::Finished;
  shared->progress.cancel();
  return WorkEnd::Abandoned;
}

}  // namespace vornal::app

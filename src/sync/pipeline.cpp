#include "sync/pipeline.h"

#include <stop_token>
#include <thread>

#include "sync/checker.h"
#include "sync/reader.h"
#include "sync/writer.h"

std::shared_ptr<RunBufferPool> Pipeline::MakePool() {
  return std::make_shared<RunBufferPool>(kMaxRunBlocks * zarquin::kBlockSize,
                                         copy::kMemoryBudget);
}

Pipeline::Pipeline(std::shared_ptr<RunBufferPool> pool)
    : pool_(pool ? std::move(pool) : MakePool()) {}

std::exception_ptr Pipeline::Run(const CopyJob& job) {
  read_queue_.Reset();
  write_queue_.Reset();
  pool_->Reset();
  {
    platform::MutexLock lock(&mutex_);
    first_error_ = nullptr;
  }
  // Called at once when the stop was requested already; deregistered (and waited for, if
  // it runs just then on another thread) when Run returns.
  std::stop_callback abort_on_stop(job.stop, [this] { Abort(); });

  Reader reader(job, *pool_, read_queue_);
  Checker checker(job, read_queue_, write_queue_);
  Writer writer(job, write_queue_);
  {
    auto start = [this](auto& stage) {
      return std::jthread([this, &stage] {
        try {
          stage.Run();
        } catch (...) {
          Fail(std::current_exception());
        }
      });
    };
    // Joined when they go out of scope. A stage that cannot start ends the others.
    std::jthread threads[3];
    try {
      threads[0] = start(reader);
      threads[1] = start(checker);
      threads[2] = start(writer);
    } catch (...) {
      Fail(std::current_exception());
    }
  }
  platform::MutexLock lock(&mutex_);
  return first_error_;
}

void Pipeline::Abort() {
  read_queue_.Abort();
  write_queue_.Abort();
  pool_->Abort();
}

void Pipeline::Fail(std::exception_ptr error) {
  {
    platform::MutexLock lock(&mutex_);
    if (!first_error_) first_error_ = std::move(error);
  }
  Abort();
}

#include "util/directory_walk.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "util/cores.hpp"
#include "util/path.hpp"

namespace orvak::util {
namespace {

// Below this many entries a directory is examined on the walking thread alone: waking another
// thread costs more than it saves.
constexpr size_t kSpreadFrom = 32;
// Entries an examiner takes at a time.
constexpr size_t kBatch = 16;

// The threads that examine the entries of one large directory at a time beside the walking
// thread. They start at the first such directory and end with the walk.
class Examiners {
 public:
  explicit Examiners(size_t count) : count_(count) {}
  ~Examiners() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  Examiners(const Examiners&) = delete;
  Examiners& operator=(const Examiners&) = delete;

  // Runs `examine` for every index below `count`; the calling thread takes part.
  void spread(size_t count, const std::function<void(size_t)>& examine) {
    if (count_ == 0 || count < kSpreadFrom) {
      for (size_t i = 0; i < count; ++i) examine(i);
      return;
    }
    while (threads_.size() < count_) threads_.emplace_back([this] { serve(); });
    {
      std::lock_guard lock(mu_);
      job_ = &examine;
      jobSize_ = count;
      next_.store(0);
      ++generation_;
    }
    wake_.notify_all();
    drain(examine, count);
    std::unique_lock lock(mu_);
    job_ = nullptr;  // an examiner that wakes from now on has nothing to do
    done_.wait(lock, [this] { return busy_ == 0; });
  }

 private:
  void drain(const std::function<void(size_t)>& examine, size_t count) {
    while (true) {
      size_t first = next_.fetch_add(kBatch);
      if (first >= count) return;
      size_t end = std::min(first + kBatch, count);
      for (size_t i = first; i < end; ++i) examine(i);
    }
  }

  void serve() {
    uint64_t seen = 0;
    std::unique_lock lock(mu_);
    while (true) {
      wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
      if (stopping_) return;
      seen = generation_;
      if (job_ == nullptr) continue;
      const std::function<void(size_t)>* job = job_;
      size_t count = jobSize_;
      ++busy_;
      lock.unlock();
      drain(*job, count);
      lock.lock();
      if (--busy_ == 0) done_.notify_all();
    }
  }

  const size_t count_;
  std::vector<std::thread> threads_;  // the walking thread's alone
  std::atomic<size_t> next_{0};       // the next index to take in the current job
  // mu_ guards the fields below.
  std::mutex mu_;
  std::condition_variable wake_;                      // a job was posted, or the walk ends
  std::condition_variable done_;                      // busy_ fell to 0
  const std::function<void(size_t)>* job_ = nullptr;  // the current job; null between jobs
  size_t jobSize_ = 0;
  uint64_t generation_ = 0;  // counts the jobs posted
  size_t busy_ = 0;          // examiners inside the current job
  bool stopping_ = false;
};

struct Walker {
  const WalkFunc& fn;
  const EnterFunc& enter;
  bool checkReadability;
  SpreadFunc spread;

  Status walk(std::string path, const FileStatus& status, const Status& readable) {
    if (!status.isDir()) return fn(WalkEntry{std::move(path), status, readable}, std::nullopt);

    // All entries are read before the directory is reported, so an unreadable directory is
    // reported once, with its error.
    auto entries = readDirEntries(path, checkReadability, spread);
    if (!entries) return fn(WalkEntry{path, {}, {}}, entries.error());
    if (auto s = fn(WalkEntry{path, status, {}}, std::nullopt); !s) return s;

    // std::string compares as unsigned bytes.
    std::sort(entries->begin(), entries->end(),
              [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
    std::string prefix = childPathPrefix(path);
    for (const DirEntry& entry : *entries) {
      std::string child = prefix + entry.name;  // joinPath(path, entry.name)
      const auto& childStatus = entry.status;
      if (childStatus && childStatus->isDir() && enter &&
          !enter(WalkEntry{child, *childStatus, {}}))
        continue;
      Status s = childStatus ? walk(std::move(child), *childStatus, entry.readable)
                             : fn(WalkEntry{std::move(child), {}, {}}, childStatus.error());
      if (!s) return s;
    }
    return {};
  }
};

}  // namespace

size_t defaultExaminers() {
  unsigned cores = availableCores();
  return std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, 3);
}

Status walkDirectory(const std::string& root, const WalkFunc& fn, const EnterFunc& enter,
                     const WalkOptions& options) {
  auto status = lstatPath(root);
  if (!status) return fn(WalkEntry{root, {}, {}}, status.error());
  Examiners examiners(options.examiners);
  Walker walker{fn, enter, options.checkReadability, nullptr};
  if (options.examiners > 0) {
    walker.spread = [&examiners](size_t count, const std::function<void(size_t)>& examine) {
      examiners.spread(count, examine);
    };
  }
  Status readable;
  if (options.checkReadability && status->kind == FileKind::Regular) readable = checkReadable(root);
  return walker.walk(root, *status, readable);
}

}  // namespace orvak::util

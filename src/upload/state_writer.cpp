#include "upload/state_writer.hpp"

#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "util/atomic_file.hpp"
#include "util/path.hpp"

namespace orvak::upload {
namespace {

std::filesystem::path nativePath(const std::string& utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

constexpr std::string_view kStateSuffix = ".upload-state.json";

}  // namespace

int64_t removeOldStates(const std::string& stateDir, std::chrono::hours maxAge,
                        std::unordered_set<std::string>* kept) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(nativePath(stateDir), ec);
  if (ec) return 0;
  const auto oldest = fs::file_time_type::clock::now() - maxAge;
  int64_t removed = 0;
  for (const auto& entry : it) {
    std::u8string name = entry.path().filename().u8string();
    if (!std::u8string_view(name).ends_with(reinterpret_cast<const char8_t*>(kStateSuffix.data())))
      continue;
    if (!entry.is_regular_file(ec)) continue;
    auto changed = entry.last_write_time(ec);
    if (ec || changed >= oldest) {
      if (kept != nullptr) kept->emplace(reinterpret_cast<const char*>(name.data()), name.size());
      continue;
    }
    if (fs::remove(entry.path(), ec)) ++removed;
  }
  return removed;
}

StateWriter::StateWriter(std::string stateDir, std::chrono::milliseconds pause)
    : dir_(std::move(stateDir)), pause_(pause), thread_([this] { run(); }) {}

StateWriter::~StateWriter() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void StateWriter::save(const UploadState& state) {
  // The copy is made before taking the lock, which 32 workers share: under it the state only
  // moves into place.
  std::map<std::string, UploadState> one;
  one.emplace(stateFileName(state.filePath, state.buildID), state);
  auto node = one.extract(one.begin());
  bool wake = false;
  {
    std::lock_guard lock(mu_);
    // Only the first state handed to an idle writer wakes it: during its pause or a round the
    // writer takes what is pending when it gets there, so waking it for each state would cost
    // every save a wake-up of the writer thread for nothing.
    wake = idle_ && pending_.empty();
    if (auto it = pending_.find(node.key()); it != pending_.end()) {
      std::swap(it->second, node.mapped());  // the superseded state is freed after the lock
    } else {
      pending_.insert(std::move(node));
    }
    ++handed_;
  }
  if (wake) wake_.notify_all();
}

void StateWriter::flush() {
  std::unique_lock lock(mu_);
  const uint64_t target = handed_;
  ++flushers_;
  wake_.notify_all();
  written_.wait(lock, [&] { return done_ >= target; });
  --flushers_;
}

int64_t StateWriter::writes() const {
  std::lock_guard lock(mu_);
  return writes_;
}

void StateWriter::run() {
  std::unique_lock lock(mu_);
  while (true) {
    idle_ = true;
    wake_.wait(lock, [this] { return !pending_.empty() || closing_; });
    idle_ = false;
    if (pending_.empty()) return;  // closing, nothing left
    auto round = std::move(pending_);
    pending_.clear();
    const uint64_t upTo = handed_;
    lock.unlock();
    // A state that can't be written never stops an upload.
    for (const auto& [name, state] : round) {
      (void)util::writeFileAtomic(util::joinPath(dir_, name), encodeUploadState(state), 0600,
                                  /*keepExistingMode=*/false, /*durable=*/false);
    }
    lock.lock();
    writes_ += static_cast<int64_t>(round.size());
    done_ = upTo;
    written_.notify_all();
    // The pause lets a file's next states replace each other before the next round.
    wake_.wait_for(lock, pause_, [this] { return closing_ || flushers_ > 0; });
  }
}

}  // namespace orvak::upload

// The floor of a build upload's per-file cost: for every file of a folder, the two requests an
// upload needs (the upload parameters from the cloud-builds service, then the PUT of the file
// to the presigned URL they name), on kept-alive connections, and nothing else: no build
// record, no registration, no checksum, no console, no state. It drives up to --transfers
// files at once through one libcurl multi handle on one thread.
//
//   bench_floor --cloud-builds URL --token TOKEN --build-id ID --transfers 32 FOLDER
//
// Exits 1 when any request fails or answers outside 200-299.

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// Walks the folder into a list of files, then works through it with a fixed set of slots, each
// reusing one easy handle for the whole run. A slot fetches the parameters of its file, sends the
// PUT to the URL they name, and takes the next file. The loop in run() drives this: each finished
// transfer decides what its slot does next. The first failure stops new work, and the loop ends
// once the transfers in flight have drained.
struct File {
  std::string path;          // on disk
  std::string relativePath;  // in the build, with '/'
  int64_t size = 0;
};

// State of one transfer at a time. libcurl holds pointers to the slot and its header list, so both
// must stay in place while the transfer runs.
struct Slot {
  CURL* easy = nullptr;
  const File* file = nullptr;
  bool putting = false;  // the PUT of the file, after its parameters
  std::string answer;
  curl_slist* headers = nullptr;
  int fd = -1;
  int64_t offset = 0;
};

// Percent-encodes a query value, slashes included: "a b/c" becomes "a%20b%2Fc". libcurl allocates
// the result, so it is copied and then released with curl_free.
std::string escape(CURL* easy, const std::string& text) {
  char* e = curl_easy_escape(easy, text.c_str(), static_cast<int>(text.size()));
  std::string out(e);
  curl_free(e);
  return out;
}

// Called once per piece of the answer, hence the append. Returning any other count than the one
// received would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<Slot*>(user)->answer.append(data, size * count);
  return size * count;
}

size_t readBody(char* buffer, size_t size, size_t count, void* user) {
  auto* slot = static_cast<Slot*>(user);
  // pread takes its position from the slot, so offset must advance by what was read. At the end of
  // the file it returns 0, which tells libcurl the body is finished.
  ssize_t n = pread(slot->fd, buffer, size * count, slot->offset);
  if (n < 0) return CURL_READFUNC_ABORT;
  slot->offset += n;
  return static_cast<size_t>(n);
}

struct Options {
  std::string cloudBuilds, token, buildID, folder;
  int transfers = 32;
};

class Floor {
 public:
  Floor(const Options& options, std::vector<File> files)
      : options_(options), files_(std::move(files)) {
    multi_ = curl_multi_init();
    // Room for two kept connections per slot, as a slot may alternate between the service and the
    // storage host: 32 transfers give 64.
    curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, static_cast<long>(options.transfers * 2));
    auth_ = "Authorization: Bearer " + options.token;
  }

  ~Floor() {
    for (auto& s : slots_) curl_easy_cleanup(s.easy);
    curl_multi_cleanup(multi_);
  }

  bool run() {
    // Sized once, before any address is taken: the handles keep pointers to the slots, and a later
    // resize could move them.
    slots_.resize(static_cast<size_t>(options_.transfers));
    for (auto& s : slots_) {
      s.easy = curl_easy_init();
      curl_easy_setopt(s.easy, CURLOPT_PRIVATE, &s);
      curl_easy_setopt(s.easy, CURLOPT_NOSIGNAL, 1L);
      // An empty string turns proxies off, including any set in the environment.
      curl_easy_setopt(s.easy, CURLOPT_PROXY, "");
      curl_easy_setopt(s.easy, CURLOPT_WRITEFUNCTION, &collect);
      curl_easy_setopt(s.easy, CURLOPT_WRITEDATA, &s);
      curl_easy_setopt(s.easy, CURLOPT_READFUNCTION, &readBody);
      curl_easy_setopt(s.easy, CURLOPT_READDATA, &s);
      startNext(s);
    }
    int running = 0;
    while (active_ > 0) {
      if (curl_multi_perform(multi_, &running) != CURLM_OK) return false;
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Slot* s = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &s);
        // Read before the handle is removed, because curl_multi_remove_handle invalidates msg.
        CURLcode result = msg->data.result;
        curl_multi_remove_handle(multi_, s->easy);
        --active_;
        long status = 0;
        curl_easy_getinfo(s->easy, CURLINFO_RESPONSE_CODE, &status);
        if (result != CURLE_OK || status < 200 || status > 299) {
          std::fprintf(stderr, "%s of %s: %s, status %ld\n", s->putting ? "PUT" : "params",
                       s->file->relativePath.c_str(), curl_easy_strerror(result), status);
          failed_ = true;
        }
        if (!failed_ && !s->putting) {
          // put() adds the same handle again for the second request. If it can't, it sets failed_
          // and leaves active_ lowered, so the loop can still end.
          put(*s);
        } else {
          finish(*s);
          if (!failed_) startNext(*s);
        }
      }
      // Sleeps until a socket is ready, for at most 1000 ms, instead of spinning.
      if (active_ > 0) curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    // An empty folder starts nothing and counts as success, since 0 files are done of 0.
    return !failed_ && done_ == files_.size();
  }

 private:
  void startNext(Slot& s) {
    // With no file left the slot stays idle and active_ isn't raised, which is how the loop in
    // run() comes to an end.
    if (next_ >= files_.size()) return;
    s.file = &files_[next_++];
    s.putting = false;
    s.answer.clear();
    std::string url = options_.cloudBuilds + "/s3/params?filename=" +
                      escape(s.easy, s.file->relativePath) +
                      "&metadata%5BbuildId%5D=" + escape(s.easy, options_.buildID) +
                      "&metadata%5BrelativePath%5D=" + escape(s.easy, s.file->relativePath) +
                      "&type=application%2Foctet-stream";
    // libcurl doesn't copy this list, so it is freed only after the transfer has left the multi
    // handle, in put() or finish().
    s.headers = curl_slist_append(nullptr, auth_.c_str());
    curl_easy_setopt(s.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(s.easy, CURLOPT_HTTPHEADER, s.headers);
    // Also clears the upload mode that the slot's previous PUT left on the handle.
    curl_easy_setopt(s.easy, CURLOPT_HTTPGET, 1L);
    curl_multi_add_handle(multi_, s.easy);
    ++active_;
  }

  void put(Slot& s) {
    curl_slist_free_all(s.headers);
    s.headers = nullptr;
    std::string url;
    try {
      // Throws when the answer isn't JSON, has no "url" or holds something other than text there;
      // each case ends up in the catch below.
      url = nlohmann::json::parse(s.answer).at("url").get<std::string>();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "params of %s: %s\n", s.file->relativePath.c_str(), e.what());
      failed_ = true;
      return;
    }
    s.putting = true;
    s.answer.clear();
    s.fd = open(s.file->path.c_str(), O_RDONLY | O_CLOEXEC);
    s.offset = 0;
    if (s.fd < 0) {
      std::perror(s.file->path.c_str());
      failed_ = true;
      return;
    }
    // A new list, so the bearer token goes to the cloud-builds service but not to the presigned
    // URL.
    s.headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
    // A header name with no value removes libcurl's own Expect header, so the PUT doesn't wait for
    // a 100 Continue.
    s.headers = curl_slist_append(s.headers, "Expect:");
    curl_easy_setopt(s.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(s.easy, CURLOPT_HTTPHEADER, s.headers);
    curl_easy_setopt(s.easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(s.easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(s.file->size));
    curl_multi_add_handle(multi_, s.easy);
    ++active_;
  }

  void finish(Slot& s) {
    // Also reached after a failed parameters request, which must not count as a file done.
    if (s.putting) ++done_;
    if (s.fd >= 0) close(s.fd);
    s.fd = -1;
    curl_slist_free_all(s.headers);
    s.headers = nullptr;
  }

  Options options_;
  std::vector<File> files_;
  CURLM* multi_ = nullptr;
  std::string auth_;
  std::vector<Slot> slots_;
  size_t next_ = 0;
  size_t done_ = 0;
  int active_ = 0;  // easy handles in the multi handle
  bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--cloud-builds") {
      options.cloudBuilds = value();
    } else if (a == "--token") {
      options.token = value();
    } else if (a == "--build-id") {
      options.buildID = value();
    } else if (a == "--transfers") {
      // atoi gives 0 for text that isn't a number; at least one slot is needed for any file to be
      // sent.
      options.transfers = std::max(1, std::atoi(value().c_str()));
    } else {
      options.folder = a;
    }
  }
  if (options.cloudBuilds.empty() || options.folder.empty()) {
    std::fprintf(stderr,
                 "usage: bench_floor --cloud-builds URL --token TOKEN --build-id ID "
                 "[--transfers N] FOLDER\n");
    return 2;
  }
  std::vector<File> files;
  namespace fs = std::filesystem;
  for (const auto& entry : fs::recursive_directory_iterator(options.folder)) {
    if (!entry.is_regular_file()) continue;
    files.push_back({entry.path().string(),
                     fs::relative(entry.path(), options.folder).generic_string(),
                     static_cast<int64_t>(entry.file_size())});
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  // The temporary Floor is destroyed at the end of this statement, so its handles are gone before
  // curl_global_cleanup runs.
  bool ok = Floor(options, std::move(files)).run();
  curl_global_cleanup();
  return ok ? 0 : 1;
}

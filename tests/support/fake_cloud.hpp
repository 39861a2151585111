#pragma once
// An in-process stand-in for the platform on 127.0.0.1: the session exchange, the builds API,
// the cloud-builds service and a presigned storage endpoint that keeps, for each object, its
// size and CRC-64/NVME. Knobs inject faults.

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/config.hpp"
#include "support/gate.hpp"
#include "support/test_server.hpp"

namespace orvak::testing {

// The game the command tests upload builds of.
inline const std::string kGame = "550e8400-e29b-41d4-a716-446655440000";

// `builds upload` of the folder with every value given (a major build of kGame), then `extra`.
inline std::vector<std::string> uploadArgsOf(const std::string& folder,
                                             const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"builds",        "upload",   "--game-id",         kGame,
                                   "--exec-path",   "game.exe", "--local-directory", folder,
                                   "--build-type",  "major",    "--game-version",    "1.2.3",
                                   "--sdk-version", "4.0.21"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

struct StoredObject {
  int64_t size = 0;
  uint64_t crc = 0;
  std::string contentType;
};

class FakeCloud {
 public:
  static constexpr const char* kAccessToken = "access-token-0123456789";
  static constexpr const char* kSessionToken = "session-token-abcdefghijkl";
  static constexpr const char* kBuildID = "build-0123456789";

  FakeCloud();
  // The handlers use the members below: the server stops (and its handlers finish) before they
  // go. A handler may still be running when a test ends, such as a storage request the client
  // gave up on after its deadline.
  ~FakeCloud() {
    storageGate.open();
    refusalGate.open();
    server.stop();
  }
  void start() { server.start(); }
  std::shared_ptr<config::Config> config() const;
  // The environment that points build/orvak at this server, with the access token unless told
  // otherwise; a test adds what its case needs (a time scale, TZ).
  std::map<std::string, std::string> cliEnv(bool withToken = true) const;

  std::map<std::string, StoredObject> objects() const;  // by key "<buildId>/<relative path>"

  TestServer server;

  // Faults. Each counter is consumed by matching requests.
  std::atomic<int> failStoragePuts{0};  // single PUTs answered with storageStatus
  std::atomic<int> failPartPuts{0};     // part PUTs answered with storageStatus
  int storageStatus = 500;
  std::string storageBody = "<Error><Code>InternalError</Code></Error>";
  std::atomic<bool> omitETag{false};  // part answers without ETag
  // The ETag header of part answers and the ETag the completion must list for them; "#" stands
  // for the part number.
  std::string partETag = "\"etag-#\"";
  std::string completedETag = "etag-#";
  std::atomic<bool> omitPartURL{false};  // part URL answers without "url"
  std::atomic<int> storageDelayMs{0};    // every storage request waits this long
  std::atomic<bool> holdStorage{false};  // storage requests wait until storageGate opens
  Gate storageGate;
  std::atomic<bool> holdRefusals{false};  // refused single PUTs wait until refusalGate opens
  Gate refusalGate;
  std::atomic<int> failRegistration{0};  // status for /register-build-files (0: ok)
  std::atomic<int> failUploadDone{0};
  std::atomic<int> failUploadFailed{0};
  std::atomic<int> failParams{0};  // upload-parameter calls answered with paramsStatus
  int paramsStatus = 503;
  std::atomic<int> expireSessions{0};  // upload-parameter calls answered 401 (session expired)
  std::atomic<int> failExchanges{0};   // session exchanges answered with exchangeStatus
  int exchangeStatus = 503;
  std::string createdBuildID = kBuildID;  // what build creation answers
  // Hostile answers. The session token the exchange answers (requests are still authorized by
  // kSessionToken); the upload ID and key multipart creation answers (empty: "upload-<n>" and
  // "<buildId>/<relative path>"); the method of single presigned requests; the scheme and
  // authority of the presigned storage URLs (empty: this server's) and their query.
  std::string sessionTokenAnswer = kSessionToken;
  std::string multipartUploadID;
  std::string multipartKey;
  std::string presignedMethod = "PUT";
  std::string presignedBase;
  std::string presignedQuery = "X-Amz-Signature=secret-sig";
  std::string authRefusalBody = "invalid access token";  // the session exchange's 401 body
  std::string registrationRefusalBody = "registration refused";
  // Storage PUTs of keys ending in the name fail this many more times (with storageStatus).
  void failFile(const std::string& name, int times);
  // PUTs of part n (of any upload) fail this many more times (with storageStatus).
  void failPart(int n, int times);
  // Part URL requests and completions answered with a status instead (each counter is
  // consumed by matching requests); a failed part PUT makes the service forget its upload, so
  // that its part URLs and its completion answer 404 NoSuchUpload from then on.
  std::atomic<int> failPartURLs{0};
  std::atomic<int> failURLsOfPart{0};  // every URL request of this part number, answered so
  int partURLStatus = 503;
  std::atomic<int> failCompletions{0};
  int completionStatus = 503;
  std::atomic<bool> forgetUploadOnPartFailure{false};

  // The builds API's answers for list and get: the list body, and the statuses that successive
  // gets of a build return (the last one repeats); getStatus 0 answers the build, else that
  // HTTP status.
  std::string listBody = R"({"data":[],"total":0})";
  // Runs as the build is created, before the answer: a test changes the build folder there,
  // between the upload's walk and its checksums. Set before start().
  std::function<void()> onBuildCreated;
  std::vector<std::string> buildStatuses = {"ready"};
  int getStatus = 0;
  std::string buildBody;  // when set, what every get of a build answers (status 200)
  std::atomic<int> gets{0};

  // Observations.
  std::atomic<int> partsInFlight{0};
  std::atomic<int> maxPartsInFlight{0};
  // Part PUTs wait (up to two seconds) until this many have been in flight at once, so a test
  // of parallel parts doesn't depend on how fast the machine is.
  std::atomic<int> awaitPartsInFlight{0};
  std::atomic<int> storageRequests{0};
  std::atomic<int> exchanges{0};  // session tokens handed out
  std::atomic<int> paramsRequests{0};

 private:
  mutable std::mutex mu_;
  std::map<std::string, StoredObject> objects_;               // guarded by mu_
  std::map<std::string, std::map<int, StoredObject>> parts_;  // guarded by mu_
  std::map<std::string, std::string> uploadKeys_;             // guarded by mu_
  int nextUpload_ = 0;                                        // guarded by mu_
  std::map<std::string, int> failFor_;                        // guarded by mu_
  std::map<int, int> failPart_;                               // guarded by mu_
  std::map<std::string, bool> forgotten_;                     // guarded by mu_
  bool consumePartFailure(int n);
  bool forgotten(const std::string& uploadId) const;
  bool consumeFailure(const std::string& key);
  std::string storageURL() const;  // presignedBase, else server.url()
};

}  // namespace orvak::testing

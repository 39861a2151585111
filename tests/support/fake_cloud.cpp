/*
 * Answers the requests of an upload over HTTP, from handlers the constructor registers on the
 * server. A client exchanges its access token for a session token, creates a build, asks for
 * presigned URLs and puts bodies to them. A single PUT lands in objects_ directly; parts gather in
 * parts_ under their upload ID until a completion joins them into one object. Handlers may run at
 * the same time on several threads, so the maps are used under mu_, and waits happen without
 * holding it.
 */
#include "support/fake_cloud.hpp"

#include <algorithm>
#include <cctype>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "checksum/crc64nvme.hpp"
#include "checksum/crc64nvme_combine.hpp"
#include "util/json_decode.hpp"
#include "util/json_text.hpp"
#include "util/url.hpp"

namespace orvak::testing {
namespace {

// The text with each "#" replaced by the number.
std::string numbered(const std::string& form, int n) {
  std::string out;
  // With n = 12, "etag-#" becomes "etag-12"; a form without "#" comes back unchanged.
  for (char c : form) out += c == '#' ? std::to_string(n) : std::string(1, c);
  return out;
}

// Every byte but the unreserved ones as %XX (the server decodes the path again).
std::string pathEscape(const std::string& text) {
  std::string out;
  // The bytes are taken as unsigned because isalnum is undefined for negative values, which the
  // bytes of UTF-8 names can be as plain char.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // A slash is escaped too, so the key "b1/a.txt" travels as the one segment "b1%2Fa.txt".
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// Takes one from a fault's counter when it has any left.
bool takeOne(std::atomic<int>& counter) {
  int left = counter.load();
  // A failed exchange reloads left, so the loop goes on with the current count. With one fault
  // left and two requests at once, one takes it and the other sees 0 and gets false.
  while (left > 0 && !counter.compare_exchange_weak(left, left - 1)) {
  }
  return left > 0;
}

bool authorized(const httplib::Request& req) {
  // A missing header reads as an empty string and is refused like a wrong token.
  return req.get_header_value("Authorization") == std::string("Bearer ") + FakeCloud::kSessionToken;
}

}  // namespace

namespace {
// Reads a storage request's body piece by piece into its size and checksum (nothing when the
// client broke off); the whole body is always read, so the connection stays usable whatever
// the answer.
std::optional<StoredObject> receive(const httplib::Request& req,
                                    const TestServer::BodyReader& read) {
  StoredObject body{0, 0, req.get_header_value("Content-Type")};
  bool whole = read([&body](const char* data, size_t length) {
    // The CRC so far is carried into each piece, so only the size and checksum are kept, not the
    // bytes.
    body.crc = checksum::crc64nvme(body.crc, data, length);
    body.size += static_cast<int64_t>(length);
    return true;
  });
  if (!whole) return std::nullopt;
  return body;
}
}  // namespace

// Only registers the routes; nothing is served until start(). Handlers read the knobs at each
// request, so a test may change the atomic ones while the server runs, but the plain strings and
// ints have no lock and must not change while a request may read them.
FakeCloud::FakeCloud() {
  server.get(
      "/api/v3/authentication/cli", [this](const httplib::Request& req, httplib::Response& res) {
        // The fault comes before the token check, so a request with a wrong token uses one up as
        // well, and a refused exchange isn't counted in exchanges.
        if (failExchanges > 0) {
          --failExchanges;
          res.status = exchangeStatus;
          res.set_content("exchange refused", "text/plain");
          return;
        }
        if (req.get_header_value("Authorization") != std::string("Bearer ") + kAccessToken) {
          res.status = 401;
          res.set_content(authRefusalBody, "text/plain");
          return;
        }
        ++exchanges;
        res.set_content(util::jsonText(util::OrderedJson{{"sessionToken", sessionTokenAnswer}}),
                        "application/json");
      });
  server.post("/api/v3/korrin-server/game-builds",
              [this](const httplib::Request& req, httplib::Response& res) {
                if (!authorized(req)) {
                  res.status = 401;
                  return;
                }
                if (onBuildCreated) onBuildCreated();
                res.status = 201;
                res.set_content(util::jsonText(util::OrderedJson{{"buildId", createdBuildID}}),
                                "application/json");
              });
  server.get(R"(/api/v3/korrin-server/game-builds/([^/]+))",
             [this](const httplib::Request& req, httplib::Response& res) {
               if (!authorized(req)) {
                 res.status = 401;
                 return;
               }
               res.set_content(listBody, "application/json");
             });
  server.get(
      R"(/api/v3/korrin-server/game-builds/([^/]+)/([^/]+))",
      [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req)) {
          res.status = 401;
          return;
        }
        // Counted before the overrides below, so gets includes the answers made from buildBody and
        // getStatus. When both are set, buildBody wins.
        int n = gets++;
        if (!buildBody.empty()) {
          res.set_content(buildBody, "application/json");
          return;
        }
        if (getStatus != 0) {
          res.status = getStatus;
          res.set_content("build not found", "text/plain");
          return;
        }
        // With the statuses {"pending", "ready"}, gets 0, 1 and 2 answer pending, ready and ready.
        // The list must hold at least one status, or size() - 1 wraps round and the index is out
        // of range.
        const std::string& status =
            buildStatuses[std::min<size_t>(static_cast<size_t>(n), buildStatuses.size() - 1)];
        // The two times are the same instant in two forms, milliseconds since 1970 and ISO text,
        // so a client has to read both.
        res.set_content(util::jsonText(util::OrderedJson{{"id", req.matches[2].str()},
                                                         {"gameVersionId", req.matches[1].str()},
                                                         {"status", status},
                                                         {"createdAt", 1709647629000},
                                                         {"updatedAt", "2024-03-05T14:07:09Z"}}),
                        "application/json");
      });
  server.post("/api/v3/korrin-server/game-builds/deploy-build-to-env",
              [](const httplib::Request& req, httplib::Response& res) {
                res.status = authorized(req) ? 204 : 401;
              });
  server.post("/cloud-builds/register-build-files", [this](const httplib::Request& req,
                                                           httplib::Response& res) {
    // The knob is itself the status and isn't used up: 503 refuses each authorized registration
    // until the test sets it back to 0. A missing session still gives 401.
    res.status = authorized(req) ? (failRegistration ? failRegistration.load() : 200) : 401;
    if (res.status != 200) res.set_content(registrationRefusalBody, "text/plain");
  });
  server.put(R"(/cloud-builds/upload-done/(.*))",
             [this](const httplib::Request& req, httplib::Response& res) {
               res.status = authorized(req) ? (failUploadDone ? failUploadDone.load() : 200) : 401;
               if (res.status != 200) res.set_content("done refused", "text/plain");
             });
  server.put(R"(/cloud-builds/upload-failed/(.*))", [this](const httplib::Request& req,
                                                           httplib::Response& res) {
    res.status = authorized(req) ? (failUploadFailed ? failUploadFailed.load() : 200) : 401;
    if (res.status != 200) res.set_content("failed refused", "text/plain");
  });
  server.get("/cloud-builds/s3/params",
             [this](const httplib::Request& req, httplib::Response& res) {
               ++paramsRequests;
               // takeOne runs only for an authorized request, so a call with a bad session leaves
               // the counter alone.
               if (!authorized(req) || takeOne(expireSessions)) {
                 res.status = 401;
                 return;
               }
               if (takeOne(failParams)) {
                 res.status = paramsStatus;
                 res.set_content("params refused", "text/plain");
                 return;
               }
               // Built the same way as for a multipart upload, so objects() finds a file under one
               // key whichever way it was sent.
               std::string key = req.get_param_value("metadata[buildId]") + "/" +
                                 req.get_param_value("metadata[relativePath]");
               res.set_content(
                   util::jsonText(util::OrderedJson{
                       {"method", presignedMethod},
                       {"url", storageURL() + "/storage/" + pathEscape(key) + "?" + presignedQuery},
                       {"fields", {{"key", key}}}}),
                   "application/json");
             });
  server.putStreamed(
      R"(/storage/([\s\S]*))", [this](const httplib::Request& req, httplib::Response& res,
                                      const TestServer::BodyReader& read) {
        const auto body = receive(req, read);
        if (!body) return;  // the client broke off: no answer reaches it
        // Counted before the faults, so refused PUTs are included but broken-off ones are not.
        ++storageRequests;
        std::string key = req.matches[1].str();
        // While failStoragePuts is positive, consumeFailure isn't called, so the counters set by
        // failFile stay whole until the general ones are used up.
        if (failStoragePuts > 0 || consumeFailure(key)) {
          if (failStoragePuts > 0) --failStoragePuts;
          if (holdRefusals) refusalGate.wait();
          res.status = storageStatus;
          res.set_content(storageBody, "application/xml");
          return;
        }
        // The waits come before the lock; holding mu_ here would stall the other handlers and
        // objects(). The object becomes visible only after them.
        std::this_thread::sleep_for(std::chrono::milliseconds(storageDelayMs.load()));
        if (holdStorage) storageGate.wait();
        std::lock_guard lock(mu_);
        objects_[key] = *body;
        res.status = 200;
      });
  server.post(
      "/cloud-builds/s3/multipart", [this](const httplib::Request& req, httplib::Response& res) {
        if (!authorized(req)) {
          res.status = 401;
          return;
        }
        auto body = util::parseJson(req.body);
        std::string key = (*body)["metadata"]["buildId"].get<std::string>() + "/" +
                          (*body)["metadata"]["relativePath"].get<std::string>();
        std::lock_guard lock(mu_);
        // Generated IDs run "upload-1", "upload-2" and so on. With a fixed multipartUploadID, a
        // later creation points that same ID at its own key.
        std::string id = multipartUploadID.empty() ? "upload-" + std::to_string(++nextUpload_)
                                                   : multipartUploadID;
        uploadKeys_[id] = key;
        // Changes only what the client is told: the finished object is still stored under the key
        // kept in uploadKeys_.
        const std::string answeredKey = multipartKey.empty() ? key : multipartKey;
        res.set_content(util::jsonText(util::OrderedJson{{"uploadId", id}, {"key", answeredKey}}),
                        "application/json");
      });
  // The greedy first group leaves just the last segment to the part number, so an upload ID with
  // slashes stays whole: "a/b/7" gives "a/b" and part 7.
  server.get(R"(/cloud-builds/s3/multipart/(.+)/(\d+))", [this](const httplib::Request& req,
                                                                httplib::Response& res) {
    // Checked before the faults, so a request for a forgotten upload doesn't use up a counter.
    if (forgotten(req.matches[1].str())) {
      res.status = 404;
      res.set_content("<Error><Code>NoSuchUpload</Code></Error>", "application/xml");
      return;
    }
    // Zero turns this off, and the value isn't lowered by a match. It's tested before
    // failPartURLs, which therefore keeps its count for other parts.
    if (failURLsOfPart > 0 && req.matches[2].str() == std::to_string(failURLsOfPart.load())) {
      res.status = partURLStatus;
      res.set_content(R"({"message":"part URL refused"})", "application/json");
      return;
    }
    if (failPartURLs > 0) {
      --failPartURLs;
      res.status = partURLStatus;
      res.set_content(R"({"message":"part URL refused"})", "application/json");
      return;
    }
    if (omitPartURL) {
      res.set_content(R"({"other":"x"})", "application/json");
      return;
    }
    res.set_content(util::jsonText(util::OrderedJson{
                        {"url", storageURL() + "/part/" + pathEscape(req.matches[1].str()) + "/" +
                                    req.matches[2].str() + "?" + presignedQuery}}),
                    "application/json");
  });
  server.putStreamed(R"(/part/(.+)/(\d+))", [this](const httplib::Request& req,
                                                   httplib::Response& res,
                                                   const TestServer::BodyReader& read) {
    const auto body = receive(req, read);
    if (!body) return;  // the client broke off: no answer reaches it
    ++storageRequests;
    int now = ++partsInFlight;
    // Raises the maximum to now unless another thread has recorded as much. With now = 3 and seen
    // = 2 it stores 3; if another thread stored 4 meanwhile, the exchange fails, seen becomes 4
    // and the loop ends.
    for (int seen = maxPartsInFlight;
         now > seen && !maxPartsInFlight.compare_exchange_weak(seen, now);) {
    }
    const auto waitUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Tests the highest count reached, not the current one, so once enough parts have overlapped,
    // later parts pass without waiting. With the knob at 0 the loop ends at once.
    while (maxPartsInFlight < awaitPartsInFlight && std::chrono::steady_clock::now() < waitUntil) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(storageDelayMs.load()));
    if (holdStorage) storageGate.wait();
    // Lowered after the waits and before a fault is chosen, so parts about to be refused count as
    // in flight too.
    --partsInFlight;
    if (consumePartFailure(std::stoi(req.matches[2].str()))) {
      // Only a failPart fault can forget the upload; a refusal through failPartPuts below leaves
      // it known.
      if (forgetUploadOnPartFailure) {
        std::lock_guard lock(mu_);
        forgotten_[req.matches[1].str()] = true;
      }
      res.status = storageStatus;
      res.set_content(storageBody, "application/xml");
      return;
    }
    if (failPartPuts > 0) {
      --failPartPuts;
      res.status = storageStatus;
      res.set_content(storageBody, "application/xml");
      return;
    }
    int n = std::stoi(req.matches[2].str());
    {
      std::lock_guard lock(mu_);
      // A part sent again replaces the earlier one, so a retry doesn't add its bytes twice.
      parts_[req.matches[1].str()][n] = *body;
    }
    if (!omitETag) res.set_header("ETag", numbered(partETag, n));
    res.status = 200;
  });
  server.post(R"(/cloud-builds/s3/multipart/(.+)/complete)", [this](const httplib::Request& req,
                                                                    httplib::Response& res) {
    if (forgotten(req.matches[1].str())) {
      res.status = 404;
      res.set_content("<Error><Code>NoSuchUpload</Code></Error>", "application/xml");
      return;
    }
    if (failCompletions > 0) {
      --failCompletions;
      res.status = completionStatus;
      res.set_content("completion refused", "text/plain");
      return;
    }
    auto body = util::parseJson(req.body);
    std::lock_guard lock(mu_);
    auto& parts = parts_[req.matches[1].str()];
    StoredObject whole;
    // The list must run 1, 2, 3 without gaps or repeats: one that starts at 2 is refused on its
    // first entry.
    int expected = 1;
    for (const auto& p : (*body)["parts"]) {
      int n = p["PartNumber"].get<int>();
      // With the default forms, part 2 is answered with its ETag in quotes and must be listed here
      // as etag-2 without them. The part must also have been stored.
      if (n != expected++ || p["ETag"].get<std::string>() != numbered(completedETag, n) ||
          !parts.count(n)) {
        res.status = 400;
        res.set_content("<Error><Code>InvalidPart</Code></Error>", "application/xml");
        return;
      }
      // Joins the checksums without the bytes, which needs the length of the part being appended:
      // for parts of 5 and 3 bytes, the second step passes 3 and gives the CRC of all 8.
      whole.crc = n == 1 ? parts[n].crc
                         : checksum::crc64nvmeCombine(whole.crc, parts[n].crc, parts[n].size);
      whole.size += parts[n].size;
      whole.contentType = parts[n].contentType;
    }
    // The parts are kept, so a repeated completion with the same list stores the same object
    // again.
    objects_[uploadKeys_[req.matches[1].str()]] = whole;
    res.status = 200;
  });
}

void FakeCloud::failFile(const std::string& name, int times) {
  std::lock_guard lock(mu_);
  // Replaces what is left of an earlier count instead of adding to it; 0 turns the fault off.
  failFor_[name] = times;
}

void FakeCloud::failPart(int n, int times) {
  std::lock_guard lock(mu_);
  failPart_[n] = times;
}

bool FakeCloud::consumePartFailure(int n) {
  std::lock_guard lock(mu_);
  // find, unlike operator[], adds no entry for a part that has no fault set.
  auto it = failPart_.find(n);
  if (it == failPart_.end() || it->second == 0) return false;
  --it->second;
  return true;
}

bool FakeCloud::forgotten(const std::string& uploadId) const {
  std::lock_guard lock(mu_);
  return forgotten_.contains(uploadId);
}

bool FakeCloud::consumeFailure(const std::string& key) {
  std::lock_guard lock(mu_);
  for (auto& [name, left] : failFor_) {
    // The size test keeps the subtraction from wrapping when the name is longer than the key. For
    // "b1/data/a.bin" and "a.bin" the comparison starts at 13 - 5 = 8. The first matching name
    // with a count left pays, and no other.
    if (left > 0 && key.size() >= name.size() &&
        key.compare(key.size() - name.size(), name.size(), name) == 0) {
      --left;
      return true;
    }
  }
  return false;
}

std::string FakeCloud::storageURL() const {
  return presignedBase.empty() ? server.url() : presignedBase;
}

std::map<std::string, std::string> FakeCloud::cliEnv(bool withToken) const {
  std::map<std::string, std::string> env{
      {"ORVAK_API_BASE_URL", server.url() + "/api/v3"},
      {"ORVAK_CLOUD_BUILDS_URL", server.url() + "/cloud-builds"}};
  // Without the token the variable is left out of the map, not set to empty.
  if (withToken) env["ACCESS_TOKEN"] = kAccessToken;
  return env;
}

std::shared_ptr<config::Config> FakeCloud::config() const {
  return std::make_shared<config::Config>(config::Config{
      kAccessToken, "production", server.url() + "/api/v3", server.url() + "/cloud-builds"});
}

std::map<std::string, StoredObject> FakeCloud::objects() const {
  // The copy is made under the lock, so later uploads don't change the map a test is looking at.
  std::lock_guard lock(mu_);
  return objects_;
}

}  // namespace orvak::testing

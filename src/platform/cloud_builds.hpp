#pragma once
// The cloud-builds service, one method per endpoint: the build's file list, the upload's end
// (done or failed), the presigned URL of a single-request upload, and the multipart uploads
// (start, a part's URL, completion). Each method sends its request through the Client, checks
// the status and decodes the answer; what the engine says about it is the engine's business.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/client.hpp"
#include "util/error.hpp"
#include "util/json_decode.hpp"

namespace orvak::platform {

// One file in the registration call: {"path", "size", "crc64nvme" (left out when empty)}.
struct BuildFileEntry {
  std::string path;
  int64_t size = 0;
  std::string crc64nvme;
};

// What a stored file is described as, to the single-request and the multipart endpoints.
struct StoredFile {
  std::string name;  // the file's own name
  std::string contentType;
  std::string buildID;
  std::string relativePath;
  std::string basePath;
};

// The query of /s3/params and the body of a multipart start for the file.
QueryParams uploadParamsQuery(const StoredFile& file);
util::OrderedJson multipartStartBody(const StoredFile& file);

struct MultipartUpload {
  std::string uploadID;  // "uploadId"
  std::string key;       // "key"
};

// A part that storage accepted: {"ETag": ..., "PartNumber": n}.
struct CompletedPart {
  std::string eTag;
  int64_t partNumber = 0;
};

// The service's answers about a multipart upload: the started upload, and the text map that
// carries a part's presigned URL ({"url": ...}).
util::Status decodeMultipartUpload(const util::OrderedJson& j, MultipartUpload& m);
util::Status decodeTextMap(const util::OrderedJson& j, std::map<std::string, std::string>& out);

class CloudBuilds {
 public:
  explicit CloudBuilds(std::shared_ptr<Client> client) : client_(std::move(client)) {}

  // POST /register-build-files
  util::Status registerBuildFiles(const std::string& buildId,
                                  const std::vector<BuildFileEntry>& files);
  // PUT /upload-done/<build>
  util::Status uploadDone(const std::string& buildId);
  // PUT /upload-failed/<build>
  util::Status uploadFailed(const std::string& buildId, const CallOptions& options = {});
  // GET /s3/params: the method and presigned URL of a single storage request.
  util::Result<UploadParams> uploadParams(const StoredFile& file);
  // The same call in two halves, for a caller that sends its first try elsewhere (an exchange
  // loop): the call made ready, then its answer read (`prepared` is what was sent; with
  // `firstTry`, the call goes on from that try when it ends nothing, see Client::sendPrepared).
  util::Result<PreparedCall> prepareUploadParams(const StoredFile& file);
  util::Result<UploadParams> readUploadParams(
      PreparedCall& prepared, std::optional<util::Result<http::HttpResponse>> firstTry = {});
  // POST /s3/multipart: an upload ID and key, neither holding a control character.
  util::Result<MultipartUpload> startMultipart(const StoredFile& file);
  // GET /s3/multipart/<upload>/<part>: the part's presigned URL. A refusal carries an APIError.
  util::Result<std::string> partURL(const std::string& uploadId, int64_t partNumber,
                                    const std::string& key, const std::string& buildId);
  // POST /s3/multipart/<upload>/complete. A refusal carries an APIError.
  util::Status completeMultipart(const std::string& uploadId, const std::string& key,
                                 const std::string& buildId,
                                 const std::vector<CompletedPart>& parts);

  Client& client() const { return *client_; }

 private:
  // A call whose answer counts by its status alone: a request that gets no answer fails with
  // "<unsent>: <cause>", a status outside 200-299 with "<refused> <status>: <body>" (no APIError).
  util::Status callForStatus(const std::string& method, const std::string& endpoint,
                             const util::OrderedJson* body, std::string_view unsent,
                             std::string_view refused, const CallOptions& options = {});
  // The answer of such a call, or why there was none, as that status.
  static util::Status check(const util::Result<http::HttpResponse>& response,
                            std::string_view unsent, std::string_view refused);

  std::shared_ptr<Client> client_;
};

}  // namespace orvak::platform

// The cloud-builds service's answers about multipart uploads: the started upload
// ({"uploadId", "key"}) and a part's presigned URL (a map of texts).

#include "fuzz_support.hpp"
#include "platform/cloud_builds.hpp"

using namespace orvak;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(fuzz::asText(data, size));

  platform::MultipartUpload upload;
  platform::DecodeTarget started{"*api.MultipartUpload", [&upload](const util::OrderedJson& j) {
                                   return platform::decodeMultipartUpload(j, upload);
                                 }};
  (void)platform::handleResponse(http::HttpResponse{200, {}, body, std::nullopt}, &started,
                                 *logger::silentLogger());

  std::map<std::string, std::string> answer;
  platform::DecodeTarget part{"*map[string]string", [&answer](const util::OrderedJson& j) {
                                return platform::decodeTextMap(j, answer);
                              }};
  if (platform::handleResponse(http::HttpResponse{200, {}, body, std::nullopt}, &part,
                               *logger::silentLogger())) {
    // Only an object of texts (or null, or no body at all) is a map of texts.
    auto doc = util::parseJson(body);
    FUZZ_CHECK(body.empty() || (doc && (doc->is_null() || doc->is_object())));
    if (doc && doc->is_object()) {
      for (const auto& [key, value] : doc->items()) {
        FUZZ_CHECK(value.is_string() && answer.at(key) == value.get<std::string>());
      }
    }
  }
  return 0;
}

// The cloud-builds service's answer to /s3/params (method, presigned URL, form fields), as a
// successful answer and as the body of a failed one; the plain reader of the answer against the
// parser and the decoding.

#include "fuzz_support.hpp"
#include "platform/client.hpp"

using namespace orvak;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(fuzz::asText(data, size));

  platform::UploadParams params;
  auto target = platform::decodeInto(params, "*api.UploadParams");
  (void)platform::handleResponse(http::HttpResponse{200, {}, body, std::nullopt}, &target,
                                 *logger::silentLogger());

  // Any status outside 2xx is an API error whatever the body holds.
  for (int status : {400, 401, 404, 500}) {
    auto failed = platform::handleResponse(http::HttpResponse{status, {}, body, std::nullopt},
                                           &target, *logger::silentLogger());
    FUZZ_CHECK(!failed);
    FUZZ_CHECK(!failed.error().message().empty());
  }

  // Whatever the plain reader takes, the parser and the decoding take too, and read alike.
  platform::UploadParams plain;
  const bool readPlain = platform::readPlainUploadParams(body, plain);
  if (auto doc = util::parseJson(body)) {
    platform::UploadParams direct;
    const bool decoded = platform::fromJson(*doc, direct).has_value();
    if (readPlain) {
      FUZZ_CHECK(decoded);
      FUZZ_CHECK(plain.method == direct.method && plain.url == direct.url &&
                 plain.fields == direct.fields);
    }
  } else {
    FUZZ_CHECK(!readPlain);
  }
  return 0;
}

// The builds API's answers: a created build, one build, a page of builds. The input is the body
// of an answer; it goes through the same path as a real one (handleResponse) and through each
// record's decoder directly.

#include "builds/records.hpp"
#include "fuzz_support.hpp"
#include "platform/client.hpp"

using namespace orvak;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string body(fuzz::asText(data, size));

  builds::ListResponse list;
  auto target = platform::decodeInto(list, "*builds.ListResponse");
  (void)platform::handleResponse(http::HttpResponse{200, {}, body, std::nullopt}, &target,
                                 *logger::silentLogger());

  auto doc = util::parseJson(body);
  if (!doc) return 0;
  builds::UploadResponse created;
  if (builds::fromJson(*doc, created)) (void)builds::describe(created);
  builds::Build build;
  if (builds::fromJson(*doc, build)) {
    // A time of any JSON shape is kept as it came and printed back as JSON.
    if (build.createdAt) (void)build.createdAt->dump();
    if (build.updatedAt) (void)build.updatedAt->dump();
  }
  return 0;
}

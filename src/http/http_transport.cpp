/*
 * Holds what the transport needs whatever the backend: header lookup and checks, and a request
 * body read from a string. Setting and reading a header both go through findHeader(), so they
 * agree on ignoring ASCII case.
 */
#include "http/http_transport.hpp"

#include <algorithm>
#include <cstring>

#include "http/exchange_loop.hpp"
#include "util/text.hpp"

namespace orvak::http {
namespace {

class BytesBody final : public BodySource {
 public:
  explicit BytesBody(std::string bytes) : bytes_(std::move(bytes)) {}
  int64_t size() const override { return static_cast<int64_t>(bytes_.size()); }
  util::Result<size_t> read(char* buffer, size_t max) override {
    // pos_ never passes the size, so the subtraction cannot wrap. Ten bytes read with a max of 4
    // come as 4, 4, 2 and then 0, the end.
    size_t n = std::min(max, bytes_.size() - pos_);
    std::memcpy(buffer, bytes_.data() + pos_, n);
    pos_ += n;
    return n;
  }
  bool rewind() override {
    pos_ = 0;
    return true;
  }

 private:
  std::string bytes_;
  size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<ExchangeLoop> HttpTransport::makeLoop(size_t) {
  return nullptr;
}

std::shared_ptr<BodySource> bytesBody(std::string bytes) {
  return std::make_shared<BytesBody>(std::move(bytes));
}

Headers::const_iterator findHeader(const Headers& headers, std::string_view name) {
  return std::find_if(headers.begin(), headers.end(),
                      [&](const auto& h) { return util::asciiEqualFold(h.first, name); });
}

void HttpRequest::setHeader(const std::string& name, const std::string& value) {
  if (auto it = findHeader(headers, name); it != headers.end()) {
    // findHeader() gives a const iterator, so the write goes by index. The field keeps its place
    // and the spelling of its name.
    headers[static_cast<size_t>(it - headers.begin())].second = value;
    return;
  }
  headers.emplace_back(name, value);
}

std::string unsafeHeaderName(const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    auto unsafe = [](char c) {
      // Where char is signed, a byte such as 0xC3 would be negative and count as below 0x20; as
      // unsigned it is 195 and passes.
      auto u = static_cast<unsigned char>(c);
      return (u < 0x20 && c != '\t') || u == 0x7f;
    };
    if (std::any_of(name.begin(), name.end(), unsafe) ||
        std::any_of(value.begin(), value.end(), unsafe))
      return name;
  }
  return "";
}

std::string describeHeaders(const Headers& headers) {
  if (headers.empty()) return "none";
  std::string out;
  for (const auto& [name, value] : headers) {
    if (!out.empty()) out += ", ";
    out += name + ": " + value;
  }
  return out;
}

std::string HttpResponse::header(const std::string& name) const {
  auto it = findHeader(headers, name);
  // An absent header and one with an empty value look the same here; findHeader() tells them
  // apart.
  return it == headers.end() ? "" : it->second;
}

}  // namespace orvak::http

#pragma once
// The one view of the builds API that needs a seam: the prompts list a game's builds through
// it (the platform's builds API answers in the tool, a fake in the prompter's tests).

#include "builds/records.hpp"
#include "util/error.hpp"

namespace orvak::builds {

class Service {
 public:
  virtual ~Service() = default;
  virtual util::Result<ListResponse> list(const ListRequest& request) = 0;
};

}  // namespace orvak::builds

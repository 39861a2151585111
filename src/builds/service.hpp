#pragma once
// The build service contracts the commands talk to. A holder of a Service asks at run time
// (dynamic_cast) whether the object also offers UploadComplete (CompleteUploadService) or
// Assign (BuildAssigner). A command calls Ready before it asks, scans or sends anything.

#include <string>

#include "builds/records.hpp"
#include "util/error.hpp"

namespace orvak::upload {
class UploadObserver;
}

namespace orvak::builds {

class Service {
 public:
  virtual ~Service() = default;
  // Whether the service can answer at all; checked without any traffic. A service that is
  // always ready keeps this default.
  virtual util::Status Ready() { return {}; }
  virtual util::Result<Build> Get(const std::string& gameVersionID, const std::string& buildID) = 0;
  virtual util::Result<ListResponse> List(const ListRequest& request) = 0;
  // Creates the build's metadata only.
  virtual util::Result<UploadResponse> Upload(const UploadRequest& request) = 0;
};

class CompleteUploadService : public virtual Service {
 public:
  // Creates the build and uploads its files, reporting the transfer to the observer.
  virtual util::Result<CompleteUploadResponse> UploadComplete(const CompleteUploadRequest& request,
                                                              upload::UploadObserver& observer) = 0;
};

class BuildAssigner {
 public:
  virtual ~BuildAssigner() = default;
  virtual util::Status Assign(const AssignRequest& request) = 0;
};

}  // namespace orvak::builds

/*
 * Copies a user's upload settings into the request record field by field, deriving only the base
 * path. Exclude patterns, hidden-file and resume settings stay behind, since the request has no
 * fields for them.
 */
#include "builds/build_upload.hpp"

#include "builds/base_path.hpp"

namespace orvak::builds {

UploadRequest uploadRequestOf(const BuildUpload& upload) {
  UploadRequest r;
  r.gameVersionID = upload.gameVersionID;
  r.basePath = deriveBasePath(upload.localDirectory);
  r.execPath = upload.execPath;
  r.gameVersion = upload.gameVersion;
  r.sdkVersion = upload.sdkVersion;
  r.runtimeEnvironment = upload.runtimeEnvironment;
  r.changesDescription = upload.changesDescription;
  r.baseBuildID = upload.baseBuildID;
  r.majorBuildID = upload.majorBuildID;
  r.requestID = upload.requestID;
  r.buildCreationType = upload.buildCreationType;
  r.buildType = upload.buildType;
  return r;
}

}  // namespace orvak::builds

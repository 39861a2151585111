#include "builds/build_upload.hpp"

#include "builds/base_path.hpp"

namespace orvak::builds {

UploadRequest uploadRequestOf(const BuildUpload& upload) {
  UploadRequest r;
  r.GameVersionID = upload.GameVersionID;
  r.BasePath = deriveBasePath(upload.LocalDirectory);
  r.ExecPath = upload.ExecPath;
  r.GameVersion = upload.GameVersion;
  r.SDKVersion = upload.SDKVersion;
  r.RuntimeEnvironment = upload.RuntimeEnvironment;
  r.ChangesDescription = upload.ChangesDescription;
  r.BaseBuildID = upload.BaseBuildID;
  r.MajorBuildID = upload.MajorBuildID;
  r.RequestID = upload.RequestID;
  r.BuildCreationType = upload.BuildCreationType;
  r.BuildType = upload.BuildType;
  return r;
}

}  // namespace orvak::builds

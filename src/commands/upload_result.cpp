/*
 * Turns the figures a run gathered into one JSON document with its members in a fixed order,
 * rounding the times and leaving the resume counters out of a run that continued nothing.
 */
#include "commands/upload_result.hpp"

#include <cmath>

namespace orvak::commands {
namespace {

// Seconds to the millisecond, so documents stay short and stable to read.
double millis(double seconds) {
  // 1.23456 scales to 1234.56, rounds to 1235 and comes back as 1.235.
  return std::round(seconds * 1000) / 1000;
}

}  // namespace

util::OrderedJson uploadResultDocument(const UploadResult& r) {
  util::OrderedJson doc;
  doc["status"] = r.status;
  doc["buildId"] = r.buildId.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(r.buildId);
  doc["gameId"] = r.gameId;
  doc["files"] = r.files;
  doc["bytes"] = r.bytes;
  doc["transferSeconds"] =
      r.transferSeconds ? nlohmann::ordered_json(millis(*r.transferSeconds)) : nullptr;
  doc["totalSeconds"] = millis(r.totalSeconds);
  if (r.resumed) {
    doc["resumed"] = true;
    // The workers increment this atomic, so its count is read out explicitly.
    doc["filesSent"] = r.filesSent.load();
    doc["filesAlreadyStored"] = r.filesAlreadyStored;
  }
  return doc;
}

}  // namespace orvak::commands

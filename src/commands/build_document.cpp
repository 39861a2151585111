/*
 * Turns build records into the JSON that scripts read. buildDocument is the one place that sets
 * the members and their order, and unansweredBuildDocument goes through it too, so both kinds of
 * document have the same shape. Values that can't be expressed become null instead of failing.
 */
#include "commands/build_document.hpp"

#include <cmath>

#include "util/time_text.hpp"

namespace orvak::commands {
namespace {

util::OrderedJson textOrNull(const std::string& text) {
  return text.empty() ? util::OrderedJson() : util::OrderedJson(text);
}

// Milliseconds since 1970 as RFC 3339, for a whole number of them in years 0 to 9999.
std::optional<std::string> millisText(const util::OrderedJson& v) {
  // Unsigned numbers also count as integers in this JSON library, so they are tested first: above
  // INT64_MAX the conversion below would turn them negative.
  if (v.is_number_unsigned()) {
    uint64_t ms = v.get<uint64_t>();
    if (ms > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return util::formatUTCMillis(static_cast<int64_t>(ms));
  }
  if (v.is_number_integer()) return util::formatUTCMillis(v.get<int64_t>());
  double ms = v.get<double>();
  // Below 9e15 a double still holds each whole number exactly (the limit is 2^53, about 9.007e15).
  // A fraction such as 1.5 gives no text, so putTimestamp writes null and keeps the 1.5 under the
  // "Raw" key.
  if (!std::isfinite(ms) || std::trunc(ms) != ms || std::fabs(ms) > 9e15) return std::nullopt;
  return util::formatUTCMillis(static_cast<int64_t>(ms));
}

}  // namespace

void putTimestamp(util::OrderedJson& doc, const std::string& key,
                  const std::optional<util::OrderedJson>& value) {
  if (!value || value->is_null()) {
    doc[key] = nullptr;
    return;
  }
  if (value->is_string() && util::isRFC3339(value->get<std::string>())) {
    doc[key] = *value;
    return;
  }
  std::optional<std::string> text = value->is_number() ? millisText(*value) : std::nullopt;
  doc[key] = text ? util::OrderedJson(*text) : util::OrderedJson();
  doc[key + "Raw"] = *value;
}

util::OrderedJson buildDocument(const builds::Build& b, const std::string& gameAsked) {
  util::OrderedJson doc = util::OrderedJson::object();
  doc["buildId"] = textOrNull(b.id);
  doc["gameId"] = textOrNull(b.gameVersionID.empty() ? gameAsked : b.gameVersionID);
  doc["status"] = textOrNull(b.status);
  doc["buildVersion"] = textOrNull(b.buildVersion);
  doc["gameVersion"] = textOrNull(b.gameVersion);
  doc["sdkVersion"] = textOrNull(b.sdkVersion);
  doc["runtimeEnvironment"] = textOrNull(b.runtimeEnvironment);
  doc["changesDescription"] = textOrNull(b.changesDescription);
  doc["basePath"] = textOrNull(b.basePath);
  doc["execPath"] = textOrNull(b.execPath);
  putTimestamp(doc, "createdAt", b.createdAt);
  putTimestamp(doc, "updatedAt", b.updatedAt);
  return doc;
}

util::OrderedJson unansweredBuildDocument(const std::string& gameID, const std::string& buildID) {
  // With just the ID set, gameVersionID is empty, so buildDocument falls back to the game asked
  // for.
  builds::Build asked;
  asked.id = buildID;
  return buildDocument(asked, gameID);
}

util::OrderedJson countDocument(const builds::BuildCount& count) {
  if (count.text) return *count.text;
  return count.value;
}

}  // namespace orvak::commands

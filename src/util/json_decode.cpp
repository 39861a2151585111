#include "util/json_decode.hpp"

#include <cmath>

#include <fmt/format.h>

#include "util/text.hpp"

namespace orvak::util {

namespace {

// Thrown by the parser's callback to stop at the first array or object too deep, or at the
// first value past the limit.
struct TooDeep {};
struct TooMany {};

template <class Json>
Result<Json> parseLimited(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    return fail(Error("unexpected end of JSON input"));
  }
  // The parser itself keeps its levels on a heap stack; the limit is for whatever reads the
  // value afterwards. The callback is told the depth of the value that starts (0 for the
  // outermost).
  // Each value costs some 50 bytes held however short its text ("[]," is three), so the count
  // of values is what bounds the memory, beside the text itself.
  int64_t values = 0;
  auto limit = [&values](int depth, typename Json::parse_event_t event, Json&) {
    using Event = typename Json::parse_event_t;
    if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxJsonDepth)
      throw TooDeep{};
    if (event != Event::object_end && event != Event::array_end && ++values > kMaxJsonValues)
      throw TooMany{};
    return true;
  };
  try {
    return Json::parse(text.begin(), text.end(), limit);
  } catch (const TooDeep&) {
    return fail(Error(fmt::format("JSON nested deeper than {} levels", kMaxJsonDepth)));
  } catch (const TooMany&) {
    return fail(Error(fmt::format("JSON holds more than {} values", kMaxJsonValues)));
  } catch (const nlohmann::json::exception& e) {
    // A syntax error, or a number too large for a double ("number overflow parsing '1e400'").
    std::string what = e.what();
    // Drop the library's "[json.exception.parse_error.101] " tag.
    if (size_t close = what.find("] ");
        what.starts_with("[json.exception") && close != std::string::npos) {
      what = what.substr(close + 2);
    }
    return fail(Error(what));
  }
}

}  // namespace

Result<OrderedJson> parseJson(std::string_view text) {
  return parseLimited<OrderedJson>(text);
}

Result<nlohmann::json> parseSortedJson(std::string_view text) {
  return parseLimited<nlohmann::json>(text);
}

std::string jsonKind(const OrderedJson& value) {
  switch (value.type()) {
    case OrderedJson::value_t::string:
      return "string";
    case OrderedJson::value_t::boolean:
      return "bool";
    case OrderedJson::value_t::number_integer:
    case OrderedJson::value_t::number_unsigned:
    case OrderedJson::value_t::number_float:
      return "number";
    case OrderedJson::value_t::object:
      return "object";
    case OrderedJson::value_t::array:
      return "array";
    case OrderedJson::value_t::null:
      return "null";
    default:
      return "value";
  }
}

Error FieldDecoder::typeError(const OrderedJson& value, const std::string& key,
                              const char* want) const {
  return Error(fmt::format("json: cannot unmarshal {} into field {}.{} of type {}", jsonKind(value),
                           typeName_, key, want));
}

FieldDecoder& FieldDecoder::text(std::string key, std::string* target) {
  fields_.push_back({key, [this, key, target](const OrderedJson& v) -> Status {
                       if (!v.is_string()) return fail(typeError(v, key, "string"));
                       *target = v.get<std::string>();
                       return {};
                     }});
  return *this;
}

FieldDecoder& FieldDecoder::boolean(std::string key, std::optional<bool>* target) {
  fields_.push_back({key, [this, key, target](const OrderedJson& v) -> Status {
                       if (!v.is_boolean()) return fail(typeError(v, key, "bool"));
                       *target = v.get<bool>();
                       return {};
                     }});
  return *this;
}

FieldDecoder& FieldDecoder::integer(std::string key, int64_t* target) {
  fields_.push_back({key, [this, key, target](const OrderedJson& v) -> Status {
                       if (v.is_number_integer()) {
                         *target = v.get<int64_t>();
                         return {};
                       }
                       if (v.is_number_unsigned() && v.get<uint64_t>() <= INT64_MAX) {
                         *target = static_cast<int64_t>(v.get<uint64_t>());
                         return {};
                       }
                       if (v.is_number_float()) {
                         double d = v.get<double>();
                         if (std::trunc(d) == d && std::fabs(d) < 9.2e18) {
                           *target = static_cast<int64_t>(d);
                           return {};
                         }
                         return fail(Error(fmt::format(
                             "json: cannot unmarshal number {} into field {}.{} of type int",
                             v.dump(), typeName_, key)));
                       }
                       return fail(typeError(v, key, "int"));
                     }});
  return *this;
}

FieldDecoder& FieldDecoder::any(std::string key, std::optional<OrderedJson>* target) {
  // Unlike the other kinds, a field of any JSON value keeps a null too.
  fields_.push_back({key,
                     [target](const OrderedJson& v) -> Status {
                       *target = v;
                       return {};
                     },
                     /*keepsNull=*/true});
  return *this;
}

FieldDecoder& FieldDecoder::custom(std::string key,
                                   std::function<Status(const OrderedJson&)> decode) {
  fields_.push_back({std::move(key), std::move(decode), false});
  return *this;
}

const FieldDecoder::Field* FieldDecoder::match(const std::string& key) const {
  for (const auto& f : fields_) {
    if (f.key == key) return &f;
  }
  std::string lower = asciiLower(key);
  for (const auto& f : fields_) {
    if (asciiLower(f.key) == lower) return &f;
  }
  return nullptr;
}

Status FieldDecoder::decode(const OrderedJson& value) const {
  if (value.is_null()) return {};
  if (!value.is_object()) {
    return fail(Error(fmt::format("json: cannot unmarshal {} into value of type {}",
                                  jsonKind(value), typeName_)));
  }
  std::optional<Error> first;
  for (const auto& [key, member] : value.items()) {
    const Field* field = match(key);
    if (field == nullptr) continue;
    if (member.is_null() && !field->keepsNull) continue;  // null leaves the field as it was
    if (auto s = field->decode(member); !s && !first) first = s.error();
  }
  if (first) return fail(*first);
  return {};
}

}  // namespace orvak::util

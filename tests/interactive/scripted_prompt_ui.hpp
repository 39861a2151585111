#pragma once
// A PromptUI that answers from a script and records every prompt it was shown, plus a builds
// Service whose List answer is set by the test. Used by the tests of the Prompter and of the
// interactive upload flow.

#include <algorithm>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "builds/service.hpp"
#include "interactive/prompt_ui.hpp"

namespace orvak::testing {

class ScriptedPromptUI : public interactive::PromptUI {
 public:
  // One scripted answer: text for Input and Select, a flag for Confirm, or a library error.
  using Answer = std::variant<std::string, bool, util::Error>;

  struct Asked {
    std::string kind;  // "input", "select" or "confirm"
    std::string message;
    std::string
        defaultValue;  // Input: the default text; Select: the default option; Confirm: "yes"/"no"
    std::string help;
    std::vector<std::string> options;
    int pageSize = 0;
    std::vector<interactive::Validator> validators;
    std::vector<std::string> refusals;  // validator messages shown for refused answers
  };

  explicit ScriptedPromptUI(std::vector<Answer> script = {})
      : script_(script.begin(), script.end()) {}

  void add(Answer a) { script_.push_back(std::move(a)); }

  // An Input whose validators refuse an answer records the message and takes the next answer,
  // as the terminal library asks the same question again.
  util::Result<std::string> input(const interactive::InputPrompt& p) override {
    Asked& a = record({"input", p.message, p.defaultValue, p.help, {}, 0, p.validators});
    while (true) {
      auto answer = next<std::string>(p.message);
      if (!answer) return answer;
      if (answer->empty() && !p.defaultValue.empty()) *answer = p.defaultValue;
      auto refusal = interactive::validate(p.validators, *answer);
      if (!refusal) return answer;
      a.refusals.push_back(*refusal);
    }
  }

  util::Result<std::string> select(const interactive::SelectPrompt& p) override {
    record({"select", p.message, p.defaultOption.value_or(""), p.help, p.options, p.pageSize, {}});
    auto answer = next<std::string>(p.message);
    if (answer && std::find(p.options.begin(), p.options.end(), *answer) == p.options.end()) {
      return unscripted("\"" + *answer + "\" is not an option of " + p.message);
    }
    return answer;
  }

  util::Result<bool> confirm(const interactive::ConfirmPrompt& p) override {
    record({"confirm", p.message, p.defaultValue ? "yes" : "no", p.help, {}, 0, {}});
    return next<bool>(p.message);
  }

  const std::vector<Asked>& asked() const { return asked_; }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& a : asked_) out.push_back(a.message);
    return out;
  }
  size_t remaining() const { return script_.size(); }

 private:
  Asked& record(Asked a) {
    asked_.push_back(std::move(a));
    return asked_.back();
  }

  template <class T>
  util::Result<T> next(const std::string& message) {
    if (script_.empty()) return unscripted("no scripted answer left for: " + message);
    Answer a = std::move(script_.front());
    script_.pop_front();
    if (auto* err = std::get_if<util::Error>(&a)) return util::fail(*err);
    if (auto* v = std::get_if<T>(&a)) return *v;
    return unscripted("scripted answer of the wrong kind for: " + message);
  }

  // A script that does not fit the questions fails the test and ends the prompting code.
  static std::unexpected<util::Error> unscripted(const std::string& what) {
    ADD_FAILURE() << what;
    return util::fail(util::Error("unscripted prompt: " + what));
  }

  std::deque<Answer> script_;
  std::vector<Asked> asked_;
};

// A builds service that answers List with a fixed response or error and records the requests.
class ListingService : public builds::Service {
 public:
  util::Result<builds::ListResponse> listAnswer = builds::ListResponse{};
  std::vector<builds::ListRequest> listRequests;

  util::Result<builds::ListResponse> list(const builds::ListRequest& request) override {
    listRequests.push_back(request);
    return listAnswer;
  }
};

// A build record with only the fields the major-version choice reads.
inline builds::Build buildRecord(std::string id, std::string buildVersion,
                                 std::string gameVersion = "", std::string status = "ready") {
  builds::Build b;
  b.id = std::move(id);
  b.status = std::move(status);
  b.buildVersion = std::move(buildVersion);
  b.gameVersion = std::move(gameVersion);
  return b;
}

}  // namespace orvak::testing

/*
 * Opens libcurl at run time and fills one process-wide table with its functions. The work runs
 * once: concurrent first callers wait for it, and later calls get the same table or the same
 * stored error, so a failed load is not tried again.
 */
#include <dlfcn.h>

#include <mutex>
#include <string>

#include "http/curl_library.hpp"

namespace orvak::http {
namespace {

// F is deduced from the table's field, so each name must be paired with the field of its own
// signature. A missing symbol ends the caller's && chain.
template <class F>
bool load(void* handle, const char* name, F& target) {
  target = reinterpret_cast<F>(dlsym(handle, name));
  return target != nullptr;
}

}  // namespace

util::Result<const CurlLibrary*> curlLibrary() {
  static CurlLibrary library{};
  static std::string failure;
  static std::once_flag once;
  std::call_once(once, [] {
    void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // dlerror() may return null, which std::string cannot be built from.
      const char* why = dlerror();
      failure = std::string("cannot load libcurl: ") + (why ? why : "unknown error");
      return;
    }
    bool ok = load(handle, "curl_global_init", library.global_init) &&
              load(handle, "curl_easy_init", library.easy_init) &&
              load(handle, "curl_easy_setopt", library.easy_setopt) &&
              load(handle, "curl_easy_perform", library.easy_perform) &&
              load(handle, "curl_easy_getinfo", library.easy_getinfo) &&
              load(handle, "curl_easy_cleanup", library.easy_cleanup) &&
              load(handle, "curl_easy_strerror", library.easy_strerror) &&
              load(handle, "curl_share_init", library.share_init) &&
              load(handle, "curl_share_setopt", library.share_setopt) &&
              load(handle, "curl_share_cleanup", library.share_cleanup) &&
              load(handle, "curl_slist_append", library.slist_append) &&
              load(handle, "curl_slist_free_all", library.slist_free_all);
    if (!ok) {
      failure = "cannot load libcurl: a function is missing from libcurl.so.4";
      return;
    }
    // load() writes each pointer as it goes, so the group is looked up in a copy. If curl_url is
    // found but curl_url_set is not, the copy is dropped and the table's three pointers stay null;
    // hasURL() tests only the last.
    CurlLibrary url = library;
    if (load(handle, "curl_url", url.url) && load(handle, "curl_url_set", url.url_set) &&
        load(handle, "curl_url_cleanup", url.url_cleanup))
      library = url;  // all of them or none
    // Copied after the URL group is settled, so assigning it back keeps those pointers.
    CurlLibrary multi = library;
    if (!(load(handle, "curl_multi_init", multi.multi_init) &&
          load(handle, "curl_multi_setopt", multi.multi_setopt) &&
          load(handle, "curl_multi_add_handle", multi.multi_add_handle) &&
          load(handle, "curl_multi_remove_handle", multi.multi_remove_handle) &&
          load(handle, "curl_multi_perform", multi.multi_perform) &&
          load(handle, "curl_multi_info_read", multi.multi_info_read) &&
          load(handle, "curl_multi_poll", multi.multi_poll) &&
          load(handle, "curl_multi_wakeup", multi.multi_wakeup) &&
          load(handle, "curl_multi_cleanup", multi.multi_cleanup)))
      multi = library;  // none of them, not some
    library = multi;
    // Still inside call_once, so no caller gets the table before libcurl is initialised.
    library.global_init(CURL_GLOBAL_DEFAULT);
    // The library stays loaded until the process ends.
  });
  if (!failure.empty()) return util::fail(util::Error(failure));
  return &library;
}

}  // namespace orvak::http

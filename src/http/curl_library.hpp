#pragma once
// libcurl, loaded when the first HTTP transport is made rather than when the program starts:
// commands that never talk to the network (version, help, config, auth) don't pay for loading
// libcurl and the thirty libraries it pulls in. Linux only.

#include <curl/curl.h>

#include "util/error.hpp"

namespace orvak::http {

// The libcurl functions the transport uses.
struct CurlLibrary {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH* share, CURLSHoption option, ...);
  CURLSHcode (*share_cleanup)(CURLSH* share);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
  // The URL interface (7.62); all null when this libcurl lacks any of them: every request
  // then goes by CURLOPT_URL.
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU* url, CURLUPart part, const char* text, unsigned int flags);
  void (*url_cleanup)(CURLU* url);
  // The multi interface of an exchange loop; all null when this libcurl lacks any of them
  // (curl_multi_poll and curl_multi_wakeup came with 7.68): such a system gets no loop.
  CURLM* (*multi_init)();
  CURLMcode (*multi_setopt)(CURLM* multi, CURLMoption option, ...);
  CURLMcode (*multi_add_handle)(CURLM* multi, CURL* easy);
  CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* easy);
  CURLMcode (*multi_perform)(CURLM* multi, int* running);
  CURLMsg* (*multi_info_read)(CURLM* multi, int* queued);
  CURLMcode (*multi_poll)(CURLM* multi, curl_waitfd* fds, unsigned count, int timeoutMs,
                          int* ready);
  CURLMcode (*multi_wakeup)(CURLM* multi);
  CURLMcode (*multi_cleanup)(CURLM* multi);

  bool hasMulti() const { return multi_wakeup != nullptr; }
  bool hasURL() const { return url_cleanup != nullptr; }
};

// The loaded library (loaded and initialised once, on first use, thread-safe).
util::Result<const CurlLibrary*> curlLibrary();

}  // namespace orvak::http

/*
 * Checks how a file's extension is cut from its path and turned into a content type. Tables of
 * cases go through contentTypeForExtension, a ContentTypes made without text, and one made from
 * text in the mime.types format. The system test takes its data from the machine: a registry entry
 * on Windows, /etc/mime.types elsewhere.
 */
#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "util/fs.hpp"
#include "util/mime_types.hpp"
#include "util/system_content_types.hpp"

namespace orvak::util {
namespace {

TEST(ContentTypes, BuiltinTable) {
  struct Case {
    const char* extension;
    const char* type;
  };
  // Built-in entries win over the system's file (which says application/xml for .xml).
  const Case cases[] = {
      {".json", "application/json"},
      {".png", "image/png"},
      {".PNG", "image/png"},
      {".Html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "text/xml; charset=utf-8"},
      {".csv", "text/csv; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".wasm", "application/wasm"},
      {".pdf", "application/pdf"},
      {".woff2", "font/woff2"},
      {".mp4", "video/mp4"},
      {".zip", "application/zip"},
      {"", "application/octet-stream"},
      {".", "application/octet-stream"},
      {"png", "application/octet-stream"},
      {".no-such-extension", "application/octet-stream"},
  };
  // Both ways of asking must agree on each row. The leading dot is part of the key: "png" without
  // it gets application/octet-stream, as "" and "." do.
  for (const auto& c : cases) {
    EXPECT_EQ(contentTypeForExtension(c.extension), c.type) << c.extension;
    EXPECT_EQ(ContentTypes().lookup(c.extension), c.type) << c.extension;
  }
}

TEST(ContentTypes, MimeTypesFileExtendsTheBuiltinTable) {
  // Tabs and blanks both separate fields, and extensions stand without their dot. The CRLF line
  // matters: if the \r stuck to "dup", .dup would be found as application/x-second instead.
  ContentTypes types(
      "# comment line application/x-hidden hid\n"
      "application/x-game\tpak  PAK2 .vpk # trailing comment gone\n"
      "image/x-fake png\n"           // a built-in entry stays
      "application/x-first dup\r\n"  // the first entry for an extension wins
      "application/x-second dup\n"
      "application/x-lonely\n"
      "   \n"
      "text/x-last lst");  // no final newline
  struct Case {
    const char* extension;
    const char* type;
  };
  // .hid and .gone occur only after a #, so they must stay unknown whether the comment fills the
  // line or ends it.
  const Case cases[] = {
      {".pak", "application/x-game"},
      {".PAK", "application/x-game"},
      {".pak2", "application/x-game"},
      {".vpk", "application/x-game"},
      {".png", "image/png"},
      {".dup", "application/x-first"},
      {".lst", "text/x-last"},
      {".hid", "application/octet-stream"},
      {".gone", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(types.lookup(c.extension), c.type) << c.extension;
}

TEST(ContentTypes, SystemFileIsRead) {
#ifdef _WIN32
  // The user's registration of an extension, as an installer makes it.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes\\.orvaktest", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const wchar_t type[] = L"application/x-orvak-test";
  // REG_SZ data is sized in bytes with its terminating null: 24 characters and the null, two bytes
  // each, make 50.
  RegSetValueExW(key, L"Content Type", 0, REG_SZ, reinterpret_cast<const BYTE*>(type), sizeof type);
  RegCloseKey(key);
  std::string registered = systemMimeTypesText();
  // The key is removed before the checks, so a failed one leaves nothing in the user's registry.
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Classes\\.orvaktest");
  // A registry entry comes out as a mime.types line, the extension without its dot, so
  // ContentTypes can read it like the file.
  EXPECT_NE(registered.find("application/x-orvak-test orvaktest\n"), std::string::npos)
      << registered;
  EXPECT_EQ(ContentTypes(registered).lookup(".OrvakTest"), "application/x-orvak-test");
  EXPECT_EQ(ContentTypes(registered).lookup(".json"),
            "application/json");  // the built-in entry wins
#else
  auto text = util::readFile("/etc/mime.types");
  if (!text || text->find("application/vnd.debian.binary-package") == std::string::npos) {
    GTEST_SKIP() << "no Debian mime.types here";
  }
  EXPECT_EQ(contentTypeForExtension(".deb"), "application/vnd.debian.binary-package");
#endif
}

TEST(FileExtension, LastDotOfTheLastElement) {
  struct Case {
    const char* path;
    const char* extension;
  };
  // A dot in a directory name doesn't count, a leading dot of the last element does. Case is kept
  // here; the content type lookup folds it.
  const Case cases[] = {
      {"MyGame/Data/level1.pak", ".pak"},
      {"archive.tar.gz", ".gz"},
      {"dir.d/README", ""},
      {".env", ".env"},
      {"MyGame/.gitignore", ".gitignore"},
      {"trailing.", "."},
      {"noext", ""},
      {"", ""},
      {"Game/App.EXE", ".EXE"},
  };
  for (const auto& c : cases) EXPECT_EQ(fileExtension(c.path), c.extension) << c.path;
}

}  // namespace
}  // namespace orvak::util

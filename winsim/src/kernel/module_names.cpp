/*
 * Maps a module name to a shared object's name by rewriting only the last path component, after
 * turning backslashes into slashes.
 */
#include "kernel/module_names.h"

#include <strings.h>

#include <algorithm>

namespace winsim {
namespace {

bool EndsWithIgnoringCase(const std::string &text, const char *suffix) {
  const size_t length = std::char_traits<char>::length(suffix);
  // The size test comes first because a shorter text would make the subtraction wrap.
  return text.size() >= length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

}  // namespace

bool HasDirectory(const std::string &moduleFileName) {
  return moduleFileName.find_first_of("/\\") != std::string::npos;
}

std::string SharedObjectName(const std::string &moduleFileName) {
  std::string path = moduleFileName;
  std::replace(path.begin(), path.end(), '\\', '/');
  const size_t slash = path.rfind('/');
  // Keeps the trailing slash, and keeps dots in directories out of the extension tests:
  // "a\b.c\Foo" splits into "a/b.c/" and "Foo", giving "a/b.c/libFoo.so".
  const std::string directory = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string file = path.substr(directory.size());

  if (EndsWithIgnoringCase(file, ".so")) return path;
  if (EndsWithIgnoringCase(file, ".dll")) return directory + "lib" + file.substr(0, file.size() - 4) + ".so";
  if (file.find('.') == std::string::npos) return directory + "lib" + file + ".so";
  return path;  // another extension: the file of exactly that name
}

}  // namespace winsim

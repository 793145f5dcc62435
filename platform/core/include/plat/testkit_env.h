// Environment variables changed for a scope: each is put back, when the guard goes, exactly as it
// was before the guard first changed it: its old value, or unset when it was unset (never set to
// an empty value, which a reader such as std::filesystem::temp_directory_path takes as a folder
// named ""). Header-only in the core, beside the other test-kit pieces every test program uses.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plat::testkit {

class environment_t {
public:
  environment_t() = default;
  // Sets each variable, for a member that must be set before the members after it are made.
  environment_t(std::initializer_list<std::pair<std::string, std::string>> values) {
    for (const auto& [name, value] : values) set(name, value);
  }
  ~environment_t() { restore(); }
  environment_t(const environment_t&) = delete;
  environment_t& operator=(const environment_t&) = delete;

  environment_t& set(const std::string& name, const std::string& value) {
    remember(name);
    ::setenv(name.c_str(), value.c_str(), 1);
    return *this;
  }
  environment_t& unset(const std::string& name) {
    remember(name);
    ::unsetenv(name.c_str());
    return *this;
  }

  // Puts every variable back now, latest change first; the guard then holds nothing.
  void restore() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
    saved_.clear();
  }

private:
  void remember(const std::string& name) {
    for (const auto& s : saved_)
      if (s.first == name) return;
    const char* value = std::getenv(name.c_str());
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Whether a test that needs a pid namespace must fail, rather than skip, where none may be made:
// the project's CI (.ci/run) sets OX_REQUIRE_CONTAINED=1. Elsewhere, CI=true included, a container
// without the right to unshare or a chroot is no fault of the code. scripts/test-contained follows
// the same rule.
inline bool contained_required() {
  const char* value = std::getenv("OX_REQUIRE_CONTAINED");
  return value && *value && std::strcmp(value, "0") != 0;
}

}  // namespace plat::testkit

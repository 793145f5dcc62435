// What the five outside plug-in stand-ins share: each call appends one line to the log file
// named by the environment variable OX_OUTSIDE_PLUGIN_LOG (nothing without it): the plug-in, the
// function and the event's environment as "key=value" in key order, secrets shown as "(set)".
#pragma once

#include "kiv/kiv.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace outside {

inline bool is_secret(const std::string& key) {
  return key == "hashword" || key == "/hash" || key == "/pass" || key == "password";
}

inline void log_call(const char* plugin, const char* function, const kiv::event_if* event) {
  const char* file = std::getenv("OX_OUTSIDE_PLUGIN_LOG");
  if (!file || !*file) return;
  std::string line = std::string(plugin) + " " + function;
  for (const auto& [key, value] : event->environment) line += " " + key + "=" + (is_secret(key) ? "(set)" : value);
  std::ofstream(file, std::ios::app) << line << '\n';
}

}  // namespace outside

/*
 * Looks up lists of strings by key. The readers share nonempty_list, which tells a missing key,
 * reported as null, from a key with an empty list, which throws.
 */
#include "ox/pte/environment.h"

#include "ox/exception.h"

namespace ox::pte {

namespace {

const environment_t::list_t* nonempty_list(const environment_t& environment, const std::string& key) {
  auto it = environment.entries.find(key);
  if (it == environment.entries.end()) return nullptr;
  if (it->second.empty()) throw ox::exception_t("empty element " + key);
  return &it->second;
}

}  // namespace

const std::string& environment_t::first_get(const std::string& key) const {
  const list_t* list = nonempty_list(*this, key);
  if (!list) throw ox::exception_t("no element " + key);
  return list->front();
}

// Unlike the readers, this creates a missing key and gives an empty list one blank string, so
// there is always an element to refer to.
std::string& environment_t::first_ref(const std::string& key) {
  list_t& list = entries[key];
  if (list.empty()) list.emplace_back();
  return list.front();
}

// When the key is missing, out keeps its value, so callers can preset a default.
bool environment_t::get(const std::string& key, std::string& out) const {
  const list_t* list = nonempty_list(*this, key);
  if (!list) return false;
  out = list->front();
  return true;
}

bool environment_t::list_get(const std::string& key, list_t& out) const {
  const list_t* list = nonempty_list(*this, key);
  if (!list) return false;
  out = *list;
  return true;
}

}  // namespace ox::pte

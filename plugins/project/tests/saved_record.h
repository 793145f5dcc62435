// The record a save of an archive begins with, for the tests of saves' records.
#pragma once

#include "project/save_record.h"

#include <cstdint>
#include <string>

namespace project_test {

inline project::save_record_t saved(const std::string& archive, const std::string& from, std::int64_t began, bool work,
                                    bool design = false) {
  project::save_record_t record;
  record.archive = archive;
  record.from = from;
  record.began = began;
  record.work = work;
  record.design = design;
  return record;
}

}  // namespace project_test

// Where the design model's own checks report design errors (the compile report).
#pragma once

#include <string>

#include "ox/pdd/report_subjects.h"

namespace ox::pdd {

class error_reporter_if {
 public:
  virtual ~error_reporter_if() = default;
  virtual void error_report(const std::string& text, const report_subjects_t& subjects) = 0;
};

}  // namespace ox::pdd

// Version records: one per source file of the program, made at build time from the repository
// and linked at static initialisation, each in front of the list.
#pragma once

namespace app {

struct version_record_t {
  explicit version_record_t(const char* header_text);
  const char* header;
  version_record_t* next;
};

// The first record of the list (the last one linked), or null.
const version_record_t* version_records();

}  // namespace app

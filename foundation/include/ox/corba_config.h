// The small XML file that holds the control server's address as the user entered it:
//   <corba_config><config_signature value=N /><config_ip value=TEXT /></corba_config>
#pragma once

#include "ox/lxml/node.h"

#include <cstdint>
#include <string>

namespace ox {

// In the user's config folder (user_config_folder()).
std::string corba_config_path();

class corba_config_t {
public:
  // Reads the file; a missing or unreadable file leaves the fields as they are.
  corba_config_t();
  // Writes the file; the XML writer's failures propagate. A file that was there but could not be
  // read when this record was made is never replaced (throws, naming it).
  void write() const;

  std::string ip;
  std::uint32_t signature = 0;

private:
  bool damaged_ = false;
};

// The unsigned decimal number of the attribute, or the default when there is no element,
// attribute or number.
unsigned long attribute_ulong(ox::lxml::element_t* element, const std::string& name,
                              unsigned long default_value);
// The unsigned number at the start of the text (white space skipped), or the default.
unsigned long to_ulong(const std::string& text, unsigned long default_value);

}  // namespace ox

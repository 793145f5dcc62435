// The link from a design item to the code generator's object of it (pte_ti.h). The item owns its
// object through the link, null while it has none; only the code generator's create and destroy
// operations fill and clear it. The object types stay incomplete here, so the design model does
// not depend on the code generator's headers.
#pragma once

#include <memory>

namespace ox::pte {

class vorn_ti_t;
class dsp_ti_t;
class device_ti_t;
class control_ti_t;
class port_ti_t;
class connection_ti_t;

struct ti_delete_t {
  void operator()(vorn_ti_t* object) const;
  void operator()(dsp_ti_t* object) const;
  void operator()(device_ti_t* object) const;
  void operator()(control_ti_t* object) const;
  void operator()(port_ti_t* object) const;
  void operator()(connection_ti_t* object) const;
};

template <class T>
using ti_link_T = std::unique_ptr<T, ti_delete_t>;

}  // namespace ox::pte

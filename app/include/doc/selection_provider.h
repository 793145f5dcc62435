// What an event needs of the page viewer it belongs to: its selection and its hit test. The page
// viewer implements it.
#pragma once

#include <vector>

namespace odb3 {
class instance_t;
}

namespace doc {

class selection_provider_t {
public:
  virtual ~selection_provider_t() = default;
  // The selected instances; sorted gives them by position on the page, top to bottom and left
  // to right, else in selection order.
  virtual std::vector<odb3::instance_t*> get_selection(bool sorted) = 0;
  // Selects the graphic of the instance.
  virtual void select_instance(odb3::instance_t* instance) = 0;
  virtual void deselect_all() = 0;
  // The instances of the graphics that a point hit test collects at a page point.
  virtual std::vector<odb3::instance_t*> hit_test_point(double x, double y) = 0;
};

}  // namespace doc

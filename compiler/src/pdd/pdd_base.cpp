#include "ox/pdd/pdd_base.h"

namespace ox::pdd {

}

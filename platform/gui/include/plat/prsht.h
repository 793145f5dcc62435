// Property sheets: a frame with a tab per page, each page a dialog from a template.
#pragma once

#include "plat/dialog.h"

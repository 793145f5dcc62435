// Umbrella header: everything the platform layer's core offers, as system code includes it.
#pragma once

#include "plat/types.h"
#include "plat/base.h"
#include "plat/handle_table.h"

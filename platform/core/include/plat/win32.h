// Umbrella header: everything the platform layer's core offers, as system code includes it.
#pragma once

#include "plat/types.h"
#include "plat/base.h"
#include "plat/clipboard.h"
#include "plat/crt.h"
#include "plat/debug.h"
#include "plat/guid.h"
#include "plat/text.h"
#include "plat/time.h"
#include "plat/handle_table.h"
#include "plat/files.h"
#include "plat/shell.h"
#include "plat/kernel.h"
#include "plat/process.h"
#include "plat/dll.h"
#include "plat/com.h"
#include "plat/msxml.h"

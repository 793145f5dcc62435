// Common dialogs: open and save, folder browser, print and page setup, built from the layer's
// own dialogs and answerable from the test kit.
#pragma once

#include "plat/dialog.h"

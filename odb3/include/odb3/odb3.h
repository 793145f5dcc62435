// The whole in-memory object database: values, classes, instances, tables, operations with undo,
// watches, actions and unique identifiers.
#pragma once

#include "odb3/action.h"
#include "odb3/atom_table.h"
#include "odb3/class.h"
#include "odb3/context.h"
#include "odb3/instance.h"
#include "odb3/log.h"
#include "odb3/member_mgr.h"
#include "odb3/monitor.h"
#include "odb3/table.h"
#include "odb3/undo.h"
#include "odb3/unique_id.h"
#include "odb3/value.h"
#include "odb3/watch.h"

// All system services in one include, for callers that use many of them.
#pragma once

#include "syskit/atomic_file.hpp"
#include "syskit/clock.hpp"
#include "syskit/command_line.hpp"
#include "syskit/environment.hpp"
#include "syskit/error.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/folders.hpp"
#include "syskit/listing.hpp"
#include "syskit/memory.hpp"
#include "syskit/names.hpp"
#include "syskit/process.hpp"
#include "syskit/resolve.hpp"

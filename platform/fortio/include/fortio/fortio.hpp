// fortio: Fortran-style formatted output and input, the whole library.
#pragma once

#include "fortio/edit.hpp"
#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/lines.hpp"
#include "fortio/list_read.hpp"
#include "fortio/read.hpp"
#include "fortio/record.hpp"
#include "fortio/whole_number.hpp"

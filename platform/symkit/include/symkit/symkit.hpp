// symkit: space groups driven by Hall symbols, the whole library.
#pragma once

#include "symkit/group.hpp"
#include "symkit/gsp.hpp"
#include "symkit/triplet.hpp"

// xtalmath: the whole crystallographic maths library in one include.
#pragma once

#include "xtalmath/absorption.hpp"
#include "xtalmath/api.hpp"
#include "xtalmath/cell.hpp"
#include "xtalmath/form_factor.hpp"
#include "xtalmath/mat3f.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/quadrature.hpp"
#include "xtalmath/random.hpp"
#include "xtalmath/sort.hpp"
#include "xtalmath/symop.hpp"
#include "xtalmath/text.hpp"
#include "xtalmath/transform.hpp"
#include "xtalmath/unit_cell.hpp"

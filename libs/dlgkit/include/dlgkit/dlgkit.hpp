// The dialog-widget library: one call per window element.
#pragma once

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/menus.hpp"
#include "dlgkit/sheets.hpp"

// winkit: the service calls beside the window engine that the suite's windowed programs use.
#pragma once

#include "winkit/drawing.hpp"
#include "winkit/events.hpp"
#include "winkit/menus.hpp"
#include "winkit/messages.hpp"
#include "winkit/printing.hpp"
#include "winkit/screen.hpp"
#include "winkit/state.hpp"
#include "winkit/system.hpp"
#include "winkit/text_windows.hpp"

#include "dlgkit/frame.hpp"

namespace dlgkit {

int OVXREFRESH() { return 1; }

} // namespace dlgkit

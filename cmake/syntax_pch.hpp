// The standard headers that most sources of the suite include, parsed once for each set of compile flags by
// the clang-syntax pass (syntax_only.sh) and read from then on as a precompiled header. Standard headers
// only: the g++ build compiles every one of these sources without it, so a missing include still shows there.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

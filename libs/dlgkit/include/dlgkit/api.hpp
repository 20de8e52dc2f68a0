// Export marker of libdlgkit.so.
#pragma once

#define DLGKIT_API __attribute__((visibility("default")))

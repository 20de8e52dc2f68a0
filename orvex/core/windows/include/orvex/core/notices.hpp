// The notices of the SHELXL and PLATON front ends when those programs are not installed.
#pragma once

namespace orvex {

void SHELXMESSAGE();
void PLATONMESSAGE();
int CB_PLATONMESSAGE();

}  // namespace orvex

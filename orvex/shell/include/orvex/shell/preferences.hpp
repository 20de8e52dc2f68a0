// The preferences sheet (File > SYSTEM > "&Preferences"), which edits the yes/no options and the default
// input files of ellview and PLATON, and the start-up sound.
#pragma once

#include <array>
#include <string_view>

namespace orvex {

// The sheet "Orvex Preferences": six pages over a working copy of OPTION_FLAGS. OK copies the copy back,
// sets the two default-file texts from their gangs, writes orvex.ini and recomputes the grey controls;
// Cancel or the close box changes nothing.
void OVXSETPREFERENCES();

// The pages, each built under its handle in PROPERTY_PAGE_IDS; the result of its closing call.
int PREFPAGE1();
int PREFPAGE2();
int PREFPAGE3();
int PREFPAGE4();
int PREFPAGE5();
int PREFPAGE6();

// The working copy the pages are bound to (index 1..70; 40..43 the ellview gang ins, res, cif, ask and
// 50..53 the PLATON gang spf, ins, cif, ask).
std::array<int, 71>& preference_working_copy();

// The start-up sound: "SHAMAN" when BeepOnWarnings is on.
void OVXSTARTSOUND();
// Plays data/<name>.wav (name lower-cased) without waiting, when a sound device and a player exist.
// False when nothing was played.
bool PLAYSOUND1(std::string_view name);
// Whether this system has a sound output: an ALSA playback device or a PulseAudio/PipeWire server.
bool sound_device_present();

}  // namespace orvex

// The names of the SHELX instructions, as the programs that copy or pass over instruction cards
// look them up.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace orvex {

// Four characters each: "REM " and "END " keep their blank, so that "REMA" reads as an atom name.
// The order is the one the programs have always tabulated (ZERR stands twice); the first 94 are the
// instructions of SHELXL and SHELXS, the last 18 SHELXD's own.
inline constexpr std::array<std::string_view, 112> shelx_instruction_names = {
    "DISP", "LAUE", "MORE", "TIME", "ISOR", "HKLF", "OMIT", "SHEL", "BASF", "TWIN", "SWAT", "MERG", "SPEC", "RESI",
    "MOVE", "ANIS", "AFIX", "HFIX", "FRAG", "FEND", "EXYZ", "EADP", "EQIV", "CONN", "PART", "BIND", "FREE", "DFIX",
    "BUMP", "SAME", "SADI", "CHIV", "FLAT", "DELU", "SIMU", "DEFS", "SUMP", "L.S.", "CGLS", "SLIM", "BLOC", "DAMP",
    "WGHT", "BOND", "CONF", "MPLA", "RTAB", "LIST", "ACTA", "TEMP", "SIZE", "WPDB", "FMAP", "GRID", "PLAN", "MOLE",
    "FVAR", "EXTI", "ZERR", "ESEL", "PATT", "PSEE", "PHAS", "SPIN", "TEXP", "TREF", "SUBS", "EGEN", "INIT", "PHAN",
    "VECT", "HOPE", "DANG", "NCSY", "HTAB", "AXIS", "ABSC", "FACE", "EEES", "TANG", "PHIX", "ILSF", "AFLS", "UNDO",
    "TITL", "CELL", "LATT", "SYMM", "SFAC", "UNIT", "ZERR", "REM ", "END ", "STIR", "TRIC", "TRIK", "NTRY", "PATS",
    "GROP", "PSMF", "FRES", "FIND", "NTPR", "MIND", "SKIP", "WEED", "GEOM", "TEST", "KEEP", "PLOP", "PREJ", "SEED"};

// The instructions of SHELXL and SHELXS.
inline constexpr std::span<const std::string_view, 94> shelxl_instruction_names{shelx_instruction_names.data(), 94};

// Instructions of the newer SHELXL versions that the table above lacks. A reader that passes over the
// instructions it does not need must know them too, or it takes them for atoms and fails on their text.
inline constexpr std::array<std::string_view, 12> newer_shelxl_instruction_names = {
    "RIGU", "ABIN", "XNPD", "NEUT", "ANSC", "ANSR", "LONE", "PRIG", "WIGL", "TWST", "BEDE", "NOTR"};

}  // namespace orvex

// The reflection conditions that a user ticks to leave forbidden reflections out (the HKL ranges count,
// the MERAK chain, the CCD panel and its merge step), by their labels in list order. Each user tests
// its conditions in its own zones; the labels, which files and dialogs carry, are one list.
#pragma once

#include <array>
#include <string_view>

namespace orvex {

inline constexpr int absence_condition_count = 38;

// Labels of 18 characters at most; a condition's number is its position plus 1.
inline constexpr std::array<std::string_view, absence_condition_count> absence_condition_labels{
    "HKL,H+K=2N",   "HKL,K+L=2N", "HKL,L+H=2N",    "HKL,H+K,K+L,L+H=2N", "HKL,H+K+L=2N",     "HKL,-H+K+L=3N",
    "HKL,H-K+L=3N", "HKL,H-K=3N", "HK0,H=2N",      "HK0,K=2N",           "HK0,H+K=2N",       "HK0,H+K=4N",
    "0KL,K=2N",     "0KL,L=2N",   "0KL,K+L=2N",    "0KL,K+L=4N",         "H0L,L=2N",         "H0L,H=2N",
    "H0L,L+H=2N",   "H0L,L+H=4N", "HH(-2H)L,L=2N", "H(-H)0L,L=2N",       "HHL,L=2N(R-AXES)", "HHL,L=2N",
    "HKH,K=2N",     "HKK,H=2N",   "HHL,2H+L=4N",   "HKH,2H+K=4N",        "HKK,2K+H=4N",      "H00,H=2N",
    "H00,H=4N",     "0K0,K=2N",   "0K0,K=4N",      "00L,L=2N",           "00L,L=4N",         "000L,L=2N",
    "000L,L=3N",    "000L,L=6N"};

}  // namespace orvex

/*
 * Keeps two process-wide tables from label to routine, one for menus and one for messages, and a
 * single fallback lookup for menu labels. Setting a routine replaces the earlier one under that
 * label, and setting an empty one removes the entry. The find functions see the tables alone;
 * menu_routine_available also asks the fallback.
 */
#include "orvex/core/routines.hpp"

#include <map>
#include <string>
#include <utility>

namespace orvex {

namespace {

// The transparent std::less<> lets find take a string_view without building a string.
template <class Routine>
using RoutineTable = std::map<std::string, Routine, std::less<>>;

RoutineTable<MenuRoutine>& menu_routines() {
  static RoutineTable<MenuRoutine> r;
  return r;
}

RoutineTable<MessageRoutine>& message_routines() {
  static RoutineTable<MessageRoutine> r;
  return r;
}

BuiltinMenuRoutines& builtin_lookup() {
  static BuiltinMenuRoutines lookup;
  return lookup;
}

template <class Routine>
void set_routine(RoutineTable<Routine>& table, std::string_view label, Routine routine) {
  if (routine)
    table[std::string(label)] = std::move(routine);
  else if (auto it = table.find(label); it != table.end())
    table.erase(it);
}

// The pointer leads into the map: it dangles once the label is removed, and sees the new routine
// once the label is set again.
template <class Routine>
const Routine* find_routine(const RoutineTable<Routine>& table, std::string_view label) {
  const auto it = table.find(label);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace

void set_menu_routine(std::string_view label, MenuRoutine routine) {
  set_routine(menu_routines(), label, std::move(routine));
}

const MenuRoutine* find_menu_routine(std::string_view label) { return find_routine(menu_routines(), label); }

// Hands back the previous lookup, so that a caller can restore it later.
BuiltinMenuRoutines set_builtin_menu_routines(BuiltinMenuRoutines lookup) {
  return std::exchange(builtin_lookup(), std::move(lookup));
}

bool menu_routine_available(std::string_view label) {
  if (find_menu_routine(label)) return true;
  const auto& builtin = builtin_lookup();
  return builtin && builtin(label) != nullptr;
}

void set_message_routine(std::string_view label, MessageRoutine routine) {
  set_routine(message_routines(), label, std::move(routine));
}

const MessageRoutine* find_message_routine(std::string_view label) { return find_routine(message_routines(), label); }

}  // namespace orvex

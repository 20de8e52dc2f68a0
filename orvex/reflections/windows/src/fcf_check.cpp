/*
 * Runs check_fcf on the fcf and ncf names of the file table, passing code along.
 */
#include "orvex/reflections/fcf_check.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/reflections/fcf.hpp"
#include "winkit/menus.hpp"

namespace orvex {

void CHECK_FCF(int& code) {
  check_fcf(FILE_NAME_TABLE[file_slot::fcf], FILE_NAME_TABLE[file_slot::ncf], code, winkit::SETSTANDARDCURSOR);
}

}  // namespace orvex

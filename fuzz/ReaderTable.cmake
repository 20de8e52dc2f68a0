# The rows of fuzz/readers.txt (see its head), for the scripts and the build that read the table:
#   include(<this file>)
#   reader_table_rows(<table> <rows_var> <malformed_var>)
# rows_var gets one item per row, "<line>|<source>|<reader>|<target>|<defined in>", the last column empty
# where the row's reader is defined in its own file; malformed_var one item "<line>|<text>" per line that
# is neither blank, a comment nor a row of three columns (or four, the fourth "defined-in:<file>", for a
# reader with a target).
function(reader_table_rows table rows_var malformed_var)
  file(STRINGS "${table}" lines)
  set(rows "")
  set(malformed "")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(STRIP "${line}" line)
    if(line STREQUAL "" OR line MATCHES "^#")
      continue()
    endif()
    string(REGEX REPLACE "[ \t]+" "|" columns "${line}")
    if(columns MATCHES "^[^|]+[|][^|]+[|][^|]+$")
      list(APPEND rows "${number}|${columns}|")
    elseif(columns MATCHES "^[^|]+[|][^|]+[|][^|]+[|]defined-in:[^|]+$"
           AND NOT columns MATCHES "^[^|]+[|][^|]+[|](own|unparsed|helper)[|]")
      string(REPLACE "|defined-in:" "|" columns "${columns}")
      list(APPEND rows "${number}|${columns}")
    else()
      list(APPEND malformed "${number}|${line}")
    endif()
  endforeach()
  set(${rows_var} "${rows}" PARENT_SCOPE)
  set(${malformed_var} "${malformed}" PARENT_SCOPE)
endfunction()

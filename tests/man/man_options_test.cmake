# Holds a man page to the program it documents, run by CTest as `cmake -P`:
#   PROGRAM  the program; its --help is the list of what it accepts
#   NAME     the program's name as its usage lines print it
#   MAN      the roff source of its man page
# Every option that --help names (long, and short such as -h) must stand in the
# page's OPTIONS section, and every option there must be one --help names. A
# program with subcommands (usage lines "NAME WORD ...") must describe each in
# the page's COMMANDS section, and the page no other. Both lists are read out
# of the texts, so a new option or command needs nothing here: only its line
# in the help text and its entry in the page.

cmake_minimum_required(VERSION 3.25)

foreach(required PROGRAM NAME MAN)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "man_options_test.cmake needs -D${required}=...")
  endif()
endforeach()

execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help ERROR_VARIABLE help_error
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NAME} --help failed (${status}): ${help_error}")
endif()
file(READ "${MAN}" man)
# In roff a hyphen of an option is written "\-".
string(REPLACE "\\-" "-" man "${man}")

# The text of section TITLE (".SH TITLE" up to the next ".SH"), or "".
function(man_section title out)
  string(FIND "${man}" "\n.SH ${title}\n" start)
  if(start EQUAL -1)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${man}" ${start} -1 rest)
  # The section starts with its own first line break, so that each entry in it
  # is found as "\n.TP" alike.
  string(LENGTH "\n.SH ${title}" skip)
  string(SUBSTRING "${rest}" ${skip} -1 rest)
  string(FIND "${rest}" "\n.SH " end)
  if(NOT end EQUAL -1)
    string(SUBSTRING "${rest}" 0 ${end} rest)
  endif()
  set(${out} "${rest}" PARENT_SCOPE)
endfunction()

# Long options (--name) and short ones (-x, standing alone between blanks,
# commas, brackets or bars), sorted, each once. "--" alone ends the options
# and is no option of its own.
function(options_in text out)
  string(REGEX MATCHALL "--[A-Za-z][A-Za-z0-9-]*" long "${text}")
  string(REGEX MATCHALL "[ \t\n,[|]-[A-Za-z][] \t\n,|]" short_raw " ${text} ")
  set(short "")
  foreach(match IN LISTS short_raw)
    string(SUBSTRING "${match}" 1 2 option)
    list(APPEND short "${option}")
  endforeach()
  set(all ${long} ${short})
  list(REMOVE_DUPLICATES all)
  list(SORT all)
  set(${out} "${all}" PARENT_SCOPE)
endfunction()

# Items of A that are not in B, as one line of text.
function(missing a b out)
  set(result "")
  foreach(item IN LISTS a)
    if(NOT item IN_LIST b)
      string(APPEND result " ${item}")
    endif()
  endforeach()
  set(${out} "${result}" PARENT_SCOPE)
endfunction()

set(failures "")

options_in("${help}" help_options)
man_section("OPTIONS" man_options_text)
options_in("${man_options_text}" man_options)
if(NOT help_options)
  string(APPEND failures "\n  ${NAME} --help names no option at all")
endif()
missing("${help_options}" "${man_options}" undocumented)
if(undocumented)
  string(APPEND failures
         "\n  ${NAME} --help names options that the OPTIONS section of ${MAN} does not:${undocumented}")
endif()
missing("${man_options}" "${help_options}" stale)
if(stale)
  string(APPEND failures
         "\n  the OPTIONS section of ${MAN} names options that ${NAME} --help does not:${stale}")
endif()

# Subcommands: the usage lines of --help ("Usage: NAME WORD ..." and the lines
# under it), against the ".TP" / ".B WORD" entries of the COMMANDS section.
string(REGEX MATCHALL "\n(Usage:)? +${NAME} [a-z][a-z-]*" usage_lines "\n${help}")
set(help_commands "")
foreach(line IN LISTS usage_lines)
  string(REGEX REPLACE ".* ${NAME} " "" command "${line}")
  list(APPEND help_commands "${command}")
endforeach()
man_section("COMMANDS" man_commands_text)
string(REGEX MATCHALL "\n\\.TP\n\\.B [a-z][a-z-]*" command_entries "${man_commands_text}")
set(man_commands "")
foreach(entry IN LISTS command_entries)
  string(REGEX REPLACE ".*\\.B " "" command "${entry}")
  list(APPEND man_commands "${command}")
endforeach()
missing("${help_commands}" "${man_commands}" undocumented)
if(undocumented)
  string(APPEND failures
         "\n  ${NAME} --help names commands that the COMMANDS section of ${MAN} does not:${undocumented}")
endif()
missing("${man_commands}" "${help_commands}" stale)
if(stale)
  string(APPEND failures
         "\n  the COMMANDS section of ${MAN} names commands that ${NAME} --help does not:${stale}")
endif()

if(failures)
  message(FATAL_ERROR "${MAN} and ${NAME} --help disagree:${failures}")
endif()
list(JOIN help_options " " shown)
list(JOIN help_commands " " commands)
message(STATUS "${NAME}: ${commands} ${shown}")

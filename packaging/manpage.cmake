# Writes bbshost(1) from the program's own --help texts, so that the page never drifts from
# the program: help2man makes the page of `bbshost --help`, and each sub-command (and each
# command of a sub-command, such as `users list`) gets a part of the COMMANDS section made by
# help2man from its own --help. hand-written sections come from INCLUDE.
#
#   cmake -DPROGRAM=bbshost -DHELP2MAN=help2man -DINCLUDE=bbshost.h2m -DOUTPUT=bbshost.1 -P manpage.cmake
foreach(var PROGRAM HELP2MAN INCLUDE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "manpage.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND ${PROGRAM} --version OUTPUT_VARIABLE version RESULT_VARIABLE rc ERROR_QUIET
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT version MATCHES "^bbshost [0-9]")
  message(FATAL_ERROR "${PROGRAM} --version gave \"${version}\" (status ${rc})")
endif()

# The help text of `bbshost ARGN --help`; a failure stops the build.
function(help_of out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0 OR text STREQUAL "")
    string(REPLACE ";" " " args "${ARGN}")
    message(FATAL_ERROR "`bbshost ${args} --help` failed (status ${rc})")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The commands a help text lists under "Commands:": lines of two blanks, a lower-case word and
# two blanks or more before its description (options start with '-', arguments are upper case,
# a description's further lines are indented deeper).
function(commands_in out text)
  string(REPLACE ";" "," text "${text}")
  string(REGEX MATCHALL "\n  [a-z][a-z0-9-]*   *[^ \n]" lines "\n${text}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^\n  ([a-z][a-z0-9-]*) .*" "\\1" name "${line}")
    list(APPEND names ${name})
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# help2man's page of `bbshost ARGN --help`, cut down to a part of COMMANDS: the synopsis,
# then the description and options, their headings made run-in headings.
function(command_part out)
  string(REPLACE ";" " " words "${ARGN}")
  execute_process(COMMAND ${HELP2MAN} --no-info --version-string=${version} --name=${words}
                          "--help-option=${words} --help" ${PROGRAM}
                  OUTPUT_VARIABLE page RESULT_VARIABLE rc ERROR_VARIABLE why)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "help2man on `bbshost ${words} --help` failed: ${why}")
  endif()
  if(page MATCHES "\n\\.HP\n([^\n]*)")
    message(WARNING "`bbshost ${words} --help` runs an option into its description with one blank, so "
                    "help2man cannot tell them apart: \"${CMAKE_MATCH_1}\"; widen the option column in main.cpp")
  endif()
  string(FIND "${page}" "\n.SH SYNOPSIS\n" start)
  string(FIND "${page}" "\n.SH DESCRIPTION\n" description)
  if(start LESS 0 OR description LESS start)
    message(FATAL_ERROR "help2man's page of `bbshost ${words}` has no synopsis and description")
  endif()
  math(EXPR synopsisStart "${start} + 14")
  math(EXPR synopsisLength "${description} - ${synopsisStart}")
  math(EXPR bodyStart "${description} + 17")
  string(SUBSTRING "${page}" ${synopsisStart} ${synopsisLength} synopsis)
  string(SUBSTRING "${page}" ${bodyStart} -1 body)
  # help2man leaves the usage line's hyphens as they are, which groff prints as typographic
  # hyphens: options there would not copy into a shell.
  string(REPLACE "\\-" "-" synopsis "${synopsis}")
  string(REPLACE "-" "\\-" synopsis "${synopsis}")
  # A part is one subsection: the page's own sections and subsections become run-in headings
  # (help2man names the "Options:" heading OPTIONS).
  string(REPLACE "\n.SH OPTIONS\n" "\n.SS \"Options:\"\n" body "${body}")
  string(REGEX REPLACE "\n\\.S[HS] \"?([^\"\n]*)\"?\n" "\n.PP\n\\\\fB\\1\\\\fR\n" body "\n${body}")
  string(REGEX REPLACE "^\n" "" body "${body}")
  # A line that help2man would read as an include file's section or pattern is kept as text.
  string(REGEX REPLACE "\n([[/])" "\n\\\\&\\1" body "\n${body}")
  string(REGEX REPLACE "^\n" "" body "${body}")
  set(${out} ".SS \"bbshost ${words}\"\n${synopsis}\n.PP\n${body}" PARENT_SCOPE)
endfunction()

help_of(top)
commands_in(commands "${top}")
if(NOT commands)
  message(FATAL_ERROR "`bbshost --help` lists no sub-commands")
endif()
set(parts "[COMMANDS]\nEach command takes \\fB\\-\\-help\\fR, which prints the part below.\n")
foreach(command IN LISTS commands)
  command_part(part ${command})
  string(APPEND parts "${part}")
  help_of(help ${command})
  commands_in(inner "${help}")
  foreach(sub IN LISTS inner)
    help_of(ignored ${command} ${sub})  # a listed command that has no help of its own fails here
    command_part(part ${command} ${sub})
    string(APPEND parts "${part}")
  endforeach()
endforeach()

get_filename_component(outDir "${OUTPUT}" DIRECTORY)
file(WRITE "${outDir}/commands.h2m" "${parts}")
execute_process(COMMAND ${HELP2MAN} --no-info "--include=${outDir}/commands.h2m" "--include=${INCLUDE}"
                        "--output=${OUTPUT}.new" ${PROGRAM}
                RESULT_VARIABLE rc ERROR_VARIABLE why)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man on `bbshost --help` failed: ${why}")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")

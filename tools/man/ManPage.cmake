# Run with cmake -P at build time. help2man makes the page from the tool's --help, and the
# example session that the built tool runs becomes its EXAMPLES, so the page cannot drift from
# the tool. Needs TOOL, HELP2MAN, SESSION (the session script) and OUTPUT.
set(ENV{LC_ALL} C)
unset(ENV{ANDROID_PRODUCT_OUT})

execute_process(COMMAND "${TOOL}" --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${TOOL} --help failed: ${result}")
endif()
# The line under the usage says what the tool does; the NAME line says it in lower case.
string(REGEX MATCH "\n([^\n]+)\\." line "${help}")
string(SUBSTRING "${CMAKE_MATCH_1}" 0 1 first)
string(SUBSTRING "${CMAKE_MATCH_1}" 1 -1 rest)
string(TOLOWER "${first}" first)
set(name "${first}${rest}")

get_filename_component(tool_dir "${TOOL}" DIRECTORY)
set(ENV{PATH} "${tool_dir}:$ENV{PATH}")
execute_process(COMMAND sh "${SESSION}" OUTPUT_VARIABLE session RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the example session failed: ${result}")
endif()
# As roff: backslashes and minus signs literal, and every line led by \& so that neither roff
# nor help2man's include reader takes one for a request, a section or a pattern.
string(REPLACE "\\" "\\e" session "${session}")
string(REPLACE "-" "\\-" session "${session}")
string(REGEX REPLACE "([^\n]*)\n" "\\\\&\\1\n" session "${session}")
file(WRITE "${OUTPUT}.h2m" "[EXAMPLES]\nA session on a small device tree:\n.PP\n.nf\n${session}.fi\n")

execute_process(
  COMMAND "${HELP2MAN}" --no-info "--name=${name}" "--include=${OUTPUT}.h2m"
          "--output=${OUTPUT}.tmp" "${TOOL}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "help2man failed: ${result}")
endif()

# help2man makes the --help blocks it does not know ("Commands:", "Exit status:") subsections;
# they are sections of their own.
file(READ "${OUTPUT}.tmp" page)
string(REGEX MATCHALL "\n\\.SS \"[^\"\n]*:\"" headings "${page}")
foreach(heading IN LISTS headings)
  string(REGEX REPLACE "\n\\.SS \"(.*):\"" "\\1" title "${heading}")
  string(TOUPPER "${title}" title)
  string(REPLACE "${heading}" "\n.SH \"${title}\"" page "${page}")
endforeach()
file(WRITE "${OUTPUT}" "${page}")
file(REMOVE "${OUTPUT}.tmp" "${OUTPUT}.h2m")

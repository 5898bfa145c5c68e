# Writes OUTPUT, a C++ source that defines NAME as the bytes of INPUT and NAME##Size as their
# count, so that a hand-written file ships inside the program. With MARKER, INPUT must hold
# that text exactly once, since the program puts its data there.
# Usage: cmake -DINPUT=... -DOUTPUT=... -DNAMESPACE=... -DNAME=... [-DMARKER=...] -P EmbedText.cmake
file(READ "${INPUT}" text)
if(DEFINED MARKER)
  string(FIND "${text}" "${MARKER}" first)
  string(FIND "${text}" "${MARKER}" last REVERSE)
  if(first EQUAL -1 OR NOT first EQUAL last)
    message(FATAL_ERROR "${INPUT} must hold ${MARKER} exactly once")
  endif()
endif()
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" hexLength)
math(EXPR size "${hexLength} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT}; do not edit.\n"
  "#include <cstddef>\n"
  "namespace ${NAMESPACE} {\n"
  "extern const unsigned char ${NAME}[];\n"
  "extern const size_t ${NAME}Size;\n"
  "const unsigned char ${NAME}[] = {\n${bytes}0};\n"
  "const size_t ${NAME}Size = ${size};\n"
  "}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")

# iniparser as Debian packages it (libiniparser-dev): the header in an iniparser folder of the
# include directory, and no CMake or pkg-config files. Gives iniparser::iniparser.
find_path(INIPARSER_INCLUDE_DIR iniparser.h PATH_SUFFIXES iniparser REQUIRED)
find_library(INIPARSER_LIBRARY iniparser REQUIRED)
if(NOT TARGET iniparser::iniparser)
  add_library(iniparser::iniparser UNKNOWN IMPORTED GLOBAL)
  set_target_properties(iniparser::iniparser PROPERTIES
    IMPORTED_LOCATION "${INIPARSER_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${INIPARSER_INCLUDE_DIR}")
endif()

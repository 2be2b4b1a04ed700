# RapidJSON is header-only and comes from the build machine's /usr/include. Only its
# own folder may reach the cross compiler: /usr/include as a whole would shadow the
# mingw-w64 C library headers. A generated folder holds just a link to it.
find_path(RAPIDJSON_INCLUDE_DIR rapidjson/reader.h
          PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH)
if(NOT RAPIDJSON_INCLUDE_DIR)
  message(FATAL_ERROR "RapidJSON headers not found (install rapidjson-dev)")
endif()

set(RAPIDJSON_LINK_DIR ${CMAKE_BINARY_DIR}/rapidjson-include)
file(MAKE_DIRECTORY ${RAPIDJSON_LINK_DIR})
file(CREATE_LINK ${RAPIDJSON_INCLUDE_DIR}/rapidjson ${RAPIDJSON_LINK_DIR}/rapidjson SYMBOLIC)

add_library(rapidjson_headers INTERFACE)
target_include_directories(rapidjson_headers SYSTEM INTERFACE ${RAPIDJSON_LINK_DIR})

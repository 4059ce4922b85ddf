# Reads plugins.mk, the sources and flags that every build of the plug-ins shares, into
# PLUGIN_<NAME> lists: "NAME = words" sets a list, "NAME += words" appends to it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/plugins.mk)
file(STRINGS ${CMAKE_SOURCE_DIR}/plugins.mk plugin_lines REGEX "^[A-Z0-9_]+ *[+]?=")
foreach(line IN LISTS plugin_lines)
  string(REGEX MATCH "^([A-Z0-9_]+) *([+]?=) *(.*)$" _ "${line}")
  separate_arguments(words UNIX_COMMAND "${CMAKE_MATCH_3}")
  if(CMAKE_MATCH_2 STREQUAL "=")
    set(PLUGIN_${CMAKE_MATCH_1} ${words})
  else()
    list(APPEND PLUGIN_${CMAKE_MATCH_1} ${words})
  endif()
endforeach()

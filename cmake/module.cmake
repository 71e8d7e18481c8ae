# The build of the module's code, shared by the project's own build and the
# fuzz build (fuzz/): the language and the build type, the compile flags of
# its sources, the link flags of a loadable module, and the table of
# statement lines made from the program. The including project sets
# CORE_SOURCE_DIR (the top of the tree) and PYTHON2 (cmake/python2.cmake)
# first, and includes this file before it makes a target.

# C++17 without the compiler's extensions, for every target of the including
# project (the tests' helper libraries too); RelWithDebInfo unless the
# builder names a build type.
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

# The compile flags of the module's code, in core.so and in every other
# binary that compiles it. A packager's hardening flags (CXXFLAGS:
# dpkg-buildflags, rpm's optflags) stay in effect, -D_FORTIFY_SOURCE among
# them: the module calls no libc function that fortify replaces (its code is
# the same with and without it), and a checked variant that a later call
# brought in would meet the binary checks' GLIBC_2.5 floor like any other
# libc symbol (test_install builds the module with dpkg-buildflags' flags and
# applies them).
#
# __FILE__ names the implementation file of each traceback entry
# ("launcher/scanner.cpp"), relative to the source folder. GCC lets a
# -ffile-prefix-map (dpkg-buildflags gives <source>=.) take over the
# -fmacro-prefix-map that says so, and the last -ffile-prefix-map wins: with a
# packager's, the same map of the source folder comes after it, which keeps
# those names and leaves the debug information's paths relative all the same.
#
# The thread-local variables (the context and the error location of each
# thread) use the initial-exec model: the module's few bytes come from the
# static TLS block that the dynamic linker keeps for libraries loaded later,
# so that core.so needs no __tls_get_addr, and so no library besides libc.
function(core_compile_flags target)
  target_include_directories(${target} PRIVATE "${CORE_SOURCE_DIR}")
  target_include_directories(${target} SYSTEM PRIVATE "${PYTHON2_INCLUDE_DIR}")
  set(_file_map "-fmacro-prefix-map=${CORE_SOURCE_DIR}/=")
  if(CMAKE_CXX_FLAGS MATCHES "-ffile-prefix-map=")
    set(_file_map "-ffile-prefix-map=${CORE_SOURCE_DIR}/=")
  endif()
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -fno-exceptions -fno-rtti -fno-threadsafe-statics
    -fno-strict-aliasing -ftls-model=initial-exec "${_file_map}")
endfunction()

# The compile and link flags of a loadable module of this project: core.so,
# and the limit modules of the benchmark (bench/), built the same way.
# The host interpreter supplies the C API at load time: no libpython, no
# libstdc++, no libgcc_s in NEEDED, and only initcore exported. No C runtime
# start files: the module has no constructors or destructors for them to run,
# and their weak references (__gmon_start__, the transactional-memory clone
# tables, __cxa_finalize) would each cost the dynamic linker a failed lookup
# at load.
function(core_module_flags target)
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".so"
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINKER_LANGUAGE CXX)
  core_compile_flags(${target})
  target_link_options(${target} PRIVATE
    -nodefaultlibs
    "-Wl,--version-script=${CORE_SOURCE_DIR}/module/exports.map"
    -Wl,--as-needed -Wl,-z,noexecstack)
  if(NOT CORE_SANITIZE)
    target_link_options(${target} PRIVATE -nostartfiles)
  endif()
  target_link_libraries(${target} PRIVATE c gcc)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${CORE_SOURCE_DIR}/module/exports.map")
endfunction()

# The module's sources.
set(CORE_MODULE_SOURCES
  module/state.cpp
  module/error.cpp
  module/exceptions.cpp
  module/operations.cpp
  module/print.cpp
  launcher/names.cpp
  launcher/constants.cpp
  launcher/init.cpp
  launcher/bind.cpp
  launcher/run.cpp
  launcher/scanner.cpp
  launcher/queries.cpp
  launcher/file_info.cpp
  launcher/dispatcher.cpp)
list(TRANSFORM CORE_MODULE_SOURCES PREPEND "${CORE_SOURCE_DIR}/")

# The table of statement lines, program_lines.h: made at build time from the
# tags of launcher/program.py by cmake/program_lines.py, which also checks
# the tags against the line::k names that launcher/ uses, and the comments of
# launcher/ and module/ against the program: a tag they name must exist, and
# no comment copies a statement. The header is rewritten only when its text
# changes, so an edit of the program that moves no tagged line rebuilds
# nothing.
function(core_program_lines target)
  set(_generated "${CMAKE_BINARY_DIR}/generated")
  if(NOT TARGET core_program_lines)
    set(_program "${CORE_SOURCE_DIR}/launcher/program.py")
    set(_script "${CORE_SOURCE_DIR}/cmake/program_lines.py")
    file(GLOB _users CONFIGURE_DEPENDS
      "${CORE_SOURCE_DIR}/launcher/*.cpp" "${CORE_SOURCE_DIR}/launcher/*.h"
      "${CORE_SOURCE_DIR}/module/*.cpp" "${CORE_SOURCE_DIR}/module/*.h")
    set(_stamp "${_generated}/program_lines.stamp")
    add_custom_command(OUTPUT "${_stamp}"
      BYPRODUCTS "${_generated}/program_lines.h"
      COMMAND "${PYTHON2}" "${_script}" "${_program}" "${_generated}/program_lines.h" ${_users}
      COMMAND "${CMAKE_COMMAND}" -E touch "${_stamp}"
      DEPENDS "${_program}" "${_script}" ${_users}
      COMMENT "Reading the statement lines of launcher/program.py"
      VERBATIM)
    add_custom_target(core_program_lines DEPENDS "${_stamp}")
  endif()
  add_dependencies(${target} core_program_lines)
  target_include_directories(${target} PRIVATE "${_generated}")
endfunction()

# Install script of core.so and check-engine, run by `cmake --install` after
# the settings that CMakeLists.txt writes before it: CORE_MODULE (the built
# file), CORE_INSTALL_DIR, CORE_SITE_PACKAGES (the interpreter's
# platform-specific site-packages), CORE_PREFIX_SITE_PACKAGES
# (lib/python2.X/site-packages), CORE_STRIP; CORE_CHECKER (the installed
# check-engine that the build writes), CORE_SCRIPTS_DIR and
# CORE_INTERPRETER_FOLDER (the folder of the interpreter).
if(CORE_INSTALL_DIR)
  set(_folder "${CORE_INSTALL_DIR}")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "")
  # No prefix: none when configuring (CMakeLists.txt keeps it empty), no --prefix.
  set(_folder "${CORE_SITE_PACKAGES}")
else()
  set(_folder "${CMAKE_INSTALL_PREFIX}/${CORE_PREFIX_SITE_PACKAGES}")
endif()

# file(INSTALL) puts DESTDIR in front and records the file in the manifest.
file(INSTALL DESTINATION "${_folder}" TYPE MODULE FILES "${CORE_MODULE}")
if(CMAKE_INSTALL_DO_STRIP AND CORE_STRIP)
  execute_process(COMMAND "${CORE_STRIP}" "$ENV{DESTDIR}${_folder}/core.so"
    RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "${CORE_STRIP} failed on $ENV{DESTDIR}${_folder}/core.so")
  endif()
endif()

if(CORE_SCRIPTS_DIR)
  set(_scripts "${CORE_SCRIPTS_DIR}")
elseif(CMAKE_INSTALL_PREFIX STREQUAL "")
  set(_scripts "${CORE_INTERPRETER_FOLDER}")
else()
  set(_scripts "${CMAKE_INSTALL_PREFIX}/bin")
endif()
file(INSTALL DESTINATION "${_scripts}" TYPE PROGRAM FILES "${CORE_CHECKER}")

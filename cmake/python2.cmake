# PYTHON2: the interpreter the module is built for and tested with.
# Default: the pyenv 2.7.18 installation, else python2.7, else python2.6 on PATH.
if(NOT PYTHON2)
  execute_process(COMMAND pyenv prefix 2.7.18
    OUTPUT_VARIABLE _pyenv_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _pyenv_rc ERROR_QUIET)
  if(_pyenv_rc EQUAL 0 AND EXISTS "${_pyenv_prefix}/bin/python2.7")
    set(_default "${_pyenv_prefix}/bin/python2.7")
  else()
    find_program(_default NAMES python2.7 python2.6)
  endif()
  set(PYTHON2 "${_default}" CACHE FILEPATH "Python 2 interpreter to build for")
endif()
if(NOT PYTHON2 OR NOT EXISTS "${PYTHON2}")
  message(FATAL_ERROR "No Python 2 interpreter found; set -DPYTHON2=/path/to/python2.x")
endif()

# distutils.sysconfig exists in 2.6 as in 2.7 (sysconfig does not).
execute_process(
  COMMAND "${PYTHON2}" -c "import sys; from distutils import sysconfig as s; sys.stdout.write(';'.join([s.get_python_inc(), '%d.%d' % sys.version_info[:2], str(sys.maxunicode), str(s.get_config_var('LIBDIR')), s.get_python_lib(plat_specific=True)]))"
  OUTPUT_VARIABLE _py_info RESULT_VARIABLE _py_rc)
if(NOT _py_rc EQUAL 0)
  message(FATAL_ERROR "${PYTHON2} did not report its configuration")
endif()
list(GET _py_info 0 PYTHON2_INCLUDE_DIR)
list(GET _py_info 1 PYTHON2_VERSION)
list(GET _py_info 2 PYTHON2_MAXUNICODE)
list(GET _py_info 3 PYTHON2_LIBDIR)
# Where that interpreter's `import core` finds an installed module.
list(GET _py_info 4 PYTHON2_SITE_PACKAGES)
if(NOT PYTHON2_VERSION MATCHES "^2\\.[67]$")
  message(FATAL_ERROR "${PYTHON2} is Python ${PYTHON2_VERSION}; 2.6 or 2.7 is needed")
endif()
message(STATUS "Python ${PYTHON2_VERSION} at ${PYTHON2} (headers ${PYTHON2_INCLUDE_DIR}, maxunicode ${PYTHON2_MAXUNICODE})")

# PYTHON2_IDENTITY: the text of core.python, written beside core.so; the test
# support refuses to load a core.so with an interpreter it does not name.
execute_process(
  COMMAND "${PYTHON2}" "${CMAKE_CURRENT_LIST_DIR}/interpreter_identity.py"
  OUTPUT_VARIABLE PYTHON2_IDENTITY RESULT_VARIABLE _py_rc ERROR_QUIET)
if(NOT _py_rc EQUAL 0)
  message(FATAL_ERROR "${PYTHON2} did not report which interpreter it is")
endif()

# The install folder of core.so: by default the interpreter's platform-specific
# site-packages (recomputed when PYTHON2 changes); CORE_INSTALL_DIR overrides it.
set(CORE_INSTALL_DIR "" CACHE PATH
  "Folder that `cmake --install` puts core.so in (empty: the site-packages of PYTHON2)")
if(CORE_INSTALL_DIR)
  set(CORE_INSTALL_DESTINATION "${CORE_INSTALL_DIR}")
else()
  set(CORE_INSTALL_DESTINATION "${PYTHON2_SITE_PACKAGES}")
endif()

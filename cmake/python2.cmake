# PYTHON2: the interpreter the module is built for and tested with: a path, or
# a name looked up on PATH (as for CMAKE_CXX_COMPILER); the cache keeps the
# full path, and the build folder keeps that interpreter until it is
# configured again with another -DPYTHON2 (or with -UPYTHON2 for the default).
# Default: the pyenv 2.7.18 installation, else python2.7, else python2.6 on PATH.
set(_python2_hint "configure again with -DPYTHON2=<path or name on PATH of a Python 2.6 or 2.7 interpreter> (or -UPYTHON2 for the default search)")
# CORE_PYTHON2_HINT: how the caller's user sets the interpreter instead, for
# this configuration alone (./test gives the CORE_PYTHONS entry).
if(CORE_PYTHON2_HINT)
  set(_python2_hint "${CORE_PYTHON2_HINT}")
endif()
unset(CORE_PYTHON2_HINT CACHE)
set(_python2 "")
set(_python2_names "")
if(NOT PYTHON2)
  execute_process(COMMAND pyenv prefix 2.7.18
    OUTPUT_VARIABLE _pyenv_prefix OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _pyenv_rc ERROR_QUIET)
  if(_pyenv_rc EQUAL 0 AND EXISTS "${_pyenv_prefix}/bin/python2.7")
    set(_python2 "${_pyenv_prefix}/bin/python2.7")
  else()
    set(_python2_names python2.7 python2.6)
  endif()
elseif(NOT PYTHON2 MATCHES "/")
  set(_python2_names "${PYTHON2}")
else()
  # A path given on the command line is untyped until this: CMake then makes a
  # relative one absolute from the folder that cmake was started in.
  set(PYTHON2 "${PYTHON2}" CACHE FILEPATH "")
  if(IS_DIRECTORY "${PYTHON2}")
    message(FATAL_ERROR "PYTHON2 is ${PYTHON2}: a folder, not an interpreter; ${_python2_hint}")
  elseif(NOT EXISTS "${PYTHON2}")
    message(FATAL_ERROR "PYTHON2 is ${PYTHON2}: no such file; ${_python2_hint}")
  endif()
  set(_python2 "${PYTHON2}")
endif()
if(_python2_names)
  unset(_python2_found CACHE)
  find_program(_python2_found NAMES ${_python2_names})
  set(_python2 "${_python2_found}")
  unset(_python2_found CACHE)
  if(NOT _python2)
    string(REPLACE ";" " or " _names "${_python2_names}")
    message(FATAL_ERROR "No Python 2 interpreter found: no ${_names} on PATH; ${_python2_hint}")
  endif()
endif()

# distutils.sysconfig exists in 2.6 as in 2.7 (sysconfig does not).
execute_process(
  COMMAND "${_python2}" -c "import sys; from distutils import sysconfig as s; sys.stdout.write(';'.join([s.get_python_inc(), '%d.%d' % sys.version_info[:2], str(sys.maxunicode), str(s.get_config_var('LIBDIR')), s.get_python_lib(plat_specific=True), sys.executable]))"
  OUTPUT_VARIABLE _py_info RESULT_VARIABLE _py_rc ERROR_VARIABLE _py_error)
# A program that is no Python 2 interpreter fails, or succeeds without the six
# fields (/bin/true): one message either way, with what it printed (on
# standard error, else on standard output): its first line, which a launcher
# such as a pyenv shim fills with its complaint, and its last one, an
# exception's, when there are more.
list(LENGTH _py_info _py_fields)
if(NOT _py_rc EQUAL 0 OR NOT _py_fields EQUAL 6)
  string(STRIP "${_py_error}" _py_error)
  if(NOT _py_error)
    string(STRIP "${_py_info}" _py_error)
  endif()
  string(FIND "${_py_error}" "\n" _py_first_end)
  if(NOT _py_first_end EQUAL -1)
    string(FIND "${_py_error}" "\n" _py_last_start REVERSE)
    math(EXPR _py_last_start "${_py_last_start} + 1")
    string(SUBSTRING "${_py_error}" 0 ${_py_first_end} _py_first)
    string(SUBSTRING "${_py_error}" ${_py_last_start} -1 _py_last)
    string(STRIP "${_py_last}" _py_last)
    set(_py_error "${_py_first} ... ${_py_last}")
  endif()
  if(NOT _py_rc MATCHES "^[0-9]+$")
    set(_py_said "it could not be run: ${_py_rc}")
  elseif(NOT _py_rc EQUAL 0)
    set(_py_said "it exited with status ${_py_rc}")
  else()
    set(_py_said "it exited with status 0 and printed ${_py_fields} of the 6 fields asked")
  endif()
  if(_py_error)
    string(APPEND _py_said ": ${_py_error}")
  endif()
  message(FATAL_ERROR "PYTHON2 is ${_python2}, which did not report its configuration as a Python 2 interpreter does (${_py_said}); ${_python2_hint}")
endif()
# The cache keeps the interpreter's own sys.executable: the program itself, or
# the interpreter that a launcher such as a pyenv shim started.
list(GET _py_info 5 _python2_executable)
if(_python2_executable)
  set(_python2 "${_python2_executable}")
endif()
list(GET _py_info 0 PYTHON2_INCLUDE_DIR)
list(GET _py_info 1 PYTHON2_VERSION)
list(GET _py_info 2 PYTHON2_MAXUNICODE)
list(GET _py_info 3 PYTHON2_LIBDIR)
# Where that interpreter's `import core` finds an installed module.
list(GET _py_info 4 PYTHON2_SITE_PACKAGES)
if(NOT PYTHON2_VERSION MATCHES "^2\\.[67]$")
  message(FATAL_ERROR "PYTHON2 is ${_python2}, Python ${PYTHON2_VERSION}: 2.6 or 2.7 is needed; ${_python2_hint}")
endif()
set(PYTHON2 "${_python2}" CACHE FILEPATH "Python 2 interpreter to build for (a path, or a name on PATH)" FORCE)
message(STATUS "Python ${PYTHON2_VERSION} at ${PYTHON2} (headers ${PYTHON2_INCLUDE_DIR}, maxunicode ${PYTHON2_MAXUNICODE})")

# PYTHON2_IDENTITY: the text of core.python, written beside core.so; the test
# support refuses to load a core.so with an interpreter it does not name.
execute_process(
  COMMAND "${PYTHON2}" "${CMAKE_CURRENT_LIST_DIR}/interpreter_identity.py"
  OUTPUT_VARIABLE PYTHON2_IDENTITY RESULT_VARIABLE _py_rc ERROR_QUIET)
if(NOT _py_rc EQUAL 0)
  message(FATAL_ERROR "PYTHON2 is ${PYTHON2}, which did not report which interpreter it is; ${_python2_hint}")
endif()

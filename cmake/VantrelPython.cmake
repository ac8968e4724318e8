# The embedded interpreter: Debian's CPython 3.11 (python3.11-dev) and greenlet
# (python3-greenlet). Defines the interface target `vantrel_python`, which
# carries the interpreter's include and link flags and the installation paths
# the script host configures the interpreter with (standard library, compiled
# extension modules, greenlet's package folder).
pkg_check_modules(PYTHON_EMBED REQUIRED IMPORTED_TARGET python3-embed)
pkg_get_variable(PYTHON_EMBED_PREFIX python3-embed prefix)
set(VANTREL_PYTHON_VERSION ${PYTHON_EMBED_VERSION})
set(VANTREL_PYTHON_STDLIB "${PYTHON_EMBED_PREFIX}/lib/python${VANTREL_PYTHON_VERSION}")
set(VANTREL_PYTHON_DYNLOAD "${VANTREL_PYTHON_STDLIB}/lib-dynload")
if(NOT EXISTS "${VANTREL_PYTHON_STDLIB}/encodings/__init__.py")
  message(FATAL_ERROR "Python standard library not found in ${VANTREL_PYTHON_STDLIB} (install python3.11-dev)")
endif()

# greenlet's package folder (its extension module and its C API header).
find_path(VANTREL_GREENLET_DIR NAMES __init__.py greenlet.h
  PATHS "${PYTHON_EMBED_PREFIX}/lib/python3/dist-packages/greenlet"
        "${VANTREL_PYTHON_STDLIB}/site-packages/greenlet"
        "${VANTREL_PYTHON_STDLIB}/dist-packages/greenlet"
  NO_DEFAULT_PATH)
if(NOT VANTREL_GREENLET_DIR)
  message(FATAL_ERROR "greenlet not found (install python3-greenlet)")
endif()

add_library(vantrel_python INTERFACE)
target_link_libraries(vantrel_python INTERFACE PkgConfig::PYTHON_EMBED)
target_include_directories(vantrel_python INTERFACE ${VANTREL_GREENLET_DIR})
target_compile_definitions(vantrel_python INTERFACE
  VANTREL_PYTHON_HOME="${PYTHON_EMBED_PREFIX}"
  VANTREL_PYTHON_STDLIB="${VANTREL_PYTHON_STDLIB}"
  VANTREL_PYTHON_DYNLOAD="${VANTREL_PYTHON_DYNLOAD}"
  VANTREL_GREENLET_DIR="${VANTREL_GREENLET_DIR}")

# vantrel_module(<target> <source dir> <link function> [DEPENDS <targets>...])
#
# Builds every .cpp of <source dir> and of its area subfolders into one OBJECT
# library. Each source file defines its empty link hook with
# BK_LINK_HOOK(<file stem>) (stems are unique within a module); the generated
# <link function> calls them all, so the start-up link list references every
# class file of the module. <source dir> is the include root: files of a
# subfolder are included by their path below it ("frontend/kefrontend.h").
function(vantrel_module target dir linkfn)
  cmake_parse_arguments(VM "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(SORT sources)
  set(decls "")
  set(calls "")
  foreach(src ${sources})
    get_filename_component(stem ${src} NAME_WE)
    string(MAKE_C_IDENTIFIER ${stem} id)
    string(APPEND decls "void BkLinkHook_${id}();\n")
    string(APPEND calls "    BkLinkHook_${id}();\n")
  endforeach()
  set(linkfile ${CMAKE_BINARY_DIR}/generated/${target}_link.cpp)
  set(content "// Generated: calls the link hook of every file of ${dir}.\n${decls}\nvoid ${linkfn}()\n{\n${calls}}\n")
  if(EXISTS ${linkfile})
    file(READ ${linkfile} old)
  else()
    set(old "")
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${linkfile} "${content}")
  endif()
  add_library(${target} OBJECT ${sources} ${linkfile})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/${dir})
  target_link_libraries(${target} PUBLIC ${VM_DEPENDS})
  set(chain ${target})
  foreach(dep ${VM_DEPENDS})
    get_target_property(depchain ${dep} VANTREL_CHAIN)
    if(depchain)
      list(APPEND chain ${depchain})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES chain)
  set_target_properties(${target} PROPERTIES VANTREL_CHAIN "${chain}")
endfunction()

# vantrel_link(<target> <module>): links a module and every module beneath it.
# OBJECT libraries hand their objects only to direct consumers, so the whole
# chain is named here.
function(vantrel_link target module)
  get_target_property(chain ${module} VANTREL_CHAIN)
  target_link_libraries(${target} PRIVATE ${chain})
endfunction()

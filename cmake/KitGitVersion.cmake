# kit_git_version(TARGET FALLBACK_TAG FALLBACK_COMMIT)
# Gives TARGET the compile definitions KIT_GIT_TAG and KIT_GIT_COMMIT, read
# from git when the source tree is a checkout (at configure time), else the
# fallbacks: a tarball or a machine without git still builds the same program.
include_guard(GLOBAL)

function(kit_git_version target fallback_tag fallback_commit)
  set(tag ${fallback_tag})
  set(commit ${fallback_commit})
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND ${GIT_EXECUTABLE} describe --tags
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE out RESULT_VARIABLE rc
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND out)
      set(tag ${out})
    endif()
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --short HEAD
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE out RESULT_VARIABLE rc
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(rc EQUAL 0 AND out)
      set(commit ${out})
    endif()
  endif()
  target_compile_definitions(${target} PRIVATE
    KIT_GIT_TAG="${tag}" KIT_GIT_COMMIT="${commit}")
endfunction()

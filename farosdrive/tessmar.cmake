# tessmar: prepares a Faros recorder's drive for a new recording.
find_package(docopt CONFIG REQUIRED)
include(KitGitVersion)

add_executable(tessmar ${CMAKE_CURRENT_LIST_DIR}/tessmar.cpp)
target_link_libraries(tessmar PRIVATE faros_json_file ravlune_logger kit_utils kit_command_line)
kit_git_version(tessmar "1.0.1-rc" "913f7de")
install(TARGETS tessmar RUNTIME)

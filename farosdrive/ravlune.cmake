# ravlune: converts a Faros EDF recording into a Holter data file.
find_package(docopt CONFIG REQUIRED)
include(KitGitVersion)

add_executable(ravlune ${CMAKE_CURRENT_LIST_DIR}/ravlune.cpp)
target_link_libraries(ravlune PRIVATE edf_converter extra_info_reader ravlune_logger kit_utils kit_command_line)
kit_git_version(ravlune "1.0.1-rc3" "6a62388")
install(TARGETS ravlune RUNTIME)

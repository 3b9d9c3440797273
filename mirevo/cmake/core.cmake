# Pieces every area of the monitor shares.
add_library(mirevo_message_hook STATIC MessageHook.cpp)
target_link_libraries(mirevo_message_hook PUBLIC mirevo_headers)

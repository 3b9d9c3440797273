# The monitor's own window pieces on the form kit: the page control.
add_library(mirevo_page_control STATIC windows/UnitPageControlTarquen.cpp)
target_link_libraries(mirevo_page_control PUBLIC mirevo_headers formkit_vcl)

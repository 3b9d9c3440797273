# The signal data holders the chart draws from, and the point-list helpers
# the holders and the chart share.
add_library(mirevo_puntos STATIC holder/UPuntos.cpp)
target_link_libraries(mirevo_puntos PUBLIC mirevo_headers)

add_library(mirevo_dataholter STATIC holder/UDataHolter.cpp)
target_link_libraries(mirevo_dataholter PUBLIC mirevo_headers mirevo_puntos mirevo_signal)

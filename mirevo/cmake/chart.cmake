# The online ECG chart of the monitor: overview strip and paper-grid chart,
# stopped paging (its rules in a unit of their own) and the sweep while
# acquiring.
add_library(mirevo_grafica STATIC chart/GraficaHolterOnLine.cpp chart/PaginadoGrafica.cpp)
target_link_libraries(mirevo_grafica PUBLIC mirevo_headers mirevo_dataholter mirevo_puntos formkit_vcl Qt6::Widgets)

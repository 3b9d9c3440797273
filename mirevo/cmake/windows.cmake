# The window layer of the monitor: the Qt answers to the Windows services the
# forms use (vcl/), then the base form, the message dialogs and the page
# control built on them.

add_library(mirevo_vcl STATIC
  vcl/Aplicacion.cpp
  vcl/Canvas.cpp
  vcl/Colores.cpp
  vcl/FancyButton.cpp
  vcl/ModalForm.cpp
  vcl/Panel.cpp
  vcl/Recursos.cpp
  vcl/Timer.cpp)
target_link_libraries(mirevo_vcl PUBLIC mirevo_headers Qt6::Widgets)

# The program's pictures, by resource name.
file(GLOB mirevo_pictures RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_SOURCE_DIR}/vcl/pictures/*.png)
qt_add_resources(mirevo_vcl mirevo_pictures
  PREFIX /mirevo/pictures
  BASE vcl/pictures
  FILES ${mirevo_pictures})

# Redraws those pictures: mirevo_draw_pictures mirevo/vcl/pictures
if(NOT KIT_FUZZ)
  # One file per family of pictures, all in one program.
  file(GLOB mirevo_picture_drawings CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/vcl/tools/*.cpp)
  add_executable(mirevo_draw_pictures ${mirevo_picture_drawings})
  target_link_libraries(mirevo_draw_pictures PRIVATE Qt6::Gui)
endif()

# The base form with its skin and the two message dialogs built on it; the
# program installs MostrarMensaje behind the message hook.
add_library(mirevo_forms STATIC
  Unit_Form_Tarquen.cpp
  UnitForm_ConfirmarPregunta.cpp
  Unit_MensajeDetalle.cpp)
target_link_libraries(mirevo_forms PUBLIC mirevo_vcl mirevo_message_hook
  PRIVATE mirevo_fastinifile mirevo_corvane mirevo_diccionario)

add_library(mirevo_page_control STATIC UnitPageControlTarquen.cpp)
target_link_libraries(mirevo_page_control PUBLIC mirevo_vcl)

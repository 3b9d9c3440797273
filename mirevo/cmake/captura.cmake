# The main window and the program start of the monitor: the single-instance
# guard, the tray icon, the acquisition window and the program itself.

add_library(mirevo_uiapp STATIC captura/UIApp.cpp)
target_link_libraries(mirevo_uiapp PUBLIC mirevo_headers Qt6::Core Qt6::Network PRIVATE kit_descriptor kit_file_identity)

add_library(mirevo_trayicon STATIC captura/TrayIcon.cpp)
target_link_libraries(mirevo_trayicon PUBLIC mirevo_headers Qt6::Widgets)

# The main window: the state machine, the acquisition and the controls, with
# the order of the second generation's commands.
add_library(mirevo_captura STATIC captura/Unit_Captura.cpp captura/Unit_SecuenciaDirecto.cpp)
target_link_libraries(mirevo_captura
  PUBLIC mirevo_headers formkit_vcl mirevo_trayicon mirevo_signal mirevo_dataholter mirevo_grafica mirevo_handshaking mirevo_usb mirevo_page_control
  PRIVATE mirevo_ini_residente formkit_diccionario mirevo_winversion formkit_message_hook)

# The program, beside the filtros/ folder and with a copy of the translation
# library, which it looks for in its own folder first.
if(NOT KIT_FUZZ)
  add_executable(mirevo captura/mirevo.cpp)
  target_link_libraries(mirevo PRIVATE mirevo_captura mirevo_uiapp formkit_diccionario formkit_forms components)
  add_dependencies(mirevo mirevo_filtros lexavo)
  add_custom_command(TARGET mirevo POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:lexavo> $<TARGET_FILE_DIR:mirevo>/
    COMMENT "Placing liblexavo.so beside mirevo")
  install(TARGETS mirevo RUNTIME)
  install(FILES ${CMAKE_CURRENT_SOURCE_DIR}/70-qv450.rules DESTINATION ${KIT_UDEV_RULES_DIR})
endif()

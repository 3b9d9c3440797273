# The main window and the program start of the monitor: the single-instance
# guard, the tray icon, the acquisition window and the program itself.

add_library(mirevo_uiapp STATIC UIApp.cpp)
target_link_libraries(mirevo_uiapp PUBLIC mirevo_headers Qt6::Core Qt6::Network)

add_library(mirevo_trayicon STATIC TrayIcon.cpp)
target_link_libraries(mirevo_trayicon PUBLIC mirevo_headers Qt6::Widgets)

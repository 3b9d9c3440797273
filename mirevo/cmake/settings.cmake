# Settings and texts of the monitor: the INI engine, the resident
# configuration, the version detection, the dictionary client and the data
# folder. No GUI here: messages go through the message hook.

add_library(mirevo_fastinifile STATIC FastIniFile.cpp)
target_link_libraries(mirevo_fastinifile PUBLIC mirevo_headers)

add_library(mirevo_diccionario STATIC Unit_Diccionario.cpp UnitTextosYHints.cpp)
target_link_libraries(mirevo_diccionario PUBLIC mirevo_headers
  PRIVATE lexavo_headers mirevo_message_hook ${CMAKE_DL_LIBS})
# An installed program finds liblexavo.so by this path from its own folder,
# whatever the installation prefix.
file(RELATIVE_PATH mirevo_libreria_relativa ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
target_compile_definitions(mirevo_diccionario PRIVATE MIREVO_LIBRERIA_INSTALADA="${mirevo_libreria_relativa}")

add_library(mirevo_corvane STATIC UnitCorvane.cpp)
target_link_libraries(mirevo_corvane PUBLIC mirevo_headers PRIVATE mirevo_diccionario mirevo_message_hook)

# The resident configuration ("Monitoreo Sylvar.INI").
add_library(mirevo_ini_residente STATIC UnitINIResidente.cpp)
target_link_libraries(mirevo_ini_residente PUBLIC mirevo_headers
  PRIVATE mirevo_fastinifile mirevo_corvane mirevo_diccionario mirevo_message_hook)

add_library(mirevo_winversion STATIC WinVersion.cpp)
target_link_libraries(mirevo_winversion PUBLIC mirevo_headers)

# Settings of the monitor: the resident configuration and the version
# detection, over the form kit's INI engine, data folder and dictionary. No
# GUI here: messages go through the message hook.

# The resident configuration ("Monitoreo Sylvar.INI").
add_library(mirevo_ini_residente STATIC settings/UnitINIResidente.cpp)
target_link_libraries(mirevo_ini_residente PUBLIC mirevo_headers
  PRIVATE formkit_fastinifile formkit_corvane formkit_diccionario formkit_message_hook)

add_library(mirevo_winversion STATIC settings/WinVersion.cpp)
target_link_libraries(mirevo_winversion PUBLIC mirevo_headers)

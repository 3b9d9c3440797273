# The recorder link: the USB bridge functions on the Linux cp210x driver, the
# device search with both protocol generations, and USB change detection.

# The bridge vendor's two interfaces, answered by the tty layer and sysfs.
add_library(mirevo_bridge STATIC
  link/PuenteCP210x.cpp
  link/U_InterfaceSiUSBXpDll.cpp
  link/U_InterfaceCP210xManufacturingDll.cpp)
target_link_libraries(mirevo_bridge PUBLIC mirevo_headers)

# Sample frames of both generations into sample blocks, on a byte buffer.
add_library(mirevo_tramas STATIC link/Unit_Tramas.cpp)
target_link_libraries(mirevo_tramas PUBLIC mirevo_headers)

# Device search, byte services and both protocol generations.
add_library(mirevo_handshaking STATIC link/Unit_HandShaking.cpp link/Unit_HandShakingDirecto.cpp)
target_link_libraries(mirevo_handshaking PUBLIC mirevo_headers mirevo_bridge mirevo_tramas
  PRIVATE mirevo_ini_residente formkit_diccionario formkit_vcl)

# USB arrival and removal from the udev monitor, fed to the event loop.
pkg_check_modules(MIREVO_UDEV REQUIRED IMPORTED_TARGET libudev)
add_library(mirevo_usb STATIC link/UUsb.cpp)
target_link_libraries(mirevo_usb PUBLIC mirevo_headers Qt6::Core
  PRIVATE formkit_message_hook PkgConfig::MIREVO_UDEV)

# The frame parser under any byte stream and any cutting (fuzz builds only).
kit_add_fuzzer(mirevo_frame_fuzzer ${CMAKE_CURRENT_SOURCE_DIR}/tests/link/fuzz/frame_fuzzer.cpp
  LIBS mirevo_tramas RUNS 100000)

# The recorder link: the USB bridge functions on the Linux cp210x driver, the
# device search with both protocol generations, and USB change detection.

# The bridge vendor's two interfaces, answered by the tty layer and sysfs.
add_library(mirevo_bridge STATIC
  PuenteCP210x.cpp
  U_InterfaceSiUSBXpDll.cpp
  U_InterfaceCP210xManufacturingDll.cpp)
target_link_libraries(mirevo_bridge PUBLIC mirevo_headers)

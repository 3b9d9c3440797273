// hidapi before 0.14 cannot hand out a device's report descriptor; the kit
// supplies that call itself for the hidraw backend (HidCompat.cpp).
#pragma once

#include <hidapi.h>

#include <cstddef>

#if HID_API_VERSION < HID_API_MAKE_VERSION(0, 14, 0)
#define QUORVEL_HIDAPI_COMPAT 1
#ifndef HID_API_MAX_REPORT_DESCRIPTOR_SIZE
#define HID_API_MAX_REPORT_DESCRIPTOR_SIZE 4096
#endif
extern "C" int hid_get_report_descriptor(hid_device* dev, unsigned char* buf, std::size_t buf_size);
#endif

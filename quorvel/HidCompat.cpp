#include "HidCompat.h"

#include "ReportDescriptor.h"

#ifdef QUORVEL_HIDAPI_COMPAT
// hidraw keeps the descriptor in sysfs, readable without opening the node again.
extern "C" int hid_get_report_descriptor(hid_device* dev, unsigned char* buf, std::size_t buf_size) {
    const hid_device_info* info = hid_get_device_info(dev);
    if (info == nullptr || info->path == nullptr) {
        return -1;
    }
    return hid_messages::ReadSysfsReportDescriptor("/sys", info->path, buf, buf_size);
}
#endif

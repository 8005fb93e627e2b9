/*
 * Implements the HID backend for Linux on top of libhidapi-hidraw, loaded at run time, and
 * libudev. HidrawBackend owns the library through a shared pointer and hands a copy to each
 * HidrawDevice it opens, so the library stays loaded while a device still needs it. Opening looks
 * at the node directly for the error reason and report lengths, then lets hidapi open it for
 * reading and writing. Hot-plug events come from a separate UdevMonitor that does not use hidapi.
 */
#include "link/HidrawBackend.h"

#include "link/HidReportDescriptor.h"

#include "framework/core/LanguageTable.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <hidapi.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace {

// The entry points of libhidapi-hidraw that the backend calls, resolved by name.
struct HidapiFunctions {
    // The types come from the hidapi header by decltype, so a pointer's signature follows its
    // declaration although the functions themselves are looked up at run time.
    decltype(&hid_init) init = nullptr;
    decltype(&hid_exit) exit = nullptr;
    decltype(&hid_enumerate) enumerate = nullptr;
    decltype(&hid_free_enumeration) freeEnumeration = nullptr;
    decltype(&hid_open_path) openPath = nullptr;
    decltype(&hid_close) close = nullptr;
    decltype(&hid_read_timeout) readTimeout = nullptr;
    decltype(&hid_write) write = nullptr;
};

// UTF-32 (Linux's wchar_t) to UTF-8; characters outside Unicode become U+FFFD.
std::string toUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        uint32_t c = static_cast<uint32_t>(wc);
        // Surrogates are replaced too, since UTF-8 has no valid form for them. A negative wchar_t
        // becomes a large unsigned value and is caught by the first test.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // Two bytes carry 5 and 6 bits: U+00E9 gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Constructing a std::wstring from a null pointer is undefined, and hidapi may leave a string
// null.
std::wstring wideOrEmpty(const wchar_t* text)
{
    return text != nullptr ? std::wstring(text) : std::wstring();
}

// The kernel's HID name of the device behind a hidraw node ("/dev/hidraw3"), or empty.
std::string udevHidName(const std::string& path)
{
    // udev looks devices up by kernel name, not by path: "/dev/hidraw3" becomes "hidraw3", and a
    // path without a slash is used whole.
    const size_t slash = path.rfind('/');
    const std::string sysname = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string name;
    udev* context = udev_new();
    if (context == nullptr)
        return name;
    if (udev_device* node = udev_device_new_from_subsystem_sysname(context, "hidraw", sysname.c_str())) {
        // The parent belongs to the node; it is freed with it.
        if (udev_device* hid = udev_device_get_parent_with_subsystem_devtype(node, "hid", nullptr)) {
            // The value belongs to the udev device, so it is copied into name before the node is
            // released.
            if (const char* value = udev_device_get_property_value(hid, "HID_NAME"))
                name = value;
        }
        udev_device_unref(node);
    }
    udev_unref(context);
    return name;
}

// Report lengths from the node's descriptor; the defaults of a numbered 64-byte device when
// the descriptor cannot be read.
HidReportLengths readReportLengths(int fd)
{
    // Until the descriptor is parsed both lengths are 0, which HidDevice::Open replaces by its
    // default of 64.
    HidReportLengths lengths;
    lengths.numbered = true;   // the readers number their reports
    int size = 0;
    if (ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0 || size <= 0 || size > HID_MAX_DESCRIPTOR_SIZE)
        return lengths;
    hidraw_report_descriptor descriptor{};
    // The kernel reads this field to know how many descriptor bytes to copy, so it must be set
    // before HIDIOCGRDESC.
    descriptor.size = static_cast<uint32_t>(size);
    if (ioctl(fd, HIDIOCGRDESC, &descriptor) < 0)
        return lengths;
    return ParseHidReportLengths(descriptor.value, descriptor.size);
}

// Owns the loaded library and hidapi's init and exit calls. Construction does not report failure
// by itself: ready() stays false and reason() says why, and the function pointers may be used only
// when ready() is true.
class HidrawLibrary {
public:
    explicit HidrawLibrary(const std::string& name)
    {
        // RTLD_NOW makes unresolved symbols fail here and not at a later call; RTLD_LOCAL keeps
        // the library's symbols out of later symbol lookups.
        m_handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (m_handle == nullptr) {
            const char* error = dlerror();
            m_reason = "cannot load " + name + ": " + (error != nullptr ? error : "unknown error");
            return;
        }
        // The chain stops at the first missing entry point, so m_reason names that one.
        const bool resolved = resolve(m_functions.init, "hid_init", name)
            && resolve(m_functions.exit, "hid_exit", name)
            && resolve(m_functions.enumerate, "hid_enumerate", name)
            && resolve(m_functions.freeEnumeration, "hid_free_enumeration", name)
            && resolve(m_functions.openPath, "hid_open_path", name)
            && resolve(m_functions.close, "hid_close", name)
            && resolve(m_functions.readTimeout, "hid_read_timeout", name)
            && resolve(m_functions.write, "hid_write", name);
        if (!resolved)
            return;
        if (m_functions.init() != 0) {
            m_reason = name + ": hid_init failed";
            return;
        }
        m_ready = true;
    }

    ~HidrawLibrary()
    {
        // hid_exit must run while the library is still mapped, so it comes before dlclose, and
        // only after a successful hid_init.
        if (m_ready)
            m_functions.exit();
        if (m_handle != nullptr)
            dlclose(m_handle);
    }

    HidrawLibrary(const HidrawLibrary&) = delete;
    HidrawLibrary& operator=(const HidrawLibrary&) = delete;

    bool ready() const { return m_ready; }
    const std::string& reason() const { return m_reason; }
    const HidapiFunctions& functions() const { return m_functions; }
    // HidrawBackend holds this around hid_enumerate and hid_open_path, so these calls do not
    // overlap for one library. Reads, writes and closes do not take it.
    std::mutex& globalsMutex() { return m_globalsMutex; }

private:
    template <typename Function>
    bool resolve(Function& function, const char* symbol, const std::string& library)
    {
        // dlsym returns an untyped pointer; the cast takes the type from the member being filled,
        // so member and symbol name must belong together.
        function = reinterpret_cast<Function>(dlsym(m_handle, symbol));
        if (function == nullptr)
            m_reason = library + " has no entry point " + symbol;
        return function != nullptr;
    }

    void* m_handle = nullptr;
    HidapiFunctions m_functions;
    bool m_ready = false;
    std::string m_reason;
    std::mutex m_globalsMutex;
};

// One open hidapi handle. It owns the hid_device passed in and closes it through the shared
// library, which therefore has to outlive it.
class HidrawDevice : public HidBackendDevice {
public:
    HidrawDevice(std::shared_ptr<HidrawLibrary> library, hid_device* device, HidReportLengths lengths)
        : m_library(std::move(library))
        , m_device(device)
        , m_lengths(lengths)
    {
    }

    ~HidrawDevice() override { close(); }

    uint16_t inputReportLength() const override { return m_lengths.input; }
    uint16_t outputReportLength() const override { return m_lengths.output; }

    int read(uint8_t* buffer, size_t length, int timeoutMs) override
    {
        if (m_device == nullptr || buffer == nullptr || length == 0)
            return -1;
        timeoutMs = std::max(timeoutMs, 0);   // hidapi would block without limit
        // A numbered report already starts with its id, so it can go straight into the caller's
        // buffer.
        if (m_lengths.numbered)
            return m_library->functions().readTimeout(m_device, buffer, length, timeoutMs);
        // hidraw gives unnumbered reports without an id byte: put a 0 in front.
        const int got = m_library->functions().readTimeout(m_device, buffer + 1, length - 1, timeoutMs);
        // Time-out (0) and failure (-1) pass through unchanged; adding the id byte to them would
        // make them look like data or a time-out.
        if (got <= 0)
            return got;
        buffer[0] = 0;
        // Counts the added byte: 63 bytes from hidapi become a 64-byte report.
        return got + 1;
    }

    int write(const uint8_t* data, size_t length) override
    {
        if (m_device == nullptr || data == nullptr || length == 0)
            return -1;
        // hid_write expects the report id in byte 0, or 0 for unnumbered reports, which matches
        // the id byte counted in outputReportLength().
        return m_library->functions().write(m_device, data, length);
    }

    bool close() override
    {
        if (m_device != nullptr) {
            m_library->functions().close(m_device);
            // Clearing the pointer lets close() run again from the destructor without closing the
            // handle twice, and makes later reads and writes return -1.
            m_device = nullptr;
        }
        return true;
    }

private:
    std::shared_ptr<HidrawLibrary> m_library;
    hid_device* m_device;
    HidReportLengths m_lengths;
};

// libudev monitor on subsystem "hidraw". It listens to "udev" events, which come after the
// rules (permissions included) have run, not to the kernel's own. An eventfd wakes a wait.
class UdevMonitor : public HidHotplugMonitor {
public:
    static std::unique_ptr<UdevMonitor> create()
    {
        // The private constructor is out of reach for std::make_unique. On an early return the
        // destructor releases just the parts that were already set up.
        auto monitor = std::unique_ptr<UdevMonitor>(new UdevMonitor);
        monitor->m_udev = udev_new();
        if (monitor->m_udev == nullptr)
            return nullptr;
        monitor->m_monitor = udev_monitor_new_from_netlink(monitor->m_udev, "udev");
        // The filter is added before receiving starts, so events of other subsystems are not
        // queued.
        if (monitor->m_monitor == nullptr
            || udev_monitor_filter_add_match_subsystem_devtype(monitor->m_monitor, "hidraw", nullptr) < 0
            || udev_monitor_enable_receiving(monitor->m_monitor) < 0)
            return nullptr;
        monitor->m_monitorFd = udev_monitor_get_fd(monitor->m_monitor);
        // Non-blocking, so reading or writing the wake counter cannot hang a thread.
        monitor->m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (monitor->m_monitorFd < 0 || monitor->m_wakeFd < 0)
            return nullptr;
        return monitor;
    }

    ~UdevMonitor() override
    {
        // Only the wake descriptor is closed here; m_monitorFd belongs to the udev monitor and
        // goes with it.
        if (m_wakeFd >= 0)
            ::close(m_wakeFd);
        if (m_monitor != nullptr)
            udev_monitor_unref(m_monitor);
        if (m_udev != nullptr)
            udev_unref(m_udev);
    }

    // Returns true only when event was filled with an arrival or a removal. False covers time-out,
    // interruption and events of no interest, so the caller has to decide itself whether to wait
    // again.
    bool waitForEvent(int timeoutMs, HidHotplugEvent& event) override
    {
        pollfd fds[2] = {{m_monitorFd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        if (poll(fds, 2, timeoutMs) <= 0)
            return false;   // time-out, or a signal
        // The wake-up is checked first, so an interrupt wins over a device event that is ready
        // too; that event stays queued for the next wait.
        if (fds[1].revents & POLLIN) {
            uint64_t count = 0;
            // Reading resets the counter to 0, so several interrupts before this point end one
            // wait, and the next one blocks again.
            [[maybe_unused]] const ssize_t got = ::read(m_wakeFd, &count, sizeof count);
            return false;
        }
        if (!(fds[0].revents & POLLIN))
            return false;
        udev_device* device = udev_monitor_receive_device(m_monitor);
        if (device == nullptr)
            return false;
        const char* action = udev_device_get_action(device);
        const char* node = udev_device_get_devnode(device);
        bool known = false;
        // Other actions, such as "change", leave event untouched and give false.
        if (action != nullptr && node != nullptr) {
            if (std::strcmp(action, "add") == 0) {
                event.kind = HidHotplugEvent::Kind::Arrival;
                known = true;
            } else if (std::strcmp(action, "remove") == 0) {
                event.kind = HidHotplugEvent::Kind::Removal;
                known = true;
            }
            if (known)
                event.path = node;
        }
        // The received device is ours to release; action and node point into it and must not be
        // used after this.
        udev_device_unref(device);
        return known;
    }

    void interrupt() override
    {
        // The count stays in the eventfd until a wait reads it, so an interrupt sent before the
        // wait starts still ends that wait at once.
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t put = ::write(m_wakeFd, &one, sizeof one);
    }

private:
    UdevMonitor() = default;

    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
    int m_monitorFd = -1;
    int m_wakeFd = -1;
};

class HidrawBackend : public HidBackend {
public:
    // Loads the library right away; a failure is kept there and shows through isReady() and
    // notReadyReason().
    explicit HidrawBackend(const std::string& libraryName)
        : m_library(std::make_shared<HidrawLibrary>(libraryName))
    {
    }

    bool isReady() const override { return m_library->ready(); }
    std::string notReadyReason() const override { return m_library->reason(); }

    // Lists the matching interfaces; hidapi takes 0 for either id as a match for any. The list is
    // empty both when nothing matches and when the library is not ready, so isReady() tells the
    // two apart.
    std::vector<HID_DEVICE_INFO> enumerate(uint16_t vendorId, uint16_t productId) override
    {
        std::vector<HID_DEVICE_INFO> result;
        if (!m_library->ready())
            return result;
        {
            std::lock_guard<std::mutex> lock(m_library->globalsMutex());
            const HidapiFunctions& f = m_library->functions();
            hid_device_info* list = f.enumerate(vendorId, productId);
            for (const hid_device_info* entry = list; entry != nullptr; entry = entry->next) {
                // Without a path an interface could be neither identified nor opened.
                if (entry->path == nullptr)
                    continue;
                HID_DEVICE_INFO info;
                // The strings are copied because freeEnumeration releases the whole list below.
                info.path = entry->path;
                info.serialNumber = wideOrEmpty(entry->serial_number);
                info.manufacturer = wideOrEmpty(entry->manufacturer_string);
                info.product = wideOrEmpty(entry->product_string);
                info.description = toUtf8(info.product);
                info.vendorId = entry->vendor_id;
                info.productId = entry->product_id;
                info.releaseNumber = entry->release_number;
                info.usagePage = entry->usage_page;
                info.usage = entry->usage;
                // hidapi gives -1 when the interface number is unknown or does not apply;
                // HID_DEVICE_INFO uses 0 for that.
                info.interfaceNumber = entry->interface_number < 0 ? 0 : entry->interface_number;
                result.push_back(std::move(info));
            }
            f.freeEnumeration(list);
        }
        // The udev lookups do not touch hidapi, so they run after the lock is released and do not
        // hold up an open.
        for (HID_DEVICE_INFO& info : result) {
            if (info.description.empty())
                info.description = udevHidName(info.path);
        }
        return result;
    }

    std::unique_ptr<HidBackendDevice> open(const std::string& path, std::string& failureReason) override
    {
        if (!m_library->ready()) {
            failureReason = m_library->reason();
            return nullptr;
        }
        // Our own look at the node first: it gives the system's reason when access is denied
        // and the report descriptor, which hidapi 0.13 does not hand out.
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            // The program's own text of the reason, in its language, not the C library's English.
            failureReason = SystemErrorText(errno).toStdString();
            return nullptr;
        }
        // This descriptor serves only to read the lengths and is closed before hidapi opens the
        // node with its own.
        HidReportLengths lengths = readReportLengths(fd);
        ::close(fd);

        hid_device* device = nullptr;
        {
            // The lock covers just the hidapi call; the look at the node above needs none.
            std::lock_guard<std::mutex> lock(m_library->globalsMutex());
            device = m_library->functions().openPath(path.c_str());
        }
        if (device == nullptr) {
            // The node could be opened a moment before, so there is no system reason at hand and a
            // fixed text is given.
            failureReason = "hid_open_path failed";
            return nullptr;
        }
        return std::make_unique<HidrawDevice>(m_library, device, lengths);
    }

    // Works even when hidapi did not load, since it needs only libudev; null when the monitor
    // could not be set up.
    std::unique_ptr<HidHotplugMonitor> createMonitor() override
    {
        return UdevMonitor::create();
    }

private:
    std::shared_ptr<HidrawLibrary> m_library;
};

} // namespace

// Gives a backend object even when the library cannot be loaded, so the caller checks isReady()
// and not the pointer.
std::shared_ptr<HidBackend> CreateHidrawBackend(const std::string& libraryName)
{
    return std::make_shared<HidrawBackend>(libraryName);
}

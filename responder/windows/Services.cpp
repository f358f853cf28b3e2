/*
 * Reads and changes the start settings of kernel-driver services through the Windows service
 * control manager, which always shows the running system. ReadServices enumerates driver services
 * page by page and fills one Service per entry through ConfigOf; a service whose configuration
 * can't be read is skipped, not reported. ChangeServiceStarts applies a list of start changes one
 * at a time through ChangeOne, which first checks the current start value, and after a failure it
 * walks back over the changes already made. The systemRoot, keptCopy and startedAt arguments are
 * unused here, and HiveCopyPath and CurrentControlSetName return empty strings.
 */
#include <windows.h>

#include <memory>
#include <vector>

#include "Format.h"
#include "Services.h"

namespace {

// Lets unique_ptr close both manager and service handles with CloseServiceHandle, so every early
// return releases what was opened.
struct ServiceCloser {
    void operator()(SC_HANDLE handle) const { ::CloseServiceHandle(handle); }
};
using ServicePtr = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceCloser>;

// Reads GetLastError when the message is built, so it must run right after the failing call,
// before any other call that sets the last error.
WString SystemError(const WCHAR* what)
{
    return Format(TEXT("%s (error %u)"), what, ::GetLastError());
}

bool ConfigOf(SC_HANDLE manager, const WCHAR* name, Service& service)
{
    const ServicePtr handle(::OpenServiceW(manager, name, SERVICE_QUERY_CONFIG));
    DWORD needed = 0;
    // The first call has no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER, leaving
    // the size in needed; a failure to open the service, or any other error, gives false.
    if (!handle || (!::QueryServiceConfigW(handle.get(), nullptr, 0, &needed) &&
                    ::GetLastError() != ERROR_INSUFFICIENT_BUFFER))
        return false;
    // The buffer holds the structure and the strings its pointers point into, so each string is
    // copied into service before the buffer goes away.
    std::vector<BYTE> buffer(needed);
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    if (!::QueryServiceConfigW(handle.get(), config, needed, &needed))
        return false;
    service.name = name;
    // A missing or empty binary path leaves imagePath as the caller's Service had it.
    if (config->lpBinaryPathName != nullptr && config->lpBinaryPathName[0] != 0)
        service.imagePath = WString(config->lpBinaryPathName);
    service.start = config->dwStartType;
    service.type = config->dwServiceType;
    service.errorControl = config->dwErrorControl;
    return true;
}

} // namespace

// The service manager shows the running system's services: systemRoot names that system.
bool ReadServices(const WString& /*systemRoot*/, std::vector<Service>& services, WString& error)
{
    const ServicePtr manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager) {
        error = SystemError(TEXT("can't open the service control manager"));
        return false;
    }
    // The buffer starts empty: the first call fails with ERROR_MORE_DATA, count is 0, and needed
    // gives the size to grow by.
    std::vector<BYTE> buffer;
    DWORD needed = 0;
    DWORD count = 0;
    DWORD resume = 0;
    for (;;) {
        const BOOL done = ::EnumServicesStatusExW(
            manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_DRIVER, SERVICE_STATE_ALL, buffer.data(),
            static_cast<DWORD>(buffer.size()), &needed, &count, &resume, nullptr);
        // ERROR_MORE_DATA is not a failure: the entries that fit are read below and the loop asks
        // again.
        if (!done && ::GetLastError() != ERROR_MORE_DATA) {
            error = SystemError(TEXT("can't list the drivers' services"));
            return false;
        }
        // The entries point into buffer, so they are read before the resize below moves it.
        const auto* entries = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.data());
        for (DWORD i = 0; i < count; ++i) {
            Service service;
            if (ConfigOf(manager.get(), entries[i].lpServiceName, service))
                services.push_back(service);
        }
        if (done)
            return true;
        // The buffer grows by needed rather than being set to it, and resume keeps the position,
        // so entries already read are not listed again.
        buffer.resize(buffer.size() + needed);
    }
}

namespace {

// Changes a service's start value only while it still equals from; with from and to swapped this
// same check makes an undo touch only services that still hold the new value.
bool ChangeOne(SC_HANDLE manager, const WString& name, DWORD from, DWORD to, WString& error)
{
    const ServicePtr handle(
        ::OpenServiceW(manager, name.c_str(), SERVICE_QUERY_CONFIG | SERVICE_CHANGE_CONFIG));
    Service service;
    // ConfigOf opens its own query handle; the handle opened here is the one later used to change
    // the configuration.
    if (!handle || !ConfigOf(manager, name.c_str(), service)) {
        error = SystemError((TEXT("can't open the service ") + name).c_str());
        return false;
    }
    if (service.start != from) {
        error = Format(TEXT("service %s: Start is not %u"), name.c_str(), from);
        return false;
    }
    // SERVICE_NO_CHANGE and the null pointers leave every setting but the start type as it was.
    if (!::ChangeServiceConfigW(handle.get(), SERVICE_NO_CHANGE, to, SERVICE_NO_CHANGE, nullptr, nullptr,
                                nullptr, nullptr, nullptr, nullptr, nullptr)) {
        error = SystemError((TEXT("can't change the service ") + name).c_str());
        return false;
    }
    return true;
}

} // namespace

bool ServicesAreMissing(const WString& /*systemRoot*/)
{
    return false;
}

// Only checks that the manager can be reached; it says nothing of the rights over any one service.
bool CanChangeServices(const WString& /*systemRoot*/, WString& error)
{
    const ServicePtr manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        error = SystemError(TEXT("can't open the service control manager"));
    return manager != nullptr;
}

// The manager changes one service at a time: those changed before a failure are put back.
bool ChangeServiceStarts(const WString& /*systemRoot*/, const std::vector<StartChange>& changes,
                         const WString& /*keptCopy*/, WString& error)
{
    const ServicePtr manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        error = SystemError(TEXT("can't open the service control manager"));
        return false;
    }
    for (size_t i = 0; i < changes.size(); ++i) {
        if (ChangeOne(manager.get(), changes[i].name, changes[i].from, changes[i].to, error))
            continue;
        WString ignored;
        // On a failure at index i, the loop undoes i-1 down to 0 with from and to swapped; for
        // changes A, B, C failing at C, it undoes B and then A. Undo errors go to ignored, so
        // error keeps the first failure.
        while (i-- > 0)
            ChangeOne(manager.get(), changes[i].name, changes[i].to, changes[i].from, ignored);
        return false;
    }
    return true;
}

WString HiveCopyPath(const WString& /*systemRoot*/, const std::string& /*startedAt*/)
{
    return WString();
}

WString CurrentControlSetName(const WString& /*systemRoot*/)
{
    return WString();
}

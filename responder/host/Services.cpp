#include <hivex.h>
#include <winmodel_path.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "HostName.h"
#include "Services.h"
#include "Utf8.h"

namespace {

struct HiveCloser {
    void operator()(hive_h* hive) const { hivex_close(hive); }
};
using HivePtr = std::unique_ptr<hive_h, HiveCloser>;

struct FreeText {
    void operator()(char* text) const { std::free(text); }
};
using TextPtr = std::unique_ptr<char, FreeText>;

WString HivePath(const WString& systemRoot)
{
    return systemRoot + TEXT("\\System32\\config\\SYSTEM");
}

HivePtr OpenHive(const WString& systemRoot, int flags, WString& error)
{
    const WString path = HivePath(systemRoot);
    const std::optional<std::string> host = winmodel::OnDiskPath(path.c_str());
    HivePtr hive(host ? hivex_open(host->c_str(), flags) : nullptr);
    if (!hive)
        error = FromUtf8Escaped(host.value_or("")) + TEXT(": can't open the SYSTEM hive: ") +
                FromUtf8(std::strerror(errno));
    return hive;
}

std::optional<DWORD> DwordOf(hive_h* hive, hive_node_h node, const char* name)
{
    const hive_value_h value = node != 0 ? hivex_node_get_value(hive, node, name) : 0;
    hive_type type;
    size_t length = 0;
    if (value == 0 || hivex_value_type(hive, value, &type, &length) != 0 || type != hive_t_REG_DWORD)
        return std::nullopt;
    return static_cast<DWORD>(hivex_value_dword(hive, value));
}

std::optional<WString> StringOf(hive_h* hive, hive_node_h node, const char* name)
{
    const hive_value_h value = node != 0 ? hivex_node_get_value(hive, node, name) : 0;
    if (value == 0)
        return std::nullopt;
    const TextPtr text(hivex_value_string(hive, value));
    if (!text)
        return std::nullopt;
    return FromUtf8(text.get());
}

// The control set that Select\Current names: "ControlSet001" for 1.
hive_node_h CurrentControlSet(hive_h* hive, WString& error)
{
    const hive_node_h select = hivex_node_get_child(hive, hivex_root(hive), "Select");
    const std::optional<DWORD> current = DwordOf(hive, select, "Current");
    if (!current || *current == 0 || *current > 999) {
        error = TEXT("the SYSTEM hive has no Select\\Current");
        return 0;
    }
    char name[32];
    std::snprintf(name, sizeof(name), "ControlSet%03u", static_cast<unsigned>(*current));
    const hive_node_h set = hivex_node_get_child(hive, hivex_root(hive), name);
    if (set == 0)
        error = TEXT("the SYSTEM hive has no ") + FromUtf8(name);
    return set;
}

hive_node_h ServicesKey(hive_h* hive, WString& error)
{
    const hive_node_h set = CurrentControlSet(hive, error);
    const hive_node_h services = set != 0 ? hivex_node_get_child(hive, set, "Services") : 0;
    if (set != 0 && services == 0)
        error = TEXT("the SYSTEM hive's control set has no Services key");
    return services;
}

Service ServiceOf(hive_h* hive, hive_node_h node)
{
    Service service;
    const TextPtr name(hivex_node_name(hive, node));
    service.name = name ? FromUtf8(name.get()) : WString();
    service.imagePath = StringOf(hive, node, "ImagePath");
    service.start = DwordOf(hive, node, "Start").value_or(0);
    service.type = DwordOf(hive, node, "Type").value_or(0);
    service.errorControl = DwordOf(hive, node, "ErrorControl").value_or(0);
    return service;
}

} // namespace

bool ReadServices(const WString& systemRoot, std::vector<Service>& services, WString& error)
{
    const HivePtr hive = OpenHive(systemRoot, 0, error);
    if (!hive)
        return false;
    const hive_node_h key = ServicesKey(hive.get(), error);
    if (key == 0)
        return false;
    std::unique_ptr<hive_node_h, void (*)(void*)> children(hivex_node_children(hive.get(), key), std::free);
    if (!children) {
        error = TEXT("can't list the services of the SYSTEM hive");
        return false;
    }
    for (const hive_node_h* child = children.get(); *child != 0; ++child) {
        // A key without Start is no service (Services\Tcpip\Parameters-like leftovers are below).
        if (DwordOf(hive.get(), *child, "Start"))
            services.push_back(ServiceOf(hive.get(), *child));
    }
    return true;
}

bool SetServiceStart(const WString& systemRoot, const WString& name, DWORD start, DWORD& previous,
                     WString& error)
{
    const HivePtr hive = OpenHive(systemRoot, HIVEX_OPEN_WRITE, error);
    if (!hive)
        return false;
    const hive_node_h key = ServicesKey(hive.get(), error);
    const std::string bytes = ToUtf8(name);
    const hive_node_h node = key != 0 ? hivex_node_get_child(hive.get(), key, bytes.c_str()) : 0;
    const std::optional<DWORD> was = DwordOf(hive.get(), node, "Start");
    if (!was) {
        if (key != 0)
            error = TEXT("the SYSTEM hive has no service ") + name;
        return false;
    }
    // Only that one value is written: the key's other values stay as they are.
    char data[4] = {static_cast<char>(start & 0xFF), static_cast<char>((start >> 8) & 0xFF),
                    static_cast<char>((start >> 16) & 0xFF), static_cast<char>((start >> 24) & 0xFF)};
    hive_set_value value = {const_cast<char*>("Start"), hive_t_REG_DWORD, sizeof(data), data};
    if (hivex_node_set_value(hive.get(), node, &value, 0) != 0 || hivex_commit(hive.get(), nullptr, 0) != 0) {
        error = TEXT("can't write the SYSTEM hive: ") + FromUtf8(std::strerror(errno));
        return false;
    }
    previous = *was;
    return true;
}

WString SystemComputerName(const WString& systemRoot)
{
    WString error;
    const HivePtr hive = OpenHive(systemRoot, 0, error);
    if (!hive)
        return WString();
    const hive_node_h set = CurrentControlSet(hive.get(), error);
    hive_node_h node = set;
    for (const char* name : {"Control", "ComputerName", "ComputerName"})
        node = node != 0 ? hivex_node_get_child(hive.get(), node, name) : 0;
    return StringOf(hive.get(), node, "ComputerName").value_or(WString());
}

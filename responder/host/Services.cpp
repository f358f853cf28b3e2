/*
 * Reads and changes service entries in an offline Windows SYSTEM hive through hivex. Each public
 * call opens its own SystemHive, which closes when the call returns. Reads walk the root keys
 * named like ControlSetNNN, then their Services keys, and turn each child carrying a Start value
 * into a Service. Look-ups by name are exact, and wherever two siblings differ only in ASCII case
 * the result is marked ambiguous or the look-up is refused, so no key is picked by guess.
 * ChangeServiceStarts rewrites Start values only after checking each old value, then commits once,
 * keeping the file's previous bytes under a new name.
 */
#include <hivex.h>
#include <winmodel_beneath.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "Descriptor.h"
#include "Format.h"
#include "NameCompare.h"
#include "Services.h"
#include "SystemHive.h"
#include "Utf8.h"

namespace {

// Frees, with std::free, the names, strings and child arrays that hivex hands to its caller.
struct FreeText {
    void operator()(void* text) const { std::free(text); }
};
using TextPtr = std::unique_ptr<char, FreeText>;

// A child key's node handle, paired with its name as hivex reports it and as FromUtf8 later reads
// it.
struct Key {
    hive_node_h node = 0;
    std::string name;
};

// Children come back in hivex's order. A zero node yields none, the child array ends at a zero
// handle, and a child whose name can't be read is skipped.
std::vector<Key> Children(hive_h* hive, hive_node_h node)
{
    std::vector<Key> keys;
    const std::unique_ptr<hive_node_h, FreeText> children(node != 0 ? hivex_node_children(hive, node)
                                                                    : nullptr);
    for (const hive_node_h* child = children.get(); child != nullptr && *child != 0; ++child) {
        const TextPtr name(hivex_node_name(hive, *child));
        if (name)
            keys.push_back({*child, name.get()});
    }
    return keys;
}

// True only when two or more keys match name ignoring ASCII case. For example, "Services" and
// "services" together count 2, while a lone exact "Services" counts 1 and is no twin of itself.
bool HasCaseTwin(const std::vector<Key>& keys, const std::string& name)
{
    size_t matches = 0;
    for (const Key& key : keys)
        matches += EqualNoCaseAscii(key.name, name) ? 1 : 0;
    return matches > 1;
}

// The child named exactly name, alone of its case: keys one case apart are never guessed
// between (hivex's own look-up takes the first of them).
hive_node_h ExactChild(hive_h* hive, hive_node_h node, const std::string& name, WString& error)
{
    const std::vector<Key> keys = Children(hive, node);
    if (HasCaseTwin(keys, name)) {
        error = TEXT("keys one case apart named ") + FromUtf8(name) + TEXT(": neither is taken");
        return 0;
    }
    // An exact, case-sensitive match is looked for only after the twin check, so a key that
    // differs from name only in case reads as missing.
    for (const Key& key : keys) {
        if (key.name == name)
            return key.node;
    }
    error = TEXT("the SYSTEM hive has no key ") + FromUtf8(name);
    return 0;
}

bool HasValue(hive_h* hive, hive_node_h node, const char* name)
{
    return node != 0 && hivex_node_get_value(hive, node, name) != 0;
}

// Only a 4-byte REG_DWORD: a shorter one is no number Windows reads.
std::optional<DWORD> DwordOf(hive_h* hive, hive_node_h node, const char* name)
{
    // A missing value, a failed type query, another type, or a length other than 4 all give
    // nullopt, so an 8-byte Start reads as absent.
    const hive_value_h value = node != 0 ? hivex_node_get_value(hive, node, name) : 0;
    hive_type type;
    size_t length = 0;
    if (value == 0 || hivex_value_type(hive, value, &type, &length) != 0 || type != hive_t_REG_DWORD ||
        length != 4)
        return std::nullopt;
    return static_cast<DWORD>(hivex_value_dword(hive, value));
}

// A null from hivex, for a value it can't give as a string, reads the same as a missing value.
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

// Accepts exactly 13 characters: "ControlSet" in any ASCII case, then three digits.
// "controlset002" passes, while "ControlSet1" and "ControlSet0001" fail on length.
bool IsControlSetName(const std::string& name)
{
    return name.size() == 13 && EqualNoCaseAscii(name.substr(0, 10), std::string("ControlSet")) &&
           name.find_first_not_of("0123456789", 10) == std::string::npos;
}

// Pads to three digits, so 1 gives "ControlSet001". CurrentControlSet only passes 1 to 999, which
// keeps the name at 13 characters.
std::string ControlSetName(DWORD number)
{
    char name[32];
    std::snprintf(name, sizeof(name), "ControlSet%03u", static_cast<unsigned>(number));
    return name;
}

// The control set that Select\Current names.
hive_node_h CurrentControlSet(hive_h* hive, std::string& name, WString& error)
{
    // If Select is absent or twinned, select is 0 and DwordOf gives nullopt, so ExactChild's error
    // is replaced by the Select\Current message below.
    const hive_node_h select = ExactChild(hive, hivex_root(hive), "Select", error);
    const std::optional<DWORD> current = DwordOf(hive, select, "Current");
    // 0 is refused, and so is anything above 999, which no three-digit name can hold.
    if (!current || *current == 0 || *current > 999) {
        error = TEXT("the SYSTEM hive has no Select\\Current");
        return 0;
    }
    name = ControlSetName(*current);
    // The set is found by its exact padded name, so a root key spelled "controlset001" is never
    // taken for Current 1.
    return ExactChild(hive, hivex_root(hive), name, error);
}

// ImagePath and Start stay empty when absent or of the wrong type, while Type and ErrorControl
// fall back to 0.
Service ServiceOf(hive_h* hive, const Key& key, const std::string& controlSet)
{
    Service service;
    service.name = FromUtf8(key.name);
    service.controlSet = FromUtf8(controlSet);
    service.imagePath = StringOf(hive, key.node, "ImagePath");
    service.start = DwordOf(hive, key.node, "Start");
    service.type = DwordOf(hive, key.node, "Type").value_or(0);
    service.errorControl = DwordOf(hive, key.node, "ErrorControl").value_or(0);
    return service;
}

void ReadControlSet(hive_h* hive, const Key& set, bool setAmbiguous, std::vector<Service>& services)
{
    const std::vector<Key> setKeys = Children(hive, set.node);
    // A set twinned by case at the root, or a Services key with a case twin, marks every service
    // read from this set ambiguous.
    bool ambiguous = setAmbiguous || HasCaseTwin(setKeys, "Services");
    // Unlike the exact look-ups, every key matching Services in any ASCII case is read, so both
    // twins contribute services.
    for (const Key& key : setKeys) {
        if (!EqualNoCaseAscii(key.name, std::string("Services")))
            continue;
        const std::vector<Key> keys = Children(hive, key.node);
        for (const Key& child : keys) {
            // A key without Start is no service (Services\Tcpip\Parameters-like leftovers are below).
            if (!HasValue(hive, child.node, "Start"))
                continue;
            Service service = ServiceOf(hive, child, set.name);
            // A service name twinned by case within the same Services key is marked ambiguous as
            // well.
            service.ambiguous = ambiguous || HasCaseTwin(keys, child.name);
            services.push_back(service);
        }
    }
}

// Walks set, Services and name by exact name, refusing twins. The first failing step leaves node
// 0, and its error is prefixed with the full key path. Start must still equal change.from, so a
// value changed since it was read is not overwritten.
bool MakeChange(hive_h* hive, const StartChange& change, WString& error)
{
    const std::string set = ToUtf8(change.controlSet);
    const std::string name = ToUtf8(change.name);
    hive_node_h node = ExactChild(hive, hivex_root(hive), set, error);
    node = node != 0 ? ExactChild(hive, node, "Services", error) : 0;
    node = node != 0 ? ExactChild(hive, node, name, error) : 0;
    if (node == 0) {
        error = change.controlSet + TEXT("\\Services\\") + change.name + TEXT(": ") + error;
        return false;
    }
    const std::optional<DWORD> start = DwordOf(hive, node, "Start");
    if (!start || *start != change.from) {
        error = Format(TEXT("%s\\Services\\%s: Start is not %u"), change.controlSet.c_str(),
                       change.name.c_str(), change.from);
        return false;
    }
    // Only that one value is written: the key's other values stay as they are.
    char data[4] = {static_cast<char>(change.to & 0xFF), static_cast<char>((change.to >> 8) & 0xFF),
                    static_cast<char>((change.to >> 16) & 0xFF), static_cast<char>((change.to >> 24) & 0xFF)};
    // The four bytes are built little-endian by hand, so 4 becomes 04 00 00 00. The write lands in
    // hivex's in-memory hive and reaches the file only at SystemHive::Commit.
    hive_set_value value = {const_cast<char*>("Start"), hive_t_REG_DWORD, sizeof(data), data};
    if (hivex_node_set_value(hive, node, &value, 0) != 0) {
        error = TEXT("can't change ") + change.controlSet + TEXT("\\Services\\") + change.name;
        return false;
    }
    return true;
}

} // namespace

// Opens the hive read-only and appends to services without clearing it, set after set in root-key
// order. Returns false when the hive won't open or no root key looks like a control set.
bool ReadServices(const WString& systemRoot, std::vector<Service>& services, WString& error)
{
    SystemHive hive;
    if (!hive.Open(systemRoot, false, error))
        return false;
    const std::vector<Key> roots = Children(hive.Get(), hivex_root(hive.Get()));
    bool any = false;
    for (const Key& key : roots) {
        if (!IsControlSetName(key.name))
            continue;
        any = true;
        // A control set with a case twin at the root passes that ambiguity on to all of its
        // services.
        ReadControlSet(hive.Get(), key, HasCaseTwin(roots, key.name), services);
    }
    if (!any)
        error = TEXT("the SYSTEM hive has no control set");
    return any;
}

// True only when the open fails because the file, or a directory on its path, is absent. Any other
// refusal, or a successful open, counts as not missing.
bool ServicesAreMissing(const WString& systemRoot)
{
    DWORD error = ERROR_SUCCESS;
    const Descriptor fd(winmodel::OpenBeneathForReading(SystemHivePath(systemRoot).c_str(), error));
    return fd.get() < 0 && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND);
}

// Opening for writing runs every base-block check, including the one for unapplied logs, without
// changing anything. The hive closes on return.
bool CanChangeServices(const WString& systemRoot, WString& error)
{
    SystemHive hive;
    return hive.Open(systemRoot, true, error);
}

// Changes apply in order to the in-memory hive. The first failure returns before Commit, leaving
// the file on disk as it was. keptCopy receives the file's bytes from before the changes.
bool ChangeServiceStarts(const WString& systemRoot, const std::vector<StartChange>& changes,
                         const WString& keptCopy, WString& error)
{
    SystemHive hive;
    if (!hive.Open(systemRoot, true, error))
        return false;
    for (const StartChange& change : changes) {
        if (!MakeChange(hive.Get(), change, error))
            return false;
    }
    return hive.Commit(keptCopy, error);
}

// Keeps every character of startedAt except ':' and '-', so "a-b:c" gives "abc", and appends the
// result to the hive's path after a fixed marker.
WString HiveCopyPath(const WString& systemRoot, const std::string& startedAt)
{
    std::string stamp;
    for (const char c : startedAt) {
        if (c != ':' && c != '-')
            stamp += c;
    }
    return SystemHivePath(systemRoot) + TEXT(".zorvak-") + FromUtf8(stamp);
}

// Any failure gives an empty string: the hive won't open, Select\Current is missing or out of
// range, or the named set is absent or twinned by case.
WString CurrentControlSetName(const WString& systemRoot)
{
    SystemHive hive;
    WString error;
    std::string name;
    if (!hive.Open(systemRoot, false, error) || CurrentControlSet(hive.Get(), name, error) == 0)
        return WString();
    return FromUtf8(name);
}

// Follows the current set's Control\ComputerName\ComputerName key and reads its ComputerName
// value. A missing or twinned step leaves node 0, and the result is empty.
WString SystemComputerName(const WString& systemRoot)
{
    SystemHive hive;
    WString error;
    if (!hive.Open(systemRoot, false, error))
        return WString();
    std::string name;
    hive_node_h node = CurrentControlSet(hive.Get(), name, error);
    for (const char* child : {"Control", "ComputerName", "ComputerName"})
        node = node != 0 ? ExactChild(hive.Get(), node, child, error) : 0;
    return StringOf(hive.Get(), node, "ComputerName").value_or(WString());
}

/*
 * Reads the list of hosts a run is expected to cover, either as the JSON of ansible-inventory
 * --list or as plain lines such as ansible --list-hosts prints. ReadExpectedHosts reads the file
 * with a size bound, picks the form by its first non-blank character, and appends each distinct
 * host name once, in order of first appearance.
 */
#include "ExpectedHosts.h"

#include <nlohmann/json.hpp>

#include <set>
#include <string>

#include "Summary.h"
#include "System.h"
#include "HostName.h"
#include "Utf8.h"

namespace {

using Json = nlohmann::json;

void Add(const std::string& name, std::set<std::string>& seen, std::vector<WString>& hosts)
{
    // Empty names are dropped and duplicates are judged on the exact bytes, so "web1" and "WEB1"
    // both stay.
    if (!name.empty() && seen.insert(name).second)
        hosts.push_back(FromUtf8Escaped(name));
}

// Every host of every group, and those that only _meta names.
void InventoryHosts(const Json& inventory, std::vector<WString>& hosts)
{
    std::set<std::string> seen;
    for (const auto& [group, members] : inventory.items()) {
        // A group without a hosts array adds nothing here; non-string entries in the array are
        // skipped.
        if (!members.is_object() || !members.contains("hosts") || !members["hosts"].is_array())
            continue;
        for (const Json& host : members["hosts"])
            if (host.is_string())
                Add(host.get<std::string>(), seen, hosts);
    }
    // Hosts named only as hostvars keys are added after every group's hosts; seen keeps them from
    // being added twice.
    const Json meta = inventory.value("_meta", Json::object());
    if (meta.is_object() && meta.contains("hostvars") && meta["hostvars"].is_object())
        for (const auto& [host, vars] : meta["hostvars"].items())
            Add(host, seen, hosts);
}

std::string Trimmed(const std::string& line)
{
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// "hosts (12):", the line before the names of `ansible --list-hosts`.
bool IsListHeader(const std::string& line)
{
    const std::string open = "hosts (";
    const std::string close = "):";
    // The count must be at least one digit: "hosts ():" is too short, and "hosts (1x):" fails the
    // digit test.
    if (line.size() <= open.size() + close.size() || line.compare(0, open.size(), open) != 0 ||
        line.compare(line.size() - close.size(), close.size(), close) != 0)
        return false;
    const std::string count = line.substr(open.size(), line.size() - open.size() - close.size());
    return count.find_first_not_of("0123456789") == std::string::npos;
}

void ListedHosts(const std::string& text, std::vector<WString>& hosts)
{
    std::set<std::string> seen;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string name = Trimmed(text.substr(start, end - start));
        // Blank lines, lines beginning with # and the header line are skipped; each other trimmed
        // line is a host.
        if (!name.empty() && name[0] != '#' && !IsListHeader(name))
            Add(name, seen, hosts);
        start = end + 1;
    }
}

} // namespace

bool ReadExpectedHosts(const WString& path, std::vector<WString>& hosts, WString& why)
{
    const FileText file = ReadRegularFile(path, kLargestReport);
    switch (file.result) {
    case FileText::Result::Read:
        break;
    case FileText::Result::NotRegular:
        why = TEXT("not a regular file");
        return false;
    case FileText::Result::TooLarge:
        why = TEXT("larger than a list of hosts may be");
        return false;
    case FileText::Result::Failed:
        why = TEXT("can't be read: ") + file.error;
        return false;
    }
    const size_t first = file.text.find_first_not_of(" \t\r\n");
    // Only a file whose first non-blank character is { is taken as JSON; a malformed one is
    // refused rather than read as lines.
    if (first != std::string::npos && file.text[first] == '{') {
        // Parsed without exceptions: a bad document comes back discarded instead of throwing.
        const Json inventory = Json::parse(file.text, nullptr, false);
        if (inventory.is_discarded() || !inventory.is_object()) {
            why = TEXT("begins as JSON but is not the JSON of ansible-inventory --list");
            return false;
        }
        InventoryHosts(inventory, hosts);
        return true;
    }
    // An empty file reads as no hosts and still succeeds.
    ListedHosts(file.text, hosts);
    return true;
}

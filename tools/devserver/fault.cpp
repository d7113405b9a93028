#include "fault.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace gdo::devserver {
namespace {

using nlohmann::json;

constexpr const char* FAULT_FILE = "faults.json";

std::uint64_t count(const json& value, const std::string& key) {
    if (!value.is_number_unsigned()) throw FaultFileError(key + " must be a whole number >= 0");
    return value.get<std::uint64_t>();
}

std::string text(const json& value, const std::string& key) {
    if (!value.is_string()) throw FaultFileError(key + " must be text");
    return value.get<std::string>();
}

bool flag(const json& value, const std::string& key) {
    if (!value.is_boolean()) throw FaultFileError(key + " must be true or false");
    return value.get<bool>();
}

Fault parseFault(const std::string& path, const json& entry) {
    if (!entry.is_object()) throw FaultFileError("the fault for " + path + " must be an object");
    Fault fault;
    for (const auto& [key, value] : entry.items()) {
        if (key == "delay_ms") {
            fault.delayMs = count(value, key);
        } else if (key == "close_without_status") {
            fault.closeWithoutStatus = flag(value, key);
        } else if (key == "malformed_status") {
            fault.malformedStatus = text(value, key);
        } else if (key == "status") {
            const std::uint64_t status = count(value, key);
            if (status < 100 || status > 999) throw FaultFileError("status must be 100 to 999");
            fault.status = static_cast<int>(status);
        } else if (key == "redirect") {
            fault.redirect = text(value, key);
        } else if (key == "body") {
            fault.body = text(value, key);
        } else if (key == "corrupt") {
            fault.corrupt = flag(value, key);
        } else if (key == "no_content_length") {
            fault.noContentLength = flag(value, key);
        } else if (key == "bad_content_length") {
            fault.badContentLength = text(value, key);
        } else if (key == "stall_after_bytes") {
            fault.stallAfterBytes = count(value, key);
        } else if (key == "reset_after_bytes") {
            fault.resetAfterBytes = count(value, key);
        } else {
            throw FaultFileError("unknown fault " + key + " for " + path);
        }
    }
    return fault;
}

}  // namespace

std::optional<Fault> faultFor(const std::filesystem::path& root, const std::string& path) {
    std::ifstream in(root / FAULT_FILE, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream content;
    content << in.rdbuf();
    const json faults = json::parse(content.str(), nullptr, false);
    if (faults.is_discarded()) throw FaultFileError("faults.json is not valid JSON");
    if (!faults.is_object()) throw FaultFileError("faults.json must be an object");

    if (const auto exact = faults.find(path); exact != faults.end())
        return parseFault(path, *exact);
    const json* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& [key, entry] : faults.items()) {
        if (key.ends_with('/') && path.starts_with(key) && key.size() > bestLength) {
            best = &entry;
            bestLength = key.size();
        }
    }
    if (best == nullptr) return std::nullopt;
    return parseFault(path, *best);
}

}  // namespace gdo::devserver

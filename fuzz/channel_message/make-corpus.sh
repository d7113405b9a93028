#!/usr/bin/env bash
# make-corpus.sh: writes the seed frames in corpus/, one per kind of message that crosses the
# queues: bare codes, tuples with texts, numbers and flags, the credentials pair, a two-step
# code, null, true; and a run of packets as the receiver gets them.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/seeds.cpp" <<'CPP'
#include <fstream>
#include <nlohmann/json.hpp>
using nlohmann::json;
static void write(const char* name, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}
int main() {
    const std::vector<std::pair<const char*, json>> seeds = {
        {"status-empty", json::array({3, ""})},
        {"status-file", json::array({3, "Updating file 2 of 9\n(dir/data.bin)"})},
        {"progress", json::array({4, 57})},
        {"progress-hide", json::array({4, -1})},
        {"fatal-error", json::array({0, "An unknown error occurred.", true})},
        {"version-update", json::array({1, "1.2.7", nullptr, "https://127.0.0.1:47443/"})},
        {"exit", json(999)},
        {"credentials", json::array({"pellwick", "gl\u00efmmer & more"})},
        {"two-step-code", json("123456")},
        {"cancel", json(nullptr)},
        {"retry", json(true)},
    };
    std::vector<std::uint8_t> run;
    for (const auto& [name, message] : seeds) {
        const auto frame = json::to_msgpack(message);
        write(name, frame);
        run.push_back(static_cast<std::uint8_t>(frame.size() - 1));
        run.insert(run.end(), frame.begin(), frame.end());
    }
    write("packets", run);
}
CPP
clang++ -std=c++20 "$work/seeds.cpp" -o "$work/seeds"
cd "$here/corpus" && "$work/seeds"

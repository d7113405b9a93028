#pragma once

#include <filesystem>
#include <future>
#include <string_view>

namespace gdo {

// Removes every temporary file of an atomic replacement under `installBase`, at any depth. Only
// the holder of the base's InstallLock may call it, before it writes anything itself: every
// such file is then a leftover of a run that was killed. A folder named as a temporary file (a
// staging folder) goes too once that leaves it empty. Symbolic links are neither followed nor
// removed; what cannot be read or removed stays.
void removeLeftoverTemporaries(const std::filesystem::path& installBase);

// removeLeftoverTemporaries on a thread of its own, so that the first turns of a run, which only
// read files the sweep leaves alone, need not wait for it. Whatever else a turn does (writing,
// making folders, reading a name the sweep may remove) waits for `finish` first.
class LeftoverSweep {
public:
    // `installBase` empty: there is nothing to sweep.
    explicit LeftoverSweep(const std::filesystem::path& installBase);
    // Waits for the sweep.
    ~LeftoverSweep();
    LeftoverSweep(const LeftoverSweep&) = delete;
    LeftoverSweep& operator=(const LeftoverSweep&) = delete;

    // Waits for the sweep to end; its failure, if any, is thrown here once.
    void finish();

    // Whether the sweep may remove the file of manifest name `name` or a folder on its way: a
    // part of the name has a temporary file's form.
    static bool mayTouch(std::string_view name);

private:
    std::future<void> sweeping_;
};

}  // namespace gdo

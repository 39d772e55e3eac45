#pragma once
// Small Win32 adapters the entry needs until the full set of src/platform/win32
// is in place (registry, text mapping, MD5, files, shell, process end). The
// composition switches to the platform adapters as they arrive.
#include <memory>

#include "core/app.hpp"

namespace qz::app {

struct InterimAdapters {
    std::unique_ptr<Registry> registry;
    std::unique_ptr<TextMapper> textmap;
    std::unique_ptr<Md5> md5;
    std::unique_ptr<Files> files;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<Process> process;
};

InterimAdapters make_interim_adapters();

}  // namespace qz::app

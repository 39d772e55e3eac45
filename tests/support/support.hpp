#pragma once
// A whole client on simulated facilities: the state, the main window's model
// and timers on a virtual clock, an in-memory registry, recording dialogs,
// tray, hot keys, files, shell and process, and a scripted window host.
// Tests reach every layer of the core through it.
#include <map>
#include <memory>
#include <string>

#include "core/app.hpp"
#include "core/fault_ring.hpp"
#include "windows/main_window.hpp"
#include "platform/sim/sim_browser_cache.hpp"
#include "platform/sim/sim_identity.hpp"
#include "platform/sim/sim_iphelper.hpp"
#include "platform/sim/sim_ras.hpp"
#include "platform/sim/sim_registry.hpp"
#include "platform/sim/sim_services.hpp"
#include "platform/sim/sim_ui.hpp"
#include "platform/sim/virtual_event_loop.hpp"

namespace qz::test {

// A small Simplified-to-Traditional table, enough for the texts the tests
// look at; other characters pass unchanged. The real mappers (OpenCC,
// LCMapStringW) are tested on their own.
class TableMapper : public TextMapper {
public:
    std::string to_traditional(std::string_view utf8) const override;
};

// MD5 written out here (RFC 1321), so core tests do not depend on a platform
// library.
// RFC 1321 in plain code; fails (as a system provider can) while failing is set.
class PlainMd5 : public Md5 {
public:
    std::optional<Md5Digest> digest(std::string_view bytes) const override;
    bool failing = false;
};

class NullHttp : public HttpClient {
public:
    HttpResponse send(const HttpRequest&) override { return {}; }
};

class Utf8Codec : public TextCodec {
public:
    std::string to_utf8(std::string_view bytes, std::string_view) const override { return std::string(bytes); }
};

struct SimWorld {
    SimWorld();
    // A story that ends with something swallowed (a guarded step, a tick or
    // posted work that threw) fails, naming it; a test that throws on purpose
    // reads and clears `errors`.
    ~SimWorld();
    // Declared first: the loop and every port may report until they go.
    FaultRing errors;
    VirtualEventLoop loop;
    SimRegistry registry;
    TableMapper textmap;
    PlainMd5 md5;
    Utf8Codec codec;
    NullHttp http;
    SimFiles files;
    SimShell shell;
    SimProcess process;
    SimDialogs dialogs;
    SimTray tray;
    SimHotKeys hotkeys;
    SimClipboard clipboard;
    ScriptedWindowHost windows;
    SimIpHelper iphelper;
    SimServices services{&loop};
    SimBrowserCache browser_cache;
    SimRasDialer ras{loop};
    SimIdentity identity;
    Ports ports;
    ClientState state;
    MainForm main;
    MainTimers timers;
    App app;
};

}  // namespace qz::test

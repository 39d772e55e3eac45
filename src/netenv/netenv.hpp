#pragma once
// The network environment put together: route lists, DNS, the advanced
// settings window, system preparation and the journal that makes every change
// undoable after a crash. The application creates one NetEnv with the main
// window and wires its operations into the window's life.
#include <functional>
#include <string>

#include "core/main_window_ops.hpp"
#include "netenv/advanced.hpp"
#include "netenv/dns.hpp"
#include "netenv/journal.hpp"
#include "netenv/journal_folder.hpp"
#include "netenv/route_guard.hpp"
#include "netenv/routes.hpp"
#include "netenv/sysprep.hpp"

namespace qz {

// The journal's file name. The product keeps it in a folder only
// administrators can write (app.ports.journal_folder, checked at start); tests
// and the demo flavour give the path themselves.
inline constexpr const char* kNetJournalFile = "netenv.journal";

class NetEnv {
    // What the journal reads and writes through: app.ports.files, or the
    // journal folder's files once repair_at_start has found it trusted.
    JournalFiles journal_files_;

public:
    // app.ports registry, files, iphelper, services, processes and
    // browser_cache must be set (ras may be null). The journal lives at
    // journal_path; empty: ProgramDir + kNetJournalFile. With
    // app.ports.journal_folder set, the journal is kNetJournalFile in that
    // folder instead, and nothing is read or written before repair_at_start
    // has checked the folder.
    explicit NetEnv(App& app, std::string journal_path = {});

    NetJournal journal;
    RouteManager routes;
    DnsManager dns;
    SystemPrep prep;
    // While the block is in force or a tunnel is up: the computer's own
    // links carry nothing to the world (IPv6 routes out, returning default
    // routes), watched.
    RouteGuard guard;

    // The VPN client address of the current connection (dialling subsystem).
    void set_vpn_client_address(std::function<std::string()> fn);

    // Before the login window: a journal left by a run that did not reach its
    // exit sequence is replayed. Silent when it succeeds; a damaged journal or
    // a step that could not be undone gives one plain message (the step stays
    // recorded and is tried again at the next start). The journal folder is
    // checked first (choose_journal_folder): a folder that is not trusted is
    // never replayed; when no trusted folder can be had, one warning says the
    // client will change no routes or DNS servers in this run, the journal
    // stays unwritable (so no change is made) and the outcome is Incomplete.
    // scope Uninstall (the uninstaller's "/repair"): the settings the client
    // keeps for its whole install go back too.
    RepairOutcome repair_at_start(RepairScope scope = RepairScope::Start);

    // Hooks of the main window's show and exit sequences and menu commands.
    // run_modal shows the advanced settings window (the UI layer).
    void wire(MainWindowOperations& ops, std::function<void(AdvancedSettingsWindow&)> run_modal);

    // Connect (before the dial): optional cache cleaning is separate
    // (prep.clean_before_connect); this sets the routes that must exist before
    // the tunnel. server: the dialled server, name or address.
    // A change whose journal record could not be written is not made; the
    // user is told once per run.
    // False: with the local-network block on, the server's address could not
    // be found; the user has been told, the default route is still in place
    // and the attempt must end.
    bool before_dial(const std::string& server);
    // Tunnel up: route set and the chosen DNS servers; the DNS servers' host
    // routes go (the server's name has been looked up, and DNS goes through
    // the tunnel now); the computer's own links are withdrawn and watched.
    // entry: the dial-up entry's name; the tunnel stays in the journal until
    // it is hung up, so the repair after a crash hangs it up before it puts
    // the routes back.
    void tunnel_up(const std::string& entry = {});
    // Tunnel down (drop, failed dial, disconnect), after the hang-up. With
    // the block off, what the guard withdrew comes back.
    void tunnel_down();
private:
    void journal_failed();
    App& app_;
    IpHelper* ip_;
    bool journal_failure_told_ = false;
    bool folder_checked_ = false;
};

}  // namespace qz

/*
 * Ties the network journal to the route, DNS, preparation and guard parts: all of them write their
 * records into the one journal, and any record that cannot be written ends up in journal_failed.
 * When a journal folder port exists, the journal's file facility starts with no target, so no
 * record can be written and no change made until repair_at_start has checked the folder and
 * pointed the facility at it. repair_at_start is therefore the call that must come first. The
 * remaining methods pass tunnel, dial and exit events on to the parts in a fixed order.
 */
#include "netenv/netenv.hpp"

#include "core/app.hpp"
#include "core/lang.hpp"

namespace qz {

namespace {

// With a checked folder the path is only the file name, opened relative to that folder. Otherwise
// it is the given path, or the program directory plus the file name when the given path is empty.
std::string journal_place(const App& app, std::string journal_path) {
    if (app.ports.journal_folder) return kNetJournalFile;   // a name in the checked folder
    return journal_path.empty() ? app.state.ProgramDir + kNetJournalFile : std::move(journal_path);
}

}  // namespace

// journal_files_ gets a null target when a journal folder port exists, so every journal write
// fails until repair_at_start picks a folder. Without that port it uses the plain file facility
// straight away.
NetEnv::NetEnv(App& app, std::string journal_path)
    : journal_files_(app.ports.journal_folder ? nullptr : app.ports.files),
      journal(journal_files_, journal_place(app, std::move(journal_path))),
      routes(app, *app.ports.iphelper, &journal),
      dns(app.state, *app.ports.registry, *app.ports.iphelper, &journal),
      prep(app, *app.ports.services, *app.ports.processes, *app.ports.browser_cache),
      guard(app, *app.ports.iphelper, routes, &journal),
      app_(app),
      ip_(app.ports.iphelper) {
    // Each part reports a record it could not write through the same handler, so the user hears of
    // it only once per run.
    routes.journal_failed = [this] { journal_failed(); };
    dns.journal_failed = [this] { journal_failed(); };
    guard.journal_failed = [this] { journal_failed(); };
    prep.set_journal(&journal, [this] { journal_failed(); });
}

// routes gets a copy of the callback and dns gets the moved original, so the copy must come before
// the move.
void NetEnv::set_vpn_client_address(std::function<std::string()> fn) {
    routes.vpn_client_address = fn;
    dns.vpn_client_address = std::move(fn);
}

// Shows at most one warning per run. When dialogs or textmap is missing it returns without setting
// the flag, so a later call could still warn.
void NetEnv::journal_failed() {
    if (journal_failure_told_ || !app_.ports.dialogs || !app_.ports.textmap) return;
    journal_failure_told_ = true;
    Texts t(app_.state, *app_.ports.textmap);
    app_.ports.dialogs->message_box(
        t("The record of the network changes could not be written, so the client leaves the routes and DNS "
          "servers of this computer as they are. The connection goes on without those changes.",
          "无法写入网络更改记录，客户端不会更改本机的路由和DNS设置。连接将在没有这些更改的情况下继续。"),
        t.title(), BoxKind::Warning);
}

// The tunnel is recorded before any route or DNS change, so a run that ends abruptly leaves a
// record for the next start to hang up. An empty entry name records nothing.
void NetEnv::tunnel_up(const std::string& entry) {
    if (!entry.empty()) journal.record_tunnel(entry);
    routes.tunnel_up_routes();
    routes.drop_dns_routes();
    dns.tunnel_up_dns();
    guard.tunnel(true);
}

// Routes and DNS are put back before the tunnel records are dropped. The guard is told last,
// mirroring tunnel_up.
void NetEnv::tunnel_down() {
    routes.tunnel_down_routes();
    dns.restore_dns();
    journal.forget_tunnels();
    guard.tunnel(false);
}

// The guard is synced whether or not connect_routes succeeded, so a failed lookup still brings
// back what the block withdrew.
bool NetEnv::before_dial(const std::string& server) {
    const bool ok = routes.connect_routes(server);
    // The block on: the IPv6 routes go with the IPv4 default routes; off:
    // what it withdrew comes back.
    guard.sync();
    if (ok) return true;
    if (app_.ports.dialogs && app_.ports.textmap) {
        Texts t(app_.state, *app_.ports.textmap);
        app_.ports.dialogs->message_box(
            t("The address of the line's server could not be found, so the client does not dial and leaves this "
              "computer's network as it is. Please try again or choose another line.",
              "无法查到线路服务器的地址，客户端不拨号，本机网络保持不变。请重试或更换其它线路。"),
            t.title(), BoxKind::Plain);
    }
    return false;
}

RepairOutcome NetEnv::repair_at_start(RepairScope scope) {
    // The folder is checked only on the first call for this NetEnv. Later calls go straight to the
    // replay against the facility already chosen.
    if (JournalFolder* folder = app_.ports.journal_folder; folder && !folder_checked_) {
        folder_checked_ = true;
        const JournalFolderChoice choice = choose_journal_folder(*folder);
        if (!choice.trusted) {
            // With no target every add fails, so no part makes a network change in this run.
            // Incomplete is returned, and this dialog replaces the later per-change warning.
            journal_files_.use(nullptr);
            // Said once, now; a refused change later says nothing more.
            journal_failure_told_ = true;
            if (app_.ports.dialogs && app_.ports.textmap) {
                Texts t(app_.state, *app_.ports.textmap);
                app_.ports.dialogs->message_box(
                    t("The folder where the client keeps its record of network changes could not be made safe (another "
                      "account may have created or changed it). So that nothing is changed without a record, the "
                      "client will not connect, and will not change the routes or DNS servers of this computer, in "
                      "this run.",
                      "无法确保存放网络更改记录的文件夹安全（可能已被其他帐户创建或修改）。为避免在没有记录的情况下更改网络设置，"
                      "本次运行中客户端不会连接，也不会更改本机的路由和DNS设置。"),
                    t.title(), BoxKind::Warning);
            }
            return RepairOutcome::Incomplete;
        }
        journal_files_.use(&folder->files());
        // A fresh folder holds no journal, so there is nothing to replay.
        if (!choice.replay) return RepairOutcome::Nothing;   // fresh: whatever was there went aside unread
    }
    RepairOutcome outcome = repair_network(journal, *ip_, *app_.ports.registry, app_.ports.ras, scope);
    // Nothing and Repaired end silently; only Corrupt and Incomplete are shown to the user.
    if (outcome != RepairOutcome::Corrupt && outcome != RepairOutcome::Incomplete) return outcome;
    if (app_.ports.dialogs && app_.ports.textmap) {
        Texts t(app_.state, *app_.ports.textmap);
        std::string text =
            outcome == RepairOutcome::Corrupt
                ? t("Part of the record of the network changes made by the last run could not be read, so those "
                    "changes could not be undone. If this computer cannot reach the Internet, restart it.",
                    "上次运行对网络设置所做更改的记录有部分无法读取，这些更改未能自动恢复。如果电脑无法上网，请重新启动电脑。")
                : t("Some network changes made by the last run could not be undone yet; the client will try again "
                    "at its next start. If this computer cannot reach the Internet, restart it.",
                    "上次运行对网络设置所做的部分更改暂未能恢复，下次启动时将再次尝试。如果电脑无法上网，请重新启动电脑。");
        app_.ports.dialogs->message_box(text, t.title(), BoxKind::Plain);
    }
    return outcome;
}

void NetEnv::wire(MainWindowOperations& ops, std::function<void(AdvancedSettingsWindow&)> run_modal) {
    ops.apply_route_type = [this] { routes.routetypeChange(); };
    ops.read_own_dns = [this] { dns.read_own_servers(); };
    ops.load_dns_choice = [this] { load_dns_choice(app_); };
    ops.delrouterlist = [this] { routes.exit_delrouterlist(); };
    ops.delrouterlist2 = [this] { routes.exit_delrouterlist2(); };
    ops.delrouterlistip = [this] { routes.exit_delrouterlistip(); };
    ops.delrouterlistdns = [this] { routes.exit_delrouterlistdns(); };
    // The guard stands down only after the default route has been put back.
    ops.restore_default_route = [this] {
        routes.restore_default_route();
        guard.stand_down();
    };
    ops.setlocaldns = [this] { dns.restore_dns(); };
    ops.force_l2tp = [this] { prep.L2TPQ1Click(); };
    ops.open_advanced = [this, run_modal = std::move(run_modal)] { open_advanced(app_, dns, run_modal); };
}

}  // namespace qz

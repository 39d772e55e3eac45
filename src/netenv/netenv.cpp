#include "netenv/netenv.hpp"

#include "core/app.hpp"
#include "core/lang.hpp"

namespace qz {

NetEnv::NetEnv(App& app, std::string journal_path)
    : journal(*app.ports.files, journal_path.empty() ? app.state.ProgramDir + kNetJournalFile : std::move(journal_path)),
      routes(app, *app.ports.iphelper, &journal),
      dns(app.state, *app.ports.registry, *app.ports.iphelper, &journal),
      prep(app, *app.ports.services, *app.ports.processes, *app.ports.browser_cache),
      app_(app),
      ip_(app.ports.iphelper) {
    routes.journal_failed = [this] { journal_failed(); };
    dns.journal_failed = [this] { journal_failed(); };
}

void NetEnv::set_vpn_client_address(std::function<std::string()> fn) {
    routes.vpn_client_address = fn;
    dns.vpn_client_address = std::move(fn);
}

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

bool NetEnv::before_dial(const std::string& server) {
    if (routes.connect_routes(server)) return true;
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

RepairOutcome NetEnv::repair_at_start() {
    RepairOutcome outcome = repair_network(journal, *ip_, *app_.ports.registry, app_.ports.ras);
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

void NetEnv::wire(MainWindow::Operations& ops, std::function<void(AdvancedSettingsWindow&)> run_modal) {
    ops.apply_route_type = [this] { routes.routetypeChange(); };
    ops.getlocaldns = [this](std::string& servers) { return dns.getlocaldns(servers); };
    ops.delrouterlist = [this] { routes.exit_delrouterlist(); };
    ops.delrouterlist2 = [this] { routes.exit_delrouterlist2(); };
    ops.delrouterlistip = [this] { routes.exit_delrouterlistip(); };
    ops.delrouterlistdns = [this] { routes.exit_delrouterlistdns(); };
    ops.restore_default_route = [this] { routes.restore_default_route(); };
    ops.setlocaldns = [this] { dns.restore_dns(); };
    ops.force_l2tp = [this] { prep.L2TPQ1Click(); };
    ops.open_advanced = [this, run_modal = std::move(run_modal)] { open_advanced(app_, dns, run_modal); };
}

}  // namespace qz

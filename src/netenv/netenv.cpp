#include "netenv/netenv.hpp"

#include "core/app.hpp"
#include "core/lang.hpp"

namespace qz {

NetEnv::NetEnv(App& app)
    : journal(*app.ports.files, app.state.ProgramDir + kNetJournalFile),
      routes(app, *app.ports.iphelper, &journal),
      dns(app.state, *app.ports.registry, *app.ports.iphelper, &journal),
      prep(app, *app.ports.services, *app.ports.processes, *app.ports.browser_cache),
      app_(app),
      ip_(app.ports.iphelper) {}

void NetEnv::set_vpn_client_address(std::function<std::string()> fn) {
    routes.vpn_client_address = fn;
    dns.vpn_client_address = std::move(fn);
}

RepairOutcome NetEnv::repair_at_start() {
    RepairOutcome outcome = repair_network(journal, *ip_, *app_.ports.registry);
    if (outcome != RepairOutcome::Corrupt && outcome != RepairOutcome::Incomplete) return outcome;
    if (app_.ports.dialogs && app_.ports.textmap) {
        Texts t(app_.state, *app_.ports.textmap);
        std::string text =
            outcome == RepairOutcome::Corrupt
                ? t("The record of the network changes made by the last run could not be read, so they could not be "
                    "undone. If this computer cannot reach the Internet, restart it.",
                    "上次运行对网络设置所做更改的记录无法读取，未能自动恢复。如果电脑无法上网，请重新启动电脑。")
                : t("Some network changes made by the last run could not be undone. If this computer cannot reach "
                    "the Internet, restart it.",
                    "上次运行对网络设置所做的部分更改未能恢复。如果电脑无法上网，请重新启动电脑。");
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

#include "netenv/advanced.hpp"

#include "core/app.hpp"
#include "core/lang.hpp"
#include "core/settings.hpp"
#include "netenv/dns.hpp"

namespace qz {

namespace {

struct Option {
    const char* index;
    const char* servers;
};
constexpr Option kOptions[] = {
    {"1", ""},
    {"2", "8.8.8.8,8.8.4.4"},
    {"3", "223.5.5.5,223.6.6.6"},
    {"4", "208.67.222.222,208.67.220.220"},
    {"5", "114.114.114.119,114.114.115.119"},
    {"6", ""},
};

// The servers a stored choice stands for: options 2 to 5 their built-in
// pairs, whatever the stored list says; another option's stored list only as
// one or two plain addresses (else none: the adapter keeps its own). The
// stored list is under the user's own key, writable without elevation.
std::string stored_servers(int index, const std::string& stored) {
    if (index >= 2 && index <= 5) return std::string(kOptions[index - 1].servers);
    return dns_server_list(stored).value_or(std::string());
}

}  // namespace

std::string_view dns_option_servers(std::string_view index) {
    for (const auto& o : kOptions)
        if (index == o.index) return o.servers;
    return {};
}

int dns_option_index(std::string_view text) {
    if (text.empty()) return 1;
    for (int i = 1; i <= 6; ++i)
        if (text == kOptions[i - 1].index) return i;
    return 0;
}

AdvancedSettingsWindow::AdvancedSettingsWindow(App& app, DnsManager& dns) : app_(app), dns_(dns) {}

RadioButton* AdvancedSettingsWindow::option(int index) {
    switch (index) {
    case 1: return &form.sRadioButton2;
    case 2: return &form.sRadioButton3;
    case 3: return &form.sRadioButton7;
    case 4: return &form.sRadioButton4;
    case 5: return &form.sRadioButton5;
    case 6: return &form.sRadioButton6;
    default: return nullptr;
    }
}

std::string AdvancedSettingsWindow::selected_index() const {
    auto* self = const_cast<AdvancedSettingsWindow*>(this);
    for (int i = 1; i <= 6; ++i)
        if (self->option(i)->checked) return std::to_string(i);
    return {};
}

void AdvancedSettingsWindow::select(std::string_view index) {
    for (int i = 1; i <= 6; ++i) option(i)->checked = index == std::to_string(i);
}

void AdvancedSettingsWindow::FormCreate() {
    ClientState& s = app_.state;
    Registry* reg = app_.ports.registry;
    if (!reg) return;
    // An index that cannot be read changes nothing and selects no option; a
    // server list that cannot be read keeps the one in use.
    const DnsChoice choice = read_dns_choice(*reg);
    if (choice.index) {
        s.SelectedDnsIndex = dns_option_index(*choice.index);
        if (s.SelectedDnsIndex == 1) {
            select("1");
            s.SelectedDnsValue.clear();
        } else if (s.SelectedDnsIndex != 0) {
            select(*choice.index);
            if (choice.value) s.SelectedDnsValue = stored_servers(s.SelectedDnsIndex, *choice.value);
        } else {
            select("");   // unknown text: the server list in use is kept
        }
    } else {
        select("");
    }
    auto tray = reg->read(Hive::CurrentUser, kUserKey, "taskmincheck");
    bool ticked = false;
    if (tray) ticked = tray->type == RegType::Dword ? tray->dword != 0 : (tray->text == "1" || tray->text == "True");
    form.taskmincheck.checked = ticked;
    s.TrayAfterConnectFlag = ticked;
}

void AdvancedSettingsWindow::FormShow() {
    if (app_.ports.textmap) apply_captions(form, advanced_captions(), app_.state.LangCode, *app_.ports.textmap);
    // The tray option cannot be changed during a connection.
    const bool idle = !app_.state.VpnConnected;
    form.sGroupBox4.enabled = idle;
    form.taskmincheck.enabled = idle;
}

void AdvancedSettingsWindow::sButton1Click() {
    ClientState& s = app_.state;
    // With no option selected (the stored index was unusable) OK keeps the
    // adapter's own servers, as option 1 does.
    std::string index = selected_index();
    if (index.empty()) index = "1";
    if (index == "1") {
        // back to the adapter's own servers now, not at the next tunnel-down
        dns_.restore_own_servers();
        s.SelectedDnsValue.clear();
    } else if (index == "6") {
        if (form.dnsiptxt.text.empty()) {
            if (app_.ports.dialogs && app_.ports.textmap) {
                Texts t(s, *app_.ports.textmap);
                app_.ports.dialogs->message_box(t("DNS IP can not be empty", "DNS IP不能为空"), t.title(),
                                                BoxKind::Warning);
            }
            return;
        }
        const auto list = dns_server_list(form.dnsiptxt.text);
        if (!list) {
            if (app_.ports.dialogs && app_.ports.textmap) {
                Texts t(s, *app_.ports.textmap);
                app_.ports.dialogs->message_box(
                    t("Please enter one or two DNS server IP addresses, separated by a comma",
                      "请输入一个或两个DNS服务器IP地址，用逗号分开"),
                    t.title(), BoxKind::Warning);
            }
            return;
        }
        s.SelectedDnsValue = *list;
    } else {
        s.SelectedDnsValue = std::string(dns_option_servers(index));
    }
    s.SelectedDnsIndex = dns_option_index(index);
    if (Registry* reg = app_.ports.registry) {
        reg->create_key(Hive::CurrentUser, kUserKey);
        reg->write_string(Hive::CurrentUser, kUserKey, "selectdnsindex", index);
        reg->write_string(Hive::CurrentUser, kUserKey, "selectdnsvalue", s.SelectedDnsValue);
        reg->write_dword(Hive::CurrentUser, kUserKey, "taskmincheck", form.taskmincheck.checked ? 1 : 0);
    }
    s.TrayAfterConnectFlag = form.taskmincheck.checked;
    form.closed = true;
}

void AdvancedSettingsWindow::sButton2Click() { form.closed = true; }

void load_dns_choice(App& app) {
    ClientState& s = app.state;
    Registry* reg = app.ports.registry;
    if (!reg || !reg->create_key(Hive::CurrentUser, kUserKey)) return;
    const DnsChoice choice = read_dns_choice(*reg);
    if (!choice.index) return;
    s.SelectedDnsIndex = dns_option_index(*choice.index);
    if (choice.value) s.SelectedDnsValue = stored_servers(s.SelectedDnsIndex, *choice.value);
}

void load_advanced_settings(App& app, DnsManager& dns) {
    AdvancedSettingsWindow w(app, dns);
    w.FormCreate();
}

void open_advanced(App& app, DnsManager& dns, const std::function<void(AdvancedSettingsWindow&)>& run_modal) {
    AdvancedSettingsWindow w(app, dns);
    w.FormCreate();
    w.FormShow();
    w.form.visible = true;
    if (run_modal) run_modal(w);
    w.form.visible = false;
}

}  // namespace qz

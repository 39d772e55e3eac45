#pragma once
// The advanced settings window TForm7: the DNS choice and the option to go to
// the tray after connecting.
#include <functional>
#include <string>
#include <string_view>

#include "core/forms.hpp"
#include "core/window_host.hpp"

namespace qz {

struct App;
class DnsManager;

// The server list of each option, "1" to "6" (option 6: the manual edit).
std::string_view dns_option_servers(std::string_view index);
// The option a stored "selectdnsindex" names: "1" to "6", an empty text as
// "1"; 0 for any other text.
int dns_option_index(std::string_view text);

class AdvancedSettingsWindow : public ModalWindow {
public:
    AdvancedSettingsWindow(App& app, DnsManager& dns);

    AdvancedForm form;

    WindowKind kind() const override { return WindowKind::AdvancedSettings; }
    void accept(ModalWindowVisitor& visitor) override { visitor.visit(*this); }
    Form& modal_form() override { return form; }
    void dismiss() override { sButton2Click(); }

    void FormCreate();
    void FormShow();
    void sButton1Click();   // OK
    void sButton2Click();   // Cancel

    // "1".."6" of the checked option; empty when none is checked.
    std::string selected_index() const;
    // Checks the option (and unchecks the others); any other text unchecks all.
    void select(std::string_view index);

private:
    RadioButton* option(int index);
    App& app_;
    DnsManager& dns_;
};

// The start sequence creates one window instance that is never shown: its
// creation loads the DNS choice and TrayAfterConnectFlag.
void load_advanced_settings(App& app, DnsManager& dns);

// The show sequence's reading of the DNS choice: "selectdnsindex" into
// SelectedDnsIndex and the servers it stands for into SelectedDnsValue:
// options 2 to 5 their built-in pairs, any other index but "1" the stored
// "selectdnsvalue" when it is one or two plain addresses (dns_server_list),
// otherwise the list becomes empty. An index that cannot be read changes
// nothing; a list that cannot be read keeps the one in use.
void load_dns_choice(App& app);

// N15Click / N16Click: a fresh window, created, shown modally by run_modal
// (which returns once the form is closed), then freed.
void open_advanced(App& app, DnsManager& dns, const std::function<void(AdvancedSettingsWindow&)>& run_modal);

}  // namespace qz

#include "platform/sim/sim_ui.hpp"

#include <cstdio>

#include "account/account_windows.hpp"
#include "account/update_prompt.hpp"
#include "backend/login_window.hpp"

namespace qz {

BoxAnswer SimDialogs::message_box(std::string_view text, std::string_view caption, BoxKind kind) {
    boxes.push_back({std::string(text), std::string(caption), kind});
    if (on_box) on_box(boxes.back());
    if (kind != BoxKind::YesNoQuestion) return BoxAnswer::Ok;
    if (answers_.empty()) return default_answer;
    auto a = answers_.front();
    answers_.pop_front();
    return a;
}

int SimHotKeys::add_atom(std::string_view name) {
    log.push_back("add " + std::string(name));
    auto [it, fresh] = atoms.try_emplace(std::string(name), next_atom);
    if (fresh) ++next_atom;
    ++references[it->second];
    return it->second;
}

void SimHotKeys::delete_atom(int atom) {
    log.push_back("delete " + std::to_string(atom));
    auto ref = references.find(atom);
    if (ref == references.end() || --ref->second > 0) return;
    references.erase(ref);
    for (auto it = atoms.begin(); it != atoms.end(); ++it)
        if (it->second == atom) {
            atoms.erase(it);
            return;
        }
}

bool SimHotKeys::register_key(int id, int virtual_key) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "register %d 0x%X", id, virtual_key);
    log.emplace_back(buf);
    registered.emplace(id, virtual_key);
    return true;
}

bool SimHotKeys::unregister_key(int id) {
    log.push_back("unregister " + std::to_string(id));
    return registered.erase(id) > 0;
}

bool SimFiles::delete_file(std::string_view path) {
    std::lock_guard lock(mutex_);
    deleted.emplace_back(path);
    return files.erase(std::string(path)) > 0;
}

bool SimFiles::exists(std::string_view path) {
    std::lock_guard lock(mutex_);
    return files.count(std::string(path)) > 0;
}

std::optional<std::string> SimFiles::read(std::string_view path) {
    std::lock_guard lock(mutex_);
    auto it = files.find(std::string(path));
    if (it == files.end()) return std::nullopt;
    return it->second;
}

bool SimFiles::write_atomic(std::string_view path, std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (fail_writes) return false;
    files[std::string(path)] = std::string(bytes);
    return true;
}

void ScriptedWindowHost::run_modal(LoginWindow& login) {
    ++login_shown;
    login.form.visible = true;
    if (login_script) login_script(login);
    if (!login.form.closed) login.btn_exitClick();
    login.form.visible = false;
}

void ScriptedWindowHost::run_modal(UpdatePrompt& prompt) {
    ++update_shown;
    prompt.form.visible = true;
    if (update_script) update_script(prompt);
    if (!prompt.form.closed) prompt.FormClose();
    prompt.form.visible = false;
}

void ScriptedWindowHost::run_modal(RegisterWindow& window) {
    ++register_shown;
    window.form.visible = true;
    if (register_script) register_script(window);
    if (!window.form.closed) window.sButton2Click();
    window.form.visible = false;
}

void ScriptedWindowHost::run_modal(PasswordWindow& window) {
    ++password_shown;
    window.form.visible = true;
    if (password_script) password_script(window);
    if (!window.form.closed) window.sButton2Click();
    window.form.visible = false;
}

void ScriptedWindowHost::run_modal(RechargeWindow& window) {
    ++recharge_shown;
    window.form.visible = true;
    if (recharge_script) recharge_script(window);
    if (!window.form.closed) window.sButton2Click();
    window.form.visible = false;
}

}  // namespace qz

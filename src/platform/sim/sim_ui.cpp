#include "platform/sim/sim_ui.hpp"

#include <cstdio>

#include "account/account_windows.hpp"
#include "account/update_prompt.hpp"
#include "backend/login_window.hpp"
#include "netenv/advanced.hpp"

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

namespace {

// The script for the window's kind, run on the window as its concrete type.
template <class W>
void play(ModalWindow& window, const std::function<void(W&)>& script, int& shown) {
    ++shown;
    if (script) script(static_cast<W&>(window));
}

}  // namespace

void ScriptedWindowHost::run_modal(ModalWindow& window) {
    Form& form = window.modal_form();
    form.visible = true;
    window.shown();
    switch (window.kind()) {
    case WindowKind::Login: play(window, login_script, login_shown); break;
    case WindowKind::UpdatePrompt: play(window, update_script, update_shown); break;
    case WindowKind::AdvancedSettings: play(window, advanced_script, advanced_shown); break;
    case WindowKind::Register: play(window, register_script, register_shown); break;
    case WindowKind::Recharge: play(window, recharge_script, recharge_shown); break;
    case WindowKind::Password: play(window, password_script, password_shown); break;
    }
    if (!form.closed) window.dismiss();
    form.visible = false;
}

}  // namespace qz

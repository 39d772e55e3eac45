/*
 * Implements the recording message boxes, hot keys and files, and the host that plays scripts
 * against modal windows. Every message box is stored and passed to on_box before its answer is
 * chosen. Hot-key atoms are counted per name, and each call is written to log. Files live in a map
 * guarded by a mutex. run_modal opens the form, then lets ScriptPlayer pick the script and counter
 * that match the window's concrete type, and closes whatever the script left open.
 */
#include "platform/sim/sim_ui.hpp"

#include <cstdio>

#include "core/forms.hpp"

namespace qz {

BoxAnswer SimDialogs::message_box(std::string_view text, std::string_view caption, BoxKind kind) {
    boxes.push_back({std::string(text), std::string(caption), kind});
    // on_box runs before the answer is taken, so a handler can queue_answer for the very box it is
    // shown.
    if (on_box) on_box(boxes.back());
    if (kind != BoxKind::YesNoQuestion) return BoxAnswer::Ok;
    if (answers_.empty()) return default_answer;
    auto a = answers_.front();
    answers_.pop_front();
    return a;
}

int SimHotKeys::add_atom(std::string_view name) {
    log.push_back("add " + std::string(name));
    // An existing name keeps its atom, and only a new name uses up next_atom: "A" gets 0xC000, "A"
    // again gets 0xC000 with two references, and "B" gets 0xC001.
    auto [it, fresh] = atoms.try_emplace(std::string(name), next_atom);
    if (fresh) ++next_atom;
    ++references[it->second];
    return it->second;
}

void SimHotKeys::delete_atom(int atom) {
    log.push_back("delete " + std::to_string(atom));
    auto ref = references.find(atom);
    // An unknown atom is only logged. Otherwise the name is forgotten only when the count reaches
    // zero: two adds and one delete leave it with one reference.
    if (ref == references.end() || --ref->second > 0) return;
    references.erase(ref);
    // atoms is keyed by name, so the atom is found by walking the values.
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
    // Always succeeds, and a repeated id adds a second entry.
    registered.emplace(id, virtual_key);
    return true;
}

bool SimHotKeys::unregister_key(int id) {
    log.push_back("unregister " + std::to_string(id));
    // Removes every key registered under the id, and reports whether there was any.
    return registered.erase(id) > 0;
}

bool SimFiles::delete_file(std::string_view path) {
    std::lock_guard lock(mutex_);
    // The request is recorded before the lookup, so missing paths appear in deleted too.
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
    // A refused write leaves the earlier content of the path as it was.
    if (fail_writes) return false;
    files[std::string(path)] = std::string(bytes);
    return true;
}

namespace {

// The script for the window's type, run on the window as that type.
template <class W>
void play(W& window, const std::function<void(W&)>& script, int& shown) {
    // Counted even when no script is set for this kind of window.
    ++shown;
    if (script) script(window);
}

struct ScriptPlayer : ModalWindowVisitor {
    explicit ScriptPlayer(ScriptedWindowHost& host) : h(host) {}
    ScriptedWindowHost& h;
    void visit(LoginWindow& w) override { play(w, h.login_script, h.login_shown); }
    void visit(UpdatePrompt& w) override { play(w, h.update_script, h.update_shown); }
    void visit(AdvancedSettingsWindow& w) override { play(w, h.advanced_script, h.advanced_shown); }
    void visit(RegisterWindow& w) override { play(w, h.register_script, h.register_shown); }
    void visit(RechargeWindow& w) override { play(w, h.recharge_script, h.recharge_shown); }
    void visit(PasswordWindow& w) override { play(w, h.password_script, h.password_shown); }
};

}  // namespace

void ScriptedWindowHost::run_modal(ModalWindow& window) {
    Form& form = window.modal_form();
    // The form is visible and shown() has run before the script starts, so the script sees an open
    // window.
    form.visible = true;
    window.shown();
    ScriptPlayer player(*this);
    window.accept(player);
    // A script that closed the form is not dismissed a second time.
    if (!form.closed) window.dismiss();
    form.visible = false;
}

}  // namespace qz

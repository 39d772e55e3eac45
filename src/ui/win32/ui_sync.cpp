/*
 * Keeps the form binders and brackets each event handler: every binder collects its controls into
 * its form, the handler runs, and then every binder refreshes. Each of these two steps runs
 * through bounded with errors_. It also routes dialog keys for windows that a binder parents.
 */
#include "ui/win32/ui_sync.hpp"

#include <algorithm>

#include "core/boundary.hpp"
#include "ui/win32/form_binder.hpp"

namespace qz::ui {

void UiSync::attach(FormBinder* binder) { binders_.push_back(binder); }

void UiSync::detach(FormBinder* binder) { std::erase(binders_, binder); }

void UiSync::collect_all() {
    for (FormBinder* b : binders_) b->collect();
}

void UiSync::refresh_all() {
    // A refresh may create or destroy windows but never binders; copy anyway.
    std::vector<FormBinder*> now = binders_;
    for (FormBinder* b : now) b->refresh();
}

void UiSync::run_handler(const std::function<void()>& handler) {
    bounded(&errors_, "handler", [&] {
        collect_all();
        handler();
    });
    bounded(&errors_, "refresh", [&] { refresh_all(); });
}

bool UiSync::pretranslate(MSG& msg) {
    if (!msg.hwnd) return false;
    HWND top = GetAncestor(msg.hwnd, GA_ROOT);
    for (FormBinder* b : binders_)
        if (b->parent() == top) return IsDialogMessageW(top, &msg) != FALSE;
    return false;
}

void UiSync::dispatch(MSG& msg) {
    if (pretranslate(msg)) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
}

}  // namespace qz::ui

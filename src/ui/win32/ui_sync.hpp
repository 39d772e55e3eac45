#pragma once
// Keeps the forms and the real controls in step on the window thread: before a
// handler (a click, a timer tick, posted work) the user's typing and ticking is
// copied into every live form; after it, every live window is redrawn from its
// form. Before any wait that lets messages run (a responsive wait, a message
// box, a modal loop) the windows are refreshed first, so a handler's changes
// are on screen and a nested handler does not read stale controls.
#include <functional>
#include <vector>

#include <windows.h>

#include "platform/win32/error_log.hpp"

namespace qz::ui {

class FormBinder;

class UiSync {
public:
    void attach(FormBinder* binder);
    void detach(FormBinder* binder);

    void collect_all();
    void refresh_all();
    // The handler dispatch: what the handler throws ends the handler (it is
    // reported), and the windows are redrawn from their forms all the same.
    void run_handler(const std::function<void()>& handler);

    // Where the window thread's boundaries (the window procedure, the handler
    // dispatch) and the event loop's worker threads report what they caught;
    // the program hands the same log to the core (Ports::errors).
    win32::Win32ErrorLog& errors() { return errors_; }

    // Dialog navigation (Tab, Enter as the default button, Escape as cancel)
    // for the top-level windows of the bound forms. True: the message was used.
    bool pretranslate(MSG& msg);

    // Runs one message through pretranslate / TranslateMessage / DispatchMessage.
    void dispatch(MSG& msg);

    // A window whose table or commands do not resolve (a control that was not
    // made, a name no control or event has, a button without a command) is
    // refused: it is not made. On in debug builds and in tests; the product's
    // release entry turns it off and shows what did resolve.
    bool refuse_unresolved = true;

private:
    std::vector<FormBinder*> binders_;
    win32::Win32ErrorLog errors_;
};

}  // namespace qz::ui

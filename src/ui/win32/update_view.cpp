// The update prompt TForm6: drawn from UpdateForm, shown modally over the
// login window while a newer version is announced.
#include <memory>
#include <utility>

#include <windows.h>

#include "account/update_prompt.hpp"
#include "platform/win32/handles.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/dialog_view.hpp"

namespace qz::ui {

namespace {

namespace id = ids::update;

constexpr int kClientWidth = 379;
constexpr int kClientHeight = 94;

// 96-DPI client pixels: the message across the top, download at the left and
// later at the right below it.
constexpr ControlSpec kUpdateTable[] = {
    {"sLabel1", Kind::WrapLabel, id::sLabel1, 8, 6, 363, 44},
    {"sButton1", Kind::Button, id::sButton1, 90, 60, 80, 25},
    {"sButton2", Kind::Button, id::sButton2, 209, 60, 80, 25},
};

// Download at the left, later at the right; Escape and the close box close it
// as later does; Enter presses nothing (no default button).
class UpdateView final : public DialogView {
public:
    UpdateView(UiSync& sync, UpdatePrompt& prompt) : DialogView(sync, prompt.form, kUpdateTable), prompt_(prompt) {
        on_click = [this](int cmd) {
            if (cmd == id::sButton1) prompt_.sButton1Click();
            else if (cmd == id::sButton2) prompt_.sButton2Click();
        };
        on_cancel = [this] { prompt_.FormClose(); };
    }
    ~UpdateView() override {
        destroy();   // before the message font goes
    }

    bool create_over(HWND owner) {
        // Single border, system menu only; above the (always on top) login.
        return create({ids::kUpdateClass, kClientWidth, kClientHeight, WS_CAPTION | WS_SYSMENU,
                       WS_EX_TOPMOST | WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT},
                      owner);
    }

protected:
    HWND first_focus() override { return binder().control("sButton2"); }

    void on_layout() override {
        // The message: 12-pixel Arial (its colour comes from the form).
        HWND label = binder().control("sLabel1");
        if (!label) return;
        LOGFONTW lf{};
        lf.lfHeight = -binder().scale(12);
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        wcscpy_s(lf.lfFaceName, L"Arial");
        win32::Font fresh(CreateFontIndirectW(&lf));
        if (!fresh) return;
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(fresh.get()), TRUE);
        message_font_ = std::move(fresh);   // the old one goes once the label has the new one
    }

private:
    UpdatePrompt& prompt_;
    win32::Font message_font_;   // the label uses it: kept until the window is destroyed
};

}  // namespace

std::unique_ptr<FormWindow> make_update_view(UiSync& sync, UpdatePrompt& window, HWND owner) {
    auto view = std::make_unique<UpdateView>(sync, window);
    if (!view->create_over(owner)) return nullptr;
    return view;
}

}  // namespace qz::ui

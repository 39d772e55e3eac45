// The update prompt TForm6: drawn from UpdateForm, shown modally over the
// login window while a newer version is announced.
#include <memory>
#include <utility>

#include <windows.h>

#include "account/update_prompt.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/dialog_view.hpp"

namespace qz::ui {

namespace {

namespace id = ids::update;

constexpr int kClientWidth = 379;
constexpr int kClientHeight = 94;

// 96-DPI client pixels: the message across the top in 12-pixel Arial (its
// colour comes from the form), download at the left and later at the right
// below it.
constexpr FontSpec kMessageFont{L"Arial", 12, false};
#define QZ_UPDATE(member, ...) QZ_CONTROL(UpdateForm, id, member, __VA_ARGS__)
constexpr Binding<UpdateForm> kUpdateTable[] = {
    QZ_UPDATE(sLabel1, {8, 6, 363, 44}, wrapping, kMessageFont),
    QZ_UPDATE(sButton1, {90, 60, 80, 25}),
    QZ_UPDATE(sButton2, {209, 60, 80, 25}),
};
#undef QZ_UPDATE

// Download at the left, later at the right; Escape and the close box close it
// as later does; Enter presses nothing (no default button).
class UpdateView final : public DialogView {
public:
    UpdateView(UiSync& sync, UpdatePrompt& prompt)
        : DialogView(sync, prompt.form, bind_table(prompt.form, kUpdateTable)), prompt_(prompt) {
        on(prompt.form.sButton1, [this] { prompt_.sButton1Click(); });
        on(prompt.form.sButton2, [this] { prompt_.sButton2Click(); });
        on(kEscapeEvent, [this] { prompt_.FormClose(); });
        on(kCloseEvent, [this] { prompt_.FormClose(); });
        inert(kEnterEvent);
    }

    bool create_over(HWND owner) {
        // Single border, system menu only; above the (always on top) login.
        return create({ids::kUpdateClass, kClientWidth, kClientHeight, WS_CAPTION | WS_SYSMENU,
                       WS_EX_TOPMOST | WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT},
                      owner);
    }

protected:
    HWND first_focus() override { return binder().control(prompt_.form.sButton2); }

private:
    UpdatePrompt& prompt_;
};

}  // namespace

std::unique_ptr<FormWindow> make_update_view(UiSync& sync, UpdatePrompt& window, HWND owner) {
    auto view = std::make_unique<UpdateView>(sync, window);
    if (!view->create_over(owner)) return nullptr;
    return view;
}

}  // namespace qz::ui

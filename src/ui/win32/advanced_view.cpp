// The advanced settings window TForm7: the DNS choice and the tray option,
// drawn from AdvancedForm and shown modally by the window host.
#include <initializer_list>
#include <memory>

#include <windows.h>

#include "netenv/advanced.hpp"
#include "ui/win32/control_ids.hpp"
#include "ui/win32/dialog_view.hpp"

namespace qz::ui {

namespace {

namespace id = ids::advanced;

constexpr int kClientWidth = 380;
constexpr int kClientHeight = 310;

// 96-DPI client pixels. Creation order is the tab order: the six options in
// the order of their numbers, the manual list beside option 6.
#define QZ_ADVANCED(member, ...) QZ_CONTROL(AdvancedForm, id, member, __VA_ARGS__)
constexpr Binding<AdvancedForm> kAdvancedTable[] = {
    QZ_ADVANCED(sGroupBox5, {8, 6, 364, 200}),
    QZ_ADVANCED(sRadioButton2, {20, 28, 340, 20}, group_start),
    QZ_ADVANCED(sRadioButton3, {20, 53, 340, 20}),
    QZ_ADVANCED(sRadioButton7, {20, 78, 340, 20}),
    QZ_ADVANCED(sRadioButton4, {20, 103, 340, 20}),
    QZ_ADVANCED(sRadioButton5, {20, 128, 340, 20}),
    QZ_ADVANCED(sRadioButton6, {20, 155, 108, 20}),
    QZ_ADVANCED(dnsiptxt, {130, 154, 230, 22}),
    QZ_ADVANCED(sGroupBox4, {8, 214, 364, 50}),
    QZ_ADVANCED(taskmincheck, {20, 235, 340, 20}),
    QZ_ADVANCED(sButton1, {104, 274, 80, 28}, default_button),
    QZ_ADVANCED(sButton2, {196, 274, 80, 28}),
};
#undef QZ_ADVANCED

// OK, Cancel, Enter as OK, Escape and the close box as Cancel. The radio
// buttons form one group; the controls after them start their own, so the
// arrow keys move only between the options.
class AdvancedView final : public DialogView {
public:
    AdvancedView(UiSync& sync, AdvancedSettingsWindow& window)
        : DialogView(sync, window.form, bind_table(window.form, kAdvancedTable)), form_(window.form) {
        on(form_.sButton1, [&window] { window.sButton1Click(); });
        on(form_.sButton2, [&window] { window.sButton2Click(); });
        on(kEnterEvent, [&window] { window.sButton1Click(); });
        on(kEscapeEvent, [&window] { window.sButton2Click(); });
        on(kCloseEvent, [&window] { window.sButton2Click(); });
    }

protected:
    void on_layout() override {
        for (const Control* member : std::initializer_list<const Control*>{&form_.dnsiptxt, &form_.taskmincheck, &form_.sButton1}) {
            HWND h = binder().control(*member);
            if (!h) continue;
            const LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
            if (!(style & WS_GROUP)) SetWindowLongPtrW(h, GWL_STYLE, style | WS_GROUP);
        }
    }

private:
    AdvancedForm& form_;
};

}  // namespace

std::unique_ptr<FormWindow> make_advanced_view(UiSync& sync, AdvancedSettingsWindow& window, HWND owner) {
    // The controller has created the window (FormCreate: the stored choice)
    // and set its texts for the current language (FormShow).
    auto view = std::make_unique<AdvancedView>(sync, window);
    if (!view->create({ids::kAdvancedClass, kClientWidth, kClientHeight, WS_CAPTION | WS_SYSMENU,
                       WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT | WS_EX_TOPMOST},
                      owner))
        return nullptr;
    return view;
}

}  // namespace qz::ui

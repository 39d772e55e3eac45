// The advanced settings window TForm7: the DNS choice and the tray option,
// drawn from AdvancedForm and shown modally by the window host.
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
constexpr ControlSpec kAdvancedTable[] = {
    {"sGroupBox5", Kind::GroupBox, id::sGroupBox5, 8, 6, 364, 200},
    {"sRadioButton2", Kind::RadioFirst, id::sRadioButton2, 20, 28, 340, 20},
    {"sRadioButton3", Kind::Radio, id::sRadioButton3, 20, 53, 340, 20},
    {"sRadioButton7", Kind::Radio, id::sRadioButton7, 20, 78, 340, 20},
    {"sRadioButton4", Kind::Radio, id::sRadioButton4, 20, 103, 340, 20},
    {"sRadioButton5", Kind::Radio, id::sRadioButton5, 20, 128, 340, 20},
    {"sRadioButton6", Kind::Radio, id::sRadioButton6, 20, 155, 108, 20},
    {"dnsiptxt", Kind::Edit, id::dnsiptxt, 130, 154, 230, 22},
    {"sGroupBox4", Kind::GroupBox, id::sGroupBox4, 8, 214, 364, 50},
    {"taskmincheck", Kind::CheckBox, id::taskmincheck, 20, 235, 340, 20},
    {"sButton1", Kind::DefaultButton, id::sButton1, 104, 274, 80, 28},
    {"sButton2", Kind::Button, id::sButton2, 196, 274, 80, 28},
};

// OK, Cancel, Enter as OK, Escape and the close box as Cancel. The radio
// buttons form one group; the controls after them start their own, so the
// arrow keys move only between the options.
class AdvancedView final : public DialogView {
public:
    AdvancedView(UiSync& sync, AdvancedSettingsWindow& window) : DialogView(sync, window.form, kAdvancedTable) {
        on_click = [&window](int cmd) {
            if (cmd == id::sButton1) window.sButton1Click();
            else if (cmd == id::sButton2) window.sButton2Click();
        };
        on_enter = [&window] { window.sButton1Click(); };
        on_cancel = [&window] { window.sButton2Click(); };
    }

protected:
    void on_layout() override {
        for (const char* name : {"dnsiptxt", "taskmincheck", "sButton1"}) {
            HWND h = binder().control(name);
            if (!h) continue;
            const LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
            if (!(style & WS_GROUP)) SetWindowLongPtrW(h, GWL_STYLE, style | WS_GROUP);
        }
    }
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

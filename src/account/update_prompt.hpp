#pragma once
// The update prompt `TForm6` shown by the login when a newer version is
// announced, and the reminder timer `vercheck` of the main window.
#include "core/app.hpp"
#include "core/forms.hpp"
#include "core/lang.hpp"
#include "core/window_host.hpp"

namespace qz {

// The version this client announces as its successor.
inline constexpr const char* kNewerVersion = "16.9";

class UpdatePrompt : public ModalWindow {
public:
    explicit UpdatePrompt(App& app);
    UpdateForm form;

    WindowKind kind() const override { return WindowKind::UpdatePrompt; }
    void accept(ModalWindowVisitor& visitor) override { visitor.visit(*this); }
    Form& modal_form() override { return form; }
    // Texts for the current language, every time the window is shown.
    void shown() override { FormShow(); }
    void dismiss() override { FormClose(); }

    void FormShow();       // texts for the current language
    void sButton1Click();  // download: open DownloadUrl, UpdateAccepted set, close
    void sButton2Click();  // later: close
    void FormClose();      // the title-bar close box: as sButton2Click

private:
    App& app_;
};

// The owner of the reminder timer `vercheck`. One per application; the login
// asks for the timer to start when a newer version is announced
// (MainTimers::request_start), and the reminder starts it through its claim
// with its count (UpdateReminderCount) back at 0.
class UpdateReminder {
public:
    explicit UpdateReminder(App& app);
    UpdateReminder(const UpdateReminder&) = delete;
    UpdateReminder& operator=(const UpdateReminder&) = delete;

    // A tick of `vercheck`: up to two balloons announcing the newer version,
    // then the timer switches itself off.
    void vercheckTimer();

private:
    App& app_;
    TimerClaim claim_;
};

// Opens a download address in the desktop user's browser when it is a web
// address (open_web_address); anything else is not handed to the shell.
void open_download(App& app, const std::string& url);

}  // namespace qz

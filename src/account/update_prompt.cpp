/*
 * Drives the update prompt and the vercheck reminder. The prompt's download button opens
 * DownloadUrl and sets UpdateAccepted before closing; cancel and the close box only close. The
 * reminder owns vercheck through a TimerClaim: a start request resets UpdateReminderCount and
 * enables the claim, and each tick may show a tray balloon.
 */
#include "account/update_prompt.hpp"

#include "backend/backend.hpp"
#include "core/open_address.hpp"
#include "core/window_host.hpp"

namespace qz {

UpdatePrompt::UpdatePrompt(App& app) : app_(app) {}

void UpdatePrompt::FormShow() {
    apply_captions(form, update_captions(), app_.state.LangCode, *app_.ports.textmap);
}

void UpdatePrompt::sButton1Click() {
    open_download(app_, app_.state.DownloadUrl);
    app_.state.UpdateAccepted = true;
    form.closed = true;
}

void UpdatePrompt::sButton2Click() { form.closed = true; }

void UpdatePrompt::FormClose() { sButton2Click(); }

void open_download(App& app, const std::string& url) { open_web_address(app, url); }

UpdateReminder::UpdateReminder(App& app)
    : app_(app), claim_(app.timers.own(app.timers.vercheck, [this] { vercheckTimer(); })) {
    // The login asks for the reminder once it has announced a newer version:
    // its count starts afresh.
    claim_.on_start_request([this] {
        app_.state.UpdateReminderCount = 0;
        claim_.enable();
    });
}

void UpdateReminder::vercheckTimer() {
    App& app = app_;
    auto& st = app.state;
    // Ticks at counts 0 and 1 may each show a balloon and count up; at 2 the claim is disabled, so
    // one start request gives at most two balloons.
    if (st.UpdateReminderCount > 1) {
        claim_.disable();
        return;
    }
    if (st.LatestVersion == kNewerVersion) {
        Texts texts(st, *app.ports.textmap);
        app.ports.tray->balloon(
            texts("Update Info", "更新提示"),
            texts("There have been updated version, the old version may not be available, we strongly recommend "
                  "that you download the latest version",
                  "已经有更新版本，强烈建议您下载最新版本"),
            10, BalloonIcon::Info);
    }
    ++st.UpdateReminderCount;
}

}  // namespace qz

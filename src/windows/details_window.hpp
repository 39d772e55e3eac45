#pragma once
// The connection details window: the record of the last attempts, newest
// first, each with its steps, the cause and what to try beside a dial error,
// and the copy of an attempt (or of all) to the clipboard with the account's
// password and the computer's own addresses left out. It is not modal: a
// connection under way goes on while it is open, and it follows the record
// while it is shown.
#include <cstdint>
#include <functional>
#include <string>

#include "core/app.hpp"
#include "core/connection_text.hpp"
#include "core/lang.hpp"

namespace qz {

// The window's texts: the caption ("") and its controls.
const std::vector<CaptionRow>& details_captions();

class ConnectionDetails {
public:
    explicit ConnectionDetails(App& app);
    ConnectionDetails(const ConnectionDetails&) = delete;
    ConnectionDetails& operator=(const ConnectionDetails&) = delete;

    DetailsForm form;

    struct Operations {
        // Shows the window (or brings it forward); the UI layer's.
        std::function<void()> show;
        // The tunnel's own address while one is up (left out of the copy).
        std::function<std::string()> tunnel_address;
    } ops;

    // The menu and tray command: the texts for the current language, the
    // record as it is, the window shown.
    void open();
    // The record moved on: the tree follows. Nothing while the window is
    // hidden or nothing changed.
    void update();
    // The buttons: copy the chosen attempt (the newest when none is chosen),
    // copy all, close.
    void btn_copyClick();
    void btn_copyallClick();
    void btn_closeClick();

    // What the copy leaves out now.
    Redactions redactions() const;

private:
    void rebuild();
    void copy(const std::vector<const Attempt*>& attempts);
    App& app_;
    Texts texts_;
    std::uint64_t shown_version_ = 0;
    int shown_lang_ = -1;
    bool shown_once_ = false;
};

}  // namespace qz

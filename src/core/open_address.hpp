#pragma once
// Web addresses the user asks to see (the update's download address, the
// login window's links, a link or new window of a web pane). Many arrive from
// the service, so only web addresses are opened, and only in the desktop
// user's own browser: the client runs as administrator and a browser it
// started itself would too.
#include <cstddef>
#include <string_view>

namespace qz {

struct App;

// Opens a web address through the shell port. Anything else is not opened.
// Where the desktop's shell cannot take it, nothing is opened: the address
// goes to the clipboard and a message box says so and shows it.
void open_web_address(App& app, std::string_view url);

// The longest address a message box shows in full (the clipboard gets all of it).
inline constexpr std::size_t kShownAddressMax = 300;

}  // namespace qz

/*
 * Turns the shared IniDocument in ClientState::LineCatalogue into the main window's area boxes,
 * area bar, line box and line rows, restoring the remembered area and line from string values
 * under the local-machine key. buildarealist fills the boxes and the bar from the section names,
 * then selects the stored area and line; areaitemclick and AreaTxt2Change rebuild the rows of the
 * current area through the ops hooks. zz_item and XZ_item carry bar indices between these calls.
 * N14Click downloads the list again, replaces the document and reruns buildarealist and
 * AreaTxt2Change.
 */
#include "backend/line_catalogue.hpp"

#include <charconv>
#include <unordered_map>

#include "backend/backend.hpp"
#include "backend/ini_document.hpp"
#include "core/main_window_ops.hpp"
#include "core/settings.hpp"
#include "core/strings.hpp"
#include "core/text.hpp"
#include "core/window_host.hpp"
#include "core/worker.hpp"

namespace qz {
namespace {

// An index out of range, -1 included, clears the selection (index -1 and empty text) instead of
// leaving a stale one.
void select(ComboBox& box, int index) {
    if (index >= 0 && index < static_cast<int>(box.items.size())) {
        box.index = index;
        box.text = box.items[static_cast<std::size_t>(index)];
    } else {
        box.index = -1;
        box.text.clear();
    }
}

// A remembered index: nothing for "-1"; false when the text is not a number.
bool parse_index(const std::string& text, int& out) {
    // from_chars must consume the whole text: "3x", "" or " 3" fail, and a number too large for
    // int fails with result_out_of_range.
    const char* b = text.data();
    const char* e = b + text.size();
    auto [p, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && p == e;
}

// An index read back from the registry selects its entry when the selector
// still has one; "-1", or an index the current catalogue no longer has,
// selects the first.
void select_remembered(ComboBox& box, int index) {
    // In an empty box, index 0 is out of range too, so select clears it.
    select(box, index >= 0 && index < static_cast<int>(box.items.size()) ? index : 0);
}

const IniDocument& empty_document() {
    // A function-local static stands in while LineCatalogue is null, so doc() always yields a
    // document, one without sections before any list is adopted.
    static const IniDocument empty;
    return empty;
}

}  // namespace

ps line_record(const Profile& profile, std::string_view name, std::string_view value) {
    ps r;
    r.name = std::string(name);
    r.delay = kDelayNotMeasured;
    const auto f = split5(value, ",");
    // Only the first field is decoded through the profile; the other fields are copied as text.
    r.ip = decodeaddress(profile, f[0]);
    r.onlinerate = f[1];
    r.marknum = f[2];
    const auto rule = split5(f[3], "|");
    r.l2tpstatus = rule[0];
    r.mode = rule[1];
    r.modekey = f[4];
    return r;
}

std::string line_list_url(const ClientState& state, std::string_view file, std::string_view user) {
    std::string url = backendurl(state.PrimaryNode, file, state.LangCode);
    url += "?viewstr=";
    url += form_urlencode(state.ViewStr);
    // The two ampersands are what the service has always been sent.
    url += "&&viewuser=";
    url += form_urlencode(user);
    return url;
}

void adopt_line_list(ClientState& state, const std::string& reply) {
    // The shared_ptr is replaced, not the document modified, so anyone still holding the previous
    // pointer keeps an unchanged document.
    state.LineCatalogue = std::make_shared<IniDocument>(reply);
}

LineCatalogueController::LineCatalogueController(App& app) : app_(app), texts_(app.state, *app.ports.textmap) {}

const IniDocument& LineCatalogueController::doc() const {
    const auto& d = app_.state.LineCatalogue;
    return d ? *d : empty_document();
}

// Returns true after informing the user, and callers then abandon the selection change while a
// speed test runs.
bool LineCatalogueController::speed_test_guard() {
    if (!app_.state.SpeedTestRunning) return false;
    app_.ports.dialogs->message_box(texts_("please close bat speed", "请先关闭测速"), texts_.title(),
                                    BoxKind::Information);
    return true;
}

// failed is set when the key cannot be created or the value is not a string; a missing value
// returns nothing with failed false, which callers treat as "use the first item".
std::optional<std::string> LineCatalogueController::read_machine_value(const char* name, bool& failed) {
    auto& reg = *app_.ports.registry;
    failed = false;
    if (!reg.create_key(Hive::LocalMachine, kMachineKey)) {
        failed = true;
        return std::nullopt;
    }
    auto v = reg.read(Hive::LocalMachine, kMachineKey, name);
    if (!v) return std::nullopt;
    if (v->type != RegType::String) {
        failed = true;
        return std::nullopt;
    }
    return v->text;
}

void LineCatalogueController::fill_area_boxes() {
    auto& f = app_.main;
    // Both area boxes get the same section names and start unselected; the caller applies the
    // selection afterwards.
    f.AreaTxt2.items = doc().section_names();
    f.AreaTxt.items = f.AreaTxt2.items;
    select(f.AreaTxt2, -1);
    select(f.AreaTxt, -1);
}

void LineCatalogueController::refill_lines(ComboBox& area_box) {
    auto& f = app_.main;
    // The section is found by the box's text, not its index, so duplicate area names always list
    // the first section's lines.
    f.IPAddrTxt.items = doc().entry_names(area_box.text);
    select(f.IPAddrTxt, 0);
}

void LineCatalogueController::rebuild_bar() {
    auto& f = app_.main;
    f.sb.items.clear();
    f.sb.items.reserve(f.AreaTxt2.items.size());
    for (const auto& name : doc().section_names()) f.sb.items.push_back({name, false, std::nullopt});
    // The bar's current item is kept only when AreaTxt2's index is in range and its title still
    // equals the box text; otherwise both indices become -1 and click_current_area does nothing.
    const int current = f.AreaTxt2.index;
    if (current >= 0 && current < static_cast<int>(f.sb.items.size()) &&
        f.sb.items[static_cast<std::size_t>(current)].title == f.AreaTxt2.text) {
        zz_item = XZ_item = current;
    } else {
        zz_item = XZ_item = -1;
    }
}

bool LineCatalogueController::buildarealist() {
    auto& f = app_.main;
    fill_area_boxes();

    bool failed = false;
    int area = 0;
    const auto stored_area = read_machine_value(kAreaIndexValue, failed);
    if (failed) return false;
    // A stored text other than "-1" that is not a whole number returns false with the boxes filled
    // but unselected.
    if (stored_area && *stored_area != "-1" && !parse_index(*stored_area, area)) return false;
    if (!stored_area || *stored_area == "-1") area = 0;
    select_remembered(f.AreaTxt, area);
    // AreaTxt is filled first and AreaTxt2 last, so IPAddrTxt ends up holding AreaTxt2's lines
    // before the stored line is applied.
    refill_lines(f.AreaTxt);
    select_remembered(f.AreaTxt2, area);
    refill_lines(f.AreaTxt2);

    int line = 0;
    // read_machine_value resets failed itself, so reusing the flag from the area read is sound.
    const auto stored_line = read_machine_value(kLineIndexValue, failed);
    if (failed) return false;
    if (stored_line && *stored_line != "-1" && !parse_index(*stored_line, line)) return false;
    if (!stored_line || *stored_line == "-1") line = 0;
    select_remembered(f.IPAddrTxt, line);

    rebuild_bar();
    f.com_game.items.clear();
    select(f.com_game, -1);
    return true;
}

void LineCatalogueController::rebuildarealist() {
    auto& f = app_.main;
    fill_area_boxes();
    // With the hook unset, the area box stays unselected and the lines are looked up by empty
    // text.
    select(f.AreaTxt2, ops.search_area_index ? ops.search_area_index() : -1);
    refill_lines(f.AreaTxt2);
    rebuild_bar();
    f.com_game.items.clear();
    select(f.com_game, -1);
}

void LineCatalogueController::select_first_area() {
    select(app_.main.AreaTxt2, 0);
    // With no sections, index 0 clears the box and AreaTxt2Change finds no section, leaving no
    // rows.
    AreaTxt2Change();
}

void LineCatalogueController::click_current_area() {
    // zz_item is only set by rebuild_bar; -1 or a stale index out of range is ignored.
    if (zz_item >= 0 && zz_item < static_cast<int>(app_.main.sb.items.size())) areaitemclick(zz_item);
}

void LineCatalogueController::areaitemclick(int item) {
    auto& f = app_.main;
    if (speed_test_guard()) return;
    auto& bar = f.sb.items;
    if (item < 0 || item >= static_cast<int>(bar.size())) return;
    if (XZ_item >= 0 && XZ_item < static_cast<int>(bar.size())) {
        bar[static_cast<std::size_t>(XZ_item)].colour.reset();
        bar[static_cast<std::size_t>(XZ_item)].bold = false;
    }
    // Rows are cleared before the entry check, so an area without entries shows an empty list.
    if (ops.clear_rows) ops.clear_rows();

    select(f.AreaTxt2, item);
    bar[static_cast<std::size_t>(item)].colour = kGreen;
    bar[static_cast<std::size_t>(item)].bold = true;
    XZ_item = item;

    const auto section = doc().find_section(f.AreaTxt2.text);
    if (!section || doc().entry_count(*section) == 0) return;

    // fill_rows resets the colour of the XZ_item entry just set above, leaving it bold.
    AreaTxt2Change();

    bool failed = false;
    const auto stored_area = read_machine_value(kAreaIndexValue, failed);
    int area = 0;
    if (failed || !stored_area || !parse_index(*stored_area, area)) return;
    // A stored "-1" parses to -1, never equals a selected index, and so selects the first line.
    if (area != f.AreaTxt2.index) {
        select(f.IPAddrTxt, 0);
        return;
    }
    const auto stored_line = read_machine_value(kLineIndexValue, failed);
    if (failed) return;
    int line = 0;
    if (stored_line && *stored_line != "-1") {
        if (!parse_index(*stored_line, line)) return;
        select_remembered(f.IPAddrTxt, line);
    } else {
        select(f.IPAddrTxt, 0);
    }
}

void LineCatalogueController::fill_rows(bool filtered) {
    auto& f = app_.main;
    if (XZ_item >= 0 && XZ_item < static_cast<int>(f.sb.items.size())) {
        f.sb.items[static_cast<std::size_t>(XZ_item)].colour.reset();
        // The previous bar item loses its colour but stays bold.
        f.sb.items[static_cast<std::size_t>(XZ_item)].bold = true;
    }
    if (ops.clear_rows) ops.clear_rows();

    const IniDocument& d = doc();
    const auto section = d.find_section(f.AreaTxt2.text);
    const std::size_t count = section ? d.entry_count(*section) : 0;
    // Only the filtered call reads the search text; an empty needle lets every row through.
    const std::string needle = filtered ? f.linenametxt.text : std::string();

    // A name that occurs twice reads the value of its first occurrence.
    std::unordered_map<std::string, std::size_t> first;
    first.reserve(count);
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view name = d.entry_name(*section, i);
        names.emplace_back(name);
        std::string key(name);
        for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // try_emplace keeps an existing index: with entries "HK1=a" then "hk1=", both rows are
        // built from value "a".
        const std::size_t source = first.try_emplace(std::move(key), i).first->second;
        const std::string_view value = d.entry_value(*section, source);
        // An empty value adds no row, yet the name still goes into IPAddrTxt below.
        if (value.empty()) continue;
        // The filter is a case-sensitive substring test on the entry's own name.
        if (!needle.empty() && name.find(needle) == std::string_view::npos) continue;
        if (ops.add_row) ops.add_row(line_record(app_.profile, name, value));
    }

    if (count > 0) {
        f.IPAddrTxt.items = std::move(names);
        select(f.IPAddrTxt, 0);
        // The unfiltered refill clears the search text; a filtered refill keeps it.
        if (!filtered) f.linenametxt.text.clear();
    } else {
        f.IPAddrTxt.items.clear();
        select(f.IPAddrTxt, -1);
    }
}

void LineCatalogueController::AreaTxt2Change() {
    if (speed_test_guard()) return;
    fill_rows(false);
}

void LineCatalogueController::AreaTxt2Change2() {
    if (speed_test_guard()) return;
    fill_rows(true);
}

// Changing AreaTxt refills only the line box; no rows are rebuilt.
void LineCatalogueController::AreaTxtChange() { refill_lines(app_.main.AreaTxt); }

void LineCatalogueController::N14Click() {
    // The download runs off the window thread; the window keeps answering,
    // and a second reload meanwhile is refused.
    auto entry = reloading_.enter();
    // No guard entry means a reload is already under way.
    if (!entry) return;
    auto& st = app_.state;
    HttpClient* http = app_.ports.http;
    const TextCodec* codec = app_.ports.codec;
    const std::string url = line_list_url(st, kFlushVpnlistFile, st.AccountUser);
    // The work runs on copies of the two pointers and the URL, not on app_ itself.
    auto got = await_responsive(*app_.ports.loop, [http, codec, url] { return httpget(*http, *codec, url); });
    if (!got) return;   // the application is closing
    const std::string reply = std::move(*got);
    app_.ports.windows->pump_messages();
    // An empty reply leaves the previous catalogue and selection in place.
    if (reply.empty()) {
        app_.ports.dialogs->message_box(
            texts_("Unable to update the server list, please try again later", "无法更新服务器列表，请稍后再试"),
            texts_.title(), BoxKind::Plain);
        return;
    }
    adopt_line_list(st, reply);
    // buildarealist's result is not checked here; AreaTxt2Change then builds the rows for whatever
    // AreaTxt2 holds, and for none when it is unselected.
    buildarealist();
    AreaTxt2Change();
}

// The hooks capture the controller by reference, so it must outlive ops.
void wire_line_catalogue(MainWindowOperations& ops, LineCatalogueController& catalogue) {
    ops.build_area_list = [&catalogue] { return catalogue.buildarealist(); };
    ops.select_first_area = [&catalogue] { catalogue.select_first_area(); };
    ops.click_current_area = [&catalogue] { catalogue.click_current_area(); };
    ops.reload_lines = [&catalogue] { catalogue.N14Click(); };
}

}  // namespace qz

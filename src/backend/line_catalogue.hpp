#pragma once
// The line catalogue as the main window shows it: the area selectors
// (AreaTxt2 current, AreaTxt beside it), the line selector IPAddrTxt, the area
// bar `sb` and the rows of the line list, built from ClientState::LineCatalogue;
// the remembered area and line; the reload of the list from the node.
//
// Wiring: the main window's show sequence calls buildarealist
// (ops.build_area_list), select_first_area and click_current_area; its N14
// command calls N14Click (ops.reload_lines). The line list supplies the row
// hooks below and calls rebuildarealist / AreaTxt2Change2 for its search.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/lang.hpp"
#include "core/ps.hpp"
#include "core/reentry.hpp"

namespace qz {

class IniDocument;
struct MainWindowOperations;

// A line's record from its entry name and catalogue value: five fields split
// at ","; field 3 again at "|" (protocol rule, line kind).
ps line_record(const Profile& profile, std::string_view name, std::string_view value);

// The address of a line-list request: the endpoint (its language variant) on
// PrimaryNode with the query "viewstr" and "viewuser" (values encoded).
std::string line_list_url(const ClientState& state, std::string_view file, std::string_view user);

// LineCatalogue replaced as a whole by the document of a line-list reply (at
// login and on a reload).
void adopt_line_list(ClientState& state, const std::string& reply);

// Registry values of the remembered selection (local machine, kMachineKey).
inline constexpr const char* kAreaIndexValue = "AREACombobox2";
inline constexpr const char* kLineIndexValue = "IPCombobox2";

class LineCatalogueController {
public:
    explicit LineCatalogueController(App& app);

    // The rows of the line list `vt1`; set by whoever owns the list. Unset
    // hooks drop the rows.
    struct Operations {
        std::function<void()> clear_rows;
        std::function<void(ps)> add_row;
        // The current area index kept by the line-name search.
        std::function<int()> search_area_index;
    } ops;

    // Area selectors, bar and line selector from the catalogue, the selection
    // from the registry. False when the selection could not be restored (the
    // show sequence then falls back to select_first_area).
    bool buildarealist();
    // The same after a search: the selection from search_area_index.
    void rebuildarealist();
    // The show sequence's fallback: the first area, its lines.
    void select_first_area();
    // The show sequence's click on the current area's title.
    void click_current_area();
    // A click on the title of area `item` of the bar.
    void areaitemclick(int item);
    void AreaTxt2Change();
    void AreaTxt2Change2();
    void AreaTxtChange();
    // Menu "刷新线路": download the list again and rebuild.
    void N14Click();

    // The bar items to open at show time (_zz) and shown as current (_XZ);
    // -1 for none.
    int zz_item = -1;
    int XZ_item = -1;

private:
    const IniDocument& doc() const;
    bool speed_test_guard();
    void fill_rows(bool filtered);
    void refill_lines(ComboBox& area_box);
    void fill_area_boxes();
    void rebuild_bar();
    std::optional<std::string> read_machine_value(const char* name, bool& failed);

    App& app_;
    Texts texts_;
    ReentryGuard reloading_;   // N14Click's download is under way
};

// Connects the controller to the main window's hooks (show sequence, N14).
void wire_line_catalogue(MainWindowOperations& ops, LineCatalogueController& catalogue);

}  // namespace qz

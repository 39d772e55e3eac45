#pragma once
// The line list `vt1` of the main window: what each cell shows, how two rows
// compare when the list is sorted, how a cell is painted, and what clicks,
// keys, the header, the popup menu `linemenu` and the line-name search do.
//
// The rows, the header's sort state and the focused row are data of the form
// (MainForm::vt1); this file is their behaviour. Everything here runs on the
// window thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/client_state.hpp"
#include "core/forms.hpp"
#include "core/ps.hpp"
#include "ports/text.hpp"
#include "ports/ui.hpp"

namespace qz {

// Column widths of the list in pixels, and its row and header heights.
inline constexpr int kLineListColumnWidths[3] = {200, 80, 75};
inline constexpr int kLineListRowHeight = 20;
inline constexpr int kLineListHeaderHeight = 22;
// The selected row: a blended rectangle with a border of the same colour.
inline constexpr Rgb kLineListSelectionColour = 0x376D7D;
inline constexpr int kLineListSelectionBlend = 200;

// The key a delay text sorts by: its decimal value, or 37000000 for a text
// that is not a decimal integer ("NA", a failure text, an empty text), so that
// unmeasured and failed lines sort after every measured one ascending.
inline constexpr int kUnmeasuredDelayKey = 37000000;
// A decimal integer with an optional sign that fits 32 bits, or nothing.
std::optional<int> parse_decimal(std::string_view text);
int delay_sort_key(std::string_view delay);

// Ordinal comparison by UTF-16 code units: <0, 0 or >0.
int compare_utf16(std::string_view a, std::string_view b);

// vt1GetText: column 0 the name, 1 the delay, 2 the online rate.
const std::string& vt1GetText(const ps& row, int column);

// vt1CompareNodes: the result for rows a and b compared on `column`. Acts only
// when column is the header's sort column (otherwise returns passed_in); never
// reports two rows as equal: ascending +1 when a's key is greater, else -1;
// descending -1 when a's key is greater, else +1.
int vt1CompareNodes(const LineListView& list, const ps& a, const ps& b, int column, int passed_in = 0);

// Sorts the rows by the header's current state (the list asked for the
// ascending direction; the comparison applies the header's direction). A
// merge sort that takes the left row whenever the comparison is <= 0, so it
// stays well defined although ties never compare as equal.
void sort_line_list(LineListView& list);

// The delay texts painted grey: "禁ping", "Unknown", "超时" and the Traditional
// forms of the Chinese ones.
class FailureTexts {
public:
    explicit FailureTexts(const TextMapper* mapper = nullptr);
    bool contains(std::string_view delay) const;

private:
    std::vector<std::string> texts_;
};

// Colours of the cell backgrounds by delay.
inline constexpr Rgb kFocusedRowBackground = 0x64C8FF;
inline constexpr Rgb kFocusedRowFont = 0x0000FF;
inline constexpr Rgb kFailureBackground = 0xA4A2A5;
inline constexpr Rgb kDelay200Background = 0xAAFF9B;   // 0-200 ms
inline constexpr Rgb kDelay250Background = 0xC8FF96;   // 201-250 ms
inline constexpr Rgb kDelay300Background = 0xE1FF8C;   // 251-300 ms
inline constexpr Rgb kDelaySlowBackground = 0xF0FF8C;  // above 300 ms

// How one cell is painted (every column alike): the background filled over
// the text rectangle widened by 4 px on either side (nothing: the list's own
// background), and the font the list then draws the text with.
struct CellPaint {
    std::optional<Rgb> background;
    bool bold = false;
    std::optional<Rgb> font_colour;   // nothing: the list's own text colour
    bool operator==(const CellPaint&) const = default;
};
inline constexpr int kCellPaintWidening = 4;

// vt1DrawText: the painting choice for a cell of `row`.
CellPaint vt1DrawText(const LineListView& list, const ps& row, const FailureTexts& failures);

// The handlers of the list, its popup menu and the line-name search.
class LineList {
public:
    struct Operations {
        std::function<void()> connect;            // btn_connClick
        std::function<void()> single_test;        // cesuClick
        std::function<void()> rebuildarealist;    // area lists and bar from the catalogue
        std::function<void()> AreaTxt2Change2;    // filtered refill of the list
    } ops;

    LineList(ClientState& state, MainForm& form, const TextMapper& mapper, Clipboard* clipboard);

    LineListView& view() { return form_.vt1; }

    // Sort by the header's current state (the speed test asks for this too).
    void sort();
    // Rows in display order: the first, and the one after `row` (none after
    // the last, or when `row` is no longer in the list).
    std::shared_ptr<ps> first_row() const;
    std::shared_ptr<ps> next_row(const std::shared_ptr<ps>& row) const;
    // Moves the focus (a left click of the view, the search, the line change).
    void focus(std::shared_ptr<ps> row);
    // Empties the list (area change, search) and adds a row.
    void clear();
    std::shared_ptr<ps> add_row(ps record);

    void vt1HeaderClick(int column);
    void vt1Click();
    void vt1DblClick();
    void vt1KeyPress(char key);

    void N17Click();   // single test
    void N18Click();   // connect
    void N19Click();   // copy the line name

    void linenamesearchClick();
    void linenametxtKeyPress(char key);

    // The index of the current area, kept across the rebuild of a search.
    int SearchAreaIndex = -1;

    CellPaint paint(const ps& row) const { return vt1DrawText(form_.vt1, row, failures_); }
    const FailureTexts& failure_texts() const { return failures_; }

private:
    void choose_focused_line();
    void changed() { ++form_.vt1.revision; }

    ClientState& state_;
    MainForm& form_;
    const TextMapper& mapper_;
    Clipboard* clipboard_;
    FailureTexts failures_;
};

// The text-by-language rule for this subsystem's texts: English with
// LangCode 2, the Simplified text mapped to Traditional with 3, otherwise the
// Simplified text.
std::string catalogue_text(int lang, const TextMapper& mapper, std::string_view en, std::string_view zh);

// Selects the entry equal to `text` in a drop-down list (exact match): the
// index and the text; no match leaves no selection and an empty text.
void select_exact(ComboBox& box, std::string_view text);

}  // namespace qz

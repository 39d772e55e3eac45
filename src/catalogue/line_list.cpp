/*
 * Implements the line list's cell texts, row comparison, sorting, cell painting and event handlers
 * over the form's vt1 view, whose rows are shared_ptr records. Focus, clear, add_row and a sort of
 * two or more rows each bump the view's revision. Names and online rates order by UTF-16 code
 * units and delays by an integer key; sorting orders row positions with a merge sort and then
 * moves the rows into that order. Handlers reach connect, the single test and the search refill
 * through ops callbacks, each called only when set.
 */
#include "catalogue/line_list.hpp"

#include <algorithm>
#include <climits>

#include "core/lang.hpp"

namespace qz {

namespace {

// Decodes one UTF-8 sequence at text[i]; a malformed byte stands for itself.
char32_t next_code_point(std::string_view text, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // cont yields the 6 payload bits of the continuation byte k past the lead, or -1 when it is
    // past the end or not of the form 10xxxxxx.
    auto cont = [&](std::size_t k) -> int {
        if (i + k >= text.size()) return -1;
        const auto b = static_cast<unsigned char>(text[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) { ++i; return b0; }
    if ((b0 & 0xE0) == 0xC0) {
        const int c1 = cont(1);
        if (c1 >= 0) { i += 2; return static_cast<char32_t>(((b0 & 0x1F) << 6) | c1); }
    } else if ((b0 & 0xF0) == 0xE0) {
        const int c1 = cont(1), c2 = cont(2);
        // Example: E6 97 A5 gives (0x6 << 12) | (0x17 << 6) | 0x25 = 0x65E5.
        if (c1 >= 0 && c2 >= 0) { i += 3; return static_cast<char32_t>(((b0 & 0x0F) << 12) | (c1 << 6) | c2); }
    } else if ((b0 & 0xF8) == 0xF0) {
        const int c1 = cont(1), c2 = cont(2), c3 = cont(3);
        if (c1 >= 0 && c2 >= 0 && c3 >= 0) {
            i += 4;
            return static_cast<char32_t>(((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3);
        }
    }
    // A lead byte with missing or bad continuations, a stray continuation byte or a byte of 0xF8
    // and above consumes one byte and yields U+FFFD.
    ++i;
    return 0xFFFD;
}

// Appends the UTF-16 code units of a code point.
int utf16_units(char32_t cp, char16_t out[2]) {
    if (cp < 0x10000) { out[0] = static_cast<char16_t>(cp); return 1; }
    // Example: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
    // 0xDE00.
    cp -= 0x10000;
    out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
    out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    return 2;
}

bool ascii_only(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Ascending: +1 when a > b, otherwise -1; descending: the other way round.
int directed(bool a_greater, bool ascending) {
    // Never returns 0: equal keys give -1 ascending and +1 descending.
    if (ascending) return a_greater ? 1 : -1;
    return a_greater ? -1 : 1;
}

}  // namespace

std::optional<int> parse_decimal(std::string_view text) {
    std::string_view digits = text;
    bool negative = false;
    // A lone sign, an empty text and any other character, spaces included, give nothing.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    long long value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        // Stopping at 2147483648 keeps long long from overflowing on long digit runs and still
        // admits "-2147483648"; the range check below then rejects "+2147483648".
        if (value > 2147483648LL) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return std::nullopt;
    return static_cast<int>(value);
}

// Example: "120" is 120, "-5" is -5 and sorts before 0, "NA" is 37000000.
int delay_sort_key(std::string_view delay) { return parse_decimal(delay).value_or(kUnmeasuredDelayKey); }

int compare_utf16(std::string_view a, std::string_view b) {
    // UTF-8 byte order equals code point order; only surrogate pairs (code
    // points above U+FFFF against U+E000..U+FFFF) order differently.
    if (ascii_only(a) && ascii_only(b)) {
        // Plain byte comparison, normalised to -1, 0 or 1.
        const int c = a.compare(b);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // Each side buffers the UTF-16 units of its current code point and refills from the next code
    // point once they are used; a text that runs out first compares less. Example: U+1F600 (0xD83D
    // first) sorts before U+FF01, although its code point is larger.
    std::size_t i = 0, j = 0;
    char16_t ua[2], ub[2];
    int na = 0, nb = 0, ka = 0, kb = 0;
    for (;;) {
        if (ka == na) {
            if (i >= a.size()) { na = 0; } else { na = utf16_units(next_code_point(a, i), ua); }
            ka = 0;
        }
        if (kb == nb) {
            if (j >= b.size()) { nb = 0; } else { nb = utf16_units(next_code_point(b, j), ub); }
            kb = 0;
        }
        if (na == 0 || nb == 0) return na == nb ? 0 : (na == 0 ? -1 : 1);
        if (ua[ka] != ub[kb]) return ua[ka] < ub[kb] ? -1 : 1;
        ++ka;
        ++kb;
    }
}

const std::string& vt1GetText(const ps& row, int column) {
    // Any other column, negative ones included, shows the online rate.
    switch (column) {
        case 0: return row.name;
        case 1: return row.delay;
        default: return row.onlinerate;
    }
}

int vt1CompareNodes(const LineListView& list, const ps& a, const ps& b, int column, int passed_in) {
    if (column != list.sort_column) return passed_in;
    bool a_greater = false;
    switch (column) {
        case 0: a_greater = compare_utf16(a.name, b.name) > 0; break;
        case 1: a_greater = delay_sort_key(a.delay) > delay_sort_key(b.delay); break;
        case 2: a_greater = compare_utf16(a.onlinerate, b.onlinerate) > 0; break;
        // Reached only when the sort column itself lies outside 0..2.
        default: return passed_in;
    }
    return directed(a_greater, list.sort_ascending);
}

namespace {

// True when the text holds a character outside the BMP (a 4-byte sequence):
// only then does UTF-8 byte order differ from UTF-16 code unit order.
bool has_supplementary(std::string_view s) {
    // Also true for stray bytes 0xF8 and above, which only sends the sort down the UTF-16 path.
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0xF0; });
}

std::u16string to_u16(std::string_view s) {
    std::u16string out;
    // UTF-16 never needs more units than the UTF-8 text has bytes, so one reserve suffices.
    out.reserve(s.size());
    std::size_t i = 0;
    char16_t u[2];
    while (i < s.size()) {
        const int n = utf16_units(next_code_point(s, i), u);
        out.append(u, u + n);
    }
    return out;
}

// Merge sort of row positions; takes the left one whenever cmp(left, right)
// is <= 0, as the list's own sort does.
template <typename Cmp>
void merge_sort(std::vector<std::uint32_t>& v, std::vector<std::uint32_t>& tmp, std::size_t lo, std::size_t hi,
                const Cmp& cmp) {
    // Sorts positions in [lo, hi); tmp must hold at least hi entries. Because directed never
    // returns 0, equal keys ascending take the left one and keep their order, while descending
    // they take the right one, so equal rows end up in reversed relative order.
    if (hi - lo < 2) return;
    const std::size_t mid = lo + (hi - lo) / 2;
    merge_sort(v, tmp, lo, mid, cmp);
    merge_sort(v, tmp, mid, hi, cmp);
    std::size_t i = lo, j = mid, k = lo;
    while (i < mid && j < hi) tmp[k++] = cmp(v[i], v[j]) <= 0 ? v[i++] : v[j++];
    while (i < mid) tmp[k++] = v[i++];
    while (j < hi) tmp[k++] = v[j++];
    std::copy(tmp.begin() + static_cast<std::ptrdiff_t>(lo), tmp.begin() + static_cast<std::ptrdiff_t>(hi),
              v.begin() + static_cast<std::ptrdiff_t>(lo));
}

template <typename Greater>
std::vector<std::uint32_t> sorted_positions(std::size_t n, bool ascending, const Greater& greater) {
    // order starts as the identity 0..n-1; tmp is scratch of the same size.
    std::vector<std::uint32_t> order(n), tmp(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i);
    auto cmp = [&](std::uint32_t a, std::uint32_t b) { return directed(greater(a, b), ascending); };
    merge_sort(order, tmp, 0, n, cmp);
    return order;
}

}  // namespace

void sort_line_list(LineListView& list) {
    const int column = list.sort_column;
    const std::size_t n = list.rows.size();
    // With fewer than two rows or a column outside 0..2 nothing moves and the revision stays
    // unchanged.
    if (n < 2 || column < 0 || column > 2) return;
    // Keys are taken once per sort, not once per comparison.
    std::vector<std::uint32_t> order;
    if (column == 1) {
        std::vector<int> keys(n);
        for (std::size_t i = 0; i < n; ++i) keys[i] = delay_sort_key(list.rows[i]->delay);
        order = sorted_positions(n, list.sort_ascending, [&](std::uint32_t a, std::uint32_t b) { return keys[a] > keys[b]; });
    } else {
        std::vector<std::string_view> texts(n);
        bool supplementary = false;
        for (std::size_t i = 0; i < n; ++i) {
            texts[i] = column == 0 ? list.rows[i]->name : list.rows[i]->onlinerate;
            supplementary = supplementary || has_supplementary(texts[i]);
        }
        // Without 4-byte sequences, byte order of well-formed UTF-8 (char_traits compares as
        // unsigned char) equals BMP code point order, which equals UTF-16 unit order, so no
        // conversion is needed.
        if (!supplementary) {
            order = sorted_positions(n, list.sort_ascending,
                                     [&](std::uint32_t a, std::uint32_t b) { return texts[a] > texts[b]; });
        } else {
            // u16string comparison is by char16_t code units, matching compare_utf16.
            std::vector<std::u16string> wide(n);
            for (std::size_t i = 0; i < n; ++i) wide[i] = to_u16(texts[i]);
            order = sorted_positions(n, list.sort_ascending,
                                     [&](std::uint32_t a, std::uint32_t b) { return wide[a] > wide[b]; });
        }
    }
    std::vector<std::shared_ptr<ps>> rows;
    rows.reserve(n);
    // Each shared_ptr is moved by position into the new order; the focused pointer is a separate
    // owner and keeps pointing at the same row.
    for (std::uint32_t i : order) rows.push_back(std::move(list.rows[i]));
    list.rows.swap(rows);
    ++list.revision;
}

FailureTexts::FailureTexts(const TextMapper* mapper) {
    // The two Chinese texts are joined by their Traditional forms only when the mapper yields a
    // text not yet listed, so an identity mapper adds nothing.
    texts_ = {"禁ping", "Unknown", "超时", "超時"};
    if (mapper) {
        for (const char* zh : {"禁ping", "超时"}) {
            std::string t = mapper->to_traditional(zh);
            if (std::find(texts_.begin(), texts_.end(), t) == texts_.end()) texts_.push_back(std::move(t));
        }
    }
}

bool FailureTexts::contains(std::string_view delay) const {
    return std::find(texts_.begin(), texts_.end(), delay) != texts_.end();
}

CellPaint vt1DrawText(const LineListView& list, const ps& row, const FailureTexts& failures) {
    CellPaint p;
    // Focus is by object identity; its bold font and colour survive below, but its background is
    // replaced by any failure or delay colour.
    if (list.focused && list.focused.get() == &row) {
        p.background = kFocusedRowBackground;
        p.bold = true;
        p.font_colour = kFocusedRowFont;
    }
    // An unmeasured delay keeps only the focus styling, if any.
    if (row.delay == kDelayNotMeasured) return p;
    if (failures.contains(row.delay)) {
        p.background = kFailureBackground;
        return p;
    }
    // A text that is not an integer counts as 0 here.
    const int value = parse_decimal(row.delay).value_or(0);
    if (value < 0) return p;   // the brush stays as it was
    // Bounds are inclusive: 200 takes the first colour, 201 the second, 301 the slow one.
    if (value <= 200) p.background = kDelay200Background;
    else if (value <= 250) p.background = kDelay250Background;
    else if (value <= 300) p.background = kDelay300Background;
    else p.background = kDelaySlowBackground;
    return p;
}

std::string catalogue_text(int lang, const TextMapper& mapper, std::string_view en, std::string_view zh) {
    return tr(lang, mapper, en, zh);
}

void select_exact(ComboBox& box, std::string_view text) {
    // With duplicate entries the first match is selected.
    const auto it = std::find(box.items.begin(), box.items.end(), text);
    if (it == box.items.end()) {
        box.index = -1;
        box.text.clear();
        return;
    }
    box.index = static_cast<int>(it - box.items.begin());
    box.text = *it;
}

LineList::LineList(ClientState& state, MainForm& form, const TextMapper& mapper, Clipboard* clipboard)
    : state_(state), form_(form), mapper_(mapper), clipboard_(clipboard), failures_(&mapper) {}

void LineList::sort() { sort_line_list(form_.vt1); }

std::shared_ptr<ps> LineList::first_row() const {
    const auto& rows = form_.vt1.rows;
    return rows.empty() ? nullptr : rows.front();
}

std::shared_ptr<ps> LineList::next_row(const std::shared_ptr<ps>& row) const {
    const auto& rows = form_.vt1.rows;
    // Lookup is by pointer identity in a linear scan.
    const auto it = std::find(rows.begin(), rows.end(), row);
    if (it == rows.end() || it + 1 == rows.end()) return nullptr;
    return *(it + 1);
}

void LineList::focus(std::shared_ptr<ps> row) {
    // The row is not checked against the list; choose_focused_line falls back when it is absent.
    form_.vt1.focused = std::move(row);
    changed();
}

void LineList::clear() {
    form_.vt1.rows.clear();
    form_.vt1.focused.reset();
    changed();
}

std::shared_ptr<ps> LineList::add_row(ps record) {
    auto row = std::make_shared<ps>(std::move(record));
    form_.vt1.rows.push_back(row);
    changed();
    return row;
}

void LineList::vt1HeaderClick(int column) {
    if (column < 0 || column > 2) return;
    auto& list = form_.vt1;
    list.sort_column = column;
    // The direction flips on every click, even of another column: ascending on column 0, then a
    // click on column 1, sorts column 1 descending.
    list.sort_ascending = !list.sort_ascending;
    sort();
}

void LineList::choose_focused_line() {
    auto& box = form_.IPAddrTxt;
    const auto& row = form_.vt1.focused;
    // A focused row that is no longer among the rows counts as none; the fallback leaves the label
    // unchanged.
    const bool listed = row && std::find(form_.vt1.rows.begin(), form_.vt1.rows.end(), row) != form_.vt1.rows.end();
    if (!listed) {
        // No focused row: fall back to the first line of the selector.
        if (!box.items.empty()) {
            box.index = 0;
            box.text = box.items.front();
        }
        return;
    }
    if (row->name.empty()) return;
    // When no selector entry equals the name, box.text is empty and the label shows just the
    // prefix.
    select_exact(box, row->name);
    const std::string prefix = catalogue_text(state_.LangCode, mapper_, "Line:", "当前节点：");
    form_.linelabel.text = prefix + box.text;
}

void LineList::vt1Click() { choose_focused_line(); }
void LineList::vt1DblClick() { choose_focused_line(); }

void LineList::vt1KeyPress(char key) {
    // Only carriage return connects.
    if (key == '\r' && ops.connect) ops.connect();
}

void LineList::N17Click() {
    if (ops.single_test) ops.single_test();
}

void LineList::N18Click() {
    if (ops.connect) ops.connect();
}

void LineList::N19Click() {
    // Copies the selector's text, which is empty when nothing matched; nothing happens without a
    // clipboard.
    if (clipboard_) clipboard_->set_text(form_.IPAddrTxt.text);
}

void LineList::linenamesearchClick() {
    // The area index is taken before the rebuild, which runs before the filtered refill.
    SearchAreaIndex = form_.AreaTxt2.index;
    if (ops.rebuildarealist) ops.rebuildarealist();
    if (ops.AreaTxt2Change2) ops.AreaTxt2Change2();
    auto first = first_row();
    // When the refill leaves no rows, focus and selector stay as they were.
    if (!first) return;
    focus(first);
    select_exact(form_.IPAddrTxt, first->name);
}

void LineList::linenametxtKeyPress(char key) {
    if (key == '\r') linenamesearchClick();
}

}  // namespace qz

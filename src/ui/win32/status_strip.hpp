#pragma once
// A strip of single-line labels side by side (the main window's status
// strip): each label is as wide as its text needs and, room permitting, as
// wide as designed, so the labels keep their places while their texts are
// short. A label whose text grows (the traffic counters and online time)
// keeps the room of its longest text while the strip has it. Texts that together do
// not fit are cut at the end with an ellipsis, the widest of those that come
// from the service first, and their full text shows as a tool tip.
#include <span>
#include <string>
#include <vector>

#include <windows.h>

#include "core/forms.hpp"

namespace qz::ui {

// The widths of labels laid left to right in `available` pixels with `gap`
// pixels between them. needed: what each text takes; designed: each label's
// width in the window's design. Every label gets max(needed, designed) when
// all of those fit; else its needed width plus a share of the room left,
// in proportion to how much narrower than designed it is; else (the texts
// alone are too wide) the widest are cut to one common width. firm: labels
// that are cut only when the others cut to nothing would not make room
// (empty: none).
std::vector<int> strip_widths(std::span<const int> needed, std::span<const int> designed, int available, int gap,
                              const std::vector<bool>& firm = {});

class StatusStrip {
public:
    struct Label {
        HWND hwnd;
        int width96;   // the designed width (96-DPI pixels)
        const qz::Label* model = nullptr;   // its longest text, when it has one
        // Every text it shows is the program's own, of a known length (the
        // status, the mode, the address): shown whole, the labels that show
        // the service's texts give up the room first.
        bool own_texts = false;
    };
    // labels: left to right; x96 / right96: where the first label starts and
    // the strip's room ends; gap96: the space between labels.
    StatusStrip(HWND parent, std::vector<Label> labels, int x96, int right96, int gap96);
    ~StatusStrip();
    StatusStrip(const StatusStrip&) = delete;
    StatusStrip& operator=(const StatusStrip&) = delete;

    // Measures the texts with each label's font and places the labels (after
    // every refresh of the window and at a new DPI).
    void layout(UINT dpi);

private:
    struct Shown {
        bool cut = false;
        std::wstring tip;
    };
    HWND parent_;
    std::vector<Label> labels_;
    std::vector<Shown> shown_;
    int x96_, right96_, gap96_;
    HWND tooltip_ = nullptr;
};

}  // namespace qz::ui

/*
 * Keeps the details window's tree of connection attempts in step with the shared connection
 * record, and copies attempts to the clipboard. open applies the captions and always rebuilds.
 * update rebuilds only when the record's version or the language differs from what was last shown.
 * rebuild carries each row's expanded state and the selection across by attempt number. The copy
 * buttons call update first, so what is copied matches the current record, then pass the attempts
 * and the current redactions to record_text.
 */
#include "windows/details_window.hpp"

#include <algorithm>
#include <map>

#include "ports/iphelper.hpp"

namespace qz {

const std::vector<CaptionRow>& details_captions() {
    static const std::vector<CaptionRow> rows = {
        {"", "连接详情", "Connection details"},
        {"lbl_note", "最近20次连接尝试，仅保存在内存中，不写入磁盘", "The last 20 attempts, kept in memory only"},
        {"btn_copy", "复制所选", "Copy selected"},
        {"btn_copyall", "全部复制", "Copy all"},
        {"btn_close", "关闭", "Close"},
    };
    return rows;
}

ConnectionDetails::ConnectionDetails(App& app) : app_(app), texts_(app.state, *app.ports.textmap) {}

void ConnectionDetails::open() {
    apply_captions(form, details_captions(), app_.state.LangCode, texts_.mapper());
    form.closed = false;
    form.visible = true;
    shown_once_ = false;
    rebuild();
    if (ops.show) ops.show();
}

void ConnectionDetails::update() {
    if (!form.visible) return;
    const ConnectionRecord& record = app_.state.connection_record;
    // Nothing the tree shows has changed: same record version, same language, and a rebuild has
    // already run.
    if (shown_once_ && record.version() == shown_version_ && app_.state.LangCode == shown_lang_) return;
    rebuild();
}

void ConnectionDetails::rebuild() {
    const ConnectionRecord& record = app_.state.connection_record;
    TreeList& tree = form.tv_attempts;
    // Expanded states and the selection are remembered by attempt number (the node key), not by
    // row position, because a new attempt shifts every row down; a key of 0 is treated as no
    // selection.
    std::map<std::uint64_t, bool> expanded;
    for (const auto& n : tree.nodes) expanded[n.key] = n.expanded;
    const std::uint64_t selected_key =
        tree.selected >= 0 && tree.selected < static_cast<int>(tree.nodes.size()) ? tree.nodes[tree.selected].key : 0;
    std::vector<TreeNode> nodes;
    const auto& attempts = record.attempts();
    // Walks the record from its back, so the last attempt becomes the top row.
    for (auto it = attempts.rbegin(); it != attempts.rend(); ++it) {
        TreeNode node;
        node.key = it->number;
        node.text = attempt_title(*it, texts_);
        node.children = attempt_lines(*it, texts_);
        // An attempt seen before keeps how the user left it; the newest one
        // opens.
        const auto was = expanded.find(it->number);
        node.expanded = was != expanded.end() ? was->second : it == attempts.rbegin();
        nodes.push_back(std::move(node));
    }
    // The old selection is dropped, then moved to the row with the same key; if that attempt has
    // left the record, no row is selected.
    tree.selected = -1;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (selected_key != 0 && nodes[i].key == selected_key) tree.selected = static_cast<int>(i);
    tree.nodes = std::move(nodes);
    ++tree.revision;
    form.btn_copy.enabled = !tree.nodes.empty();
    form.btn_copyall.enabled = !tree.nodes.empty();
    shown_version_ = record.version();
    shown_lang_ = app_.state.LangCode;
    shown_once_ = true;
}

// Gathered afresh at each copy, so addresses that appeared after the window opened are still left
// out; duplicates are kept.
Redactions ConnectionDetails::redactions() const {
    Redactions r;
    r.secrets.push_back(app_.state.AccountPassword);
    // The computer's own addresses: its adapters', its public one, the
    // tunnel's. The service's line addresses stay.
    if (app_.ports.iphelper)
        if (const auto addrs = app_.ports.iphelper->addr_table())
            for (const auto& a : *addrs) r.own_addresses.push_back(ipv4_text(a.addr));
    if (!app_.state.PublicIp.empty()) r.own_addresses.push_back(app_.state.PublicIp);
    if (ops.tunnel_address) r.own_addresses.push_back(ops.tunnel_address());
    for (const auto& a : app_.state.connection_record.attempts())
        r.own_addresses.insert(r.own_addresses.end(), a.own_addresses.begin(), a.own_addresses.end());
    return r;
}

void ConnectionDetails::copy(const std::vector<const Attempt*>& attempts) {
    // An empty list, or no clipboard port, copies nothing.
    if (attempts.empty() || !app_.ports.clipboard) return;
    app_.ports.clipboard->set_text(record_text(attempts, texts_, redactions()));
}

void ConnectionDetails::btn_copyClick() {
    update();
    const auto& attempts = app_.state.connection_record.attempts();
    const TreeList& tree = form.tv_attempts;
    // The selected row's attempt, else the record's back (the newest, the top row); with an empty
    // record the loop below finds nothing to copy.
    const std::uint64_t key = tree.selected >= 0 && tree.selected < static_cast<int>(tree.nodes.size())
                                  ? tree.nodes[tree.selected].key
                                  : (attempts.empty() ? 0 : attempts.back().number);
    for (const auto& a : attempts)
        if (a.number == key) copy({&a});
}

void ConnectionDetails::btn_copyallClick() {
    update();
    std::vector<const Attempt*> all;
    const auto& attempts = app_.state.connection_record.attempts();
    // Newest first, the same order as the tree.
    for (auto it = attempts.rbegin(); it != attempts.rend(); ++it) all.push_back(&*it);
    copy(all);
}

void ConnectionDetails::btn_closeClick() {
    // Once hidden, update does nothing until open is called again.
    form.visible = false;
    form.closed = true;
}

}  // namespace qz

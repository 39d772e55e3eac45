#pragma once
// Small fakes for the catalogue tests: a text mapper with the Traditional
// characters these tests need.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "catalogue/speed_test.hpp"
#include "core/event_loop.hpp"
#include "ports/text.hpp"
#include "ports/ui.hpp"

namespace qz::test {

// Maps the few Simplified characters of these tests to Traditional ones.
class FakeMapper : public TextMapper {
public:
    std::string to_traditional(std::string_view utf8) const override {
        static const std::vector<std::pair<std::string, std::string>> table = {
            {"时", "時"}, {"当", "當"}, {"节", "節"}, {"点", "點"}, {"测", "測"},
            {"试", "試"}, {"ping", "ping"}, {"禁", "禁"}, {"量", "量"}, {"停", "停"}, {"暂", "暫"}, {"速", "速"},
            {"发", "發"}, {"错", "錯"}, {"误", "誤"}, {"关", "關"}, {"闭", "閉"}, {"运", "運"}, {"行", "行"},
        };
        std::string s(utf8);
        for (const auto& [from, to] : table) {
            for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
                s.replace(pos, from.size(), to);
        }
        return s;
    }
};

}  // namespace qz::test

#pragma once
// A network namespace of the test's own with an ICMP echo responder that
// answers after a known delay. Inside the namespace the kernel's own echo
// replies are off, so a loopback address the responder does not serve never
// answers. Needs root and the ip tool; create() says why when it cannot.
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace qz::test {

class NetnsResponder {
public:
    // delays: address (127.x.y.z) -> reply delay in ms.
    static std::unique_ptr<NetnsResponder> create(const std::map<std::string, int>& delays, std::string* why);
    ~NetnsResponder();
    const std::string& name() const { return name_; }
    // Echo requests answered so far.
    int answered() const { return answered_.load(); }

private:
    NetnsResponder() = default;
    void serve(const std::map<std::string, int>& delays);

    std::string name_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ready_{false};
    std::atomic<bool> failed_{false};
    std::atomic<int> answered_{0};
};

// Moves the calling thread into a named namespace (threads it starts later
// inherit it) and back out when destroyed.
class EnterNetns {
public:
    explicit EnterNetns(const std::string& name);
    ~EnterNetns();
    bool ok() const { return ok_; }

private:
    int old_ = -1;
    bool ok_ = false;
};

}  // namespace qz::test

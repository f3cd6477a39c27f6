#pragma once
// The one-exchange-at-a-time rule of a link: a hold its protocol hands out.

namespace velmora {

class LinkProtocol;

// Holds the link for one exchange and gives it back however the scope is left. Refuses when the
// link is already held (taken() is false then, and nothing is changed on leaving). Only the
// protocol makes one (LinkProtocol::hold).
class LinkHold {
public:
    ~LinkHold() { release(); }
    LinkHold(LinkHold&& other) noexcept : flag_(other.flag_), taken_(other.taken_) {
        other.taken_ = false;
    }
    LinkHold(const LinkHold&) = delete;
    LinkHold& operator=(const LinkHold&) = delete;
    LinkHold& operator=(LinkHold&&) = delete;
    bool taken() const { return taken_; }

private:
    friend class LinkProtocol;
    explicit LinkHold(bool& flag) : flag_(flag), taken_(!flag) { flag_ = true; }
    void release() {
        if (taken_) flag_ = false;
        taken_ = false;
    }
    bool& flag_;
    bool taken_;
};

}  // namespace velmora

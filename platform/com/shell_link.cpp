/*
 * Implements the shell link on top of host symbolic links, together with the factory that creates
 * it. Load resolves a Windows path to a host path, reads the link there and stores the target in
 * Windows form; GetPath and Resolve then work only from that stored target. Until a Load succeeds
 * there is none, and both answer accordingly. Links are reference counted and delete themselves,
 * while the factory is a single uncounted object.
 */
#include "platform/com/shell_link.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "platform/base/error.h"
#include "platform/base/files.h"
#include "platform/base/paths.h"

namespace plat::com {

namespace {

// The host folder part of a host path ("/a/b" of "/a/b/c").
std::string host_folder_of(const std::string& host) {
    // A slash at position 0 is the root itself: "/c" gives "/", not an empty string.
    const size_t cut = host.rfind('/');
    return cut == std::string::npos || cut == 0 ? std::string("/") : host.substr(0, cut);
}

// The target of the symbolic link at a host path, as a Windows path.
HResult read_link_target(const std::string& host, std::string* target) {
    std::string text(fs::kMaxPath * 4, '\0');
    const ssize_t n = ::readlink(host.c_str(), text.data(), text.size());
    // EINVAL is readlink's answer for a file that exists but is no symbolic link; other errors
    // keep their own code.
    if (n < 0) return errno == EINVAL ? kFail : from_error(error_from_errno(errno));
    // readlink cuts a long target silently, so a completely filled buffer may hold only part of it
    // and is refused.
    if (static_cast<size_t>(n) >= text.size()) return from_error(Error::FilenameTooLong);
    text.resize(static_cast<size_t>(n));
    if (text.empty()) return kFail;
    // A relative target counts from the link's folder: "../x" in the link "/a/b/c" becomes
    // "/a/b/../x".
    if (text.front() != '/') text = host_folder_of(host) + "/" + text;
    const std::optional<std::string> windows = fs::host_to_windows(text);
    if (!windows) return from_error(Error::PathNotFound);
    const std::optional<std::string> full = fs::full_path(*windows);
    if (!full) return from_error(last_error());
    *target = *full;
    return kOk;
}

class ShellLink final : public IShellLinkA, public IPersistFile {
public:
    HResult QueryInterface(const Guid& iid, void** out) override {
        if (!out) return kPointer;
        if (iid == kIidUnknown || iid == kIidShellLinkA) {
            *out = static_cast<IShellLinkA*>(this);
        } else if (iid == kIidPersistFile) {
            *out = static_cast<IPersistFile*>(this);
        } else {
            *out = nullptr;
            return kNoInterface;
        }
        // Both bases derive from IUnknown separately, so kIidUnknown always gets the IShellLinkA
        // one: callers compare that pointer to tell whether two interfaces belong to one object.
        AddRef();
        return kOk;
    }
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        // Returned from the local copy, since refs_ is gone after the delete.
        return left;
    }

    HResult Load(const char16_t* file, uint32_t) override {
        if (!file) return kPointer;
        // Dropped before anything can fail, so a failed second Load does not leave the first
        // target behind.
        target_.reset();
        const std::optional<fs::ResolvedPath> r = fs::resolve_path(fs::utf16_to_ansi(file));
        if (!r) return from_error(last_error());
        if (!r->exists) return from_error(Error::FileNotFound);
        std::string target;
        const HResult read = read_link_target(r->host, &target);
        if (failed(read)) return read;
        target_ = std::move(target);
        return kOk;
    }

    HResult GetPath(char* out, int32_t capacity, void*, uint32_t) override {
        if (!out || capacity <= 0) return kInvalidArg;
        out[0] = '\0';
        if (!target_) return kFalse;
        // The zero counts too: a target of 10 characters needs a capacity of 11. The text was
        // emptied above, so a refusal leaves out empty.
        if (target_->size() + 1 > static_cast<size_t>(capacity)) return from_error(Error::InsufficientBuffer);
        std::memcpy(out, target_->c_str(), target_->size() + 1);
        return kOk;
    }

    HResult Resolve(uintptr_t, uint32_t) override {
        if (!target_) return kFail;
        return fs::exists(*target_) ? kOk : from_error(Error::FileNotFound);
    }

private:
    ~ShellLink() = default;

    std::atomic<uint32_t> refs_{1};
    std::optional<std::string> target_;  // full Windows path, once loaded
};

// The class object: not counted, it lives for the whole run.
class ShellLinkFactory final : public IClassFactory {
public:
    HResult QueryInterface(const Guid& iid, void** out) override {
        if (!out) return kPointer;
        if (iid != kIidUnknown && iid != kIidClassFactory) {
            *out = nullptr;
            return kNoInterface;
        }
        *out = static_cast<IClassFactory*>(this);
        return kOk;
    }
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HResult CreateInstance(IUnknown* outer, const Guid& iid, void** out) override {
        if (!out) return kPointer;
        *out = nullptr;
        if (outer) return kClassNoAggregation;
        auto* link = new (std::nothrow) ShellLink;
        if (!link) return kOutOfMemory;
        const HResult r = static_cast<IShellLinkA*>(link)->QueryInterface(iid, out);
        // Drops the creator's reference. After a successful query the caller's one remains (1, 2,
        // 1); after a failed one the count reaches 0 and the link is deleted.
        static_cast<IShellLinkA*>(link)->Release();
        return r;
    }
    HResult LockServer(int) override { return kOk; }
};

}  // namespace

IClassFactory& shell_link_factory() {
    // Allocated once and not deleted, so no destructor runs at exit while someone still holds the
    // pointer.
    static ShellLinkFactory* factory = new ShellLinkFactory;
    return *factory;
}

}  // namespace plat::com

/*
 * Provides handle-based memory blocks on the heap, where a handle is the address of a GlobalBlock
 * that owns its bytes. GlobalAlloc passes ownership to the caller as a raw handle and GlobalFree
 * takes it back. The test hooks share one mutex and the count of live blocks is atomic, but a
 * block's lock count is plain, so threads sharing a block must order their own calls.
 */
#include "platform/GlobalMemory.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace tonkarel::platform {

struct GlobalBlock {
    std::unique_ptr<std::byte[]> Bytes;
    std::size_t Size = 0;
    unsigned Locks = 0;
};

namespace {

constexpr int UnsetByte = 0xCD;

// The test hooks: countdowns to an injected failure, and the free observer.
struct Hooks {
    std::mutex Lock;
    int AllocCountdown = 0;
    int LockCountdown = 0;
    std::function<void(const void*, std::size_t)> OnFree;
};

Hooks& TheHooks() {
    static Hooks hooks;
    return hooks;
}

std::atomic<std::size_t> alive{0};

// True when this call is the one the countdown was armed for.
bool Fires(int& countdown) { return countdown > 0 && --countdown == 0; }

// Armed with 3, the countdown drops to 2 and 1 on calls that pass, then reaches 0 and fails the
// third; at 0 it stays idle.
bool InjectedFailure(GlobalFault kind) {
    Hooks& hooks = TheHooks();
    std::lock_guard guard(hooks.Lock);
    return Fires(kind == GlobalFault::Alloc ? hooks.AllocCountdown : hooks.LockCountdown);
}

}  // namespace

HGLOBAL GlobalAlloc(std::uint32_t Flags, std::size_t Bytes) {
    if (InjectedFailure(GlobalFault::Alloc)) return nullptr;
    auto block = std::make_unique<GlobalBlock>();
    // A zero-byte block still gets one byte of storage, while Size keeps the 0 asked for.
    block->Bytes = std::make_unique_for_overwrite<std::byte[]>(Bytes == 0 ? 1 : Bytes);
    block->Size = Bytes;
    std::memset(block->Bytes.get(), (Flags & GMEM_ZEROINIT) != 0 ? 0 : UnsetByte, Bytes);
    ++alive;
    return block.release();
}

void* GlobalLock(HGLOBAL Mem) {
    // The null test comes first, so a null handle does not use up an armed lock fault.
    if (Mem == nullptr || InjectedFailure(GlobalFault::Lock)) return nullptr;
    ++Mem->Locks;
    return Mem->Bytes.get();
}

bool GlobalUnlock(HGLOBAL Mem) {
    if (Mem == nullptr) return false;
    // An extra unlock leaves the count at 0 instead of wrapping round.
    if (Mem->Locks > 0) --Mem->Locks;
    return Mem->Locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL Mem) {
    if (Mem == nullptr) return Mem;
    std::unique_ptr<GlobalBlock> block(Mem);
    std::function<void(const void*, std::size_t)> onFree;
    {
        Hooks& hooks = TheHooks();
        std::lock_guard guard(hooks.Lock);
        // Copied out so that the hook runs without the mutex; it may then allocate or free blocks
        // itself without deadlocking.
        onFree = hooks.OnFree;
    }
    if (onFree) onFree(block->Bytes.get(), block->Size);
    --alive;
    return nullptr;
}

std::size_t GlobalSize(HGLOBAL Mem) { return Mem == nullptr ? 0 : Mem->Size; }

unsigned GlobalLockCount(HGLOBAL Mem) { return Mem == nullptr ? 0 : Mem->Locks; }

void FailNthGlobal(GlobalFault Kind, int Nth) {
    Hooks& hooks = TheHooks();
    std::lock_guard guard(hooks.Lock);
    (Kind == GlobalFault::Alloc ? hooks.AllocCountdown : hooks.LockCountdown) = Nth;
}

void ClearGlobalFaults() {
    Hooks& hooks = TheHooks();
    std::lock_guard guard(hooks.Lock);
    hooks.AllocCountdown = 0;
    hooks.LockCountdown = 0;
}

void SetGlobalFreeHook(std::function<void(const void* Data, std::size_t Bytes)> Hook) {
    Hooks& hooks = TheHooks();
    std::lock_guard guard(hooks.Lock);
    hooks.OnFree = std::move(Hook);
}

std::size_t GlobalBlocksAlive() { return alive.load(); }

}  // namespace tonkarel::platform

#pragma once
// Movable global memory: blocks named by a handle, locked to reach their bytes. A handle of 0
// (null) names no block; GlobalAlloc returns it on failure and GlobalLock returns a null pointer
// on failure. Blocks that are not zero-initialised start filled with 0xCD, so code that relies on
// unrequested zeroes shows up at once.
//
// Tests can make the n-th allocation or lock from now fail, watch blocks being freed, and count
// the blocks alive.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace tonkarel::platform {

struct GlobalBlock;
using HGLOBAL = GlobalBlock*;

inline constexpr std::uint32_t GMEM_MOVEABLE = 0x0002;
inline constexpr std::uint32_t GMEM_ZEROINIT = 0x0040;
inline constexpr std::uint32_t GMEM_DDESHARE = 0x2000;

// A new block of the given size, or null.
HGLOBAL GlobalAlloc(std::uint32_t Flags, std::size_t Bytes);

// The block's bytes (the same address on every lock), or null for a null handle or an injected
// failure. Each successful lock raises the block's lock count.
void* GlobalLock(HGLOBAL Mem);

// Lowers the lock count; true while the block is still locked.
bool GlobalUnlock(HGLOBAL Mem);

// Releases the block; returns null on success, the handle itself when it could not be freed
// (a null handle).
HGLOBAL GlobalFree(HGLOBAL Mem);

// Size in bytes the block was allocated with; 0 for a null handle.
std::size_t GlobalSize(HGLOBAL Mem);

// Current lock count; 0 for a null handle.
unsigned GlobalLockCount(HGLOBAL Mem);

// ---- Test hooks ----

enum class GlobalFault { Alloc, Lock };

// Makes the Nth call (1 = the next one) of the given kind fail once; 0 cancels.
void FailNthGlobal(GlobalFault Kind, int Nth);
void ClearGlobalFaults();

// Called with a block's bytes and size just before they are released. Pass an empty function to
// remove it.
void SetGlobalFreeHook(std::function<void(const void* Data, std::size_t Bytes)> Hook);

// Blocks allocated and not yet freed.
std::size_t GlobalBlocksAlive();

// Arms a fault for its lifetime and clears every fault when it ends.
class ScopedGlobalFault {
public:
    ScopedGlobalFault(GlobalFault Kind, int Nth) { FailNthGlobal(Kind, Nth); }
    ~ScopedGlobalFault() { ClearGlobalFaults(); }
    ScopedGlobalFault(const ScopedGlobalFault&) = delete;
    ScopedGlobalFault& operator=(const ScopedGlobalFault&) = delete;
};

}  // namespace tonkarel::platform

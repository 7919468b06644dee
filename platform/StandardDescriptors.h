#pragma once
// Standard input, output and error that the program was started without.
//
// A program started with one of them closed (`<&-`) would hand that number to the next descriptor
// it opens, a pipe of its own say, and then read its own pipe as its input or write its messages
// into a file. This opens /dev/null, read-only, on every one of 0, 1 and 2 that is closed: a closed
// input reads as empty, writes to a closed output still fail (EBADF) as they would have, and
// nothing opened later can take their place.
//
// Libraries open descriptors while they are loaded, before main (hamlib's INDI client makes a
// socket pair), so a program that calls this from main also has it run before any library's
// initialisation: linking the call in brings the entry that the loader runs first.

namespace tonkarel::platform {

// Returns false when one could not be filled; the program should then stop at once.
bool FillClosedStandardDescriptors() noexcept;

}  // namespace tonkarel::platform

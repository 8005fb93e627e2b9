#pragma once
// The detector's program flash as its bootloader takes a firmware image: the one set of sizes
// that the session's firmware update and the simulated bootloader both go by. Header only, in
// the HID backend interface target, so that sim/ reaches it without linking anything of link/.

#include <cstddef>

namespace DetectorFlash {

// The program flash, in bytes.
constexpr size_t ProgramBytes = 256 * 1024;
// The image bytes of one bootloader block frame.
constexpr size_t BlockBytes = 384;
// The largest image the update sends: the whole frames that fit the flash. Every frame is
// written whole (zero-filled past the image), so an image a few bytes longer than this needs
// one more frame, which would reach past the flash and never be acknowledged, after the
// erase had already taken the detector's program.
constexpr size_t MaximumImageBytes = ProgramBytes / BlockBytes * BlockBytes;
static_assert(MaximumImageBytes == 261888);

} // namespace DetectorFlash

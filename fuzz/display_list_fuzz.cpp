// Any bytes as a frame's vector RAM. The decoder reads only the 1024 bytes it is given, ends
// every walk, and reports only objects that recognition can make, at display positions.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "screen/display_list_decoder.hpp"

using quorvane::fuzzing::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Shorter inputs are zero-filled (a zero word is a long vector); longer ones are cut.
    std::array<std::uint8_t, quorvane::vector_ram_size> ram{};
    std::copy_n(data, std::min(size, ram.size()), ram.begin());

    quorvane::decoded_frame frame;
    quorvane::fuzzing::null_stream out;
    quorvane::display_list_decoder(ram, frame, out);

    // At most one object per instruction word.
    require(frame.objects.size() <= ram.size() / 2, "more objects than instructions");
    for (const quorvane::screen_object& object : frame.objects) {
        require(object.kind >= quorvane::object_kind::rock_1 &&
                    object.kind <= quorvane::object_kind::explosion_4,
                "object kind out of range");
        require(object.x >= 0 && object.x <= 1023 && object.y >= 0 && object.y <= 1023,
                "object outside the display");
        require(object.scale >= 0 && object.scale <= 15, "scale out of range");
    }
    require(frame.buffer_select <= 1, "buffer_select not 0 or 1");
    if (frame.direction_valid != 0) {
        // The difference of two 10-bit deltas.
        require(frame.direction_dx >= -2046 && frame.direction_dx <= 2046 &&
                    frame.direction_dy >= -2046 && frame.direction_dy <= 2046,
                "direction out of range");
    }
    return 0;
}

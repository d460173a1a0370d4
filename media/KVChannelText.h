#pragma once
// How the log names a count of sound channels: "1 channel", "2 channels".
#include <cstdint>
#include <string>

namespace kvl {

inline std::string ChannelCountText(int64_t channels) {
    return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

} // namespace kvl

#pragma once
// Ogg files as other tools leave them: the pages of a stream with their
// granule positions moved on, as in a stream cut from a longer one (its
// first audio page does not count from 0).
#include <cstdint>
#include <vector>

namespace kvtest {

// The file with `offset` added to the granule position of every page that
// has one past the headers' (0 and "none" stay), the page checksums made
// again; empty when the bytes are no Ogg pages.
std::vector<uint8_t> ShiftOggGranules(const std::vector<uint8_t>& ogg, uint64_t offset);

} // namespace kvtest

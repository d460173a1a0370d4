/*
 * Re-frames an Ogg byte stream page by page through libogg's sync layer. Each page whose granule
 * position is positive gets the offset added to it and its checksum recomputed. All other pages
 * are copied as they were.
 */
#include "KVOggPages.h"

#include <ogg/ogg.h>

#include <cstring>

namespace kvtest {

std::vector<uint8_t> ShiftOggGranules(const std::vector<uint8_t>& ogg, uint64_t offset) {
    std::vector<uint8_t> out;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(ogg.size()));
    if (buffer && !ogg.empty()) std::memcpy(buffer, ogg.data(), ogg.size());
    ogg_sync_wrote(&sync, long(ogg.size()));
    ogg_page page;
    bool any = false;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        any = true;
        const ogg_int64_t granule = ogg_page_granulepos(&page);
        // Headers' 0 and the -1 of "no position" fail this test and stay as they are.
        if (granule > 0) {
            const uint64_t moved = uint64_t(granule) + offset;
            // Writes the 64-bit little-endian granule field at header byte 6. The CRC covers it,
            // so it must be set again.
            for (int i = 0; i < 8; ++i) page.header[6 + i] = static_cast<unsigned char>(moved >> (8 * i));
            ogg_page_checksum_set(&page);
        }
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
    ogg_sync_clear(&sync);
    // When no page is found, the input is not Ogg, and the result is empty.
    if (!any) out.clear();
    return out;
}

} // namespace kvtest

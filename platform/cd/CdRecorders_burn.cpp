#include "platform/cd/CdRecorders.h"

#include <libburn/libburn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace plat {

bool ScanCdRecorders(std::vector<CdRecorderFacts>* out) {
    // The library's C++ face puts its names in a namespace of their own.
    using namespace burn;
    out->clear();
    if (!burn_initialize()) return false;
    // The library prints its own notes on stderr unless told otherwise.
    char quiet[] = "NEVER", prefix[] = "";
    burn_msgs_set_severities(quiet, quiet, prefix);
    burn_drive_info* drives = nullptr;
    unsigned int count = 0;
    int scanned = 0;
    // The scan is polled; it ends within the library's own probe time-outs.
    while ((scanned = burn_drive_scan(&drives, &count)) == 0) usleep(20000);
    if (scanned > 0) {
        for (unsigned int i = 0; i < count; ++i) {
            const burn_drive_info& d = drives[i];
            if (!d.write_cdr && !d.write_cdrw) continue;
            CdRecorderFacts f;
            char adr[BURN_DRIVE_ADR_LEN] = "";
            if (burn_drive_d_get_adr(d.drive, adr) > 0) f.address = adr;
            std::memcpy(f.vendor, d.vendor, sizeof f.vendor - 1);
            std::memcpy(f.product, d.product, sizeof f.product - 1);
            std::memcpy(f.revision, d.revision, sizeof f.revision - 1);
            f.bufferBytes = d.buffer_size;
            f.writesCdr = d.write_cdr;
            f.writesCdrw = d.write_cdrw;
            f.simulates = d.write_simulate;
            f.discAtOnce = (d.sao_block_types & BURN_BLOCK_SAO) != 0;
            if (burn_drive_grab(d.drive, 0) == 1) {
                const burn_disc_status s = burn_disc_get_status(d.drive);
                f.discPresent = s != BURN_DISC_EMPTY && s != BURN_DISC_UNREADY;
                f.discWritable = s == BURN_DISC_BLANK || s == BURN_DISC_APPENDABLE;
                f.discAppendable = s == BURN_DISC_APPENDABLE;
                if (f.discWritable) f.freeSectors = int64_t(burn_disc_available_space(d.drive, nullptr) / 2352);
                f.writeSpeedKBs = burn_drive_get_write_speed(d.drive);
                burn_drive_release(d.drive, 0);
            }
            out->push_back(f);
        }
        burn_drive_info_free(drives);
    }
    burn_finish();
    return scanned >= 0;
}

}  // namespace plat

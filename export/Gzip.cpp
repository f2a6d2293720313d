// SPDX-License-Identifier: GPL-3.0-or-later
#include <zlib.h>

#include <stdexcept>

#include "export/ExportParts.h"

namespace exportparts {

std::string Gzip(const std::string& bytes) {
    z_stream z{};
    // 15 + 16: a gzip wrapper around deflate; zlib writes no name and a zero time.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("Unable to start gzip compression");
    }
    // deflateBound plus a margin is room for the whole stream, so one deflate call with Z_FINISH
    // must reach Z_STREAM_END; otherwise it throws.
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    // total_out is read before deflateEnd releases the stream.
    const uLong written = z.total_out;
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("Unable to compress with gzip");
    out.resize(written);
    return out;
}

// The output is produced in 16 KiB pieces until inflate reports the end of the stream. Only the
// first gzip member is expanded, because inflate stops at its end.
std::string Gunzip(const std::string& bytes) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK) throw std::runtime_error("Unable to start gzip expansion");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char buf[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buf);
        z.avail_out = sizeof buf;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buf, sizeof buf - z.avail_out);
        // A stream cut short asks for input that is not there.
        if (status == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    // A corrupt stream, a cut-off stream or any other zlib error leaves a status other than
    // Z_STREAM_END, so the data expanded so far is thrown away.
    if (status != Z_STREAM_END) throw std::runtime_error("not a whole gzip stream");
    return out;
}

}  // namespace exportparts

#pragma once
// The members of a .7z archive read from its header alone, as the archive reader's header walk gives
// them, without the cost of that reader: the header is unpacked once with the program's own decoder
// and only the file list is parsed. Anything the walk might see differently is refused, so that the
// caller can fall back to the walk itself.
#include <string>
#include <vector>

struct Archive7zListed {
    std::string utf8; // the name in UTF-8, "/" separated, without the trailing "/" of a folder
    bool is_dir = false;
    bool operator==(const Archive7zListed &) const = default;
};

// Lists the archive at a native path in archive order. False, with out in no particular state, when the
// file is not a 7z archive this listing reads with certainty: a damaged or cut file, a CRC that does
// not match, a header packed other than with one LZMA or copy coder, sizes or counts out of bounds,
// names that are not valid UTF-16 or that the walk would normalise, symbolic links, header fields whose
// meaning is not certain.
bool archive7z_list(const std::string &native_path, std::vector<Archive7zListed> &out);
